#!/usr/bin/env python3
"""A wallet loaded and unloaded again and again in one node gives its
memory back each time.

A descriptor wallet of 200,000 keys (its eight descriptors of 25,000
positions each, stored over their parent keys only, as expansion writes
them) is loaded and unloaded eight times in one node, beside another
wallet, within an address space of 1 GiB and with the node's default RPC
threads: every load goes ahead with the wallet's next addresses, the node
stays up with its other wallet, and its resident memory after each unload
stays near what it was after the first (within half of what one load
holds). The limit is a few times what one load takes above what the node
reserves at its start: loads that each kept what the last one freed would
come near it within the cycles, and the resident memory shows them at
once. The same file loads by restorewallet, at start-up and in
korvane-wallet info, with the same next address.

Two loadwallet calls at once, of two wallets that -walletloadkeys lets
load one at a time: one loads, the other is refused with its whole count
and leaves nothing counted (the wallet left then loads alone). Under the
address sanitizer the wallet has 5,000 positions a descriptor: the same
paths at a smaller size, and no memory measured. Every load is a waiting
call: it has no deadline while the node (or the tool) works on it."""

import os
import resource
import shutil
import sqlite3
import threading

from test_framework.descriptor_cache import DESCRIPTOR_TYPE, read_record, rewrite_caches
from test_framework.framework import KorvaneTestFramework, run
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_in, assert_true

FULL_POSITIONS = 25000
# Under the address sanitizer, where no limit holds and each key costs
# several times as much: the same paths at a smaller size.
SANITIZED_POSITIONS = 5000
# A started node reserves about half of it (its threads' stacks, the
# allocator's four arenas); one load of the wallet takes about 70 MiB more.
ADDRESS_SPACE_LIMIT = 1 << 30
CYCLES = 8

# A refused load's error says so, and names the keys asked next.
REFUSAL = "Error: Unable to expand wallet descriptor from cache: the load would hold "


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for process %d" % pid)


class WalletLoadCyclesTest(KorvaneTestFramework):
    def create(self, name):
        self.node.call_while_working("createwallet", name, False, False, "", False, True, False)

    def load(self, name):
        self.node.call_while_working("loadwallet", name, False)

    def run_test(self):
        self.require_daemon()
        positions = SANITIZED_POSITIONS if self.sanitized() else FULL_POSITIONS
        if not self.sanitized():
            # Every process this test starts inherits the limit; the address
            # sanitizer's own mappings pass any limit, so it runs without.
            _, hard = resource.getrlimit(resource.RLIMIT_AS)
            limit = ADDRESS_SPACE_LIMIT if hard == resource.RLIM_INFINITY else min(hard, ADDRESS_SPACE_LIMIT)
            resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
        self.node = node = self.add_node()
        node.start(["-nowallet"])
        wallets_dir = os.path.join(node.chain_dir, "wallets")
        self.create("a")
        private = [d["desc"] for d in node.cli("listdescriptors", "true", wallet="a")["descriptors"]]
        node.cli("unloadwallet", "a")
        self.create("other")
        # Each record's range widened, its cache the parent key.
        path = os.path.join(wallets_dir, "a", "wallet.dat")
        db = sqlite3.connect(path)
        try:
            texts = [read_record(bytes(v))[0] for k, v in db.execute("SELECT key, value FROM main") if bytes(k).startswith(DESCRIPTOR_TYPE)]
        finally:
            db.close()
        assert_equal(len(texts), 8, "the wallet's descriptor records")
        rewrite_caches(path, private, {text: positions for text in texts})

        self.load("a")
        descriptors = node.cli("listdescriptors", wallet="a")["descriptors"]
        assert_equal(sum(d["range"][1] - d["range"][0] + 1 for d in descriptors), 8 * positions, "the keys of the wallet")
        node.cli("unloadwallet", "a")
        backup = os.path.join(self.tmpdir, "a.dat")
        shutil.copyfile(path, backup)

        after = []
        for cycle in range(CYCLES):
            # The same file each time: the addresses handed out stay the same.
            shutil.copyfile(backup, path)
            before = resident_kb(node.process.pid)
            self.load("a")
            address = node.cli("getnewaddress", wallet="a")
            if cycle == 0:
                first_address = address
                held = resident_kb(node.process.pid) - before
            assert_equal(address, first_address, "the next address, load %d" % cycle)
            node.cli("unloadwallet", "a")
            after.append(resident_kb(node.process.pid))
        print("resident memory after each unload: %s kB; one load held %d kB" % (after, held))
        assert_equal(node.cli("listwallets"), ["other"], "the node's wallets after the loads")
        assert_true(node.cli("getnewaddress", wallet="other"), "the other wallet after the loads")
        # The sanitizer's allocator holds freed memory back on purpose (its
        # quarantine): the memory is measured in the build without it.
        if not self.sanitized():
            # Loads that each kept a tenth of what they held would have
            # added more over the seven after the first.
            assert_true(max(after) - after[0] < held // 2, "memory after the unloads: %s kB, a load holding %d kB" % (after, held))
        node.call_while_working("restorewallet", "restored", backup)
        assert_equal(node.cli("getnewaddress", wallet="restored"), first_address, "the next address after restorewallet")
        node.cli("unloadwallet", "restored")
        for name in ("x", "y"):
            self.create(name)
            node.cli("unloadwallet", name)
        node.stop()
        shutil.copyfile(backup, path)
        code, out, err = self.run_program_while_working("korvane-wallet", "-regtest", "-datadir=" + node.datadir, "-wallet=a", "info")
        assert_equal((code, err), (0, ""), "korvane-wallet info")
        node.start(["-nowallet", "-wallet=a"], wait=False)
        node.wait_for_rpc(while_working=True)
        assert_equal(node.cli("listwallets"), ["a"], "start-up with the wallet")
        assert_equal(node.cli("getnewaddress", wallet="a"), first_address, "the next address after start-up")
        node.stop()

        # Two loads at once: the default pool gives each 8,000 keys; the
        # cap leaves room for one of them beside nothing else.
        node.start(["-nowallet", "-walletloadkeys=12000"])
        results = {}

        def load(name):
            try:
                self.load(name)
                results[name] = "loaded"
            except JSONRPCError as e:
                results[name] = e.error["message"]

        threads = [threading.Thread(target=load, args=(name,)) for name in ("x", "y")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        loaded = [name for name, result in results.items() if result == "loaded"]
        assert_equal(len(loaded), 1, "one of two loads at once: %s" % results)
        refused = "y" if loaded == ["x"] else "x"
        assert_in(REFUSAL + "8000 more keys beside the ", results[refused], "the refused load")
        assert_in("12000", results[refused], "the refused load names the bound")
        assert_in("-walletloadkeys", results[refused], "the refused load names the option")
        assert_equal(node.cli("listwallets"), loaded, "the wallets after the two loads")
        node.cli("unloadwallet", loaded[0])
        self.load(refused)
        assert_equal(node.cli("listwallets"), [refused], "the refused wallet alone")
        node.stop()


if __name__ == "__main__":
    run(WalletLoadCyclesTest)
