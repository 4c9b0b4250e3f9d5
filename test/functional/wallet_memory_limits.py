#!/usr/bin/env python3
"""Wallet loads against the memory the node can have, and the way back from
a wallet refused at every start.

- Way back: a wallet in the start-up list that the node refuses (here past
  -walletloadkeys) ends every start with exit 1, -wallet=<other> or not;
  started with -nowallet, `loadwallet <name> false` is refused but takes the
  name out of the list, so the next start loads the rest; the wallet loads
  once the node may hold it. `loadwallet <name> false` of a loaded wallet
  keeps its entry.
- A machine whose other programs hold nearly all memory (a private
  /proc/meminfo showing 1 MB available): a wallet the node wrote is
  created, reloaded and loaded at start-up.
- A memory cgroup with a limit (v1 controller, a child of the cgroup this
  test runs in): a wallet that fits loads; one whose range cannot fit is
  refused with the text; the node and its other wallet go on.
- An address-space limit a little above the node's own use: a refill past
  it is done or fails with its text, the node and the other wallet go on,
  and the wallet loads again under the same limit.
- korvane-wallet info of a node-written wallet of 160,000 stored keys
  under address-space limits from far too small to enough: loaded, or
  refused or out of memory with the text and exit code 1, never
  "corrupted" and never a signal; the same answer each time.

Facilities the machine does not give (a mount namespace, a cgroup one may
make) leave their rows out, said in the output; the other rows run."""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile

from test_framework.descriptor_cache import DESCRIPTOR_TYPE, read_record, rewrite_caches
from test_framework.framework import KorvaneTestFramework, run
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_in, assert_raises_rpc_error, assert_true, read_text

REFUSAL = "Unable to expand wallet descriptor from cache"
REFILL_REFUSAL = "Unable to top up the keypool"
MIB = 1024 * 1024


def wrap(node, prefix):
    """The node's processes started under prefix (a command that ends by
    running the rest of its arguments in its own process)."""
    plain = node.command
    node.command = lambda extra_args=(): list(prefix) + plain(extra_args)
    return plain


def vm_field(pid, name):
    """A /proc/<pid>/status field in bytes."""
    text = read_text("/proc/%d/status" % pid)
    m = re.search(r"^%s:\s+(\d+) kB" % name, text, re.M)
    return int(m.group(1)) * 1024 if m else 0


def own_memory_cgroup():
    """The directory of this process's cgroup in a v1 memory controller,
    or None."""
    for line in read_text("/proc/self/cgroup").splitlines():
        parts = line.split(":", 2)
        if len(parts) == 3 and "memory" in parts[1].split(","):
            path = os.path.join("/sys/fs/cgroup/memory", parts[2].lstrip("/"))
            return path if os.path.isdir(path) else None
    return None


class WalletMemoryLimitsTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        rows = [self.way_back, self.machine_nearly_full, self.memory_cgroup]
        if self.sanitized():
            # The sanitizer's shadow memory passes any address-space limit.
            print("built with the address sanitizer: the rows under an address-space limit are left out")
        else:
            rows += [self.refill_under_address_limit, self.tool_under_address_limits]
        # KORVANE_TEST_ROWS=name,name runs those rows alone (by hand).
        chosen = os.environ.get("KORVANE_TEST_ROWS")
        for row in rows:
            if not chosen or row.__name__ in chosen.split(","):
                row()

    def settings_wallets(self, node):
        text = read_text(os.path.join(node.chain_dir, "settings.json"))
        return json.loads(text).get("wallet", []) if text else []

    # ---- a refused start-up wallet -----------------------------------------

    def way_back(self):
        node = self.add_node(extra_conf=["keypool=20"])
        node.start()
        node.call("createwallet", "small", False, False, "", False, True, True)
        node.call("createwallet", "big", False, False, "", False, True, True)
        node.rpc(wallet="big").call("keypoolrefill", 200)
        assert_equal(self.settings_wallets(node), ["small", "big"], "start-up list")
        node.stop()
        # "big" holds 8 x 200 keys, "small" 8 x 20: a cap between refuses
        # "big" alone.
        cap = "-walletloadkeys=600"
        for extra in ([cap], [cap, "-wallet=small"]):
            code, err = node.run_to_exit(extra)
            assert_equal(code, 1, "a start with %s" % extra)
            assert_in(REFUSAL, err, "the start's error")
            assert_in("big", err, "the start's error names the wallet")
        node.start([cap, "-nowallet"])
        assert_equal(node.call("listwallets"), [], "-nowallet")
        assert_raises_rpc_error(-4, REFUSAL, node.call, "loadwallet", "big", False)
        assert_equal(self.settings_wallets(node), ["small"], "start-up list after loadwallet big false")
        node.stop()
        node.start([cap])
        assert_equal(node.call("listwallets"), ["small"], "the start loads the rest")
        # A loaded wallet asked not to load at start-up keeps its entry
        # when the call fails for its being loaded.
        assert_raises_rpc_error(-4, "Unable to obtain an exclusive lock", node.call, "loadwallet", "small", False)
        assert_equal(self.settings_wallets(node), ["small"], "a loaded wallet keeps its entry")
        node.stop()
        node.start()
        node.call("loadwallet", "big")
        assert_true(node.rpc(wallet="big").call("getwalletinfo")["keypoolsize"] >= 200, "big's pool")
        node.stop()

    # ---- a machine whose memory others hold --------------------------------

    def machine_nearly_full(self):
        fake = os.path.join(self.tmpdir, "meminfo")
        real = read_text("/proc/meminfo")
        total = re.search(r"^MemTotal:\s+(\d+) kB", real, re.M).group(1)
        with open(fake, "w") as f:
            f.write("MemTotal:       %s kB\nMemFree:            1000 kB\nMemAvailable:       1000 kB\n"
                    "SwapTotal:             0 kB\nSwapFree:              0 kB\n" % total)
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                'mount --bind "$0" /proc/meminfo && grep -q "MemAvailable: *1000 kB" /proc/meminfo', fake],
                               capture_output=True)
        if probe.returncode != 0:
            print("a private /proc/meminfo cannot be had here (%s): its row is left out" % probe.stderr.decode().strip())
            return
        node = self.add_node()
        wrap(node, ["unshare", "-m", "--propagation", "private", "sh", "-c",
                    'mount --bind "$0" /proc/meminfo && exec "$@"', fake])
        node.start()
        # -keypool's 1,000: 8,000 keys, made, reloaded, loaded at start.
        node.call("createwallet", "w", False, False, "", False, True, True)
        node.call("unloadwallet", "w")
        node.call("loadwallet", "w")
        node.stop()
        node.start()
        assert_equal(node.call("listwallets"), ["w"], "the node-written wallet at start-up")
        node.stop()

    # ---- a memory cgroup ---------------------------------------------------

    def memory_cgroup(self):
        parent = own_memory_cgroup()
        group = None
        if parent is not None:
            group = tempfile.mkdtemp(prefix="korvane-test-", dir=parent) if os.access(parent, os.W_OK) else None
        if group is None:
            print("no memory cgroup can be made here: its row is left out")
            return
        try:
            limit = 400 * MIB
            with open(os.path.join(group, "memory.limit_in_bytes"), "w") as f:
                f.write(str(limit))
            node = self.add_node(extra_conf=["keypool=100"])
            wrap(node, ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', group])
            node.start()
            node.call("createwallet", "other", False, False, "", False, True)
            node.call("createwallet", "fits", False, False, "", False, True)
            private = [d["desc"] for d in node.rpc(wallet="fits").call("listdescriptors", True)["descriptors"]]
            node.call("unloadwallet", "fits")
            node.call("loadwallet", "fits")
            # A copy whose first range reaches 3,000,000 positions: some
            # 1 GB to hold, past the group's limit.
            node.call("unloadwallet", "fits")
            source = os.path.join(node.chain_dir, "wallets", "fits")
            large = os.path.join(node.chain_dir, "wallets", "large")
            shutil.copytree(source, large)
            path = os.path.join(large, "wallet.dat")
            db = sqlite3.connect(path)
            try:
                first = next(read_record(bytes(v))[0] for k, v in db.execute("SELECT key, value FROM main")
                             if bytes(k).startswith(DESCRIPTOR_TYPE))
            finally:
                db.close()
            rewrite_caches(path, private, {first: 3000000})
            assert_raises_rpc_error(-4, REFUSAL, node.call, "loadwallet", "large")
            node.call("loadwallet", "fits")
            assert_equal(sorted(node.call("listwallets")), ["fits", "other"], "the node and its wallets go on")
            node.rpc(wallet="other").call("getnewaddress")
            node.stop()
        finally:
            try:
                os.rmdir(group)
            except OSError:
                pass

    # ---- a refill under an address-space limit -----------------------------

    def refill_under_address_limit(self):
        node = self.add_node(extra_conf=["keypool=100"])
        # Under an address-space limit the allocator keeps fewer arenas:
        # the node's own use is read under a limit it does not reach.
        plain = wrap(node, ["prlimit", "--as=%d" % (16 * 1024 * MIB), "--"])
        node.start()
        node.call("createwallet", "a", False, False, "", False, True, True)
        node.call("createwallet", "b", False, False, "", False, True, True)
        used = vm_field(node.process.pid, "VmSize")
        node.stop()
        # Room for some 150,000 positions beyond the node's address space
        # with both wallets.
        limit = used + 64 * MIB
        node.command = plain
        wrap(node, ["prlimit", "--as=%d" % limit, "--"])
        node.start()
        assert_equal(sorted(node.call("listwallets")), ["a", "b"], "both wallets under the limit")
        # 8 x 200,000 positions: far past the limit.
        try:
            node.call_while_working("keypoolrefill", 200000, wallet="a")
            refilled = True
        except JSONRPCError as e:
            refilled = False
            text = str(e)
            assert_true(any(t in text for t in ("out of memory", REFILL_REFUSAL)), "the refill's error: %s" % text)
        node.check_alive()
        node.rpc(wallet="b").call("getnewaddress")
        node.rpc(wallet="a").call("getwalletinfo")
        node.call("unloadwallet", "a")
        node.call_while_working("loadwallet", "a")
        assert_equal(sorted(node.call("listwallets")), ["a", "b"], "a loads again under the same limit")
        print("refill under %d MiB: %s" % (limit // MIB, "done" if refilled else "failed with its text"))
        node.stop()


    # ---- the tool under address-space limits -------------------------------

    def tool_under_address_limits(self):
        node = self.add_node(extra_conf=["keypool=100"])
        node.start()
        node.call("createwallet", "t", False, False, "", False, True)
        node.call_while_working("keypoolrefill", 20000, wallet="t")
        node.call("unloadwallet", "t")
        node.stop()
        path = os.path.join(node.chain_dir, "wallets", "t")
        answers = {}
        for limit in (48, 96, 160, 4096):
            seen = set()
            for _ in range(2):
                result = subprocess.run(["prlimit", "--as=%d" % (limit * MIB), "--", self.program("korvane-wallet"),
                                         "-regtest", "-datadir=" + node.datadir, "-wallet=" + path, "info"],
                                        capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
                code, text = result.returncode, result.stdout + result.stderr
                assert_true(code in (0, 1), "the tool under %d MiB ended with %d: %s" % (limit, code, text[-400:]))
                assert_true("corrupt" not in text, "the tool under %d MiB: %s" % (limit, text[-400:]))
                if code == 0:
                    assert_in("Keypool Size: 160000", text, "the tool's info under %d MiB" % limit)
                    seen.add("loaded")
                else:
                    assert_true("out of memory" in text or REFUSAL in text or "Out of memory" in text,
                                "the tool's error under %d MiB: %s" % (limit, text[-400:]))
                    seen.add("out of memory" if "out of memory" in text.lower() else "refused")
            assert_equal(len(seen), 1, "one answer under %d MiB: %s" % (limit, seen))
            answers[limit] = seen.pop()
        assert_equal(answers[4096], "loaded", "the tool with room enough")
        print("korvane-wallet info under MiB limits: %s" % answers)


if __name__ == "__main__":
    run(WalletMemoryLimitsTest)
