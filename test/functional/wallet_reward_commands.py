#!/usr/bin/env python3
"""The reward-conversion commands on a proof-of-stake chain of one staker,
anchored to the stand-in parent daemon, with -krvoburl at the stand-in
relay (a base path with a trailing slash), driven through korvane-cli
-rpcwallet=staker (the wallet holds the staker key):

- getkrvdexstatus: book and courier readable; a book fault hides a courier
  fault; a refused upgrade with a readable book; a market list that is not
  an array; the same answer with no wallet named;
- getrewardautoconvert: switched off, the dry run still lists the matured
  rewards with the switched-off reason; relay, defaults, recent empty;
- setrewardautoconvert: the parent-coin keywords, a label that does not
  exist, the slippage and amount bounds, exclude stored once and cleared,
  a refused call writing nothing, null keeping the stored value;
- convertrewards: a real run refused while switched off; a dry run quoting
  the parent-coin book;
- listrewardswaps and resumerewardswaps over a swap file: finished records
  only on request, the lock and refund objects, the parent height.
On a chain without proof of stake three of them refuse with -1."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork, producer_key
from test_framework.util import (assert_equal, assert_raises_rpc_error, assert_true, file_mode, read_text,
                                 wait_until)

POS_OFF = "Proof-of-Stake (con_pos) is not enabled on this chain"
PLACEHOLDER = "http://host:port"


def fund_from_genesis(test, net, node, wallet, payments, fee=10000):
    """Pays 1000 KRV of the free genesis coin to the wallet payments times,
    each paying fee to the block producer (a staking reward), and waits for
    the payments to confirm."""
    code, out, err = test.run_program("korvane-chaintool", "genesis", "-conf=" + net.conf_paths[0])
    assert_equal(code, 0, "genesis: " + err)
    coin = [o for o in json.loads(out)["outputs"] if o["optrue"]][0]
    prevout, amount, bare = "%s:%d" % (coin["txid"], coin["n"]), coin["value"], True
    paid = []
    for _ in range(payments):
        address = node.cli("getnewaddress", "", "bech32", wallet=wallet)
        script = node.cli("getaddressinfo", address, wallet=wallet)["scriptPubKey"]
        args = ["payto", "-conf=" + net.conf_paths[0], "-prevout=" + prevout, "-amount=%d" % amount,
                "-script=" + script, "-value=%d" % (1000 * 10**8)]
        if bare:
            args.append("-bare")
        code, out, err = test.run_program("korvane-chaintool", *args)
        assert_equal(code, 0, "payto: " + err)
        tx = json.loads(out)
        assert_equal(node.call("sendrawtransaction", tx["hex"], 0), tx["txid"], "sendrawtransaction")
        paid.append(tx["txid"])
        prevout, amount, bare = "%s:1" % tx["txid"], amount - 1000 * 10**8 - fee, False
    for txid in paid:
        wait_until(lambda: node.call("gettxout", txid, 0, False) is not None, 180, "the funding confirmed")


class WalletRewardCommandsTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        relay = self.start_fake_relay()
        net = PosNetwork(self, nodes=1, stakers=1, committee=1)
        url = relay.url("/dex/")
        # Rewards mature two blocks deep: the commands, not the wait, are tested.
        node = net.add_nodes([0], lambda i: [], extra_conf=("debug=all", "con_coinbase_maturity=2", "krvoburl=" + url))[0]
        node.start()
        self.require_command(node, "getrewardautoconvert")
        net.wait_for_one_tip(min_height=2)
        self.relay = relay
        self.node = node

        node.cli("-named", "createwallet", "wallet_name=staker", "descriptors=true")
        wif = producer_key(read_text(net.conf_paths[0]))
        desc = "pkh(%s)#%s" % (wif, node.call("getdescriptorinfo", "pkh(%s)" % wif)["checksum"])
        # The request carries the key; it never goes on a command line.
        imported = node.rpc(wallet="staker").call("importdescriptors", [{"desc": desc, "timestamp": 0}])
        assert_equal([r["success"] for r in imported], [True], "the staker key imported: %r" % [r.get("error") for r in imported])
        fund_from_genesis(self, net, node, "staker", 2)
        wait_until(lambda: any(r["mature"] for r in node.cli("liststakingrewards", wallet="staker")["rewards"]), 300,
                   "a matured staking reward")

        self.check_status(url)
        policy = self.check_settings(node, url)
        self.check_pass(node, policy)
        self.check_swaps(node, net, policy)
        self.check_without_pos()

    def status(self, node=None):
        return (node or self.node).cli("getkrvdexstatus")

    def check_status(self, url):
        control = self.relay.control()
        control.setmarkets([{"base": "a", "quote": "b"}, {"base": "c", "quote": "d"}])
        assert_equal(self.status(), {"relay": url, "book_readable": True, "markets": 2, "courier_reachable": True},
                     "both halves reachable")
        assert_equal(self.node.cli("getkrvdexstatus", wallet="staker"), self.status(), "the same through a wallet endpoint")
        paths = control.bookrequests()
        assert_equal(paths[-1], "/v1/markets", "the relay's own path")
        control.courierfault("refuse")
        status = self.status()
        assert_equal((status["book_readable"], status["markets"], status["courier_reachable"]), (True, 2, False),
                     "a refused upgrade with a readable book")
        assert_true(status["error"].startswith("the relay refused the WebSocket upgrade: HTTP/1.1 403"), status["error"])
        control.bookfault("404")
        status = self.status()
        assert_equal(status, {"relay": url, "book_readable": False, "courier_reachable": False,
                              "error": "KrvDEX relay returned HTTP 404 for /dex/v1/markets"},
                     "the book's failure hides the courier's")
        control.courierfault("")
        control.bookfault("nonjson")
        assert_equal(self.status()["error"], "KrvDEX relay returned a body that is not JSON", "a body that is not JSON")
        control.bookfault("")
        control.setmarkets([])
        assert_equal(self.status()["markets"], 0, "an empty market list is readable")
        for fault, courier in (("badtoken", "the relay's accept token did not match; this is not a WebSocket endpoint"),
                               ("noaccept", "the relay's upgrade response carried no accept token")):
            control.courierfault(fault)
            status = self.status()
            assert_equal((status["book_readable"], status["courier_reachable"], status["error"]), (True, False, courier), fault)
        control.courierfault("")

    def check_settings(self, node, url):
        got = node.cli("getrewardautoconvert", wallet="staker")
        assert_equal(list(got.keys()), ["enabled", "target", "ran", "considered", "errors", "exclude", "min_receive",
                                        "max_slippage_bp", "relay", "recent"], "getrewardautoconvert's keys")
        assert_equal((got["enabled"], got["target"], got["ran"], got["exclude"], got["min_receive"], got["max_slippage_bp"],
                      got["relay"], got["recent"]), (False, "rudezu", True, [], 0.0001, 200, url, []), "the defaults")
        assert_true(got["considered"], "the matured rewards are considered")
        for row in got["considered"]:
            assert_equal((row["converts"], row["reason"]), (False, "automatic conversion is switched off"), "switched off")
        policy = got["considered"][0]["asset"]

        set_ = lambda *args: node.cli("-named", "setrewardautoconvert", *args, wallet="staker")
        made = set_("enabled=true", "target=DRX")
        assert_equal(made, {"enabled": True, "target": "rudezu", "min_receive": 0.0001, "max_slippage_bp": 200, "exclude": []},
                     "DRX names the parent coin; no warning with a relay")
        assert_raises_rpc_error(-11, "Unknown label and invalid asset hex: Drx", lambda: set_("target=Drx"), exact=True)
        for bad in ("10001", "-1"):
            assert_raises_rpc_error(-8, "max_slippage_bp must be between 0 and 10000", lambda: set_("max_slippage_bp=" + bad),
                                    exact=True)
        assert_raises_rpc_error(-3, "Amount out of range", lambda: set_("min_receive=-0.1"), exact=True)
        assert_equal(set_("min_receive=0", "max_slippage_bp=10000")["max_slippage_bp"], 10000, "10000 accepted")
        assert_equal(set_("max_slippage_bp=0")["max_slippage_bp"], 0, "0 accepted")
        made = set_("exclude=" + json.dumps([policy, policy]))
        assert_equal((made["enabled"], made["exclude"], made["min_receive"]), (True, [policy], 0.0), "exclude stored once")
        assert_raises_rpc_error(-11, "Unknown label and invalid asset hex: nosuchlabel",
                                lambda: set_("enabled=false", "target=" + policy, "min_receive=1", "max_slippage_bp=5",
                                             "exclude=" + json.dumps(["nosuchlabel"])), exact=True)
        got = node.cli("getrewardautoconvert", wallet="staker")
        assert_equal((got["enabled"], got["target"], got["exclude"], got["max_slippage_bp"]), (True, "rudezu", [policy], 0),
                     "a refused call wrote nothing")
        made = node.cli("setrewardautoconvert", "null", "rudezu", "null", "200", "[]", wallet="staker")
        assert_equal((made["enabled"], made["exclude"]), (True, []), "null keeps enabled; [] clears the list")
        path = self.wallet_file(node, "rewardconvert.json")
        assert_equal(file_mode(path), 0o600, "the settings file is private")
        assert_equal(json.loads(read_text(path))["enabled"], True, "the file holds the setting")
        assert_equal(set_("enabled=false"), {"enabled": False, "target": "rudezu", "min_receive": 0.0, "max_slippage_bp": 200,
                                     "exclude": []}, "switched off again")
        return policy

    def check_pass(self, node, policy):
        assert_raises_rpc_error(-4, "reward conversion is switched off for this wallet; turn it on with setrewardautoconvert true",
                                lambda: node.cli("convertrewards", "false", wallet="staker"), exact=True)
        control = self.relay.control()
        offer = {"offer_id": "drx-1", "maker_pubkey": self.relay.maker_pubkey(), "offer_asset": "DRX", "want_asset": policy,
                 "offer_amount": "1000000", "want_amount": "100000000", "allow_partial": True}
        control.setbook("DRX/" + policy, [offer])
        node.cli("setrewardautoconvert", "true", "rudezu", "0.00000001", wallet="staker")
        dry = node.cli("convertrewards", wallet="staker")
        assert_equal(list(dry.keys()), ["enabled", "target", "ran", "considered", "errors"], "convertrewards' keys")
        row = [r for r in dry["considered"] if r["asset"] == policy][0]
        assert_true("would_receive" in row and "slippage_bp" in row and "txid" not in row, "a quoted dry run: %r" % row)
        assert_true(any(p.endswith("/v1/market/DRX/" + policy + "/orderbook") or p.endswith("/v1/market/" + policy + "/DRX/orderbook")
                        for p in control.bookrequests()), "the parent-coin book was read")
        assert_equal(node.cli("convertrewards", "null", wallet="staker")["enabled"], True, "null is a dry run")
        node.cli("setrewardautoconvert", "false", wallet="staker")
        control.setbook("DRX/" + policy, [])

    def check_swaps(self, node, net, policy):
        assert_equal(node.cli("listrewardswaps", wallet="staker"), [], "no swaps")
        height = node.cli("getblockcount")
        parent = net.parent.parent().getblockcount()
        base = {"time": 1700000000, "maker_pubkey": "02" + "ab" * 32, "asset": policy, "krv_amount": 150000000, "drx_amount": 1000}
        funded = dict(base, state="krv_funded", offer_id="f", krv_locktime=height + 1000, drx_locktime=parent + 144,
                      drx_leg_txid="aa" * 32, drx_leg_vout=1, drx_leg_amount=1000, drx_leg_height=parent,
                      krv_fund_txid="bb" * 32, krv_fund_vout=0)
        refunded = dict(funded, state="refunded", offer_id="r", krv_refund_txid="cc" * 32)
        path = self.wallet_file(node, "xchainswaps.json")
        records = [refunded, funded, dict(base, state="negotiating", offer_id="n", error="no maker responded")]

        # The wallet's own resume timer may carry the swaps on (dropping the
        # stale negotiation) between the write and the list: write again.
        def written_and_listed():
            with open(path, "w") as f:
                json.dump(records, f)
            listed = node.cli("listrewardswaps", wallet="staker")
            return [s["offer_id"] for s in listed] == ["f", "n"] and listed
        listed = wait_until(written_and_listed, 60, "finished records only on request: f and n listed")
        row = listed[0]
        assert_equal((row["amount"], row["drx_expected"], row["maker_rudezu_lock"], row["our_lock"]),
                     (1.5, 0.00001, {"txid": "aa" * 32, "vout": 1, "amount": 0.00001, "height": parent},
                      {"txid": "bb" * 32, "vout": 0}), "the locks")
        assert_true(990 <= row["our_refund"]["blocks_to_go"] <= 1000 and row["our_refund"]["locktime"] == height + 1000,
                    "our refund in blocks: %r" % row["our_refund"])
        assert_equal(row["maker_refund"], {"locktime": parent + 144, "blocks_to_go": 144}, "the maker's refund at the parent height")
        assert_equal(list(listed[1].keys()), ["state", "time", "offer_id", "maker", "asset", "assetlabel", "amount", "drx_expected",
                                             "error"],
                     "a negotiating record shows what it has")
        every = node.cli("listrewardswaps", "true", wallet="staker")
        done = [s for s in every if s["offer_id"] == "r"][0]
        assert_true(done["refund_txid"] == "cc" * 32 and "our_refund" not in done and "maker_refund" not in done,
                    "a refunded record: %r" % done)
        # The funded record's leg is not on this chain and its lock time is
        # far: resumption keeps it unfinished; the stale negotiation goes.
        resumed = node.cli("resumerewardswaps", wallet="staker")
        assert_true(all(s["state"] not in ("drx_claimed", "refunded", "failed") for s in resumed), "only unfinished swaps")
        assert_true("f" in [s["offer_id"] for s in resumed], "the funded swap is kept")
        net.parent.control().down()
        assert_true(all("maker_refund" not in s for s in node.cli("listrewardswaps", wallet="staker")),
                    "no parent height, no maker refund")
        net.parent.control().up()
        with open(path, "w") as f:
            json.dump([refunded], f)
        assert_equal(node.cli("resumerewardswaps", wallet="staker"), [], "nothing to carry")

    def check_without_pos(self):
        plain = self.add_node()
        plain.start()
        plain.cli("createwallet", "w")
        for method in ("getrewardautoconvert", "setrewardautoconvert", "convertrewards"):
            assert_raises_rpc_error(-1, POS_OFF, lambda: plain.cli(method, wallet="w"), exact=True)
        assert_equal(plain.cli("listrewardswaps", wallet="w"), [], "the swap list needs no proof of stake")
        status = plain.cli("getkrvdexstatus")
        assert_equal(status, {"relay": "", "book_readable": False, "courier_reachable": False,
                              "error": "no KrvDEX relay configured: set -krvoburl=" + PLACEHOLDER}, "no relay")
        plain.stop()

    def wallet_file(self, node, name):
        for root, _, files in os.walk(node.chain_dir):
            if "wallet.dat" in files and os.path.basename(root) == "staker":
                return os.path.join(root, name)
        raise AssertionError("the staker wallet's directory")


if __name__ == "__main__":
    run(WalletRewardCommandsTest)
