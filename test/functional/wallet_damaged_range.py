#!/usr/bin/env python3
"""A copy of a descriptor wallet whose "walletdescriptor" record names a
range its cache cannot give, or memory cannot hold, given to a running
node by restorewallet and loadwallet and at start-up by -wallet: each is
refused, with the cache's error in debug.log and in the error (as a
corrupted wallet, or with the wallet's whole count of keys and the memory
it would need); the node goes on with its other wallet, and its memory
stays that of a node loading a small wallet, within an address space of
3 GiB. korvane-wallet info and dump refuse the same file. An undamaged
copy of the same wallet restores, and so does one whose range is as large
as a key-pool refill writes (1,100,001 positions over the parent key only)
through every reader, each by a waiting call (no deadline while the node
or the tool works on it).

A load reads the keys the cache stores and derives the other positions of
an unhardened range from the cached parent key; it is refused before
anything is expanded when the memory the process can still get cannot
hold its keys (or, with -walletloadkeys=<n>, when the loaded wallets'
keys would pass n). The damage: the record's end set to 2^31-1, 2^28 or
10^7 (start 0, next index 3) over the whole cache; the same with the
cache's derived keys of that descriptor removed (only its parent key
left), ends 2^31-1 and 10^7; end 10^7 over the whole cache plus one
derived key stored at index 9,999,999; and an unranged 20-key multisig
whose record names 300,000 or 2^31-1 indexes instead of its one. Under
the address sanitizer no address-space limit holds: the node and the
tool run there with -walletloadkeys=2000000, so the large ranges are
refused by the count instead."""

import json
import os
import re
import resource
import shutil
import sqlite3
import struct

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_raises_rpc_error, assert_true

CEILING = 1100000
# (name, range end, what is left of the descriptor's cache; "unranged":
# the unranged descriptor's record, its cache as stored)
DAMAGES = (
    ("end-2147483647", 2 ** 31 - 1, "whole"),
    ("end-268435456", 2 ** 28, "whole"),
    ("end-10000000", 10 ** 7, "whole"),
    ("parent-only-2147483647", 2 ** 31 - 1, "parent"),
    ("parent-only-10000000", 10 ** 7, "parent"),
    ("far-entry-10000000", 10 ** 7, "far"),
    ("unranged-300000", 300000, "unranged"),
    ("unranged-2147483647", 2 ** 31 - 1, "unranged"),
)
# A range as large as a key-pool refill writes: it loads.
LARGE_END = CEILING + 1
# The count cap under the address sanitizer, above that wallet's keys.
SANITIZED_CAP = "-walletloadkeys=2000000"
ADDRESS_SPACE_LIMIT = 3 << 30
FAR_INDEX = 9999999
DESCRIPTOR_TYPE = b"\x10walletdescriptor"
CACHE_TYPE = b"\x15walletdescriptorcache"
CACHE_ERROR = "Error: Unable to expand wallet descriptor from cache"
BOUND_ERROR = CACHE_ERROR + ": the load would hold "
# Why a load is refused: a count cap names its option, the memory rule
# the memory the load would need.
BOUND_OPTION = "-walletloadkeys"
BOUND_MEMORY = " MiB"
# A node loading a wallet of a few thousand indexes stays far below this
# (the range of one damaged record, expanded, is gigabytes).
PEAK_MEMORY_LIMIT_KB = 1024 * 1024


def compact_size(raw, at):
    """The compact-size number at offset at, and the offset past it."""
    first = raw[at]
    if first < 0xfd:
        return first, at + 1
    width = {0xfd: 2, 0xfe: 4, 0xff: 8}[first]
    return int.from_bytes(raw[at + 1:at + 1 + width], "little"), at + 1 + width


def damage_copy(source, target, range_end, cache="whole"):
    """target: a copy of the wallet file source whose first ranged descriptor
    record (or with cache "unranged" its unranged one) says start 0, end
    range_end, next index 3 (0 for the unranged one). Its cache is left
    whole, or cut to the parent key ("parent": every derived key of the
    descriptor removed), or given one more derived key at FAR_INDEX ("far");
    everything else as stored. Returns the positions the record held
    before."""
    shutil.copyfile(source, target)
    db = sqlite3.connect(target)
    try:
        rows = [(bytes(k), bytes(v)) for k, v in db.execute("SELECT key, value FROM main") if bytes(k).startswith(DESCRIPTOR_TYPE)]
        unranged = [(k, v) for k, v in rows if "/*" not in v.decode("latin-1")]
        ranged = [(k, v) for k, v in rows if (k, v) not in unranged]
        assert_true(ranged and unranged, "the wallet holds ranged and unranged descriptor records")
        key, value = sorted(unranged if cache == "unranged" else ranged)[0]
        key = bytes(key)
        value = bytes(value)
        # A cache entry's key: the type, the descriptor's id, the key's index
        # in the descriptor, and for a derived key its position.
        cache_prefix = CACHE_TYPE + key[len(DESCRIPTOR_TYPE):]
        derived = [(bytes(k), bytes(v)) for k, v in db.execute("SELECT key, value FROM main")
                   if bytes(k).startswith(cache_prefix) and len(k) == len(cache_prefix) + 8]
        assert_true(cache == "unranged" or len(derived) > 100, "the descriptor's cache holds its derived keys")
        if cache == "parent":
            for k, _ in derived:
                db.execute("DELETE FROM main WHERE key = ?", (k,))
        elif cache == "far":
            k, v = derived[0]
            db.execute("INSERT INTO main (key, value) VALUES (?, ?)", (k[:-4] + struct.pack("<I", FAR_INDEX), v))
        else:
            assert_true(cache in ("whole", "unranged"), cache)
        length, at = compact_size(value, 0)
        text = value[at:at + length].decode()
        fields = at + length + 8  # past the text and the creation time
        next_index, start, end = struct.unpack_from("<iii", value, fields)
        if cache == "unranged":
            assert_equal((next_index, start, end), (0, 0, 1), "the unranged record's range")
            damaged = value[:fields] + struct.pack("<iii", 0, 0, range_end) + value[fields + 12:]
        else:
            assert_equal((start, next_index <= 3 <= end), (0, True), "the stored range holds index 3")
            damaged = value[:fields] + struct.pack("<iii", 3, 0, range_end) + value[fields + 12:]
        db.execute("UPDATE main SET value = ? WHERE key = ?", (damaged, key))
        db.commit()
    finally:
        db.close()
    return end - start


def refusal(cache, keys):
    """The start of the error a damage of cache is refused with: a record
    the cache cannot give at all is corrupted; the others name the whole
    count of keys the wallet asks."""
    return "Wallet corrupted" if cache == "unranged" else "%s%d more keys beside the " % (BOUND_ERROR, keys)


def wallet_keys(descriptors):
    """The keys a wallet of these descriptors (listdescriptors) holds
    loaded: every position's keys, one for each single-key descriptor, 20
    for the multisig."""
    total = 0
    for d in descriptors:
        per_position = 20 if d["desc"].startswith("wsh(multi(") else 1
        positions = d["range"][1] - d["range"][0] + 1 if "range" in d else 1
        total += per_position * positions
    return total


def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for process %d" % pid)


class WalletDamagedRangeTest(KorvaneTestFramework):
    def tool(self, *args):
        return self.run_program_while_working("korvane-wallet", "-regtest", "-datadir=" + self.node.datadir, *self.extra, *args)

    def check_still_up(self, what, small=True):
        """The node answers and its other wallet works, alone in the list;
        while it has loaded small wallets only, its peak memory is a small
        node's."""
        node = self.node
        assert_equal(node.cli("listwallets"), ["keep"], what + ": loaded wallets")
        assert_equal(node.cli("getwalletinfo", wallet="keep")["walletname"], "keep", what + ": the other wallet")
        assert_true(node.cli("getnewaddress", wallet="keep"), what + ": an address of the other wallet")
        if small:
            assert_true(peak_memory_kb(node.process.pid) < PEAK_MEMORY_LIMIT_KB, what + ": the node's peak memory")

    def refused(self, what, refusal, call, *params):
        """call(*params) fails with refusal and the log names the cache's
        error after this point."""
        offset = len(self.node.log_text())
        error = assert_raises_rpc_error(-4, refusal, call, *params)
        if refusal.startswith(BOUND_ERROR):
            assert_in(self.bound_tail, error.message, what + ": why the load is refused")
        self.node.wait_for_log(CACHE_ERROR, start=offset)
        self.check_still_up(what)

    def run_test(self):
        self.require_daemon()
        if not self.sanitized():
            # Every process this test starts inherits the limit. It counts
            # address space reserved, and the C library reserves 64 MiB for
            # each thread's own heap: a few heaps, whatever the number of
            # processors, leave the limit to what the node really uses.
            os.environ["MALLOC_ARENA_MAX"] = "4"
            _, hard = resource.getrlimit(resource.RLIMIT_AS)
            limit = ADDRESS_SPACE_LIMIT if hard == resource.RLIM_INFINITY else min(hard, ADDRESS_SPACE_LIMIT)
            resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
        # Under the sanitizer the large ranges are refused by the count.
        self.extra = [SANITIZED_CAP] if self.sanitized() else []
        self.bound_tail = BOUND_OPTION if self.sanitized() else BOUND_MEMORY
        self.node = node = self.add_node()
        node.start(self.extra)
        self.require_command(node, "restorewallet")
        wallets_dir = os.path.join(node.chain_dir, "wallets")

        node.cli("-named", "createwallet", "wallet_name=keep", "descriptors=true")
        node.cli("-named", "createwallet", "wallet_name=source", "descriptors=true")
        for _ in range(3):
            node.cli("getnewaddress", wallet="source")
        # An unranged 20-key multisig beside the ranged descriptors, each key
        # 42 steps from the wallet's root (a load that expanded it at every
        # index the record names would hold each key's origin path).
        xprv = re.search(r"[tx]prv[1-9A-HJ-NP-Za-km-z]+", node.cli("listdescriptors", "true", wallet="source")["descriptors"][0]["desc"]).group(0)
        multi = "wsh(multi(1,%s))" % ",".join("%s/100/%d%s" % (xprv, i, "/1" * 40) for i in range(20))
        multi += "#" + node.cli("getdescriptorinfo", multi)["checksum"]
        imported = node.cli("importdescriptors", json.dumps([{"desc": multi, "timestamp": "now", "active": False}]), wallet="source")
        assert_true(imported[0]["success"], "the multisig import: %s" % imported)
        source_keys = wallet_keys(node.cli("listdescriptors", wallet="source")["descriptors"])
        backup = os.path.join(self.tmpdir, "source.bak")
        node.cli("backupwallet", backup, wallet="source")
        node.cli("unloadwallet", "source")

        # The copy as it was stored restores: only the damage is refused.
        node.cli("restorewallet", "control", backup)
        assert_true(node.cli("getnewaddress", wallet="control"), "an address of the undamaged copy")
        node.cli("unloadwallet", "control")
        self.check_still_up("after the undamaged copy")

        refusals = {}
        for damage, end, cache in DAMAGES:
            copy = os.path.join(self.tmpdir, "damaged-%s.bak" % damage)
            before = damage_copy(backup, copy, end, cache)
            # The whole count: the damaged record's range and every other record.
            refusals[damage] = refusal(cache, source_keys - before + end)

            name = "restored-" + damage
            self.refused("restorewallet, " + damage, refusals[damage], node.cli, "restorewallet", name, copy)
            assert_true(not os.path.exists(os.path.join(wallets_dir, name)), "a refused restore leaves no wallet behind")

            name = "loaded-" + damage
            os.makedirs(os.path.join(wallets_dir, name))
            shutil.copyfile(copy, os.path.join(wallets_dir, name, "wallet.dat"))
            self.refused("loadwallet, " + damage, refusals[damage], node.cli, "loadwallet", name)

        print("peak memory of the node through the restores and loads: %d kB" % peak_memory_kb(node.process.pid))
        node.stop()

        for damage, _, cache in DAMAGES:
            name = "loaded-" + damage
            code, out, err = self.tool("-wallet=" + name, "info")
            assert_equal((code, out), (1, ""), "korvane-wallet info, " + damage)
            assert_in(refusals[damage], err, "korvane-wallet info, " + damage)
            if cache != "unranged":
                assert_in(self.bound_tail, err, "korvane-wallet info, %s: why the load is refused" % damage)
            # A dump reads the wallet through the same load: refused, no file.
            dump_file = os.path.join(self.tmpdir, "dump-" + damage)
            code, out, err = self.tool("-wallet=" + name, "-dumpfile=" + dump_file, "dump")
            assert_equal((code, out), (1, ""), "korvane-wallet dump, " + damage)
            assert_in(refusals[damage], err, "korvane-wallet dump, " + damage)
            assert_true(not os.path.exists(dump_file), "a refused dump writes no file")

            # At start-up a listed wallet that does not load ends the start,
            # with the wallet's error and no other.
            offset = len(node.log_text())
            code, err = node.run_to_exit(self.extra + ["-wallet=keep", "-wallet=" + name])
            assert_equal(code, 1, "start-up with -wallet=%s: exit code" % name)
            wallet_file = os.path.join(wallets_dir, name, "wallet.dat")
            assert_in("Error: Error loading %s: %s" % (wallet_file, refusals[damage]), err, "start-up with -wallet=%s" % name)
            assert_true("Out of memory" not in err, "start-up with -wallet=%s: no memory failure" % name)
            node.wait_for_log(CACHE_ERROR, start=offset)
        # The bound's option, in the tool and the node: the undamaged wallet's
        # keys pass a bound of 5, and load within the default one.
        code, out, err = self.tool("-walletloadkeys=5", "-wallet=keep", "info")
        assert_equal((code, out), (1, ""), "korvane-wallet -walletloadkeys=5 info")
        assert_in(BOUND_ERROR, err, "korvane-wallet -walletloadkeys=5 info")
        assert_in(BOUND_OPTION, err, "korvane-wallet -walletloadkeys=5 info")
        code, out, err = self.tool("-wallet=keep", "info")
        assert_equal((code, err), (0, ""), "korvane-wallet info of the undamaged wallet")
        code, err = node.run_to_exit(["-walletloadkeys=5", "-wallet=keep"])
        assert_equal(code, 1, "start-up with -walletloadkeys=5: exit code")
        assert_in(BOUND_ERROR, err, "start-up with -walletloadkeys=5")
        # Every node process of this test, the refused start-ups included.
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        print("peak memory of every node and tool run: %d kB" % peak)
        assert_true(peak < PEAK_MEMORY_LIMIT_KB, "peak memory of the node's runs: %d kB" % peak)

        node.start(self.extra + ["-wallet=keep"])
        self.check_still_up("after the refused start-ups")

        # A range as large as a key-pool refill writes, over the parent key
        # only, loads through every reader, with the next address it had.
        large = os.path.join(self.tmpdir, "large.bak")
        damage_copy(backup, large, LARGE_END, "parent")
        node.call_while_working("restorewallet", "restored-large", large)
        assert_true(node.cli("getnewaddress", wallet="restored-large"), "an address of the restored large wallet")
        node.cli("unloadwallet", "restored-large")
        os.makedirs(os.path.join(wallets_dir, "loaded-large"))
        shutil.copyfile(large, os.path.join(wallets_dir, "loaded-large", "wallet.dat"))
        node.call_while_working("loadwallet", "loaded-large")
        node.cli("unloadwallet", "loaded-large")
        self.check_still_up("after the large wallet", small=False)
        node.stop()
        code, out, err = self.tool("-wallet=loaded-large", "info")
        assert_equal((code, err), (0, ""), "korvane-wallet info of the large wallet")
        node.start(self.extra + ["-wallet=keep", "-wallet=loaded-large"], wait=False)
        node.wait_for_rpc(while_working=True)
        assert_equal(sorted(node.cli("listwallets")), ["keep", "loaded-large"], "start-up with the large wallet")
        node.stop()


if __name__ == "__main__":
    run(WalletDamagedRangeTest)
