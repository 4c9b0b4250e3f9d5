#!/usr/bin/env python3
"""Wallets in a running korvaned: wallets made by korvane-wallet are loaded
with -wallet (descriptor "a", legacy "b c"), held locked while the node
runs, followed through a mined block (-walletnotify once, not again after a
restart, "unconfirmed -1" after invalidateblock), reloaded after a SIGKILL;
and every start-up rule of the wallet options with its text and exit code.
No private-key record value of the dumps appears in debug.log."""

import hashlib
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, read_text, wait_until

SECRET_TYPES = ("key", "ckey", "mkey", "walletdescriptorkey")


def record_type(key_hex):
    raw = bytes.fromhex(key_hex)
    return raw[1:1 + raw[0]].decode("latin-1")


def read_compact_string(raw):
    """The first compact-size-prefixed string of a serialized value."""
    n = raw[0]
    at = 1
    if n == 0xfd:
        n = int.from_bytes(raw[1:3], "little")
        at = 3
    return raw[at:at + n].decode()


B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def b58decode_check(text):
    n = 0
    for c in text:
        n = n * 58 + B58.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    raw = b"\0" * (len(text) - len(text.lstrip("1"))) + raw
    assert_equal(sha256d(raw[:-4])[:4], raw[-4:], "base58 checksum")
    return raw[:-4]


def b58encode_check(raw):
    raw += sha256d(raw)[:4]
    n = int.from_bytes(raw, "big")
    text = ""
    while n:
        n, r = divmod(n, 58)
        text = B58[r] + text
    return "1" * (len(raw) - len(raw.lstrip(b"\0"))) + text


def private_descriptor(descriptor, key_records):
    """descriptor (a tpub and its path) with the wallet's private key of
    that tpub written in (a tprv), so that hardened steps derive."""
    start = descriptor.index("tpub")
    end = descriptor.index("/", start)
    tpub = descriptor[start:end]
    ext = b58decode_check(tpub)
    pubkey = ext[45:78]
    for key_hex, value_hex in key_records:
        if key_hex.endswith(pubkey.hex()):
            der = bytes.fromhex(value_hex)
            at = der.index(bytes.fromhex("0201010420"))
            secret = der[at + 5:at + 37]
            tprv = b58encode_check(bytes.fromhex("04358394") + ext[4:45] + b"\0" + secret)
            return descriptor[:start] + tprv + descriptor[end:].split("#")[0]
    raise AssertionError("no key record for " + tpub)


class WalletStartupTest(KorvaneTestFramework):
    def tool(self, *args):
        return self.run_program("korvane-wallet", "-regtest", "-datadir=" + self.node.datadir, *args, timeout=300)

    def dump(self, name):
        path = os.path.join(self.tmpdir, "dump-" + name.replace(" ", "_"))
        if os.path.exists(path):
            os.remove(path)
        code, out, err = self.tool("-wallet=" + name, "-dumpfile=" + path, "dump")
        assert_equal(code, 0, "dump of %s: %s" % (name, err))
        lines = read_text(path).split("\n")
        return [tuple(line.split(",", 1)) for line in lines[2:-2]]

    def failed_start(self, args, text, what):
        code, err = self.node.run_to_exit(args)
        assert_equal(code, 1, what + ": exit code")
        assert_in(text, err, what)

    def run_test(self):
        self.require_daemon()
        self.node = node = self.add_node()
        wallets_dir = os.path.join(node.chain_dir, "wallets")
        notify = os.path.join(self.tmpdir, "notify.txt")
        notify_arg = "-walletnotify=echo %s %b %h >> " + notify

        # Wallets made by the tool, in the node's own data directory.
        for name, kind in (("a", "-descriptors"), ("b c", "-legacy")):
            code, out, err = self.tool("-wallet=" + name, kind, "create")
            assert_equal(code, 0, "create %s: %s" % (name, err))
        dumps = {name: self.dump(name) for name in ("a", "b c")}
        secrets = [v for records in dumps.values() for k, v in records if record_type(k) in SECRET_TYPES]
        assert_true(secrets, "the dumps hold private-key records")
        descriptors = [read_compact_string(bytes.fromhex(v)) for k, v in dumps["a"] if record_type(k) == "walletdescriptor"]
        assert_true(descriptors, "wallet a has descriptors")

        loaded = ["-debug=all", "-wallet=a", "-wallet=b c", notify_arg]
        node.start(loaded)
        node.wait_for_log("Using wallet directory " + wallets_dir)
        # The running node holds both wallets.
        code, out, err = self.tool("-wallet=a", "info")
        assert_true(code != 0, "info while the node runs fails")
        assert_in("Unable to obtain an exclusive lock on the database, is it being used by another instance of Korvane Raze?", err + out)

        # A block paying a's first receive address: one notify line.
        receive = [d for d in descriptors if d.startswith("wpkh(") and "/0/*" in d] or descriptors
        key_records = [(k, v) for k, v in dumps["a"] if record_type(k) == "walletdescriptorkey"]
        private = private_descriptor(receive[0], key_records)
        info = node.call("getdescriptorinfo", private)
        address = node.call("deriveaddresses", private + "#" + info["checksum"], [0, 0])[0]
        block = node.call("generatetoaddress", 1, address)[0]
        height = node.call("getblockcount")
        wait_until(lambda: len(read_text(notify).splitlines()) >= 1, 120, "the -walletnotify line")
        lines = read_text(notify).splitlines()
        assert_equal(len(lines), 1, "one notify line")
        txid = lines[0].split()[0]
        assert_equal(lines[0], "%s %s %d" % (txid, block, height), "txid, block hash and height")
        node.stop()
        code, out, err = self.tool("-wallet=a", "info")
        assert_equal(code, 0, "info after stop: " + err)
        assert_in("Transactions: 1\n", out)

        # A restart tells nothing new; an invalidated block makes the
        # transaction unconfirmed.
        node.start(loaded)
        node.call("getblockcount")
        node.call("invalidateblock", block)
        wait_until(lambda: len(read_text(notify).splitlines()) >= 2, 120, "the unconfirmed line")
        lines = read_text(notify).splitlines()
        assert_equal(lines[1], "%s unconfirmed -1" % txid)
        node.call("reconsiderblock", block)
        wait_until(lambda: node.call("getblockcount") == height, 120, "the block back")

        # SIGKILL: the next start loads the wallet again.
        node.kill()
        offset = len(node.log_text())
        node.start(["-wallet=a"])
        node.wait_for_log("Using wallet directory", start=offset)
        node.stop()
        code, out, err = self.tool("-wallet=a", "info")
        assert_equal(code, 0, "info after the SIGKILL run: " + err)
        assert_in("Transactions: 1\n", out)

        # A missing wallet is skipped with a warning; the node runs.
        node.start(["-wallet=missing"])
        missing = os.path.join(wallets_dir, "missing")
        assert_in("Skipping -wallet path that doesn't exist. Failed to load database path '%s'. Path does not exist." % missing,
                  read_text(node.stderr_path) + node.log_text())
        node.stop()

        # One wallet named twice (relative and absolute): loaded once.
        offset = len(node.log_text())
        node.start(["-wallet=a", "-wallet=" + os.path.join(wallets_dir, "a")])
        assert_in("Ignoring duplicate -wallet " + os.path.join(wallets_dir, "a") + ".", read_text(node.stderr_path) + node.log_text()[offset:])
        node.stop()

        # -disablewallet: one line per -wallet, then the wallet stays off.
        offset = len(node.log_text())
        node.start(["-disablewallet", "-wallet=a", "-wallet=b c", "-wallet=x"])
        text = node.log_text()[offset:]
        for name in ("a", "b c", "x"):
            assert_in("ParameterInteraction: parameter interaction: -disablewallet -> ignoring -wallet=%s\n" % name, text)
        assert_in("Wallet disabled!\n", text)
        node.stop()

        # -blocksonly soft-sets -walletbroadcast.
        offset = len(node.log_text())
        node.start(["-blocksonly=1", "-wallet=a"])
        assert_in("ParameterInteraction: parameter interaction: -blocksonly=1 -> setting -walletbroadcast=0\n", node.log_text()[offset:])
        node.stop()

        # The options that stop start-up.
        self.failed_start(["-zapwallettxes=0"], "-zapwallettxes has been removed. If you are attempting to remove a stuck transaction "
                          "from your wallet, please use abandontransaction instead.", "-zapwallettxes=0")
        self.failed_start(["-sysperms=1"], "-sysperms is not allowed in combination with enabled wallet functionality", "-sysperms=1")
        absent = os.path.join(self.tmpdir, "no_such_dir")
        self.failed_start(["-walletdir=" + absent], 'Specified -walletdir "%s" does not exist' % absent, "-walletdir missing")
        relative = os.path.relpath(self.tmpdir)
        self.failed_start(["-walletdir=" + relative], 'Specified -walletdir "%s" is a relative path' % relative, "-walletdir relative")
        a_file = os.path.join(self.tmpdir, "a_file")
        with open(a_file, "w") as f:
            f.write("x")
        self.failed_start(["-walletdir=" + a_file], 'Specified -walletdir "%s" is not a directory' % a_file, "-walletdir a file")
        # A damaged wallet file.
        bad = os.path.join(wallets_dir, "bad")
        os.makedirs(bad)
        with open(os.path.join(bad, "wallet.dat"), "wb") as f:
            f.write(b"\x00" * 1000)
        code, err = node.run_to_exit(["-wallet=bad"])
        assert_equal(code, 1, "a damaged wallet stops start-up")
        assert_in("Error: ", err)

        log = node.log_text()
        for value in secrets:
            assert_true(value not in log, "no private-key record value in debug.log")


if __name__ == "__main__":
    run(WalletStartupTest)
