#!/usr/bin/env python3
"""Wallet encryption in a running korvaned through korvane-cli: encryptwallet,
a timed walletpassphrase that ends with the wallet locked again, a wrong
passphrase (-14), a command needing keys while locked (-13), the refusal of a
passphrase holding a NUL, walletpassphrasechange and walletlock; under
-debug=all no passphrase reaches the log."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true, wait_until

PASS = "first secret phrase 8c1f"
NEW_PASS = "second secret phrase 77ad"
WRONG = "wrong secret phrase 31e0"


class WalletEncryptionTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        node = self.add_node()
        node.start(extra_args=["-debug=all"])
        self.require_command(node, "createwallet")
        self.require_command(node, "encryptwallet")

        node.cli("createwallet", "enc")
        reply = node.cli("encryptwallet", PASS, wallet="enc")
        assert_equal(len(reply), 132, "encryptwallet reply")
        assert_equal(node.cli("getwalletinfo", wallet="enc")["unlocked_until"], 0, "locked after encryption")
        address = node.cli("getnewaddress", "", "legacy", wallet="enc")
        assert_raises_rpc_error(-13, "Error: Please enter the wallet passphrase with walletpassphrase first.",
                                lambda: node.cli("signmessage", address, "m", wallet="enc"), exact=True)

        assert_raises_rpc_error(-14, "Error: The wallet passphrase entered was incorrect.", lambda: node.cli(
            "walletpassphrase", WRONG, "10", wallet="enc"), exact=True)
        assert_raises_rpc_error(-8, "passphrase cannot contain a NUL character", lambda: node.rpc(wallet="enc").call(
            "walletpassphrase", PASS[:5] + "\u0000" + PASS[5:], 10), exact=True)
        assert_raises_rpc_error(-8, "Timeout cannot be negative.", lambda: node.cli(
            "walletpassphrase", PASS, "-1", wallet="enc"), exact=True)

        # A short unlock: usable, then locked again by the node on its own.
        node.cli("walletpassphrase", PASS, "2", wallet="enc")
        assert_true(node.cli("getwalletinfo", wallet="enc")["unlocked_until"] > 0, "unlocked")
        node.cli("signmessage", address, "hello", wallet="enc")
        wait_until(lambda: node.cli("getwalletinfo", wallet="enc")["unlocked_until"] == 0, 60, "relock")
        assert_raises_rpc_error(-13, "walletpassphrase first", lambda: node.cli("signmessage", address, "m", wallet="enc"))

        node.cli("walletpassphrasechange", PASS, NEW_PASS, wallet="enc")
        assert_raises_rpc_error(-14, None, lambda: node.cli("walletpassphrase", PASS, "60", wallet="enc"))
        node.cli("walletpassphrase", NEW_PASS, "600", wallet="enc")
        node.cli("signmessage", address, "again", wallet="enc")
        node.cli("walletlock", wallet="enc")
        assert_equal(node.cli("getwalletinfo", wallet="enc")["unlocked_until"], 0, "walletlock")

        log = node.log_text()
        for secret in (PASS, NEW_PASS, WRONG):
            assert_true(secret not in log, "passphrase absent from debug.log")


if __name__ == "__main__":
    run(WalletEncryptionTest)
