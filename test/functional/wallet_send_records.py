#!/usr/bin/env python3
"""What a wallet records of a payment it made on a confidential chain with
issued assets, as one table: whichever command paid (send, sendtoaddress,
sendmany), from explicit coins and from blinded ones, to another wallet's
confidential address, to its unblinded address and to the payer's own
confidential address, a payment with change and then one of the whole
balance: the payer's gettransaction lists a send of exactly what the payee
received, for the payee's output. The second payment spends the change the
first one kept, so the node taking it shows that what the payer stored of
its change opens it."""

import json
from decimal import Decimal

from gui_assets import CHAIN_CONF
from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import TestFailure, assert_equal, assert_true, wait_until

COMMANDS = ("send", "sendtoaddress", "sendmany")
COINS = ("explicit", "blinded")
DESTINATIONS = ("confidential", "unblinded", "own")
FUNDING = (10, 10)
PART = Decimal(4)


class WalletSendRecordsTest(KorvaneTestFramework):
    def wallet(self, name):
        return self.node.rpc(wallet=name)

    def mine(self):
        self.node.call("generatetoaddress", 1, self.miner_address)

    def in_mempool(self, txid, what):
        wait_until(lambda: txid in self.node.call("getrawmempool"), 60, "%s: %s in the mempool" % (what, txid))

    def pay(self, command, payer, address, amount, whole):
        """Pays amount to address from payer with command; with whole, the
        fee comes out of the payment (the fee asset is then the paid one),
        else the fee asset is named."""
        fee_asset = [] if whole else ["fee_asset=" + self.pegged]
        if command == "send":
            options = {"subtract_fee_from_outputs": [0]} if whole else {"fee_asset": self.pegged}
            result = self.node.cli("-named", "send", "outputs=" + self.json({address: str(amount)}),
                                   "options=" + self.json(options), wallet=payer)
            assert_true(result["complete"], "send: complete")
            return result["txid"]
        if command == "sendtoaddress":
            label = [] if whole else ["fee_asset_label=" + self.pegged]
            return self.node.cli("-named", "sendtoaddress", "address=" + address, "amount=" + str(amount),
                                 "subtractfeefromamount=" + ("true" if whole else "false"), *label, wallet=payer)
        subtract = [address] if whole else []
        return self.node.cli("-named", "sendmany", "dummy=", "amounts=" + self.json({address: str(amount)}),
                             "subtractfeefrom=" + self.json(subtract), *fee_asset, wallet=payer)

    @staticmethod
    def json(value):
        return json.dumps(value)

    def received(self, payee, txid, address):
        """The payee's receive entry of txid for address (listed in its
        unconfidential form): its amount and output index."""
        info = self.wallet(payee).call("getaddressinfo", address)
        shown = info.get("unconfidential", address)
        # The payee's wallet learns of the payment from the mempool on its
        # own: wait until it has recorded it.
        known = wait_until(lambda: txid in {t["txid"] for t in self.wallet(payee).call("listtransactions", "*", 1000)},
                           60, "the payee's record of %s" % txid)
        assert_true(known, "the payee knows %s" % txid)
        entries = [d for d in self.wallet(payee).call("gettransaction", txid)["details"]
                   if d["category"] == "receive" and d.get("address") == shown]
        assert_equal(len(entries), 1, "the payee's one receive entry of %s" % txid)
        return Decimal(str(entries[0]["amount"])), entries[0]["vout"]

    def check_recorded(self, what, payer, payee, txid, address):
        amount, vout = self.received(payee, txid, address)
        assert_true(amount > 0, "%s: the payee received an amount" % what)
        tx = self.wallet(payer).call("gettransaction", txid)
        sent = [(Decimal(str(d["amount"])), d.get("asset")) for d in tx["details"]
                if d["category"] == "send" and d["vout"] == vout]
        if sent != [(-amount, self.pegged)]:
            raise TestFailure("%s: the payer's send entries for output %d are %r, not the %s received; details %r"
                              % (what, vout, sent, amount, tx["details"]))
        if payer != payee:
            assert_equal(Decimal(str(tx["amount"][self.pegged_label])), -amount,
                         "%s: the payer's net amount is the payment" % what)

    def run_test(self):
        self.require_daemon()
        node = self.node = self.add_node(chain="assetchain", extra_conf=CHAIN_CONF)
        node.start()
        node.call("createwallet", "miner")
        self.miner_address = self.wallet("miner").call("getnewaddress")
        node.call("generatetoaddress", 110, self.miner_address)
        self.pegged = node.call("getsidechaininfo")["pegged_asset"]
        self.pegged_label = next(iter(self.wallet("miner").call("getbalance")))
        node.call("createwallet", "payee")

        cells = [(c, k, d) for c in COMMANDS for k in COINS for d in DESTINATIONS]
        for command, coins, destination in cells:
            name = "%s-%s-%s" % (command, coins, destination)
            node.call("createwallet", name)
            for value in FUNDING:
                to = self.wallet(name).call("getnewaddress")
                if coins == "explicit":
                    to = self.wallet(name).call("getaddressinfo", to)["unconfidential"]
                self.in_mempool(self.wallet("miner").call("sendtoaddress", to, value, "", "", False, None, None, "unset",
                                                          False, None, True, None, self.pegged), "funding " + name)
        self.mine()
        for command, coins, destination in cells:
            name = "%s-%s-%s" % (command, coins, destination)
            unspent = self.wallet(name).call("listunspent")
            assert_equal(len(unspent), len(FUNDING), "%s: its coins" % name)
            assert_true(all(("amountcommitment" in u) == (coins == "blinded") for u in unspent), "%s: %s coins" % (name, coins))

        for whole in (False, True):
            for command, coins, destination in cells:
                name = "%s-%s-%s" % (command, coins, destination)
                what = "%s, %s" % (name, "the whole balance" if whole else "a part with change")
                payee = name if destination == "own" else "payee"
                address = self.wallet(payee).call("getnewaddress")
                if destination == "unblinded":
                    address = self.wallet(payee).call("getaddressinfo", address)["unconfidential"]
                amount = Decimal(str(self.wallet(name).call("getbalance")[self.pegged_label])) if whole else PART
                txid = self.pay(command, name, address, amount, whole)
                self.in_mempool(txid, what)
                self.check_recorded(what, name, payee, txid, address)
                print("%-58s recorded" % what, flush=True)
            self.mine()
        for command, coins, destination in cells:
            name = "%s-%s-%s" % (command, coins, destination)
            if destination != "own":
                assert_equal(self.wallet(name).call("listunspent"), [], "%s: everything paid" % name)
        node.stop()


if __name__ == "__main__":
    run(WalletSendRecordsTest)
