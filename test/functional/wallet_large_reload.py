#!/usr/bin/env python3
"""Wallets the node's own commands write load again, however many keys
they hold, and a refused load gives the memory back.

A descriptor wallet in the settings is refilled with keypoolrefill 140000
(1,120,000 keys over its eight descriptors, past any count the key-pool
option would give). The wallet then loads again at start-up from the
settings and from -wallet, by loadwallet, by restorewallet of a backup,
and in korvane-wallet info; a copy whose caches hold the parent keys only
(as expansion writes them) loads by loadwallet too (wallet_load_cycles.py
takes such a file through the other readers). Each load hands out the
next address of each type the wallet had.

Within an address space of 3 GiB and with its default RPC threads, the
node refuses the same wallet eight times (under a -walletloadkeys one key
short of it, each time after reading the whole file): it stays up, with
its other wallet, and its resident memory after each refusal stays near
what it was after the first. (wallet_load_cycles.py loads and unloads.)
Under the address sanitizer, where no limit holds and each key costs
several times as much, the wallet is refilled to 20,000 positions
instead: the same paths at a smaller size."""

import os
import resource
import shutil

from test_framework.descriptor_cache import rewrite_caches
from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_raises_rpc_error, assert_true

FULL_REFILL = 140000
SANITIZED_REFILL = 20000
ADDRESS_SPACE_LIMIT = 3 << 30
TYPES = ("legacy", "p2sh-segwit", "bech32", "bech32m")
CYCLES = 8
# What the resident memory after a refusal may grow by over the first: a
# load that kept what it read would add a hundred MB or more each time.
GROWTH_LIMIT_KB = 160 * 1024
CACHE_ERROR = "Error: Unable to expand wallet descriptor from cache"


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for process %d" % pid)


class WalletLargeReloadTest(KorvaneTestFramework):
    def sanitized(self):
        try:
            with open(os.path.join(self.build_dir, "CMakeCache.txt")) as f:
                return any(line.strip() == "KORVANE_SANITIZE:BOOL=ON" for line in f)
        except OSError:
            return False

    def next_addresses(self, wallet):
        """The next receive and change address of each type; handing them
        out moves the wallet on, so each check starts from the same copy."""
        node = self.node
        return [(node.cli("getnewaddress", "", t, wallet=wallet), node.cli("getrawchangeaddress", t, wallet=wallet)) for t in TYPES]

    def tool(self, *args):
        return self.run_program("korvane-wallet", "-regtest", "-datadir=" + self.node.datadir, *args, timeout=600)

    def run_test(self):
        self.require_daemon()
        refill = SANITIZED_REFILL if self.sanitized() else FULL_REFILL
        self.node = node = self.add_node()
        node.start()
        wallets_dir = os.path.join(node.chain_dir, "wallets")
        node.cli("-named", "createwallet", "wallet_name=a", "descriptors=true", "load_on_startup=true")
        node.cli("keypoolrefill", refill, wallet="a", timeout=900)
        descriptors = node.cli("listdescriptors", wallet="a")["descriptors"]
        assert_equal(sum(d["range"][1] - d["range"][0] + 1 for d in descriptors), 8 * refill, "the keys of the refilled wallet")
        private = [d["desc"] for d in node.cli("listdescriptors", "true", wallet="a")["descriptors"]]
        node.cli("unloadwallet", "a")
        # The copies every check starts from: as written, and with the
        # parent keys only.
        stored = os.path.join(self.tmpdir, "a.dat")
        shutil.copyfile(os.path.join(wallets_dir, "a", "wallet.dat"), stored)
        parent_only = os.path.join(self.tmpdir, "parent-only.dat")
        shutil.copyfile(stored, parent_only)
        rewrite_caches(parent_only, private)
        node.cli("loadwallet", "a")
        expected = self.next_addresses("a")
        node.stop()

        def put(name, source):
            path = os.path.join(wallets_dir, name)
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
            shutil.copyfile(source, os.path.join(path, "wallet.dat"))

        # Start-up: from the settings, then from -wallet, each of a fresh copy.
        for what, args in (("the settings", []), ("-wallet", ["-wallet=a"])):
            put("a", stored)
            node.start(args)
            assert_in("a", node.cli("listwallets"), "start-up with the wallet in " + what)
            assert_equal(self.next_addresses("a"), expected, "next addresses after start-up from " + what)
            node.stop()
        node.start(["-nowallet"])
        put("a", stored)
        node.cli("loadwallet", "a")
        assert_equal(self.next_addresses("a"), expected, "next addresses after loadwallet")
        node.cli("unloadwallet", "a")
        node.cli("restorewallet", "restored", stored)
        assert_equal(self.next_addresses("restored"), expected, "next addresses after restorewallet")
        node.cli("unloadwallet", "restored")
        put("parent-only", parent_only)
        node.cli("loadwallet", "parent-only")
        assert_equal(self.next_addresses("parent-only"), expected, "next addresses of the parent-only copy")
        node.cli("unloadwallet", "parent-only")
        node.stop()
        put("a", stored)
        code, out, err = self.tool("-wallet=a", "info")
        assert_equal((code, err), (0, ""), "korvane-wallet info")

        # Refused loads, each after reading the whole file, within 3 GiB.
        if not self.sanitized():
            # Every process this test starts from now on inherits the limit;
            # the address sanitizer's own mappings pass any limit, so it
            # runs without.
            _, hard = resource.getrlimit(resource.RLIMIT_AS)
            limit = ADDRESS_SPACE_LIMIT if hard == resource.RLIM_INFINITY else min(hard, ADDRESS_SPACE_LIMIT)
            resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
        put("a", stored)
        node.start(["-nowallet"])
        node.cli("-named", "createwallet", "wallet_name=other", "descriptors=true", "load_on_startup=false")
        node.stop()
        node.start(["-nowallet", "-walletloadkeys=%d" % (8 * refill - 1)])
        node.cli("loadwallet", "other")
        after = []
        for _ in range(CYCLES):
            error = assert_raises_rpc_error(-4, CACHE_ERROR, node.cli, "loadwallet", "a")
            assert_in("the load would hold %d more keys beside the " % (8 * refill), error.message, "the whole count")
            after.append(resident_kb(node.process.pid))
        print("resident memory after each refused load: %s kB" % after)
        assert_equal(node.cli("listwallets"), ["other"], "the node's wallets after the refused loads")
        assert_true(node.cli("getnewaddress", wallet="other"), "the other wallet after the refused loads")
        # The sanitizer's allocator holds freed memory back on purpose (its
        # quarantine): the memory is measured in the build without it.
        if not self.sanitized():
            assert_true(max(after) - after[0] < GROWTH_LIMIT_KB, "memory after the refused loads: %s kB" % after)
        node.stop()


if __name__ == "__main__":
    run(WalletLargeReloadTest)
