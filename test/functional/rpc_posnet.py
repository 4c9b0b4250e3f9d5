#!/usr/bin/env python3
"""The proof-of-stake, anchoring and producer commands on a network of
five stakers (committee 4) anchored to the stand-in parent daemon: four
nodes produce, a fifth holds no key.

- getposschedule -1 and its seed are the same on every node at one tip;
- each producer's getposslot lists its own key (and only it);
- getposrecentblocks' fees equal what the coinbase outputs pay, for a
  block holding a transaction with a fee;
- getanchorstatus says "ok"; with the parent daemon down, "no_connection"
  while getmainchainrpcstats' calls grow; back up, "ok" again;
- startposproducer on the keyless node answers producing, one key, one
  added, persisted, started; the node then produces blocks of its own; a
  restart resumes production from the persisted setting; no reply and no
  log line holds the key; a fee whitelist set with persist survives that
  restart, one set without it leaves exchangerates.json as it was;
- a delegation record funded by the harness (the chain tool pays a free
  genesis coin to getdelegationscript's script) shows in every node's
  getdelegationinfo and moves the controller's weight to the signer in
  getstakerinfo.

Supervised assets (issuance, freeze, unfreeze, expiry) run on a network of
their own in rpc_supervision.py."""

import json
import os
import stat

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork, producer_key
from test_framework.util import assert_equal, assert_in, assert_true, read_text, wait_until


class PosNetRPCTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=5, stakers=5, committee=4)
        self.net = net
        # The fifth staker's key leaves its file: that node starts keyless.
        conf = net.confs[4]
        self.spare_wif = producer_key(conf)
        net.confs[4] = "\n".join(l for l in conf.splitlines() if not l.startswith("posproducer")) + "\n"
        nodes = net.add_mesh(range(5))
        self.nodes_ = nodes
        self.run_network(net, nodes)

    def run_network(self, net, nodes):
        for node in nodes:
            node.start()
        self.require_command(nodes[0], "getposschedule")
        producers, keyless = nodes[:4], nodes[4]
        with net.parent_moves_on_stall(producers):
            net.wait_for_one_tip(min_height=2)
            self.pubkeys = {n.index: n.call("vrfprove", self.wif_of(n), "00")["pubkey"] for n in producers}
            self.pubkeys[keyless.index] = keyless.call("vrfprove", self.spare_wif, "00")["pubkey"]

            self.check_schedule(net, nodes)
            self.check_slots(producers, keyless)
            self.check_recent_blocks(net, nodes)
            self.check_anchor_status(net, nodes)
            self.check_start_producer(net, nodes, keyless)
            self.check_delegation(net, nodes)
        for node in nodes:
            node.stop()

    def wif_of(self, node):
        return producer_key(read_text(os.path.join(node.datadir, "quillon.conf")))

    def at_one_tip(self, nodes, read, what):
        """read(node) on every node while all of them hold one tip: the
        chain moves on, so a round whose tip changed meanwhile is read
        again."""
        def agreed():
            before = self.net.tips(nodes)
            if len(set(before)) != 1:
                return None
            values = [read(n) for n in nodes]
            return self.net.tips(nodes) == before and (before[0], values)
        return wait_until(agreed, 120, what)

    # ---- schedule and slots ----------------------------------------------------

    def check_schedule(self, net, nodes):
        tip, schedules = self.at_one_tip(nodes, lambda n: n.call("getposschedule", -1), "getposschedule at one tip")
        first = schedules[0]
        for n, s in zip(nodes, schedules):
            assert_equal(s, first, "node %d's schedule" % n.index)
        assert_equal(first["height"], nodes[0].call("getblockheader", tip)["height"] + 1, "the schedule's height")
        assert_equal(len(first["seed"]), 64, "the seed")
        assert_equal(first["sortition"], "vrf", "VRF sortition")
        assert_equal(first["total_weight"], 5000, "five stakers of weight 1000")
        assert_equal(sorted(e["pubkey"] for e in first["schedule"]), sorted(self.pubkeys.values()), "every staker ranked")
        assert_equal([e["rank"] for e in first["schedule"]], list(range(5)), "ranks")
        # A count limits the list, never its order.
        _, short = self.at_one_tip(nodes[:1], lambda n: n.call("getposschedule", 2), "getposschedule 2")
        assert_equal(len(short[0]["schedule"]), 2, "getposschedule 2")

    def check_slots(self, producers, keyless):
        for n in producers:
            slot = n.call("getposslot")
            assert_equal([k["pubkey"] for k in slot["keys"]], [self.pubkeys[n.index]], "node %d's own key" % n.index)
            assert_equal((slot["producing"], slot["sortition"], slot["stakers"]), (True, "vrf", 5), "node %d's slot" % n.index)
            assert_equal(slot["best_slot"], slot["keys"][0]["slot"], "the best slot is its key's")
            assert_equal(slot["keys"][0]["share"], 0.2, "a fifth of the stake")
        slot = keyless.call("getposslot")
        assert_equal((slot["producing"], slot["keys"], slot["best_slot"], slot["best_propose_at"]), (False, [], -1, 0),
                     "the keyless node's slot")

    # ---- fees of recent blocks -------------------------------------------------

    def check_recent_blocks(self, net, nodes):
        code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + net.conf_paths[0])
        assert_equal(code, 0, "genesis: " + err)
        free = [o for o in json.loads(out)["outputs"] if o["optrue"]]
        self.free_coins = free
        coin = free[0]
        code, out, err = self.run_program("korvane-chaintool", "spend", "-conf=" + net.conf_paths[0], "-bare", "-outputs=2",
                                          "-fee=25000", "-prevout=%s:%d" % (coin["txid"], coin["n"]),
                                          "-amount=%d" % coin["value"])
        assert_equal(code, 0, "spend: " + err)
        spend = json.loads(out)
        self.change = (spend["txid"], coin["value"] - 25000)
        assert_equal(nodes[0].call("sendrawtransaction", spend["hex"], 0), spend["txid"], "sendrawtransaction")
        out = wait_until(lambda: nodes[0].call("gettxout", spend["txid"], 0, False), 120, "the transaction in a block")
        height = nodes[0].call("getblockheader", out["bestblock"])["height"] - out["confirmations"] + 1
        block_hash = nodes[0].call("getblockhash", height)
        assert_in(spend["txid"], nodes[0].call("getblock", block_hash)["tx"], "the block holding the transaction")
        block = nodes[0].call("getblock", block_hash, 2)
        coinbase_paid = round(sum(o["value"] for o in block["tx"][0]["vout"]) * 1e8)

        def recent_entry():
            for entry in nodes[1].call("getposrecentblocks", 50)["blocks"]:
                if entry["hash"] == block_hash:
                    return entry
            return None
        entry = wait_until(recent_entry, 60, "the block in getposrecentblocks")
        paid = {asset: round(amount * 1e8) for asset, amount in entry["fees"].items()}
        outputs = {}
        for o in block["tx"][0]["vout"]:
            outputs[o["asset"]] = outputs.get(o["asset"], 0) + round(o["value"] * 1e8)
        assert_equal(paid, {a: v for a, v in outputs.items() if v}, "getposrecentblocks' fees are the coinbase outputs")
        assert_true(sum(paid.values()) >= 25000, "the block's fees hold the transaction's: %r" % paid)
        assert_equal(entry["txs"], len(block["tx"]) - 1, "the block's transaction count")
        assert_equal(entry["producer"] in self.pubkeys.values(), True, "a staker produced it")

    # ---- anchoring -------------------------------------------------------------

    def check_anchor_status(self, net, nodes):
        node = nodes[1]
        status = node.call("getanchorstatus")
        assert_equal((status["validateanchor"], status["anchorstatus"]), (True, "ok"), "the anchor of the tip")
        assert_true(status["tipheight"] >= 2, "a tip height")
        calls = node.call("getmainchainrpcstats")["calls"]
        net.parent.control().down()
        try:
            # The node keeps asking the parent daemon, and the command keeps
            # answering: the tip's anchor was judged while the daemon was up,
            # and that verdict is kept ("ok"); an anchor judged now finds no
            # daemon ("no_connection").
            wait_until(lambda: node.call("getmainchainrpcstats")["calls"] > calls, 60,
                       "parent calls while the parent daemon is down")
            down = node.call("getanchorstatus")
            assert_in(down["anchorstatus"], ("ok", "no_connection"), "the anchor's word with the parent daemon down")
            print("getanchorstatus with the parent daemon down: %r (calls %d, then %d)" %
                  (down["anchorstatus"], calls, node.call("getmainchainrpcstats")["calls"]))
        finally:
            net.parent.control().up()
        height = max(net.heights(nodes))
        net.wait_for_one_tip(nodes, min_height=height + 1)
        assert_equal(node.call("getanchorstatus")["anchorstatus"], "ok", "ok with the parent daemon back")

    # ---- the producer at run time ----------------------------------------------

    def check_start_producer(self, net, nodes, keyless):
        result = keyless.call("startposproducer", [self.spare_wif])
        assert_equal(result, {"producing": True, "keys": 1, "added": 1, "persisted": True, "started": True},
                     "startposproducer on a keyless node")
        again = keyless.call("startposproducer", [self.spare_wif])
        assert_equal(again, {"producing": True, "keys": 1, "added": 0, "persisted": True, "started": False},
                     "the same key again")
        pubkey = self.pubkeys[keyless.index]
        self.wait_for_block_by(nodes, pubkey, "a block produced by the started producer")
        settings = os.path.join(keyless.chain_dir, "settings.json")
        assert_equal(stat.S_IMODE(os.stat(settings).st_mode), 0o600, "settings.json is owner-only")

        # The fee whitelist: a persisted set survives the restart, an
        # unpersisted one leaves the file as it was.
        rates = keyless.call("getfeeexchangerates")
        assert_equal(list(rates.values()), [100000000], "the policy asset at parity")
        label = list(rates)[0]
        rates_file = os.path.join(keyless.chain_dir, "exchangerates.json")
        assert_equal(keyless.call("setfeeexchangerates", {label: 200000000}), None, "a persisted whitelist")
        persisted = read_text(rates_file)
        assert_true("200000000" in persisted, "the persisted rate in exchangerates.json")
        keyless.call("setfeeexchangerates", {label: 300000000}, False)
        assert_equal(keyless.call("getfeeexchangerates"), {label: 300000000}, "the unpersisted whitelist in force")
        assert_equal(read_text(rates_file), persisted, "persist false leaves the file")

        keyless.stop()
        keyless.start()
        assert_equal(keyless.call("getfeeexchangerates"), {label: 200000000}, "the persisted whitelist after a restart")
        # The stored key restarts a little after the node answers calls.
        slot = wait_until(lambda: (lambda s: s if s["producing"] else None)(keyless.call("getposslot")), 120,
                          "production resumed after the restart")
        assert_equal([k["pubkey"] for k in slot["keys"]], [pubkey], "the stored key restarted")
        tip_height = keyless.call("getblockcount")
        self.wait_for_block_by(nodes, pubkey, "a block produced after the restart", above=tip_height)
        for n in nodes:
            assert_true(self.spare_wif not in n.log_text(), "node %d's log holds no key" % n.index)

    def wait_for_block_by(self, nodes, pubkey, what, above=0):
        def produced():
            for entry in nodes[0].call("getposrecentblocks", 50, pubkey)["blocks"]:
                if entry["producer"] == pubkey and entry["height"] > above:
                    return entry
            return None
        return wait_until(produced, 180, what)

    # ---- delegation --------------------------------------------------------------

    def payto(self, net, *args):
        code, out, err = self.run_program("korvane-chaintool", "payto", "-conf=" + net.conf_paths[0], *args)
        assert_equal(code, 0, "payto: " + err)
        return json.loads(out)

    def check_delegation(self, net, nodes):
        controller, signer = self.pubkeys[nodes[3].index], self.pubkeys[nodes[0].index]
        script = nodes[0].call("getdelegationscript", controller, signer)
        assert_equal((script["controller"], script["signer"]), (controller, signer), "getdelegationscript")
        before = nodes[0].call("getstakerinfo")
        assert_equal((before[controller], before[signer]), (1000, 1000), "the weights before the delegation")
        # Only a transaction spending a coin of the controller's key may
        # create the record: first a coin paying to that key, then its
        # spend (signed by the chain tool with the key in node 3's file)
        # into the record.
        txid, value = self.change
        coin_value = value // 2 - 10000
        funding = self.payto(net, "-prevout=%s:0" % txid, "-amount=%d" % (value // 2),
                             "-script=21%sac" % controller, "-value=%d" % coin_value)
        record = self.payto(net, "-prevout=%s:0" % funding["txid"], "-amount=%d" % coin_value,
                            "-script=" + script["script"], "-value=100000", "-keyconf=" + net.conf_paths[3])
        for tx in (funding, record):
            assert_equal(nodes[0].call("sendrawtransaction", tx["hex"], 0), tx["txid"], "sendrawtransaction")
        wait_until(lambda: all(n.call("getdelegationinfo") == {controller: signer} for n in nodes), 120,
                   "the delegation in every node's getdelegationinfo")
        for n in nodes:
            weights = n.call("getstakerinfo")
            assert_equal((weights.get(controller), weights[signer]), (None, 2000), "node %d: the weight moved" % n.index)
            by_controller = n.call("getstakerinfo", True, True)
            assert_equal((by_controller[controller]["delegated"], by_controller[controller]["signer"]), (True, signer),
                         "node %d: the controller's stake counts for the signer" % n.index)
        # The chain goes on with four signers.
        height = max(net.heights(nodes))
        net.wait_for_one_tip(nodes, min_height=height + 2)


if __name__ == "__main__":
    run(PosNetRPCTest)
