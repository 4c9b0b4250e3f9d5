#!/usr/bin/env python3
"""The mining commands on real nodes.

A regtest node: generation to descriptors (maxtries 0 makes nothing),
getmininginfo and getnetworkhashps, transactions in the pool and in
getblocktemplate (1-based depends, the pool's order moved by
prioritisetransaction), a block made from the template by the chain tool
(a proposal answered null, then submitblock null, its transactions gone
from the pool), the submission verdicts (duplicate, duplicate-invalid,
inconclusive on a side branch, bad-txnmrklroot), submitheader with and
without the previous header, generateblock, a long poll that ends on a new
tip and one that ends with -9 at stop, and a long generation that ends
promptly on stop.

Then four nodes of a proof-of-stake chain certified by one MuSig2
signature of a VRF-drawn committee (-posvrf -posaggcommittee), one staker
key each, produce three blocks by hand, the leader changing each time:
three members prove their eligibility over the next slot's seed on their
own nodes, the leader's node builds the template, the members sign it in
two rounds on their own nodes, a fourth node aggregates and verifies, the
leader submits, and every node takes the block as its tip. (A node's own block
producer holds one member key, short of the quorum, and the committee
messages carry no MuSig2 rounds, so it makes no block on such a chain: the
nodes run with -posproducer=0.) A restarted node has forgotten its signing
sessions."""

import json
import os

from test_framework.background import BackgroundCall, wait_for_active_command
from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork, producer_key
from test_framework.rpc import JSONRPCError
from test_framework.util import (SkipTest, TestFailure, assert_equal, assert_in, assert_raises_rpc_error, assert_true, read_text,
                                 wait_until)

# P2WSH(OP_TRUE): the chain tool spends it with the witness [51].
WSH_OP_TRUE = "00204ae81572f06e1b88fd5ced7a1a000945432e83e1551e6f721ee9c00b8cc33260"
RULES = {"rules": ["segwit"]}


class MiningRPCTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        node = self.add_node()
        node.start()
        self.require_command(node, "getblocktemplate")
        self.node = node
        self.check_generation(node)
        self.check_pool_and_template(node)
        self.check_submission(node)
        self.check_headers(node)
        self.check_long_poll_and_stop(node)
        self.check_committee_network()

    # ---- helpers -------------------------------------------------------------

    def chaintool(self, *args):
        code, out, err = self.run_program("korvane-chaintool", *args)
        assert_equal(code, 0, "korvane-chaintool %s: %s" % (args[0], err))
        return json.loads(out)

    def block_from(self, template, *extra):
        path = os.path.join(self.tmpdir, "template.json")
        with open(path, "w") as f:
            json.dump(template, f)
        return self.chaintool("templateblock", "-template=" + path, *extra)

    def coinbase_txid(self, node, height):
        return node.call("getblock", node.call("getblockhash", height), 2)["tx"][0]["txid"]

    def spend(self, txid, n, amount, fee=10000, outputs=1):
        conf = os.path.join(self.node.datadir, "quillon.conf")
        return self.chaintool("spend", "-conf=" + conf, "-prevout=%s:%d" % (txid, n), "-amount=%d" % amount,
                              "-fee=%d" % fee, "-outputs=%d" % outputs)

    def template(self, node):
        return node.call("getblocktemplate", RULES)

    def template_with(self, node, txids, what):
        """The template once it holds txids (a template is rebuilt for pool
        changes only after a few seconds)."""
        def holds():
            t = self.template(node)
            return set(txids) <= {tx["txid"] for tx in t["transactions"]} and t
        return wait_until(holds, 60, what)

    # ---- regtest ---------------------------------------------------------------

    def check_generation(self, node):
        call = node.call
        assert_equal(call("getmininginfo")["blocks"], 0, "a fresh chain")
        assert_equal(call("getnetworkhashps"), 0, "no hash rate at genesis")
        assert_equal(call("generatetodescriptor", 1, "raw(51)", 0), [], "maxtries 0 makes no block")
        assert_equal(call("getblockcount"), 0, "still at genesis")
        # Coins the chain tool can spend, matured by 100 more blocks.
        mined = call("generatetodescriptor", 4, "raw(%s)" % WSH_OP_TRUE)
        assert_equal(len(mined), 4, "four blocks")
        assert_equal(call("getbestblockhash"), mined[-1], "the last one is the tip")
        assert_equal(call("getblock", mined[0], 2)["tx"][0]["vout"][0]["scriptPubKey"]["hex"], WSH_OP_TRUE, "paid to the descriptor")
        call("generatetodescriptor", 100, "raw(51)")
        self.coins = [(self.coinbase_txid(node, h), 0, 5000000000) for h in range(1, 5)]
        info = call("getmininginfo")
        assert_equal((info["blocks"], info["pooledtx"], info["chain"]), (104, 0, "regtest"), "getmininginfo")
        for key in ("currentblockweight", "currentblocktx", "difficulty", "networkhashps", "warnings"):
            assert_in(key, info, "getmininginfo after generation")
        assert_equal(info["currentblocktx"], 0, "the last assembled block had no transaction")
        assert_true(info["networkhashps"] > 0, "a hash rate")
        assert_equal(call("getnetworkhashps", 10, 50) > 0, True, "a hash rate at height 50")
        assert_raises_rpc_error(-8, "Invalid conf_target, must be between 1 and 1008", call, "estimatesmartfee", 1009, exact=True)
        assert_raises_rpc_error(-32601, call("help", "generate"), call, "generate", exact=True)

    def check_pool_and_template(self, node):
        call = node.call
        assert_raises_rpc_error(-8, 'getblocktemplate must be called with the segwit rule set (call with {"rules": ["segwit"]})',
                         call, "getblocktemplate", exact=True)
        (c0, c1, c2, _) = self.coins
        parent = self.spend(*c0)
        child = self.spend(parent["txid"], 0, c0[2] - 10000)
        other = self.spend(*c1)
        for tx in (parent, child, other):
            assert_equal(call("sendrawtransaction", tx["hex"]), tx["txid"], "sendrawtransaction")
        assert_equal(sorted(call("getrawmempool")), sorted(tx["txid"] for tx in (parent, child, other)), "the pool")

        t = self.template_with(node, [parent["txid"], child["txid"], other["txid"]], "the pool's transactions in the template")
        assert_equal((t["capabilities"], t["noncerange"], t["sigoplimit"], t["sizelimit"], t["weightlimit"]),
                     (["proposal"], "00000000ffffffff", 80000, 4000000, 4000000), "the template's constants")
        assert_equal(t["previousblockhash"], call("getbestblockhash"), "built on the tip")
        assert_equal(t["height"], 105, "the next height")
        assert_true(t["longpollid"].startswith(t["previousblockhash"]) and t["longpollid"][64:].isdigit(), "longpollid")
        index = {tx["txid"]: i for i, tx in enumerate(t["transactions"])}
        assert_equal(t["transactions"][index[child["txid"]]]["depends"], [index[parent["txid"]] + 1], "1-based depends")
        assert_equal(t["transactions"][index[other["txid"]]]["depends"], [], "no depends")
        assert_equal(t["coinbasevalue"], 5000000000 + sum(tx["fee"] for tx in t["transactions"]), "subsidy and fees")

        # A delta moves a transaction to the front of the template; a
        # negative one that leaves it a fee below zero takes it out.
        entry = call("getmempoolentry", other["txid"])
        assert_equal(call("prioritisetransaction", other["txid"], 0, 1000000), True, "prioritisetransaction")
        raised = call("getmempoolentry", other["txid"])
        assert_equal(round((raised["fees"]["modified"] - entry["fees"]["base"]) * 1e8), 1000000, "the modified fee")
        wait_until(lambda: self.template(node)["transactions"][0]["txid"] == other["txid"], 60,
                   "the prioritised transaction first in the template")
        call("prioritisetransaction", other["txid"], None, -3000000)
        lowered = call("getmempoolentry", other["txid"])
        assert_equal(round((lowered["fees"]["modified"] - entry["fees"]["base"]) * 1e8), -2000000, "a negative delta stays negative")
        # Below a zero fee it no longer pays for its place in a block.
        wait_until(lambda: other["txid"] not in {tx["txid"] for tx in self.template(node)["transactions"]}, 60,
                   "the transaction of negative modified fee out of the template")
        call("prioritisetransaction", other["txid"], 0, 2000000)
        assert_raises_rpc_error(-8, "Priority is no longer supported, dummy argument to prioritisetransaction must be 0.",
                         call, "prioritisetransaction", other["txid"], 1, 5, exact=True)
        self.pool = (parent, child, other)

    def check_submission(self, node):
        call = node.call
        t = self.template_with(node, [tx["txid"] for tx in self.pool], "the pool in the template")
        block = self.block_from(t)
        assert_equal(call("getblocktemplate", {"mode": "proposal", "data": block["hex"]}), None, "the proposal is valid")
        bad = self.block_from(t, "-badmerkle")
        assert_equal(call("submitblock", bad["hex"]), "bad-txnmrklroot", "a wrong merkle root")
        assert_equal(call("submitblock", block["hex"]), None, "submitblock")
        assert_equal(call("getbestblockhash"), block["hash"], "the new tip")
        assert_equal(call("getrawmempool"), [], "the block's transactions left the pool")
        assert_equal(call("getblock", block["hash"])["tx"][1:], [tx["txid"] for tx in t["transactions"]], "the template's order")
        assert_equal(call("submitblock", block["hex"], "ignored"), "duplicate", "the same block again")
        assert_raises_rpc_error(-22, "Block decode failed", call, "submitblock", "00", exact=True)

        # A block on the tip's parent: valid, stored, not the tip.
        side_template = dict(t, previousblockhash=t["previousblockhash"], transactions=[],
                             coinbasevalue=5000000000)
        side_template.pop("default_witness_commitment", None)
        side_template["curtime"] = t["curtime"] + 1
        side = self.block_from(side_template)
        assert_equal(call("submitblock", side["hex"]), "inconclusive", "a block on a side branch")
        assert_equal(call("getbestblockhash"), block["hash"], "the tip stays")
        tips = {tip["hash"]: tip["status"] for tip in call("getchaintips")}
        assert_in(tips.get(side["hash"]), ("valid-headers", "valid-fork"), "the side block among the tips")
        # A block the node marked invalid.
        call("invalidateblock", side["hash"])
        assert_equal(call("submitblock", side["hex"]), "duplicate-invalid", "a block marked invalid")
        call("reconsiderblock", side["hash"])
        assert_equal(call("getbestblockhash"), block["hash"], "the tip after reconsidering the side block")

        # generateblock with a raw transaction and a pool transaction.
        c2, c3 = self.coins[2], self.coins[3]
        raw = self.spend(*c2)
        pooled = self.spend(*c3)
        call("sendrawtransaction", pooled["hex"])
        made = call("generateblock", "raw(51)", [raw["hex"], pooled["txid"]])
        assert_equal(call("getbestblockhash"), made["hash"], "generateblock's block is the tip")
        assert_equal(call("getblock", made["hash"])["tx"][1:], [raw["txid"], pooled["txid"]], "generateblock's order")
        assert_equal(call("getrawmempool"), [], "generateblock took the pool's transaction")

    def check_headers(self, node):
        call = node.call
        t = self.template(node)
        block = self.block_from(t)
        assert_equal(call("submitheader", block["header"]), None, "submitheader")
        header = call("getblockheader", block["hash"])
        assert_equal(header["height"], t["height"], "the header is known")
        tips = {tip["hash"]: tip for tip in call("getchaintips")}
        assert_equal(tips[block["hash"]]["status"], "headers-only", "a header without its block")
        assert_raises_rpc_error(-1, "Block not found on disk", call, "getblock", block["hash"], exact=True)
        assert_equal(call("submitblock", block["hex"]), None, "the block after its header")
        assert_equal(call("getbestblockhash"), block["hash"], "the tip")

        orphan = self.block_from(dict(self.template(node), previousblockhash="11" * 32))
        assert_raises_rpc_error(-25, "Must submit previous header (%s) first" % ("11" * 32), call, "submitheader", orphan["header"], exact=True)
        assert_raises_rpc_error(-22, "Block header decode failed", call, "submitheader", "00", exact=True)

    def check_long_poll_and_stop(self, node):
        call = node.call
        t = self.template(node)
        poll = BackgroundCall(node, "getblocktemplate", dict(RULES, longpollid=t["longpollid"]))
        wait_for_active_command(node, "getblocktemplate")
        assert_true(not poll.done(), "the long poll waits while nothing changes")
        new_tip = call("generatetodescriptor", 1, "raw(51)")[0]
        assert_equal(poll.result()["previousblockhash"], new_tip, "the long poll ends on the new tip")

        # At stop the long poll ends with -9.
        t = self.template(node)
        poll = BackgroundCall(node, "getblocktemplate", dict(RULES, longpollid=t["longpollid"]))
        wait_for_active_command(node, "getblocktemplate")
        node.stop()
        try:
            poll.result()
            raise TestFailure("the long poll answered a template at stop")
        except JSONRPCError as e:
            assert_equal((e.code, e.message), (-9, "Shutting down"), "the long poll at stop")

        # A long generation ends promptly at stop, its blocks kept.
        node.start()
        generation = BackgroundCall(node, "generatetodescriptor", 1000000, "raw(51)")
        wait_for_active_command(node, "generatetodescriptor")
        node.stop()
        made = generation.result()
        assert_true(0 <= len(made) < 1000000, "the generation stopped part way")
        node.start()
        if made:
            assert_equal(node.call("getblockheader", made[-1])["confirmations"], 1, "the last generated block is the tip")
        node.stop()

    # ---- a MuSig2-certified committee ------------------------------------------

    def check_committee_network(self):
        net = PosNetwork(self, nodes=4, stakers=4, committee=4)
        args = ["-posbls=0", "-pospubliccommittee=0", "-posaggcommittee=1"]
        nodes = net.add_mesh(range(4))
        self.run_committee(net, nodes, args)

    def keys_of(self, net):
        """Each node's staker key (WIF), read from its file."""
        return [producer_key(conf) for conf in net.confs]

    def run_committee(self, net, nodes, args):
        # A node's block producer holds one member key, short of the quorum,
        # and does not gather MuSig2 signatures from the others: the
        # committee makes its blocks by hand.
        for node in nodes:
            node.start(args + ["-posproducer=0"])
        self.require_command(nodes[0], "getposblocktemplate")
        wifs = {node.index: wif for node, wif in zip(nodes, self.keys_of(net))}
        tip, height = net.wait_for_one_tip()
        wait_until(lambda: all(n.call("getconnectioncount") == 3 for n in nodes), 120, "every node linked to the three others")
        # The first block comes from the node every other node dials: a node
        # still in its initial block download fetches blocks from the peers
        # it dialed only.
        for round_ in range(3):
            leader = nodes[(3 + round_) % 4]
            members = [nodes[(3 + round_ + k) % 4] for k in range(3)]
            coordinator = nodes[(3 + round_ + 3) % 4]
            tip, height = self.committee_block(net, nodes, wifs, leader, members, coordinator, height)

        # A pending session does not survive a restart.
        member = nodes[2]
        pubkeys = [member.call("vrfprove", wifs[n.index], "00")["pubkey"] for n in nodes[:3]]
        msg = "ab" * 32
        wif = wifs[member.index]
        nonce = member.call("musignonce", "pending", wif, pubkeys, msg)["pubnonce"]
        assert_raises_rpc_error(-1, "a signing session with this id already exists (refusing to reuse a secret nonce)",
                         member.call, "musignonce", "pending", wif, pubkeys, msg, exact=True)
        member.stop()
        member.start(args + ["-posproducer=0"])
        assert_raises_rpc_error(-1, "no round-1 session with this id (call the nonce step first; each session signs once)",
                         member.call, "musigpartialsign", "pending", wif, pubkeys, [nonce] * 3, msg, exact=True)
        for node in nodes:
            node.stop()

    def committee_block(self, net, nodes, wifs, leader, members, coordinator, height):
        """One block: the members prove over the next slot's seed on their
        own nodes, the leader's node builds the template, the members sign
        in two rounds, the coordinator aggregates and verifies, the leader
        submits; every node takes it as its tip."""
        schedule = leader.call("getposschedule", -1)
        seed = bytes.fromhex(schedule["seed"])[::-1].hex()
        proofs = []
        for node in members:
            proof = node.call("vrfprove", wifs[node.index], seed)
            assert_equal(coordinator.call("vrfverify", proof["pubkey"], seed, proof["proof"]),
                         {"valid": True, "output": proof["output"]}, "node %d's proof verifies elsewhere" % node.index)
            proofs.append({"pubkey": proof["pubkey"], "vrfproof": proof["proof"]})
        template = leader.call("getposblocktemplate", wifs[leader.index], proofs)
        assert_equal((template["height"], template["members"]), (height + 1, [p["pubkey"] for p in proofs]), "the template")
        pubkeys = template["members"]
        assert_equal(coordinator.call("musigaggregatepubkey", pubkeys[::-1])["aggregate_pubkey"], template["aggregate_pubkey"],
                     "the committed aggregate key, in any order")
        msg = template["signhash"]
        session = "block-%d" % template["height"]
        nonces = [node.call("musignonce", session, wifs[node.index], pubkeys, msg)["pubnonce"] for node in members]
        partials = [node.call("musigpartialsign", session, wifs[node.index], pubkeys, nonces, msg)["partialsig"]
                    for node in members]
        signature = coordinator.call("musigaggregate", pubkeys, nonces[::-1], partials[::-1], msg)["signature"]
        assert_equal(coordinator.call("musigverify", pubkeys, msg, signature), {"valid": True}, "the fourth node verifies")
        assert_raises_rpc_error(-1, "no round-1 session with this id (call the nonce step first; each session signs once)",
                         members[1].call, "musigpartialsign", session, wifs[members[1].index], pubkeys, nonces, msg, exact=True)

        submitted = leader.call("submitposblock", template["block"], wifs[leader.index], signature)
        assert_equal(submitted, {"hash": bytes.fromhex(msg)[::-1].hex(), "height": height + 1}, "submitposblock")
        tip, new_height = net.wait_for_one_tip(min_height=height + 1)
        assert_equal((tip, new_height), (submitted["hash"], height + 1), "every tip is the committee's block")
        return tip, new_height


if __name__ == "__main__":
    run(MiningRPCTest)
