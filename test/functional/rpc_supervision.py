#!/usr/bin/env python3
"""Supervised assets on a proof-of-stake network of five nodes (four
stakers, committee 4, anchored to the stand-in parent daemon; the fifth
node holds no key and never produces):

- getsupervisedassetid names the asset that rawissueasset, given the
  supervision keys, issues; the signed issuance is mined and every node's
  getsupervisedassets lists it with the issued keys;
- a freeze record signed with another key than the operational one is
  refused; one signed off the node (the chain tool's BIP340 signer over
  getsupervisionrecordhash), goes to every node by submitsupervisionrecord:
  no mempool ever holds it, a producer mines it, isassetfrozen is true on
  every node and every node refuses a spend of the frozen coin;
- spending the record with the unfreeze signature lifts the freeze: the
  refused spend is then accepted and mined;
- a record submitted only to the node that never produces stays queued and
  leaves the queue, unmined, once the chain is 20 blocks past its
  acceptance."""

import json

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.rawtx import COIN, amount, atoms_of
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal, assert_in, assert_raises_rpc_error, assert_true, wait_until

FEE = 40000
TIMEOUT = 240
EXPIRY = 20


class SupervisionTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        self.net = net = PosNetwork(self, nodes=5, stakers=4, committee=4)
        nodes = net.add_mesh(range(5))
        for node in nodes:
            node.start()
        self.require_command(nodes[0], "submitsupervisionrecord")
        net.wait_for_one_tip(min_height=2)
        self.nodes_, self.keyless = nodes, nodes[4]

        asset, coins = self.issue(nodes)
        frozen_spend, record = self.freeze(nodes, asset, coins)
        self.unfreeze(nodes, asset, coins, frozen_spend, record)
        self.expire(nodes, asset, coins)
        for node in nodes:
            node.stop()

    # ---- the chain tool --------------------------------------------------------

    def tool(self, command, *args, input_text=None):
        code, out, err = self.run_program("korvane-chaintool", command, "-conf=" + self.net.conf_paths[0], *args,
                                          input_text=input_text)
        if code != 0:
            raise TestFailure("korvane-chaintool %s: %s" % (command, err.strip()))
        return out

    def schnorr_sign(self, sighash, key):
        """The BIP340 signature of sighash under key (its WIF goes to the
        chain tool on standard input, never on a command line)."""
        return self.tool("schnorrsign", input_text="%s\n%s\n" % (sighash, key["wif"])).strip()

    # ---- transactions ------------------------------------------------------------

    def signed(self, hex_tx, keys, what, complete=True):
        result = self.nodes_[0].call("signrawtransactionwithkey", hex_tx, [k["wif"] for k in keys])
        assert_equal(result["complete"], complete, "%s: signed (%r)" % (what, result.get("errors")))
        return result["hex"]

    def wait_mined(self, txid, vout, what):
        """Waits until every node holds output vout of txid as a confirmed
        coin; returns node 0's view of it."""
        return wait_until(lambda: all(n.call("gettxout", txid, vout, False) for n in self.nodes_) and
                          self.nodes_[0].call("gettxout", txid, vout, False), TIMEOUT, what + " mined on every node")

    def send_and_wait(self, hex_tx, what):
        txid = self.nodes_[0].call("sendrawtransaction", hex_tx)
        self.wait_mined(txid, 0, what)
        return txid

    def spend_to(self, coin, key, extra_inputs=()):
        """A transaction spending coin (and extra_inputs) paying coin's
        value less the fee back to key, then the fee output."""
        inputs = [{"txid": coin["txid"], "vout": coin["vout"]}] + list(extra_inputs)
        return self.nodes_[0].call("createrawtransaction", inputs,
                                   [{key["address"]: amount(coin["amount"] - FEE)}, {"fee": amount(FEE)}])

    def issue(self, nodes):
        node = nodes[0]
        keys = json.loads(self.tool("key", "-count=10"))
        self.funder, self.holder, self.token_key, self.receiver, self.operational, self.recovery = keys[:6]
        fee_keys = keys[6:]

        # The genesis block's free coin pays one key of ours.
        free = [o for o in self.net.genesis["outputs"] if o["optrue"] and o["value"]][0]
        funded = json.loads(self.tool("payto", "-bare", "-prevout=%s:%d" % (free["txid"], free["n"]),
                                      "-amount=%d" % free["value"], "-script=" + self.funder["scriptPubKey"],
                                      "-value=%d" % (free["value"] - 10000)))
        assert_equal(node.call("sendrawtransaction", funded["hex"]), funded["txid"], "the funding transaction")
        coin = self.wait_mined(funded["txid"], 0, "the funding transaction")
        self.policy_asset = coin["asset"]
        funds = atoms_of(coin["value"])

        # The supervised issuance, its input's change split over four keys.
        each = (funds - FEE) // 4
        values = [each] * 3 + [funds - FEE - 3 * each]
        base = node.call("createrawtransaction", [{"txid": funded["txid"], "vout": 0}],
                         [{k["address"]: amount(v)} for k, v in zip(fee_keys, values)] + [{"fee": amount(FEE)}])
        supervision = {"operationalkey": self.operational["xonly"], "recoverykey": self.recovery["xonly"]}
        issued = node.call("rawissueasset", base, [{"asset_amount": 100, "asset_address": self.holder["address"],
                                                    "token_amount": 1, "token_address": self.token_key["address"],
                                                    "supervision": supervision}])[0]
        expected = node.call("getsupervisedassetid", funded["txid"], 0, self.operational["xonly"], self.recovery["xonly"])
        assert_equal((issued["asset"], issued["token"], issued["entropy"]),
                     (expected["asset"], expected["token"], expected["entropy"]), "the supervised ids")
        asset = issued["asset"]
        issue_txid = self.send_and_wait(self.signed(issued["hex"], [self.funder], "issuance"), "the supervised issuance")

        wait_until(lambda: all(asset in [a["asset"] for a in n.call("getsupervisedassets")] for n in nodes), TIMEOUT,
                   "the supervised asset in every node's getsupervisedassets")
        for n in nodes:
            entries = [(a["asset"], a["featurebits"], a["issuedoperationalkey"], a["issuedrecoverykey"],
                        a["operationalkey"], a["recoverykey"], a["pauseallowed"], a["paused"], a["frozen"])
                       for a in n.call("getsupervisedassets")]
            assert_equal(entries, [(asset, 0, self.operational["xonly"], self.recovery["xonly"], self.operational["xonly"],
                                    self.recovery["xonly"], False, False, 0)], "node %d's supervised assets" % n.index)
        mined = node.call("decoderawtransaction", issued["hex"])
        coins, holder_coin = [], None
        for out in mined["vout"]:
            script = out["scriptPubKey"]["hex"]
            for k in fee_keys:
                if script == k["scriptPubKey"] and out["asset"] == self.policy_asset:
                    coins.append({"txid": issue_txid, "vout": out["n"], "amount": atoms_of(out["value"]), "key": k})
            if script == self.holder["scriptPubKey"] and out["asset"] == asset:
                holder_coin = {"txid": issue_txid, "vout": out["n"], "amount": atoms_of(out["value"])}
        assert_equal(len(coins), 4, "four policy coins from the issuance")
        assert_equal(holder_coin["amount"], 100 * COIN, "the holder's 100 units")
        self.holder_coin = holder_coin
        return asset, coins

    # ---- freeze --------------------------------------------------------------------

    def record_tx(self, asset, coin, target, signer=None):
        """A signed transaction spending coin into a freeze record of target
        (an address) for asset, the record signed by signer (default: the
        operational key): (hex, txid, record vout, targethash)."""
        node = self.nodes_[0]
        sighash = node.call("getsupervisionrecordhash", "freeze", asset, target, None, coin["txid"], coin["vout"])
        assert_equal(sighash["signwith"], "operational", "a freeze is signed with the operational key")
        signature = self.schnorr_sign(sighash["sighash"], signer or self.operational)
        record = node.call("buildsupervisionrecord", "freeze", asset, target, None, signature)
        with_record = node.call("addsupervisionrecordoutput", self.spend_to(coin, coin["key"]), record["script"], asset)
        hex_tx = self.signed(with_record, [coin["key"]], "freeze record")
        decoded = node.call("decoderawtransaction", hex_tx)
        vout = [o["n"] for o in decoded["vout"] if o["scriptPubKey"]["hex"] == record["script"]]
        assert_equal(len(vout), 1, "one record output")
        return hex_tx, decoded["txid"], vout[0], record["targethash"]

    def assert_in_no_mempool(self, txid, what):
        for n in self.nodes_:
            assert_true(txid not in n.call("getrawmempool"), "%s: not in node %d's mempool" % (what, n.index))

    def freeze(self, nodes, asset, coins):
        target = self.holder["address"]
        # A freeze signed with any key but the operational one is refused.
        forged, _, _, _ = self.record_tx(asset, coins[0], target, signer=self.recovery)
        assert_raises_rpc_error(-26, "bad-txns-supervision-record", self.keyless.call, "submitsupervisionrecord", forged)
        assert_equal(self.keyless.call("getsupervisionsubmissions"), [], "the refused record is not queued")
        hex_tx, txid, vout, targethash = self.record_tx(asset, coins[0], target)
        # The node that never produces takes it first: until a producer
        # has it, no block can hold it, so its queue shows it now.
        accepted = self.keyless.call("submitsupervisionrecord", hex_tx)
        assert_equal(accepted, {"txid": txid, "queued": 1}, "the keyless node queues the record")
        assert_equal([s["txid"] for s in self.keyless.call("getsupervisionsubmissions")], [txid], "the keyless node's queue")
        self.assert_in_no_mempool(txid, "the submitted record")
        for n in nodes[:4]:
            try:
                assert_equal(n.call("submitsupervisionrecord", hex_tx)["txid"], txid, "node %d queues it" % n.index)
            except JSONRPCError as e:
                # A producer that had it already mined it: its coin is spent.
                assert_equal((e.code, "inputs are missing or already spent" in e.message), (-26, True),
                             "node %d's refusal (%s)" % (n.index, e.message))
                assert_true(n.call("gettxout", txid, vout, False), "node %d refused a record it has not mined" % n.index)
        self.wait_mined(txid, vout, "the freeze record")
        self.assert_in_no_mempool(txid, "the mined record")
        wait_until(lambda: all(n.call("isassetfrozen", asset, target) ==
                               {"frozen": True, "paused": False, "freezable": True, "conditional": False,
                                "targethash": targethash} for n in nodes),
                   TIMEOUT, "the holder frozen on every node")
        wait_until(lambda: all(txid not in [s["txid"] for s in n.call("getsupervisionsubmissions")] for n in nodes),
                   TIMEOUT, "the mined record out of every node's queue")
        for n in nodes:
            assert_equal(n.call("getassetfreezes", asset), [{"targethash": targethash, "records": 1}],
                         "node %d's freezes" % n.index)
            assert_equal(n.call("isassetfrozen", asset, self.receiver["address"])["frozen"], False,
                         "node %d: another script is not frozen" % n.index)

        # The holder's coin cannot move: every node refuses its spend.
        fee_coin = coins[1]
        h = self.holder_coin
        spend = self.nodes_[0].call("createrawtransaction",
                                    [{"txid": h["txid"], "vout": h["vout"]}, {"txid": fee_coin["txid"], "vout": fee_coin["vout"]}],
                                    [{self.receiver["address"]: amount(h["amount"]), "asset": asset},
                                     {fee_coin["key"]["address"]: amount(fee_coin["amount"] - FEE)}, {"fee": amount(FEE)}])
        spend = self.signed(spend, [self.holder, fee_coin["key"]], "the holder's spend")
        for n in nodes:
            assert_raises_rpc_error(-26, "bad-txns-asset-frozen", n.call, "sendrawtransaction", spend)
        return spend, {"txid": txid, "vout": vout, "targethash": targethash}

    # ---- unfreeze ----------------------------------------------------------------

    def unfreeze(self, nodes, asset, coins, frozen_spend, record):
        node = nodes[0]
        sighash = node.call("getsupervisionunfreezehash", record["txid"], record["vout"], asset, record["targethash"])
        signature = self.schnorr_sign(sighash, self.operational)
        fee_coin = coins[2]
        base = self.spend_to(fee_coin, fee_coin["key"], [{"txid": record["txid"], "vout": record["vout"]}])
        # The record's input carries no key signature: only the fee coin's
        # is made here, then the unfreeze signature goes into the record's.
        partly = self.signed(base, [fee_coin["key"]], "the unfreeze", complete=False)
        unfreeze = node.call("setsupervisionunfreezesig", partly, 1, signature)
        txid = self.send_and_wait(unfreeze, "the unfreeze")
        wait_until(lambda: all(not n.call("isassetfrozen", asset, self.holder["address"])["frozen"] and
                               n.call("getassetfreezes", asset) == [] for n in nodes),
                   TIMEOUT, "the freeze lifted on every node")
        assert_equal(node.call("gettxout", record["txid"], record["vout"]), None, "the record is spent")
        spend_txid = node.call("sendrawtransaction", frozen_spend)
        moved = self.wait_mined(spend_txid, 0, "the holder's spend after the unfreeze")
        assert_equal((moved["asset"], atoms_of(moved["value"])), (asset, 100 * COIN), "the units moved")
        assert_true(txid != spend_txid, "two transactions")

    # ---- expiry ------------------------------------------------------------------

    def expire(self, nodes, asset, coins):
        target = self.receiver["address"]
        hex_tx, txid, vout, _ = self.record_tx(asset, coins[3], target)
        assert_equal(self.keyless.call("submitsupervisionrecord", hex_tx)["txid"], txid, "the keyless node queues it")
        queued = [s for s in self.keyless.call("getsupervisionsubmissions") if s["txid"] == txid]
        assert_equal(len(queued), 1, "the record in the keyless node's queue")
        accepted_at = queued[0]["height"]
        wait_until(lambda: txid not in [s["txid"] for s in self.keyless.call("getsupervisionsubmissions")],
                   TIMEOUT, "the unmined record to expire from the keyless node's queue")
        assert_true(self.keyless.call("getblockcount") >= accepted_at + EXPIRY,
                    "the record left the queue no sooner than %d blocks after height %d" % (EXPIRY, accepted_at))
        assert_in("Supervision: private submission %s expired unmined after %d blocks" % (txid, EXPIRY),
                  self.keyless.log_text(), "the expiry in the keyless node's log")
        self.assert_in_no_mempool(txid, "the expired record")
        for n in nodes:
            assert_equal(n.call("gettxout", txid, vout, False), None, "node %d: the expired record was never mined" % n.index)
            assert_equal(n.call("isassetfrozen", asset, target)["frozen"], False, "node %d: nothing frozen" % n.index)


if __name__ == "__main__":
    run(SupervisionTest)
