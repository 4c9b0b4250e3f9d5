#!/usr/bin/env python3
"""Addresses of a running korvaned's wallets through korvane-cli with
-rpcwallet: getnewaddress of every type (confidential unless asked
otherwise) and getrawchangeaddress, as getaddressinfo describes them;
labels (setlabel, getaddressesbylabel, listlabels); addmultisigaddress on a
legacy wallet; signmessage checked by verifymessage; and the blinding-key
commands: a confidential address's blinding key dumped, imported into
another wallet, and the master blinding key carried over. Under -debug=all
none of the keys the script handled reaches the log."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import ConfidentialChain
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true


class WalletAddressesTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        chain = ConfidentialChain(self, nodes=1)
        node = chain.nodes[0]
        node.start(extra_args=["-debug=all"])
        chain.mine(1)
        for method in ("createwallet", "getnewaddress", "getaddressinfo", "addmultisigaddress", "signmessage",
                       "dumpblindingkey", "importblindingkey", "setlabel"):
            self.require_command(node, method)
        node.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true")
        node.cli("createwallet", "legacy")

        # Every type, confidential by default on a confidential chain, but
        # "bech32" asked by name, which is the explicit form of "blech32".
        kinds = [("", False, True, True), ("legacy", False, False, True), ("p2sh-segwit", True, False, True),
                 ("blech32", False, True, True), ("bech32", False, True, False)]
        for address_type, isscript, iswitness, confidential in kinds:
            for wallet in ("desc", "legacy"):
                args = ["getnewaddress", ""] + ([address_type] if address_type else [])
                address = node.cli(*args, wallet=wallet)
                info = node.cli("getaddressinfo", address, wallet=wallet)
                what = "%s %s" % (wallet, address_type or "default")
                assert_equal((info["ismine"], info["iswatchonly"], info["solvable"]), (True, False, True), what)
                assert_equal((info["isscript"], info["iswitness"]), (isscript, iswitness), what + ": kind")
                if not confidential:
                    assert_true("confidential" not in info or info["confidential"] != address, what + ": explicit")
                    assert_equal(info["ischange"], False, what + ": a receiving address")
                    continue
                assert_equal(info["confidential"], address, what + ": confidential")
                assert_true(info["unconfidential"] != address, what + ": an unconfidential form")
                assert_equal(len(info["confidential_key"]), 66, what + ": the blinding public key")
                plain = node.cli("getaddressinfo", info["unconfidential"], wallet=wallet)
                assert_equal((plain["scriptPubKey"], plain["ismine"]), (info["scriptPubKey"], True), what + ": same script")
        bech32m = node.cli("getnewaddress", "", "bech32m", wallet="desc")
        assert_equal(node.cli("getaddressinfo", bech32m, wallet="desc")["witness_version"], 1, "a taproot address")
        assert_raises_rpc_error(-5, None, lambda: node.cli("getnewaddress", "", "nonsense", wallet="desc"))

        change = node.cli("getrawchangeaddress", wallet="desc")
        info = node.cli("getaddressinfo", change, wallet="desc")
        assert_equal((info["ismine"], info["ischange"], info["labels"]), (True, True, []), "a change address")
        legacy_change = node.cli("getrawchangeaddress", "legacy", wallet="legacy")
        assert_equal(node.cli("getaddressinfo", legacy_change, wallet="legacy")["ischange"], True, "legacy change")

        # Labels.
        first = node.cli("getnewaddress", "savings", wallet="desc")
        second = node.cli("getnewaddress", wallet="desc")
        node.cli("setlabel", second, "savings", wallet="desc")
        by_label = node.cli("getaddressesbylabel", "savings", wallet="desc")
        assert_equal(sorted(by_label.keys()), sorted([first, second]), "both addresses under the label")
        assert_equal(set(v["purpose"] for v in by_label.values()), {"receive"}, "receiving addresses")
        assert_true("savings" in node.cli("listlabels", wallet="desc"), "listlabels")
        assert_equal(node.cli("getaddressinfo", first, wallet="desc")["labels"], ["savings"], "the label in getaddressinfo")
        assert_raises_rpc_error(-11, None, lambda: node.cli("getaddressesbylabel", "nobody", wallet="desc"))

        # A 2-of-3 multisig address on the legacy wallet.
        keys = []
        for _ in range(3):
            address = node.cli("getnewaddress", "", "legacy", wallet="legacy")
            keys.append(node.cli("getaddressinfo", address, wallet="legacy")["pubkey"])
        made = node.cli("addmultisigaddress", "2", '["%s","%s","%s"]' % tuple(keys), "shared", wallet="legacy")
        assert_equal(list(made.keys()), ["address", "redeemScript", "descriptor"], "addmultisigaddress keys")
        info = node.cli("getaddressinfo", made["address"], wallet="legacy")
        assert_equal((info["isscript"], info["solvable"], info["labels"]), (True, True, ["shared"]), "the multisig address")
        assert_raises_rpc_error(-4, None, lambda: node.cli("addmultisigaddress", "1", '["%s"]' % keys[0], wallet="desc"))

        # signmessage, checked by the node's verifymessage.
        signer = node.cli("getnewaddress", "", "legacy", wallet="legacy")
        signature = node.cli("signmessage", signer, "a message to sign", wallet="legacy")
        assert_equal(node.cli("verifymessage", signer, signature, "a message to sign"), True, "verifymessage")
        assert_equal(node.cli("verifymessage", signer, signature, "another message"), False, "another message")
        assert_raises_rpc_error(-3, None, lambda: node.cli("signmessage", first, "m", wallet="desc"))

        # Blinding keys: one address's key carried to another wallet, then the master key.
        blinded = node.cli("getnewaddress", wallet="desc")
        key = node.cli("dumpblindingkey", blinded, wallet="desc")
        assert_equal(len(key), 64, "a 32-byte blinding key")
        node.cli("-named", "createwallet", "wallet_name=watcher", "blank=true", "descriptors=true")
        node.cli("importblindingkey", blinded, key, wallet="watcher")
        assert_equal(node.cli("dumpblindingkey", blinded, wallet="watcher"), key, "the imported blinding key")
        assert_raises_rpc_error(-5, None, lambda: node.cli("importblindingkey", blinded, "zz", wallet="watcher"))
        master = node.cli("dumpmasterblindingkey", wallet="desc")
        node.cli("importmasterblindingkey", master, wallet="watcher")
        assert_equal(node.cli("dumpmasterblindingkey", wallet="watcher"), master, "the master blinding key carried over")

        # No key the script handled reaches the log.
        secrets = [key, master, node.cli("dumpprivkey", signer, wallet="legacy"),
                   node.cli("dumpmasterblindingkey", wallet="legacy")]
        log = node.log_text()
        for secret in secrets:
            assert_true(secret not in log, "a key in debug.log")


if __name__ == "__main__":
    run(WalletAddressesTest)
