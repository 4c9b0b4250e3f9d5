#!/usr/bin/env python3
"""Wallets the node's own commands write load again, however many keys
they hold, and a refused load gives the memory back.

A descriptor wallet in the settings is refilled with keypoolrefill 25000
(200,000 keys over its eight descriptors, far past the count the key-pool
option gives). The wallet then loads again at start-up from the
settings and from -wallet, by loadwallet, by restorewallet of a backup,
and in korvane-wallet info; a copy whose caches hold the parent keys only
(as expansion writes them) loads by loadwallet too (wallet_load_cycles.py
takes such a file through the other readers). Each load hands out the
next address of each type the wallet had.

Within an address space of 1 GiB (a few loads of the wallet above what
the node reserves at its start) and with its default RPC threads, the
node refuses the same wallet eight times (under a -walletloadkeys one key
short of it, each time after reading the whole file): it stays up, with
its other wallet, and its resident memory after each refusal stays near
what it was after the first (within what the first refused load took at
its peak: the allocator's arenas keep a few tens of MB whatever the
wallet's size, while refused loads that each kept a seventh of what they
took would pass it). (wallet_load_cycles.py loads and unloads.) Under the
address sanitizer, where no limit holds and each key costs several times
as much, the wallet is refilled to 5,000 positions instead: the same
paths at a smaller size. The refill and every load are waiting calls: no
deadline while the node (or the tool) works on them."""

import os
import resource
import shutil

from test_framework.descriptor_cache import rewrite_caches
from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_raises_rpc_error, assert_true

FULL_REFILL = 25000
SANITIZED_REFILL = 5000
ADDRESS_SPACE_LIMIT = 1 << 30
TYPES = ("legacy", "p2sh-segwit", "bech32", "bech32m")
CYCLES = 8
# A refused load's error begins so, and names the keys asked next.
REFUSAL = "Error: Unable to expand wallet descriptor from cache: the load would hold "


def memory_kb(pid, field):
    """A figure of /proc/<pid>/status in kB: VmRSS (resident now), VmHWM
    (resident at the peak)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for process %d" % (field, pid))


class WalletLargeReloadTest(KorvaneTestFramework):
    def next_addresses(self, wallet):
        """The next receive and change address of each type; handing them
        out moves the wallet on, so each check starts from the same copy."""
        node = self.node
        return [(node.cli("getnewaddress", "", t, wallet=wallet), node.cli("getrawchangeaddress", t, wallet=wallet)) for t in TYPES]

    def tool(self, *args):
        return self.run_program_while_working("korvane-wallet", "-regtest", "-datadir=" + self.node.datadir, *args)

    def start(self, args):
        self.node.start(args, wait=False)
        self.node.wait_for_rpc(while_working=True)

    def load(self, name):
        self.node.call_while_working("loadwallet", name)

    def run_test(self):
        self.require_daemon()
        refill = SANITIZED_REFILL if self.sanitized() else FULL_REFILL
        self.node = node = self.add_node()
        node.start()
        wallets_dir = os.path.join(node.chain_dir, "wallets")
        node.cli("-named", "createwallet", "wallet_name=a", "descriptors=true", "load_on_startup=true")
        node.call_while_working("keypoolrefill", refill, wallet="a")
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
        self.load("a")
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
            self.start(args)
            assert_in("a", node.cli("listwallets"), "start-up with the wallet in " + what)
            assert_equal(self.next_addresses("a"), expected, "next addresses after start-up from " + what)
            node.stop()
        node.start(["-nowallet"])
        put("a", stored)
        self.load("a")
        assert_equal(self.next_addresses("a"), expected, "next addresses after loadwallet")
        node.cli("unloadwallet", "a")
        node.call_while_working("restorewallet", "restored", stored)
        assert_equal(self.next_addresses("restored"), expected, "next addresses after restorewallet")
        node.cli("unloadwallet", "restored")
        put("parent-only", parent_only)
        self.load("parent-only")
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
        node.call_while_working("createwallet", "other", False, False, "", False, True, False)
        node.stop()
        node.start(["-nowallet", "-walletloadkeys=%d" % (8 * refill - 1)])
        self.load("other")
        after = []
        before = memory_kb(node.process.pid, "VmRSS")
        for cycle in range(CYCLES):
            error = assert_raises_rpc_error(-4, REFUSAL + "%d more keys beside the " % (8 * refill), self.load, "a")
            assert_in("-walletloadkeys", error.message, "the refusal names the option")
            after.append(memory_kb(node.process.pid, "VmRSS"))
            if cycle == 0:
                took = memory_kb(node.process.pid, "VmHWM") - before
        print("resident memory after each refused load: %s kB; the first took %d kB at its peak" % (after, took))
        assert_equal(node.cli("listwallets"), ["other"], "the node's wallets after the refused loads")
        assert_true(node.cli("getnewaddress", wallet="other"), "the other wallet after the refused loads")
        # The sanitizer's allocator holds freed memory back on purpose (its
        # quarantine): the memory is measured in the build without it.
        if not self.sanitized():
            assert_true(max(after) - after[0] < took, "memory after the refused loads: %s kB, the first taking %d kB" % (after, took))
        node.stop()


if __name__ == "__main__":
    run(WalletLargeReloadTest)
