#!/usr/bin/env python3
"""Managing wallets in a running korvaned through korvane-cli: createwallet
(descriptor, legacy, blank, without private keys) and the listings,
getwalletinfo by -rpcwallet and by a percent-encoded request path, the
error codes of a missing, an unnamed and an already loaded wallet, the NUL
refusal, unloadwallet with and without the endpoint, and a wallet loaded
with load_on_startup that comes back after a restart."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true


class WalletManageTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        node = self.add_node()
        node.start()
        self.require_command(node, "createwallet")

        made = node.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true")
        assert_equal(made, {"name": "desc", "warning": ""}, "descriptor wallet")
        assert_equal(node.cli("createwallet", "my wallet")["name"], "my wallet", "legacy wallet")
        node.cli("createwallet", "blank", "false", "true")
        node.cli("-named", "createwallet", "wallet_name=watch", "disable_private_keys=true", "descriptors=true")
        empty = node.cli("-named", "createwallet", "wallet_name=plain", "passphrase=", "descriptors=true")
        assert_true(empty["warning"].startswith("Empty string given as passphrase, wallet will not be encrypted."),
                    "empty passphrase warning")

        assert_equal(node.cli("listwallets"), ["desc", "my wallet", "blank", "watch", "plain"], "listwallets")
        names = sorted(w["name"] for w in node.cli("listwalletdir")["wallets"])
        assert_equal(names, ["blank", "desc", "my wallet", "plain", "watch"], "listwalletdir")

        desc = node.cli("getwalletinfo", wallet="desc")
        assert_equal((desc["walletname"], desc["format"], desc["descriptors"]), ("desc", "sqlite", True), "desc info")
        legacy = node.cli("getwalletinfo", wallet="my wallet")
        assert_equal((legacy["walletname"], legacy["format"], legacy["descriptors"]), ("my wallet", "bdb", False),
                     "legacy info by -rpcwallet")
        keys = list(legacy.keys())
        assert_equal(keys[keys.index("keypoolsize") + 1], "hdseedid", "hdseedid follows keypoolsize")
        assert_equal(node.rpc(wallet="my wallet").call("getwalletinfo")["walletname"], "my wallet", "encoded path")
        assert_equal(node.cli("getwalletinfo", wallet="watch")["private_keys_enabled"], False, "watch-only")

        assert_raises_rpc_error(-19, "Wallet file not specified (must request wallet RPC through /wallet/<filename> "
                                "uri-path).", node.cli, "getwalletinfo", exact=True)
        assert_raises_rpc_error(-18, "Requested wallet does not exist or is not loaded", lambda: node.cli(
            "getwalletinfo", wallet="nope"), exact=True)
        assert_raises_rpc_error(-35, None, node.cli, "loadwallet", "my wallet")
        assert_raises_rpc_error(-18, "Path does not exist.", node.cli, "loadwallet", "nowhere")
        assert_raises_rpc_error(-8, "passphrase cannot contain a NUL character", lambda: node.rpc().call(
            "createwallet", "nul", False, False, "long\u0000tail"), exact=True)
        assert_true("nul" not in node.cli("listwallets"), "nothing made for a NUL passphrase")

        address = node.cli("getnewaddress", wallet="desc")
        assert_equal(node.cli("getaddressinfo", address, wallet="desc")["ismine"], True, "own address")

        # Unload with the endpoint, and by name.
        assert_raises_rpc_error(-8, "RPC endpoint wallet and wallet_name parameter specify different wallets",
                                lambda: node.cli("unloadwallet", "desc", wallet="blank"), exact=True)
        assert_equal(node.cli("unloadwallet", wallet="blank"), {"warning": ""}, "unload at the endpoint")
        node.cli("unloadwallet", "watch")
        node.cli("unloadwallet", "plain")
        assert_equal(node.cli("listwallets"), ["desc", "my wallet"], "after unloading")

        # Loaded with load_on_startup: back after a restart; the others not.
        node.cli("unloadwallet", "my wallet")
        assert_equal(node.cli("loadwallet", "my wallet", "true")["name"], "my wallet", "loadwallet")
        node.stop()
        node.start()
        assert_equal(node.cli("listwallets"), ["my wallet"], "load-on-start wallet after restart")
        assert_equal(node.cli("getwalletinfo")["walletname"], "my wallet", "the only wallet serves /")
        node.cli("unloadwallet", "my wallet", "false")
        node.stop()
        node.start()
        assert_equal(node.cli("listwallets"), [], "removed from the start list")


if __name__ == "__main__":
    run(WalletManageTest)
