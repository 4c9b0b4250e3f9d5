#!/usr/bin/env python3
"""SIGKILL of korvaned while a wallet is made or encrypted, at the moment the
debug log shows the step under way: createwallet with a passphrase (killed
once its encryption has begun, on SQLite and on Berkeley DB), createwallet
of the unnamed wallet and of a name whose directory exists (empty), each
with a passphrase (killed once its encryption has begun) and without one
(killed once its keys are being made), and encryptwallet on a Berkeley DB
wallet (killed once its encryption has begun, once its new seed's key pool
is being made, and once its file's rewrite has begun). Wherever the kill
lands, the restart finds either no wallet of the name (nothing unfinished is
left, and the name is made again) or a whole one, encrypted when a
passphrase was given; an encrypted wallet holds no byte of a key it held in
the clear before, anywhere in its directory, and its addresses no longer
come from the old seed."""

import os

from test_framework.background import BackgroundCall
from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import TestFailure, assert_equal, assert_true

PASS = "midway secret phrase 5e2a"
UNFINISHED_PREFIX = ".unfinished-wallet-"
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def wif_secret(wif):
    """The 32 key bytes of a WIF text (version, key, optional 0x01, check)."""
    n = 0
    for c in wif:
        n = n * 58 + B58.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    raw = b"\0" * (len(wif) - len(wif.lstrip("1"))) + raw
    body = raw[1:-4]
    assert_true(len(body) in (32, 33), "a WIF key body")
    return body[:32]


def files_holding(directory, secrets):
    """Every file below directory that holds one of the secrets."""
    found = []
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                content = f.read()
            if any(secret in content for secret in secrets):
                found.append(os.path.relpath(path, directory))
    return found


class WalletKillMidwayTest(KorvaneTestFramework):
    def loaded(self, node):
        return node.call("listwallets")

    def unload_all(self, node):
        for name in self.loaded(node):
            node.call("unloadwallet", name)

    def kill_at(self, node, needle, method, *params, extra_args=()):
        """Runs method on a thread, SIGKILLs the node once needle is logged
        after the call began, and starts it again (with extra_args)."""
        offset = len(node.log_text())
        BackgroundCall(node, method, *params)
        node.wait_for_log(needle, start=offset)
        node.kill()
        node.start(extra_args)

    def wallets_dir(self, node):
        return os.path.join(node.chain_dir, "wallets")

    def check_new_address(self, node, name, passphrase=True):
        wallet = node.rpc(wallet=name)
        if passphrase:
            wallet.call("walletpassphrase", PASS, 600)
        assert_true(wallet.call("getnewaddress"), "an address from %r" % name)
        if passphrase:
            wallet.call("walletlock")

    def check_killed_creation_in_existing_place(self, node):
        """createwallet of the unnamed wallet (the wallet directory itself)
        and of a name whose directory exists, each killed midway in a wallet
        directory of its own: the place then holds no wallet file or a whole
        wallet, encrypted when asked, and nothing unfinished is left."""
        cases = []
        for place in ("unnamed", "existing"):
            for passphrase in (True, False):
                for descriptors in (True, False):
                    cases.append((place, passphrase, descriptors))
        for place, passphrase, descriptors in cases:
            case = "%s_%s_%s" % (place, "pass" if passphrase else "nopass", "desc" if descriptors else "legacy")
            wallet_dir = os.path.abspath(os.path.join(node.datadir, "walletdir_" + case))
            os.makedirs(wallet_dir)
            name = "" if place == "unnamed" else "made"
            directory = os.path.join(wallet_dir, name) if name else wallet_dir
            os.makedirs(directory, exist_ok=True)
            args = ["-walletdir=" + wallet_dir]
            node.stop()
            node.start(args)
            display = "[default wallet]" if name == "" else "[%s]" % name
            if passphrase:
                needle = "%s Encrypting Wallet with an nDeriveIterations" % display
            elif descriptors:
                needle = "%s Setting spkMan to active" % display
            else:
                needle = "%s keypool added" % display
            params = [name, False, False, PASS if passphrase else None, False, descriptors]
            self.kill_at(node, needle, "createwallet", *params, extra_args=args)

            leftovers = [os.path.relpath(os.path.join(root, entry), wallet_dir)
                         for root, dirs, files in os.walk(wallet_dir)
                         for entry in dirs + files if entry.startswith(UNFINISHED_PREFIX)]
            assert_equal(leftovers, [], "%s: the start removed the unfinished wallet" % case)
            if os.path.exists(os.path.join(directory, "wallet.dat")):
                # The unnamed wallet is loaded at start when it exists.
                if name not in self.loaded(node):
                    node.call("loadwallet", name)
                print("%s: the kill came after the wallet was whole" % case)
            else:
                node.call("createwallet", *params)
                print("%s: the kill left no wallet; made again" % case)
            info = node.rpc(wallet=name).call("getwalletinfo")
            if passphrase:
                assert_equal(info.get("unlocked_until"), 0, "%s is encrypted and locked" % case)
            else:
                assert_true("unlocked_until" not in info, "%s is not encrypted" % case)
            self.check_new_address(node, name, passphrase)
            self.unload_all(node)
        node.stop()
        node.start()

    def run_test(self):
        self.require_daemon()
        node = self.add_node()
        node.start()
        self.require_command(node, "createwallet")
        self.require_command(node, "encryptwallet")

        # createwallet killed while the new wallet is being encrypted.
        for descriptors in (True, False):
            name = "made_desc" if descriptors else "made_legacy"
            self.kill_at(node, "[%s] Encrypting Wallet with an nDeriveIterations" % name,
                         "createwallet", name, False, False, PASS, False, descriptors)
            listed = [w["name"] for w in node.call("listwalletdir")["wallets"]]
            leftovers = [e for e in os.listdir(self.wallets_dir(node)) if e.startswith(UNFINISHED_PREFIX)]
            assert_equal(leftovers, [], "the start removed the unfinished wallet")
            if name in listed:
                node.call("loadwallet", name)
                print("%s: the kill came after the wallet was whole" % name)
            else:
                node.call("createwallet", name, False, False, PASS, False, descriptors)
                print("%s: the kill left no wallet; made again" % name)
            info = node.rpc(wallet=name).call("getwalletinfo")
            assert_equal(info["unlocked_until"], 0, "%s is encrypted and locked" % name)
            self.check_new_address(node, name)
            self.unload_all(node)

        self.check_killed_creation_in_existing_place(node)

        # encryptwallet on Berkeley DB, killed once the encryption began, once
        # the new seed's key pool is being made, and once the file's rewrite
        # began.
        for index, needle in enumerate(["Encrypting Wallet with an nDeriveIterations", "keypool added", "Rewriting "]):
            name = "enc%d" % index
            node.call("createwallet", name)
            wallet = node.rpc(wallet=name)
            secrets = [wif_secret(wallet.call("dumpprivkey", wallet.call("getnewaddress"))) for _ in range(5)]
            old_seed = wallet.call("getwalletinfo")["hdseedid"]
            self.kill_at(node, needle, "encryptwallet", PASS)
            node.call("loadwallet", name)
            wallet = node.rpc(wallet=name)  # the restart made a new cookie
            info = wallet.call("getwalletinfo")
            if "unlocked_until" not in info:
                # The kill came before the commit: the wallet is as it was.
                print("%s: killed before the commit; encrypting again" % name)
                assert_equal(info["hdseedid"], old_seed, "an unencrypted wallet keeps its seed")
                wallet.call("encryptwallet", PASS)
                info = wallet.call("getwalletinfo")
            else:
                print("%s: killed after the commit" % name)
            assert_equal(info["unlocked_until"], 0, "%s is encrypted and locked" % name)
            holding = files_holding(os.path.join(self.wallets_dir(node), name), secrets)
            if holding:
                raise TestFailure("plain key bytes of %s left in %s" % (name, holding))
            assert_true(info["hdseedid"] != old_seed, "%s gives addresses from a new seed" % name)
            self.check_new_address(node, name)
            self.unload_all(node)


if __name__ == "__main__":
    run(WalletKillMidwayTest)
