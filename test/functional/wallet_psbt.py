#!/usr/bin/env python3
"""Partially signed transactions between wallets of two korvaned on a
confidential custom chain, through korvane-cli -rpcwallet: send with psbt
from a watch-only wallet, walletprocesspsbt in the wallet holding the key,
finalizepsbt and sendrawtransaction; walletcreatefundedpsbt with an asset
issuance, mined; fundrawtransaction, signrawtransactionwithwallet and
sendrawtransaction; psbtbumpfee on the watch-only wallet, signed by the
chain tool's signpsbt, replacing its transaction in every mempool. No key
or WIF the script used reaches a debug.log written with -debug=all."""

import json

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import COIN, ConfidentialChain, amount, atoms_of, require_commands
from test_framework.util import TestFailure, assert_equal, assert_raises_rpc_error, assert_true, wait_until

FEE = 100000


class WalletPsbtTest(KorvaneTestFramework):
    def with_checksum(self, node, descriptor):
        return descriptor + "#" + node.call("getdescriptorinfo", descriptor)["checksum"]

    def run_test(self):
        self.require_daemon()
        self.chain = chain = ConfidentialChain(self, nodes=2, txindex=(0,),
                                               chain_options=["con_any_asset_fees=0", "debug=all"])
        chain.start()
        node, other = chain.nodes
        require_commands(node, "finalizepsbt", "createwallet")
        self.require_command(node, "walletcreatefundedpsbt")

        owner, change_key, free_change = chain.new_keys(3)
        node.cli("-named", "createwallet", "wallet_name=signer", "descriptors=true")
        node.cli("-named", "createwallet", "wallet_name=watcher", "disable_private_keys=true", "descriptors=true")
        other.cli("-named", "createwallet", "wallet_name=payee", "descriptors=true")

        # The signer holds the owner key; the watcher sees its address only.
        imported = node.cli("importdescriptors", json.dumps([{
            "desc": self.with_checksum(node, "wpkh(%s)" % owner["wif"]), "timestamp": "now"}]), wallet="signer")
        assert_true(all(r["success"] for r in imported), "the owner key imported into the signer")
        watched = node.cli("importdescriptors", json.dumps([
            {"desc": self.with_checksum(node, "wpkh(%s)" % owner["pubkey"]), "timestamp": "now"},
            {"desc": self.with_checksum(node, "wpkh(%s)" % change_key["pubkey"]), "timestamp": "now", "internal": True}]),
            wallet="watcher")
        assert_true(all(r["success"] for r in watched), "the watch-only descriptors imported")

        # Fund: the owner key (explicit) and the signer's own wallet.
        coin = chain.free_coin()
        to_signer = node.cli("getnewaddress", "", "bech32", wallet="signer")
        rest = coin["amount"] - 300 * COIN - 400 * COIN - FEE
        funding = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                            [{owner["address"]: 300}, {to_signer: 400}, {free_change["address"]: amount(rest)},
                             {"fee": amount(FEE)}])
        chain.mine_transaction(node.call("sendrawtransaction", funding))

        # send with psbt from the watcher, signed in the signer wallet.
        payee = other.cli("getnewaddress", "", "bech32", wallet="payee")
        handed = node.cli("-named", "send", "outputs=" + json.dumps({payee: 5}), "fee_rate=2",
                          "options=" + json.dumps({"psbt": True, "change_address": change_key["address"]}),
                          wallet="watcher")
        assert_equal((handed["complete"], "txid" in handed), (False, False), "the watcher cannot sign")
        processed = node.cli("walletprocesspsbt", handed["psbt"], wallet="signer")
        assert_equal(processed["complete"], True, "the signer completes it")
        final = node.call("finalizepsbt", processed["psbt"])
        assert_equal(final["complete"], True, "finalized")
        txid = node.call("sendrawtransaction", final["hex"])
        chain.mine_transaction(txid)

        # walletcreatefundedpsbt with an issuance of 10 new units, mined.
        base = node.cli("-named", "walletcreatefundedpsbt", "outputs=" + json.dumps([{payee: 1}]), "options=" + json.dumps(
            {"fee_rate": 2}), wallet="signer")
        decoded = node.call("decodepsbt", base["psbt"])
        first = decoded["inputs"][0]
        issued_asset = node.call("calculateasset", first["previous_txid"], first["previous_vout"], None, False)["asset_tag"]
        issue_to = node.cli("getnewaddress", "", "bech32", wallet="signer")
        created = node.cli("-named", "walletcreatefundedpsbt",
                           "inputs=" + json.dumps([{"txid": first["previous_txid"], "vout": first["previous_vout"],
                                                    "issuance_amount": 10}]),
                           "outputs=" + json.dumps([{payee: 1}, {issue_to: 10, "asset": issued_asset}]),
                           "options=" + json.dumps({"fee_rate": 2}), wallet="signer")
        assert_equal([k for k in created if k != "warnings"], ["psbt", "fee", "changepos"], "the result's keys")
        assert_raises_rpc_error(-8, "Missing output for new assets", lambda: node.cli(
            "-named", "walletcreatefundedpsbt",
            "inputs=" + json.dumps([{"txid": first["previous_txid"], "vout": first["previous_vout"], "issuance_amount": 10}]),
            "outputs=" + json.dumps([{payee: 1}]), wallet="signer"), exact=True)
        assert_raises_rpc_error(-8, "The PSBT version can only be 2", lambda: node.cli(
            "-named", "walletcreatefundedpsbt", "outputs=" + json.dumps([{payee: 1}]), "psbt_version=3", wallet="signer"),
            exact=True)
        processed = node.cli("walletprocesspsbt", created["psbt"], wallet="signer")
        assert_equal(processed["complete"], True, "the issuance signed")
        final = node.call("finalizepsbt", processed["psbt"])
        issue_txid = node.call("sendrawtransaction", final["hex"])
        chain.mine_transaction(issue_txid)
        mined = node.call("getrawtransaction", issue_txid, True)
        assert_equal(mined["vin"][0]["issuance"]["asset"], issued_asset, "the mined issuance's asset")

        # fundrawtransaction, signrawtransactionwithwallet, sendrawtransaction.
        raw = node.call("createrawtransaction", [], [{payee: 2}])
        funded = node.cli("fundrawtransaction", raw, json.dumps({"fee_rate": 2}), wallet="signer")
        assert_equal([k for k in funded if k != "warnings"], ["hex", "fee", "changepos"], "fundrawtransaction's keys")
        signed = node.cli("signrawtransactionwithwallet", funded["hex"], wallet="signer")
        assert_equal(signed["complete"], True, "signed by the wallet")
        chain.mine_transaction(node.call("sendrawtransaction", signed["hex"]))
        assert_raises_rpc_error(-22, "TX decode failed", lambda: node.cli("fundrawtransaction", "zz", wallet="signer"),
                                exact=True)

        # psbtbumpfee on the watcher, signed by the chain tool.
        handed = node.cli("-named", "send", "outputs=" + json.dumps({payee: 3}), "fee_rate=2",
                          "options=" + json.dumps({"psbt": True, "change_address": change_key["address"],
                                                   "replaceable": True}), wallet="watcher")
        signed = chain.sign_psbt(handed["psbt"], [owner["wif"], change_key["wif"]])
        original = node.call("sendrawtransaction", node.call("finalizepsbt", signed)["hex"])
        chain.wait_for_mempool(original)
        assert_raises_rpc_error(-4, "bumpfee is not available with wallets that have private keys disabled. Use "
                                "psbtbumpfee instead.", lambda: node.cli("bumpfee", original, wallet="watcher"), exact=True)
        bump = node.cli("-named", "psbtbumpfee", "txid=" + original, 'options={"fee_rate": 30}', wallet="watcher")
        assert_equal(list(bump.keys()), ["psbt", "origfee", "fee", "fee_asset", "errors"], "psbtbumpfee's keys")
        signed = chain.sign_psbt(bump["psbt"], [owner["wif"], change_key["wif"]])
        replacement = node.call("sendrawtransaction", node.call("finalizepsbt", signed)["hex"])
        for n in chain.nodes:
            wait_until(lambda: replacement in n.call("getrawmempool") and original not in n.call("getrawmempool"), 60,
                       "the replacement in node %d's mempool instead of the original" % n.index)
        chain.mine_transaction(replacement)

        for n in chain.nodes:
            text = n.log_text()
            for secret in (owner["wif"], change_key["wif"], free_change["wif"]):
                if secret in text:
                    raise TestFailure("a private key reached node %d's debug.log" % n.index)


if __name__ == "__main__":
    run(WalletPsbtTest)
