#!/usr/bin/env python3
"""The blockchain commands on real nodes.

A regtest node over the block files it wrote while importing 600 real
blocks (keys, spends, a block of 2,000 inputs): chain, block, header,
tip, coin-set, statistics and mempool queries agree with each other and
with the imported chain; invalidateblock and reconsiderblock round trip;
the waiting commands return at once when their condition holds, at their
timeout otherwise, and at once when the node stops (stop, SIGTERM). A
pruned copy (-prune=1 -fastprune) prunes on request, refuses pruned block
data while serving its headers, and keeps the lowest stored height across
a restart. Then four producing nodes of a proof-of-stake chain:
waitforblockheight on every node returns when the producers reach the
height, and the signed blocks read alike everywhere."""

import os
import signal

from test_framework.background import BackgroundCall, wait_for_active_command
from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.util import assert_equal, assert_in, assert_raises_rpc_error, assert_true, wait_until

BLOCKS = 600


class BlockchainRPCTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        self.block_file = os.path.join(self.tmpdir, "blocks%d.dat" % BLOCKS)
        code, out, err = self.run_program("korvane-chaintool", "blocks", "-out=" + self.block_file, "-blocks=%d" % BLOCKS)
        assert_equal(code, 0, "blocks: " + err)
        self.tip = out.strip()

        node = self.add_node()
        node.start(["-loadblock=" + self.block_file])
        self.require_command(node, "getblockchaininfo")
        wait_until(lambda: node.call("getbestblockhash") == self.tip, 300, "the imported tip")
        self.check_queries(node)
        self.check_invalidate(node)
        self.check_waits(node)
        self.check_waits_end_on_shutdown(node)
        self.check_pruned()
        self.check_producers()

    # ---- one regtest node ----------------------------------------------------

    def check_queries(self, node):
        call = node.call
        info = call("getblockchaininfo")
        assert_equal((info["chain"], info["blocks"], info["headers"], info["bestblockhash"], info["pruned"]),
                     ("regtest", BLOCKS, BLOCKS, self.tip, False), "getblockchaininfo")
        assert_true("pruneheight" not in info, "no pruneheight without pruning")
        assert_equal(call("getblockcount"), BLOCKS, "getblockcount")
        assert_equal(call("getblockhash", BLOCKS), self.tip, "getblockhash of the tip height")
        assert_raises_rpc_error(-8, "Block height out of range", call, "getblockhash", BLOCKS + 1, exact=True)
        assert_raises_rpc_error(-5, "Block not found", call, "getblock", "00" * 32, exact=True)
        assert_true(call("getdifficulty") > 0, "a proof-of-work chain's difficulty")

        # One block (the one of 2,000 inputs) read every way.
        big = call("getblockhash", 150)
        raw = call("getblock", big, 0)
        assert_equal(call("getblock", big, False), raw, "verbosity false = 0")
        assert_equal(call("getblock", big, -1), raw, "verbosity -1 = 0")
        one = call("getblock", big)
        assert_equal(call("getblock", big, True), one, "verbosity true = 1")
        two = call("getblock", big, 2)
        three = call("getblock", big, 3)
        assert_equal(call("getblock", big, 7), three, "verbosity 7 = 3")
        assert_equal((one["hash"], one["height"], one["confirmations"]), (big, 150, BLOCKS - 150 + 1), "block 150")
        assert_equal([tx["txid"] for tx in two["tx"]], one["tx"], "the transactions of verbosity 2")
        assert_equal(len(raw) // 2, one["size"], "the size of the hex form")
        assert_true(sum(len(tx["vin"]) for tx in two["tx"]) > 2000, "the block of 2,000 inputs")
        spending = [tx for tx in three["tx"][1:]]
        assert_true(all("prevout" in vin for tx in spending for vin in tx["vin"]), "verbosity 3 shows every prevout")
        assert_true(all("prevout" not in vin for tx in two["tx"] for vin in tx["vin"]), "verbosity 2 shows none")

        header = call("getblockheader", big)
        for key in ("hash", "height", "confirmations", "version", "merkleroot", "time", "bits", "previousblockhash",
                    "nextblockhash"):
            assert_in(key, header, "getblockheader")
        assert_equal(header["merkleroot"], one["merkleroot"], "header and block agree")
        assert_equal(header["previousblockhash"], call("getblockhash", 149), "previousblockhash")
        assert_equal(header["nextblockhash"], call("getblockhash", 151), "nextblockhash")
        assert_equal(call("getblockheader", big, False), raw[:160], "the header's hex is the block's first 80 bytes")
        tip_header = call("getblockheader", self.tip)
        assert_equal(tip_header["confirmations"], 1, "the tip's confirmations")
        assert_true("nextblockhash" not in tip_header, "no nextblockhash at the tip")

        tips = call("getchaintips")
        assert_equal(tips, [{"height": BLOCKS, "hash": self.tip, "branchlen": 0, "status": "active"}], "getchaintips")

        coins = call("gettxoutsetinfo")
        assert_equal((coins["height"], coins["bestblock"]), (BLOCKS, self.tip), "gettxoutsetinfo's tip")
        assert_true(coins["txouts"] > 0 and coins["transactions"] > 0, "a coin set")
        coinbase = call("getblock", self.tip, 2)["tx"][0]
        out = call("gettxout", coinbase["txid"], 0)
        assert_equal((out["bestblock"], out["confirmations"], out["coinbase"]), (self.tip, 1, True), "the tip's coinbase output")
        assert_equal(call("gettxout", coinbase["txid"], len(coinbase["vout"]) + 5), None, "no such output")

        stats = call("getblockstats", 150)
        assert_equal((stats["height"], stats["blockhash"], stats["txs"]), (150, big, len(one["tx"])), "getblockstats")
        assert_equal(call("getblockstats", 150, ["txs", "height"]), {"height": 150, "txs": len(one["tx"])},
                     "a selection of statistics (sorted)")
        assert_raises_rpc_error(-8, "Invalid selected statistic 'x'", call, "getblockstats", 150, ["x"], exact=True)
        txstats = call("getchaintxstats")
        assert_equal(txstats["window_final_block_hash"], self.tip, "getchaintxstats ends at the tip")
        assert_true(txstats["txcount"] >= coins["transactions"] and txstats["txcount"] > BLOCKS, "getchaintxstats' count")
        assert_equal(call("verifychain", 4, 20), True, "verifychain 4 20")
        assert_equal(call("scantxoutset", "status"), None, "no scan running")
        assert_equal(call("getmempoolinfo")["size"], 0, "an empty mempool")
        assert_equal(call("getrawmempool"), [], "getrawmempool")

    def check_invalidate(self, node):
        call = node.call
        target = call("getblockhash", BLOCKS - 2)
        call("invalidateblock", target)
        assert_equal(call("getblockcount"), BLOCKS - 3, "the tip after invalidateblock")
        tips = {t["hash"]: t for t in call("getchaintips")}
        assert_equal(tips[self.tip]["status"], "invalid", "the old tip's status")
        assert_equal(tips[self.tip]["branchlen"], 3, "the invalid branch's length")
        assert_equal(tips[call("getbestblockhash")]["status"], "active", "the new tip's status")
        assert_equal(call("getblockheader", target)["confirmations"], -1, "an invalid block is off the chain")
        call("reconsiderblock", target)
        assert_equal(call("getbestblockhash"), self.tip, "the tip after reconsiderblock")
        assert_equal(call("getchaintips"), [{"height": BLOCKS, "hash": self.tip, "branchlen": 0, "status": "active"}],
                     "getchaintips after reconsiderblock")

    def check_waits(self, node):
        call = node.call
        here = {"hash": self.tip, "height": BLOCKS}
        assert_equal(call("waitforblockheight", BLOCKS), here, "waitforblockheight at the tip")
        assert_equal(call("waitforblockheight", 1), here, "waitforblockheight below the tip")
        assert_equal(call("waitforblock", self.tip), here, "waitforblock of the tip")
        assert_equal(call("waitfornewblock", 50), here, "waitfornewblock times out with the tip")
        assert_equal(call("waitforblockheight", BLOCKS + 1, 50), here, "waitforblockheight times out with the tip")
        assert_equal(call("waitforblock", "11" * 32, -1), here, "a negative timeout ends at once")
        assert_raises_rpc_error(-8, "blockhash must be of length 64 (not 3, for 'abc')", call, "waitforblock", "abc", exact=True)

    def check_waits_end_on_shutdown(self, node):
        here = {"hash": self.tip, "height": BLOCKS}
        # stop: every waiter returns the tip it knows, then the node exits.
        waits = [BackgroundCall(node, "waitfornewblock"), BackgroundCall(node, "waitforblockheight", BLOCKS + 100),
                 BackgroundCall(node, "waitforblock", "22" * 32)]
        for method in ("waitfornewblock", "waitforblockheight", "waitforblock"):
            wait_for_active_command(node, method)
        node.stop()
        for w in waits:
            assert_equal(w.result(), here, "%s after stop" % w.method)
        # SIGTERM: the same.
        node.start()
        waits = [BackgroundCall(node, "waitfornewblock"), BackgroundCall(node, "waitforblockheight", BLOCKS + 100)]
        for method in ("waitfornewblock", "waitforblockheight"):
            wait_for_active_command(node, method)
        node.send_signal(signal.SIGTERM)
        for w in waits:
            assert_equal(w.result(), here, "%s after SIGTERM" % w.method)
        assert_equal(node.wait_for_exit(), 0, "exit after SIGTERM")
        node.check_sanitizer()

    # ---- a pruned copy -------------------------------------------------------

    def check_pruned(self):
        node = self.add_node()
        args = ["-prune=1", "-fastprune", "-debug=rpc"]
        node.start(args + ["-loadblock=" + self.block_file])
        wait_until(lambda: node.call("getbestblockhash") == self.tip, 300, "the imported tip on the pruned node")
        call = node.call
        info = call("getblockchaininfo")
        assert_equal((info["pruned"], info["pruneheight"], info["automatic_pruning"]), (True, 0, False),
                     "manual pruning before any prune")
        assert_raises_rpc_error(-8, "Blockchain is shorter than the attempted prune height.", call, "pruneblockchain", 1000000000, exact=True)
        # A number above 1000000000 is a time: every block is younger than
        # this one, so the prune stops at genesis and nothing goes.
        assert_equal(call("pruneblockchain", 1000000001), 0, "a prune to a time before the chain")
        assert_raises_rpc_error(-8, "Negative block height.", call, "pruneblockchain", -1, exact=True)

        lowest = call("pruneblockchain", BLOCKS)
        assert_in("Attempt to prune blocks close to the tip.  Retaining the minimum number of blocks.", node.log_text())
        assert_true(0 < lowest <= BLOCKS - 288, "the lowest stored height %d" % lowest)
        assert_equal(call("getblockchaininfo")["pruneheight"], lowest, "pruneheight")
        assert_true(not os.path.exists(os.path.join(node.chain_dir, "blocks", "blk00000.dat")), "the first block file pruned")
        gone = call("getblockhash", lowest - 1)
        assert_raises_rpc_error(-1, "Block not available (pruned data)", call, "getblock", gone, exact=True)
        assert_raises_rpc_error(-1, "Block not available (pruned data)", call, "getblock", gone, 0, exact=True)
        assert_equal(call("getblockheader", gone)["height"], lowest - 1, "a pruned block's header is served")
        kept = call("getblockhash", lowest)
        assert_equal(call("getblock", kept)["height"], lowest, "the lowest stored block is served")
        assert_equal(call("getblockstats", BLOCKS)["height"], BLOCKS, "statistics of a stored block")
        assert_equal(call("getblockhash", BLOCKS), self.tip, "the same chain")
        assert_equal(call("pruneblockchain", BLOCKS), lowest, "a second prune changes nothing")

        node.stop()
        node.start(args)
        assert_equal(node.call("getblockchaininfo")["pruneheight"], lowest, "pruneheight after a restart")
        assert_raises_rpc_error(-1, "Block not available (pruned data)", node.call, "getblock", gone, exact=True)
        assert_equal(node.call("verifychain", 4, 20), True, "verifychain on the pruned node")
        node.stop()

    # ---- four producers --------------------------------------------------------

    def check_producers(self):
        net = PosNetwork(self, nodes=4, stakers=4, committee=4)
        nodes = net.add_mesh(range(4))
        self.run_producers(net, nodes)

    def run_producers(self, net, nodes):
        for node in nodes:
            node.start()
        _, height = net.wait_for_one_tip(min_height=2)
        target = height + 3
        waits = [BackgroundCall(node, "waitforblockheight", target) for node in nodes]
        for node in nodes:
            wait_for_active_command(node, "waitforblockheight")
        for node, w in zip(nodes, waits):
            reached = w.result(timeout=240)
            assert_true(reached["height"] >= target, "node %d's wait ended at height %d" % (node.index, reached["height"]))
            # The hash is the block the node held at that height then.
            header = node.call("getblockheader", reached["hash"])
            assert_equal(header["height"], reached["height"], "the block the wait returned")
        tip, height = net.wait_for_one_tip(min_height=target)

        # A signed block reads alike on every node.
        blocks = [n.call("getblock", tip, 2) for n in nodes]
        for b in blocks:
            # The chain moves on meanwhile: these two depend on the moment.
            b.pop("confirmations")
            b.pop("nextblockhash", None)
            # The certificate is no part of the block hash: each node keeps
            # the one it assembled or received first, whose signer set may
            # be another quorum of the committee.
            for key in ("signblock_witness_asm", "signblock_witness_hex", "poscountersigs"):
                b.pop(key, None)
        for n, b in zip(nodes, blocks):
            differ = sorted(k for k in set(b) | set(blocks[0]) if b.get(k) != blocks[0].get(k))
            assert_equal(differ, [], "keys of the tip's block that differ between node 0 and node %d" % n.index)
        for n in nodes:
            assert_equal(n.call("getdifficulty"), 0, "the difficulty of signed blocks")
            info = n.call("getblockchaininfo")
            assert_equal(info["blocks"], n.call("getblockheader", info["bestblockhash"])["height"], "blocks is the tip's height")
            active = [t for t in n.call("getchaintips") if t["status"] == "active"]
            assert_equal(len(active), 1, "one active tip on node %d" % n.index)
        for node in nodes:
            node.stop()


if __name__ == "__main__":
    run(BlockchainRPCTest)
