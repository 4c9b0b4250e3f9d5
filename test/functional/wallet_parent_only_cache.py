#!/usr/bin/env python3
"""Descriptor wallet files whose caches are written as expansion with a
write cache writes them (an unhardened range stores its parent key only, a
hardened range the key of each position) load through every reader: a
wallet of one top-up of 1,000 positions, one after a key-pool refill, an
import of [0, 999999], a taproot descriptor with a script leaf, a 2-of-2
multisig and a hardened range. Each file goes through restorewallet,
loadwallet, -wallet at start-up, korvane-wallet info, dump and
createfromdump of that dump; the loaded
wallet holds every address of its ranges (a sample of each), and its
next receive and change addresses are the ones the writing wallet gives.

A load at the derivation ceiling (one record of 1,100,000 positions over
its parent key only) is measured through korvane-wallet info: its time and
peak memory are printed.

Each load of the import derives a million keys (about 40 s of processor
time), and the readers do not depend on each other: each runs on copies of
its own (restorewallet, loadwallet and the start-up each on a node of its
own), side by side, as many at a time as both the processors the test may
use and the memory free at the start hold. On few processors, or beside
other work, a load takes minutes: the node's loads have no deadline while
the node works on them."""

import concurrent.futures
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import tempfile
import time

from test_framework.descriptor_cache import (CACHE_TYPE, DESCRIPTOR_TYPE, KEY_EXPRESSION, LH_CACHE_TYPE, read_record,
                                             rewrite_caches)
from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true

IMPORT_END = 1000000
CEILING = 1100000
# The memory counted for each reader running beside the others: a load of
# the import or of the ceiling peaks at about 1.3 GB in a plain build; a
# build under AddressSanitizer is counted at twice the room.
READER_MEMORY_KB = 2 * 1024 * 1024
TYPES = {"pkh(": "legacy", "sh(wpkh(": "p2sh-segwit", "wpkh(": "bech32", "wsh(": "bech32", "tr(": "bech32m"}


def output_type(desc):
    for prefix, name in TYPES.items():
        if desc.startswith(prefix):
            return name
    raise AssertionError("no output type for " + desc[:10])


def cache_rows(path):
    db = sqlite3.connect(path)
    try:
        return {bytes(k): bytes(v) for k, v in db.execute("SELECT key, value FROM main")
                if bytes(k).startswith(CACHE_TYPE) or bytes(k).startswith(LH_CACHE_TYPE)}
    finally:
        db.close()


def available_memory_kb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1])
    raise AssertionError("no MemAvailable in /proc/meminfo")


def sanitized(pid):
    """Whether the running process pid carries AddressSanitizer."""
    with open("/proc/%d/maps" % pid) as f:
        return "libasan" in f.read()


def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for process %d" % pid)


class WalletParentOnlyCacheTest(KorvaneTestFramework):
    def tool(self, node, *args):
        """korvane-wallet on node's data directory: (code, out, err, seconds,
        peak resident memory in kB)."""
        started = time.monotonic()
        with tempfile.TemporaryFile("w+", dir=self.tmpdir) as out, tempfile.TemporaryFile("w+", dir=self.tmpdir) as err:
            process = subprocess.Popen([self.program("korvane-wallet"), "-regtest", "-datadir=" + node.datadir] + list(args),
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            return process.returncode, out.read(), err.read(), time.monotonic() - started, usage.ru_maxrss

    def xprvs(self, node, wallet):
        descs = node.rpc(wallet=wallet).call("listdescriptors", True)["descriptors"]
        return sorted({m.group(1) for d in descs for m in KEY_EXPRESSION.finditer(d["desc"])})

    def import_one(self, node, wallet, desc, **fields):
        rpc = node.rpc(wallet=wallet)
        checksum = rpc.call("getdescriptorinfo", desc)["checksum"]
        request = {"desc": desc + "#" + checksum, "timestamp": "now"}
        request.update(fields)
        result = rpc.call("importdescriptors", [request])
        assert_true(result[0]["success"], "import of %s: %s" % (desc[:12], result))

    def expectations(self, node, wallet, range_end=None):
        """What a load of wallet's file must give: [(address, mine)] and
        {(type, internal): next address}. range_end: the end the file's
        records name instead of the wallet's own. (The private texts: a
        hardened range derives from them only.)"""
        rpc = node.rpc(wallet=wallet)
        rng = random.Random(wallet)
        samples, nexts = [], {}
        for d in rpc.call("listdescriptors", True)["descriptors"]:
            desc = d["desc"]
            if "range" not in d:
                continue
            start, last = d["range"]
            if range_end is not None:
                last = range_end - 1
            indexes = {start, start + 1, last - 1, last, d["next"]} | {rng.randint(start, last) for _ in range(6)}
            for i in sorted(indexes):
                samples.append((node.call("deriveaddresses", desc, [i, i])[0], True))
            if d.get("active"):
                nexts[(output_type(desc), d["internal"])] = node.call("deriveaddresses", desc, [d["next"], d["next"]])[0]
        return samples, nexts

    def check_wallet(self, node, name, what, samples, nexts):
        rpc = node.rpc(wallet=name)
        assert_equal(rpc.call("getwalletinfo")["walletname"], name, what)
        for address, mine in samples:
            assert_equal(rpc.call("getaddressinfo", address)["ismine"], mine, "%s: %s is mine" % (what, address))
        for (kind, internal), address in sorted(nexts.items()):
            got = rpc.call("getrawchangeaddress", kind) if internal else rpc.call("getnewaddress", "", kind)
            assert_equal(got, address, "%s: the next %s %s address" % (what, kind, "change" if internal else "receive"))

    def run_test(self):
        self.require_daemon()
        writer = self.add_node()
        reader = self.add_node()
        writer.start()
        reader.start()
        self.require_command(reader, "restorewallet")
        w = lambda wallet: writer.rpc(wallet=wallet)

        for keys in ("keys-a", "keys-b"):
            writer.call("createwallet", keys, False, False, "", False, True)
        a = self.xprvs(writer, "keys-a")[0]
        b = self.xprvs(writer, "keys-b")[0]

        writer.call("createwallet", "topup", False, False, "", False, True)
        w("topup").call("getnewaddress", "", "bech32")
        writer.call("createwallet", "refill", False, False, "", False, True)
        w("refill").call("keypoolrefill", 1500)
        writer.call("createwallet", "import", False, True, "", False, True)
        self.import_one(writer, "import", "wpkh(%s/7/*)" % a, range=[0, 9], active=False)
        writer.call("createwallet", "taproot", False, True, "", False, True)
        self.import_one(writer, "taproot", "tr(%s/86h/1h/0h/0/*,pk(%s/3/*))" % (a, b), active=True, internal=False)
        writer.call("createwallet", "multisig", False, True, "", False, True)
        self.import_one(writer, "multisig", "wsh(multi(2,%s/0/*,%s/1/*))" % (a, b), active=True, internal=False)
        writer.call("createwallet", "hardened", False, True, "", False, True)
        self.import_one(writer, "hardened", "wpkh(%s/2h/*h)" % a, active=True, internal=False)
        self.import_one(writer, "hardened", "pkh(%s/5h/1/*)" % b, active=True, internal=True)

        cases = {}
        for name in ("topup", "refill", "import", "taproot", "multisig", "hardened"):
            private = [d["desc"] for d in w(name).call("listdescriptors", True)["descriptors"]]
            backup = os.path.join(self.tmpdir, name + ".bak")
            w(name).call("backupwallet", backup)
            # The import's record as an import of [0, 999999] stores it.
            range_ends = {}
            if name == "import":
                db = sqlite3.connect(backup)
                texts = [bytes(v) for k, v in db.execute("SELECT key, value FROM main") if bytes(k).startswith(DESCRIPTOR_TYPE)]
                db.close()
                range_ends = {read_record(v)[0]: IMPORT_END for v in texts}
            before = cache_rows(backup)
            parts = os.path.join(self.tmpdir, name + ".parts")
            shutil.copyfile(backup, parts)
            rewrite_caches(parts, private, range_ends)
            after = cache_rows(parts)
            # The keys this tree's top-up stored are the same; it stores more.
            for key, value in after.items():
                assert_equal(before.get(key), value, "%s: the cache row %s" % (name, key.hex()))
            print("%s: %d cache rows as this tree writes them, %d as expansion writes them" % (name, len(before), len(after)))
            samples, nexts = self.expectations(writer, name, IMPORT_END if name == "import" else None)
            cases[name] = (parts, samples, nexts, len(after))

        # The readers, side by side (the longest first).
        restorer, starter = self.add_node(), self.add_node()
        restorer.start()
        jobs = [lambda: self.ceiling(reader, cases), lambda: self.node_loads(reader, cases, "loadwallet"),
                lambda: self.node_loads(restorer, cases, "restorewallet"), lambda: self.start_up(starter, cases),
                lambda: self.tool_info(reader, cases), lambda: self.tool_dump(reader, cases)]
        room = READER_MEMORY_KB * (2 if sanitized(reader.process.pid) else 1)
        memory_room = available_memory_kb() // room
        processors = self.processors()
        workers = max(1, min(len(jobs), memory_room, processors))
        print("%d readers at a time (%d processors, memory for %d)" % (workers, processors, memory_room))
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for job in [pool.submit(job) for job in jobs]:
                job.result()

        # The writing wallets give the addresses expected of the loads.
        for name, (parts, samples, nexts, rows) in cases.items():
            for (kind, internal), address in sorted(nexts.items()):
                got = w(name).call("getrawchangeaddress", kind) if internal else w(name).call("getnewaddress", "", kind)
                assert_equal(got, address, "%s: the writing wallet's next %s address" % (name, kind))
        for node in (writer, reader, restorer):
            node.stop()

    def copy_in(self, node, prefix, cases):
        """Copies of the files in node's wallets directory, named prefix +
        the case."""
        for name, (parts, samples, nexts, rows) in cases.items():
            os.makedirs(os.path.join(node.chain_dir, "wallets", prefix + name))
            shutil.copyfile(parts, os.path.join(node.chain_dir, "wallets", prefix + name, "wallet.dat"))

    def node_loads(self, node, cases, method):
        """Every file through method (restorewallet or loadwallet) on the
        running node, one at a time, each unloaded once checked."""
        if method == "loadwallet":
            self.copy_in(node, "l-", cases)
        for name, (parts, samples, nexts, rows) in cases.items():
            wallet = ("l-" if method == "loadwallet" else "r-") + name
            started = time.monotonic()
            node.call_while_working(method, *([wallet] if method == "loadwallet" else [wallet, parts]))
            print("%s, %s: %.1f s" % (method, name, time.monotonic() - started))
            self.check_wallet(node, wallet, "%s, %s" % (method, name), samples, nexts)
            node.call("unloadwallet", wallet)

    def start_up(self, node, cases):
        """node started with every file as -wallet."""
        self.copy_in(node, "s-", cases)
        started = time.monotonic()
        node.start(["-wallet=s-" + name for name in cases], wait=False)
        node.wait_for_rpc(while_working=True)
        print("start-up with every file as -wallet: %.1f s" % (time.monotonic() - started))
        print("peak memory of the node loading every file at start-up: %d kB" % peak_memory_kb(node.process.pid))
        for name, (parts, samples, nexts, rows) in cases.items():
            self.check_wallet(node, "s-" + name, "-wallet=s-%s at start-up" % name, samples, nexts)
        node.stop()

    def tool_info(self, node, cases):
        """korvane-wallet info of every file, in node's data directory."""
        self.copy_in(node, "t-", cases)
        for name in cases:
            code, out, err, seconds, peak = self.tool(node, "-wallet=t-" + name, "info")
            assert_equal((code, err), (0, ""), "korvane-wallet info, " + name)
            assert_in("Descriptors: yes", out, "korvane-wallet info, " + name)

    def tool_dump(self, node, cases):
        """korvane-wallet dump of every file, and createfromdump of that
        dump, in node's data directory."""
        self.copy_in(node, "d-", cases)
        wallets_dir = os.path.join(node.chain_dir, "wallets")
        for name, (parts, samples, nexts, rows) in cases.items():
            dump = os.path.join(self.tmpdir, "dump-" + name)
            code, out, err, seconds, peak = self.tool(node, "-wallet=d-" + name, "-dumpfile=" + dump, "dump")
            assert_equal(code, 0, "korvane-wallet dump, %s: %s" % (name, err))
            with open(dump) as f:
                dumped = [line for line in f if line.startswith(CACHE_TYPE.hex()) or line.startswith(LH_CACHE_TYPE.hex())]
            assert_equal(len(dumped), rows, "korvane-wallet dump, %s: its cache rows" % name)
            # The dump's records make a new wallet, which the tool loads.
            code, out, err, seconds, peak = self.tool(node, "-wallet=c-" + name, "-dumpfile=" + dump, "createfromdump")
            assert_equal(code, 0, "korvane-wallet createfromdump, %s: %s" % (name, err))
            assert_equal(cache_rows(os.path.join(wallets_dir, "c-" + name, "wallet.dat")), cache_rows(parts),
                         "korvane-wallet createfromdump, %s: the new wallet's cache" % name)

    def ceiling(self, node, cases):
        """A load at the ceiling through korvane-wallet info in node's data
        directory, measured: the import's file with its record's range end
        at the ceiling."""
        parts = cases["import"][0]
        at_ceiling = os.path.join(self.tmpdir, "ceiling.parts")
        shutil.copyfile(parts, at_ceiling)
        db = sqlite3.connect(at_ceiling)
        for k, v in list(db.execute("SELECT key, value FROM main")):
            k, v = bytes(k), bytes(v)
            if k.startswith(DESCRIPTOR_TYPE):
                text, next_index, start, end = read_record(v)
                at = len(v) - 12
                db.execute("UPDATE main SET value = ? WHERE key = ?", (v[:at] + struct.pack("<iii", next_index, start, CEILING), k))
        db.commit()
        db.close()
        os.makedirs(os.path.join(node.chain_dir, "wallets", "ceiling"))
        shutil.copyfile(at_ceiling, os.path.join(node.chain_dir, "wallets", "ceiling", "wallet.dat"))
        code, out, err, seconds, peak = self.tool(node, "-wallet=ceiling", "info")
        assert_equal((code, err), (0, ""), "korvane-wallet info at the ceiling")
        print("korvane-wallet info, one record of %d positions over its parent key: %.1f s, peak memory %d kB" % (CEILING, seconds, peak))


if __name__ == "__main__":
    run(WalletParentOnlyCacheTest)
