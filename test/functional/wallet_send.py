#!/usr/bin/env python3
"""Sending from wallets of two korvaned on a confidential custom chain,
driven through korvane-cli -rpcwallet: sendtoaddress to a confidential
address is mined blinded and the receiver's getwalletinfo shows it;
sendmany pays two assets (the second issued with rawissueasset) in one
transaction; a legacy (Berkeley DB) wallet sends as well; settxfee's
limits; bumpfee replaces its transaction in every mempool. No key or WIF
the script used reaches a debug.log written with -debug=all."""

import json

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import COIN, ConfidentialChain, amount, atoms_of, require_commands
from test_framework.util import TestFailure, assert_equal, assert_raises_rpc_error, assert_true, wait_until

FEE = 100000


def balance_of(info, asset_key):
    """A getwalletinfo balance object's amount (atoms) under asset_key."""
    balance = info["balance"]
    if not isinstance(balance, dict):
        return atoms_of(balance)
    return atoms_of(balance.get(asset_key, 0))


class WalletSendTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        self.chain = chain = ConfidentialChain(self, nodes=2, txindex=(0,),
                                               chain_options=["con_any_asset_fees=0", "debug=all"])
        chain.start()
        sender_node, receiver_node = chain.nodes
        require_commands(sender_node, "rawissueasset", "createwallet")
        self.require_command(sender_node, "sendtoaddress")

        sender_node.cli("-named", "createwallet", "wallet_name=sender", "descriptors=true")
        sender_node.cli("-named", "createwallet", "wallet_name=legacy", "descriptors=false")
        receiver_node.cli("-named", "createwallet", "wallet_name=receiver", "descriptors=true")

        # Fund both sending wallets from the free coin, and issue a second
        # asset to the descriptor wallet in the same transaction.
        coin = chain.free_coin()
        change_key, = chain.new_keys(1)
        to_sender = sender_node.cli("getnewaddress", "", "bech32", wallet="sender")
        to_legacy = sender_node.cli("getnewaddress", "", "bech32", wallet="legacy")
        asset_to = sender_node.cli("getnewaddress", "", "bech32", wallet="sender")
        change = coin["amount"] - 1000 * COIN - 500 * COIN - FEE
        base = sender_node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                                [{to_sender: 1000}, {to_legacy: 500}, {change_key["address"]: amount(change)},
                                 {"fee": amount(FEE)}])
        issued = sender_node.call("rawissueasset", base, [{"asset_amount": 100, "asset_address": asset_to}])
        asset = issued[0]["asset"]
        funding = sender_node.call("sendrawtransaction", issued[0]["hex"])
        chain.mine_transaction(funding)

        info = sender_node.cli("getwalletinfo", wallet="sender")
        assert_true(isinstance(info["balance"], dict), "balances by asset in Quillon mode")
        assert_equal(balance_of(info, asset), 100 * COIN, "the issued asset in the sender wallet")
        pegged_key = [k for k in info["balance"] if k != asset][0]
        assert_equal(balance_of(info, pegged_key), 1000 * COIN, "the pegged asset in the sender wallet")

        # sendtoaddress to a confidential address: blinded on the chain.
        confidential = receiver_node.cli("getnewaddress", "", "blech32", wallet="receiver")
        txid = sender_node.cli("sendtoaddress", confidential, "12.5", "for the well", wallet="sender")
        chain.mine_transaction(txid)
        mined = sender_node.call("getrawtransaction", txid, True)
        blinded = [o for o in mined["vout"] if "valuecommitment" in o]
        assert_true(len(blinded) >= 1, "a blinded output in the mined send")
        wait_until(lambda: balance_of(receiver_node.cli("getwalletinfo", wallet="receiver"), pegged_key) == 1250000000,
                   60, "the receiver's balance shows the blinded payment")
        verbose = sender_node.cli("-named", "sendtoaddress", "address=" + confidential, "amount=0.5", "verbose=true",
                                  wallet="sender")
        assert_equal(list(verbose.keys()), ["txid", "fee_reason"], "the verbose result's keys")
        chain.mine_transaction(verbose["txid"])

        # sendmany in two assets, one transaction.
        a1 = receiver_node.cli("getnewaddress", "", "blech32", wallet="receiver")
        a2 = receiver_node.cli("getnewaddress", "", "blech32", wallet="receiver")
        txid = sender_node.cli("-named", "sendmany", "dummy=", "amounts=" + json.dumps({a1: 1, a2: 7}),
                               "comment=two assets", "output_assets=" + json.dumps({a2: asset}), wallet="sender")
        chain.mine_transaction(txid)
        wait_until(lambda: balance_of(receiver_node.cli("getwalletinfo", wallet="receiver"), asset) == 7 * COIN, 60,
                   "the receiver holds 7 of the issued asset")
        assert_raises_rpc_error(-8, "Invalid parameter, duplicated address: ",
                                lambda: sender_node.cli("sendmany", "", json.dumps({a1: 1, a1.upper(): 1}), wallet="sender"))
        assert_raises_rpc_error(-8, "Dummy value must be set to \"\"",
                                lambda: sender_node.cli("sendmany", "x", json.dumps({a1: 1}), wallet="sender"), exact=True)
        assert_raises_rpc_error(-4, "Unknown label and invalid asset hex: nolabel",
                                lambda: sender_node.cli("-named", "sendtoaddress", "address=" + a1, "amount=1",
                                                        "assetlabel=nolabel", wallet="sender"), exact=True)

        # The legacy wallet on Berkeley DB sends too.
        plain = receiver_node.cli("getnewaddress", "", "bech32", wallet="receiver")
        txid = sender_node.cli("sendtoaddress", plain, "3", wallet="legacy")
        chain.mine_transaction(txid)

        # Two wallets loaded and no path: -19.
        assert_raises_rpc_error(-19, "Wallet file not specified", lambda: sender_node.cli("sendtoaddress", plain, "1"))

        # settxfee: 0 and the relay minimum pass; one atom below is refused.
        assert_equal(sender_node.cli("settxfee", "0", wallet="sender"), True, "settxfee 0")
        relay = sender_node.call("getnetworkinfo")["relayfee"]
        assert_equal(sender_node.cli("settxfee", "%.8f" % relay, wallet="sender"), True, "settxfee at the relay minimum")
        below = "%.8f" % ((atoms_of(relay) - 1) / COIN)
        assert_raises_rpc_error(-8, "txfee cannot be less than min relay tx fee",
                                lambda: sender_node.cli("settxfee", below, wallet="sender"))
        sender_node.cli("settxfee", "0", wallet="sender")

        # bumpfee: the replacement takes the original's place everywhere. A
        # bump rewrites amounts in the clear, so the legacy wallet, whose
        # coins are all explicit, pays an explicit address.
        original = sender_node.cli("-named", "sendtoaddress", "address=" + plain, "amount=2", "replaceable=true",
                                   wallet="legacy")
        chain.wait_for_mempool(original)
        bumped = sender_node.cli("-named", "bumpfee", "txid=" + original, 'options={"fee_rate": 30}', wallet="legacy")
        assert_equal(list(bumped.keys()), ["txid", "origfee", "fee", "fee_asset", "errors"], "bumpfee's keys")
        assert_true(atoms_of(bumped["fee"]) > atoms_of(bumped["origfee"]), "the replacement pays more")
        for node in chain.nodes:
            wait_until(lambda: bumped["txid"] in node.call("getrawmempool") and original not in node.call("getrawmempool"),
                       60, "the replacement in node %d's mempool instead of the original" % node.index)
        chain.mine_transaction(bumped["txid"])

        # No key or WIF of this script in any log.
        secrets = [change_key["wif"], sender_node.cli("dumpprivkey", to_legacy, wallet="legacy")]
        for node in chain.nodes:
            text = node.log_text()
            for secret in secrets:
                if secret in text:
                    raise TestFailure("a private key reached node %d's debug.log" % node.index)


if __name__ == "__main__":
    run(WalletSendTest)
