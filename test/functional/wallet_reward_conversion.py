#!/usr/bin/env python3
"""Reward conversion into the parent coin end to end: one korvaned on a
proof-of-stake chain of one staker, anchored to the stand-in parent daemon,
with -debug=all and -krvoburl at the stand-in relay and its maker. The
staker wallet (the staker key imported) earns fee rewards and sells them
by cross-chain swaps through convertrewards false:

- a declining maker, a parent lock the wallet cannot claim and a sidechain
  lock time that is not a future height: nothing spent, the journal
  "failed", the maker told why;
- a maker whose parent lock (made on the stand-in parent, one unit over
  the agreed amount) is verified, the asset leg funded and saved before
  its broadcast, the maker's claim of the leg revealing the secret, and
  the wallet's claim of the parent lock, which the stand-in parent checks
  (witness, script hash, preimage, signature over the real value):
  "drx_claimed";
- a maker silent after the funding: the leg refunded after krv_locktime;
- a dead relay: nothing spent.
The swap file is 0600 and debug.log holds none of its secrets."""

import json
import os
import threading

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork, producer_key
from test_framework.util import assert_equal, assert_in, assert_true, file_mode, read_text, wait_until
from wallet_reward_commands import fund_from_genesis

WALLET = "staker"


class WalletRewardConversionTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        self.relay = self.start_fake_relay()
        net = PosNetwork(self, nodes=1, stakers=1, committee=1)
        self.parent = net.parent
        # Rewards mature two blocks deep: the swaps, not the wait, are tested.
        node = net.add_nodes([0], lambda i: [], extra_conf=("debug=all", "con_coinbase_maturity=2",
                                                              "krvoburl=" + self.relay.url("/relay")))[0]
        node.start()
        self.require_command(node, "convertrewards")
        net.wait_for_one_tip(min_height=2)
        self.node = node

        node.cli("-named", "createwallet", "wallet_name=" + WALLET, "descriptors=true")
        node.cli("-named", "createwallet", "wallet_name=maker", "descriptors=true")
        wif = producer_key(read_text(net.conf_paths[0]))
        desc = "pkh(%s)#%s" % (wif, node.call("getdescriptorinfo", "pkh(%s)" % wif)["checksum"])
        imported = node.rpc(wallet=WALLET).call("importdescriptors", [{"desc": desc, "timestamp": 0}])
        assert_equal([r["success"] for r in imported], [True], "the staker key imported")
        fund_from_genesis(self, net, node, WALLET, 3)
        wait_until(lambda: any(r["mature"] for r in self.cli("liststakingrewards")["rewards"]), 300, "a matured staking reward")
        policy = self.cli("liststakingrewards")["rewards"][0]["asset"]
        self.policy = policy
        # One DRX atom for one KRV atom; a parent claim costs 175 atoms.
        offer = {"offer_id": "drx-for-krv", "maker_pubkey": self.relay.maker_pubkey(), "offer_asset": "DRX",
                 "want_asset": policy, "offer_amount": "1000000000", "want_amount": "1000000000", "allow_partial": True}
        self.parent.control().feerate("0.00001")
        control = self.relay.control()
        control.setbook(policy + "/DRX", [offer])
        control.setbook("DRX/" + policy, [offer])
        self.cli("setrewardautoconvert", "true", "rudezu", "0.00000001")

        self.check_refusals()
        self.check_claimed()
        self.check_refunded()
        self.check_dead_relay()
        self.check_secrets()

    def cli(self, *args):
        return self.node.cli(*args, wallet=WALLET)

    def swaps(self):
        return self.cli("listrewardswaps", "true")

    def journal(self):
        return json.loads(read_text(self.wallet_file("rewardconversions.json")))

    def wallet_file(self, name):
        for root, _, files in os.walk(self.node.chain_dir):
            if "wallet.dat" in files and os.path.basename(root) == WALLET:
                return os.path.join(root, name)
        raise AssertionError("the wallet's directory")

    def fails_told(self):
        return [m for m in self.relay.control().messages() if m.get("type") == "fail"]

    def convert(self):
        """One real pass; the considered entry of the policy asset. A swap
        run waits for the parent lock and the anchor in 30 s steps."""
        result = self.node.cli("convertrewards", "false", wallet=WALLET, timeout=600)
        rows = [r for r in result["considered"] if r["asset"] == self.policy]
        assert_equal(len(rows), 1, "the policy asset considered: %r" % result)
        return rows[0]

    def sends(self):
        """The wallet's own payments, by txid and output."""
        return sorted((t["txid"], t.get("vout")) for t in self.cli("listtransactions", "*", 100000) if t["category"] == "send")

    def unchanged(self, step):
        """Runs step; nothing was broadcast or spent. The staker's rewards
        go on maturing meanwhile, so the balance may only grow."""
        balance = self.cli("getwalletinfo")["balance"]
        sends = self.sends()
        result = step()
        assert_equal(self.node.call("getrawmempool"), [], "nothing broadcast")
        assert_equal(self.sends(), sends, "nothing spent")
        after = self.cli("getwalletinfo")["balance"]
        assert all(after.get(asset, 0) >= amount for asset, amount in balance.items()), \
            "nothing spent: %r after %r" % (after, balance)
        return result

    def check_refusals(self):
        control = self.relay.control()
        height = self.node.call("getblockcount")
        cases = [
            ({"mode": "decline"}, "the maker declined: no liquidity for that size", None),
            ({"mode": "terms", "krv_locktime": height + 1000, "wrong_lock": True},
             "the maker's Rudezu lock cannot be claimed by this wallet; nothing was spent", "drx_leg_invalid"),
            ({"mode": "terms", "krv_locktime": 500000000},
             "the maker's sidechain lock time is not a future block height; nothing was spent", "terms_mismatch"),
        ]
        for script, error, code in cases:
            told = len(self.fails_told())
            control.maker(script)
            row = self.unchanged(self.convert)
            assert_equal((row["converts"], row.get("error")), (True, error), "refused: %s" % script)
            assert_equal(self.journal()[-1]["state"], "failed", "journalled as failed: %s" % script)
            if code:
                wait_until(lambda: len(self.fails_told()) > told, 60, "the maker told of the refusal")
                assert_equal(self.fails_told()[-1]["code"], code, "the code the maker was told")
        assert_equal([s["state"] for s in self.swaps() if s["state"] != "failed"], [], "no swap in flight")

    def held(self):
        return [m["held"] for m in self.relay.control().messages() if "held" in m]

    def earn_rewards(self, count):
        """count payments of the wallet to the maker's wallet, each paying
        its fee to the staker, and their rewards matured: a few hundred
        atoms, so the refund's fee, paid from the leg, is more than half
        of it."""
        before = sum(1 for r in self.cli("liststakingrewards")["rewards"] if r["mature"])
        address = self.node.cli("getnewaddress", wallet="maker")
        payments = []
        for _ in range(count):
            payments.append(self.node.cli("-named", "sendtoaddress", "address=" + address, "amount=1", "fee_rate=25",
                                          "fee_asset_label=" + self.policy, wallet=WALLET))
        # An older reward maturing meanwhile also raises the count: the wait
        # is over only once the reward of each payment's own block matured.
        heights = [wait_until(lambda: self.cli("gettransaction", txid).get("blockheight"), 300, "the payment %s confirmed" % txid)
                   for txid in payments]

        def matured():
            rows = self.cli("liststakingrewards")["rewards"]
            mature_at = {r["height"] for r in rows if r["mature"]}
            return sum(1 for r in rows if r["mature"]) >= before + 1 and all(h in mature_at for h in heights)
        wait_until(matured, 300, "the new rewards matured")

    def fund_swap(self, krv_blocks, over=0):
        """Starts a pass whose maker holds its terms until its parent lock
        (over atoms above the agreed amount) is made; the funded swap's
        record and the parent lock."""
        control = self.relay.control()
        # Where the wallet holds blinded coins (the change of an earlier
        # send), the leg is funded from them: a leg with a blinded input is
        # blinded before it is signed, or the pool refuses it ("value in !=
        # value out").
        coins = self.cli("listunspent", "0")
        explicit = [{"txid": u["txid"], "vout": u["vout"]} for u in coins if "amountcommitment" not in u]
        held_back = explicit if len(explicit) < len(coins) else []
        if held_back:
            self.cli("lockunspent", "false", json.dumps(held_back))
        height = self.node.call("getblockcount")
        parent_height = self.parent.parent().getblockcount()
        control.maker({"mode": "terms", "hold": True, "krv_locktime": height + krv_blocks, "drx_locktime": parent_height + 500})
        held_before = len(self.held())
        done = {}
        thread = threading.Thread(target=lambda: done.update(row=self.convert()))
        thread.start()
        held = wait_until(lambda: len(self.held()) > held_before and self.held()[-1], 120, "the maker's terms")
        lock = self.parent.control().makerlock(held["leg"]["redeem_script"], held["leg"]["amount"] + over)
        control.release({"leg_txid": lock["txid"], "leg_vout": lock["vout"]})
        # The sidechain's anchor has to reach the lock's parent block.
        self.parent.control().mine(2)
        thread.join(600)
        assert_true(not thread.is_alive() and "row" in done,
                    "the pass ended; the maker saw %r" % [m.get("type", list(m)) for m in control.messages()])
        row = done["row"]
        if held_back:
            self.cli("lockunspent", "true", json.dumps(held_back))
        assert_equal((row["converts"], row.get("error")), (True, None), "converted: %r" % row)
        funded = [s for s in self.swaps() if s["state"] == "krv_funded"]
        assert_equal(len(funded), 1, "one funded swap: %r" % self.swaps())
        swap = funded[0]
        assert_equal(swap["maker_rudezu_lock"]["txid"], lock["txid"], "the maker's lock recorded")
        assert_equal(file_mode(self.wallet_file("xchainswaps.json")), 0o600, "the swap file is private")
        leg = swap["our_lock"]["txid"]
        wait_until(lambda: self.cli("gettransaction", leg)["confirmations"] > 0, 120, "the asset leg confirmed")
        funded_told = [m for m in control.messages() if m.get("type") == "krv_leg_funded"]
        assert_equal(funded_told[-1]["leg"]["txid"], leg, "the maker told of the leg")
        return swap, lock

    def check_claimed(self):
        swap, lock = self.fund_swap(krv_blocks=2000, over=1)
        # The maker claims the sidechain leg with the secret.
        address = self.node.cli("getnewaddress", wallet="maker")
        script = self.node.cli("getaddressinfo", address, wallet="maker")["scriptPubKey"]
        claim = self.relay.control().claimleg(2000, script)
        txid = self.node.call("sendrawtransaction", claim)
        wait_until(lambda: self.node.cli("gettransaction", txid, wallet="maker")["confirmations"] > 0, 120,
                   "the maker's claim confirmed")
        wait_until(lambda: [s for s in self.cli("resumerewardswaps") if s["offer_id"] == swap["offer_id"]] == [], 120,
                   "the swap finished")
        done = [s for s in self.swaps() if s["offer_id"] == swap["offer_id"] and s["time"] == swap["time"]][0]
        assert_equal((done["state"], done.get("error")), ("drx_claimed", None), "claimed: %r" % done)
        # The wallet's own timer may carry the swap on before the call does:
        # whichever sent it, the parent's pool holds one claim of the lock.
        def spends_lock(txid):
            return any((i.get("txid"), i.get("vout")) == (lock["txid"], lock["vout"])
                       for i in self.parent.parent().getrawtransaction(txid, True)["vin"])
        claims = [t for t in self.parent.control().mempool() if spends_lock(t)]
        assert_equal(claims, [done["rudezu_claim_txid"]], "the stand-in parent took the claim of the lock")
        raw = self.parent.parent().getrawtransaction(done["rudezu_claim_txid"], True)
        assert_equal(raw["vin"][0]["txid"], lock["txid"], "the claim spends the maker's lock")
        self.parent.control().mine(1)

    def check_refunded(self):
        # The rewards sold above are taken; new ones are sold here.
        self.earn_rewards(2)
        swap, _ = self.fund_swap(krv_blocks=30)
        locktime = swap["our_refund"]["locktime"]
        wait_until(lambda: self.node.call("getblockcount") >= locktime, 180, "the refund height")

        def refunded():
            self.cli("resumerewardswaps")
            rows = [s for s in self.swaps() if s["offer_id"] == swap["offer_id"] and s["time"] == swap["time"]]
            return rows and rows[0]["state"] == "refunded" and rows[0]
        done = wait_until(refunded, 120, "the silent maker's swap refunded")
        wait_until(lambda: self.cli("gettransaction", done["refund_txid"])["confirmations"] > 0, 120, "the refund confirmed")

    def check_dead_relay(self):
        self.earn_rewards(1)
        self.relay.stop()
        result = self.unchanged(lambda: self.cli("convertrewards", "false"))
        rows = [r for r in result["considered"] if r["asset"] == self.policy]
        assert_true(rows and not rows[0]["converts"] and "txid" not in rows[0], "nothing converted: %r" % result)
        assert_in("could not reach the KrvDEX relay at", self.node.cli("getkrvdexstatus")["error"], "the relay is gone")

    def check_secrets(self):
        log = read_text(self.node.debug_log)
        for swap in json.loads(read_text(self.wallet_file("xchainswaps.json"))):
            for key in ("taker_krv_refund_priv", "taker_drx_claim_priv", "preimage"):
                if swap.get(key):
                    assert_true(swap[key] not in log, "no %s in debug.log" % key)
        assert_in("[rewards]", log, "the conversion logged")


if __name__ == "__main__":
    run(WalletRewardConversionTest)
