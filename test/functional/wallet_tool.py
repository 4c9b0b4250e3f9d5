#!/usr/bin/env python3
"""korvane-wallet as a user runs it on a regtest data directory: its help
and version texts, every option rule, create and info on both stores, dump
(owner-only whatever the umask, never over an existing file),
createfromdump into the other format and back, a damaged dump refused
without a wallet left behind, salvage of damaged Berkeley DB wallets (plain
and encrypted keys), and no private-key record value on either output
stream with all logging on."""

import collections
import hashlib
import os
import sqlite3
import subprocess

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, file_mode

USAGE = ("\n"
         "korvane-wallet is an offline tool for creating and interacting with Korvane Raze wallet files.\n"
         "By default korvane-wallet will act on wallets in the default mainnet wallet directory in the datadir.\n"
         "To change the target wallet, use the -datadir, -wallet and -regtest/-signet/-testnet arguments.\n"
         "\n"
         "Usage:\n"
         "  korvane-wallet [options] <command>\n"
         "\n"
         "Options:\n")

# The tool's own options and commands as -help lists them; the chain
# selection options (registered by the chain layer) come between the two.
TOOL_OPTIONS = ("Options:\n\n  -?\n       Print this help message and exit\n\n  -datadir=<dir>\n       Specify data directory\n\n"
                "  -descriptors\n       Create descriptors wallet. Only for 'create'\n\n"
                "  -dumpfile=<file name>\n       When used with 'dump', writes out the records to this file. When used\n"
                "       with 'createfromdump', loads the records into a new wallet.\n\n"
                "  -format=<format>\n       The format of the wallet file to create. Either \"bdb\" or \"sqlite\". Only\n"
                "       used with 'createfromdump'\n\n"
                "  -legacy\n       Create legacy wallet. Only for 'create'\n\n  -version\n       Print version and exit\n\n"
                "  -wallet=<wallet-name>\n       Specify wallet name\n\n"
                "  -walletloadkeys=<n>\n       Refuse to load a wallet when the keys of the loaded wallets (every\n"
                "       descriptor of each) would then pass <n> (default: no count).\n"
                "       Whatever <n>, a load is refused when the limits of this process\n"
                "       cannot hold its keys and scripts (about 414 bytes a one-key\n"
                "       position): its address-space limit, its memory cgroup's limit, or\n"
                "       else the machine's memory and swap; the memory other programs\n"
                "       hold at the moment does not count. Key-pool refills and imports\n"
                "       are never refused by <n>, only by those limits\n\n"
                "Debugging/Testing options:\n\n  -debug=<category>\n       Output debugging information (default: 0).\n\n"
                "  -printtoconsole\n       Send trace/debug info to console (default: 1 when no -debug is true, 0\n"
                "       otherwise).\n\nChain selection options:\n")
TOOL_COMMANDS = ("\nCommands:\n\n  create\n       Create new wallet file\n\n"
                 "  createfromdump\n       Create new wallet file from dumped records\n\n"
                 "  dump\n       Print out all of the wallet key-value records\n\n  info\n       Get wallet info\n\n"
                 "  salvage\n       Attempt to recover private keys from a corrupt wallet. Warning:\n"
                 "       'salvage' is experimental.\n\n")

VERSION_KEY = "0776657273696f6e"  # "version"
SECRET_TYPES = ("key", "ckey", "mkey", "walletdescriptorkey")


def summary(name, fmt, descriptors, keypool, encrypted="no"):
    return ("Wallet info\n===========\n"
            "Name: %s\nFormat: %s\nDescriptors: %s\nEncrypted: %s\nHD (hd seed available): yes\n"
            "Keypool Size: %d\nTransactions: 0\nAddress Book: 0\n" % (name, fmt, descriptors, encrypted, keypool))


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def read_dump(path):
    """(format, [(key hex, value hex)]) of a dump file, its checksum checked."""
    with open(path, "rb") as f:
        text = f.read().decode()
    lines = text.split("\n")
    assert_equal(lines[-1], "", "a dump ends with a line feed")
    body = "".join(line + "\n" for line in lines[:-2])
    assert_equal(lines[-2], "checksum," + sha256d(body.encode()).hex(), "the checksum line")
    assert_equal(lines[0], "RUDEZU_CORE_WALLET_DUMP,1")
    fmt = lines[1].split(",", 1)[1]
    return fmt, [tuple(line.split(",", 1)) for line in lines[2:-2]]


def write_dump(path, fmt, records):
    body = "".join(line + "\n" for line in ["RUDEZU_CORE_WALLET_DUMP,1", "format," + fmt] + ["%s,%s" % kv for kv in records])
    with open(path, "w") as f:
        f.write(body + "checksum," + sha256d(body.encode()).hex() + "\n")


def record_type(key_hex):
    raw = bytes.fromhex(key_hex)
    return raw[1:1 + raw[0]].decode("latin-1")


def type_counts(records):
    return collections.Counter(record_type(k) for k, _ in records)


class WalletToolTest(KorvaneTestFramework):
    def tool(self, *args, umask=None):
        base = ["-datadir=" + self.datadir, "-regtest"]
        result = subprocess.run([self.program("korvane-wallet")] + base + list(args), capture_output=True, text=True,
                                timeout=300, stdin=subprocess.DEVNULL,
                                preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
        self.outputs.append(result.stdout + result.stderr)
        return result.returncode, result.stdout, result.stderr

    def wallet_file(self, name):
        return os.path.join(self.datadir, "regtest", "wallets", name, "wallet.dat")

    def dump(self, name, path, *extra):
        if os.path.exists(path):
            os.remove(path)
        code, out, err = self.tool(*extra, "-wallet=" + name, "-dumpfile=" + path, "dump")
        assert_equal((code, err), (0, ""), "dump of " + name)
        return read_dump(path)

    def run_test(self):
        self.datadir = os.path.join(self.tmpdir, "data")
        os.makedirs(self.datadir)
        self.outputs = []
        self.check_help()
        self.check_option_rules()
        self.check_create_and_info()
        self.check_dump_and_restore()
        self.check_salvage()
        self.check_no_secret_logged()

    def check_help(self):
        for args in ([], ["-help"], ["-h"], ["-?"]):
            code, out, err = self.run_program("korvane-wallet", *args)
            assert_equal((code, err), (1, ""), "help %r" % args)
            first, rest = out.split("\n", 1)
            assert_true(first.startswith("Korvane Raze korvane-wallet version v"), "version line: " + first)
            assert_true(rest.startswith(USAGE), "usage text: %r" % rest[:600])
            assert_in(USAGE[:-len("Options:\n")] + TOOL_OPTIONS, out, "options")
            assert_true(out.endswith(TOOL_COMMANDS), "commands last: %r" % out[-600:])
        code, out, err = self.run_program("korvane-wallet", "-version", "-help")
        assert_equal((code, err), (1, ""), "-version")
        assert_true(out.startswith("Korvane Raze korvane-wallet version v") and "Usage:" not in out, "-version text: " + out[:200])

    def check_option_rules(self):
        cases = [
            (["-format=bdb", "info"], 'The -format option can only be used with the "createfromdump" command.\n'),
            (["-format=", "dump"], 'The -format option can only be used with the "createfromdump" command.\n'),
            (["-dumpfile=x", "info"], 'The -dumpfile option can only be used with the "dump" and "createfromdump" commands.\n'),
            (["-dumpfile=x", "-wallet=n", "create"], 'The -dumpfile option can only be used with the "dump" and "createfromdump" commands.\n'),
            (["-descriptors", "info"], "The -descriptors option can only be used with the 'create' command.\n"),
            (["-nodescriptors", "dump"], "The -descriptors option can only be used with the 'create' command.\n"),
            (["-legacy=0", "info"], "The -legacy option can only be used with the 'create' command.\n"),
            (["create"], "Wallet name must be provided when creating a new wallet.\n"),
            (["-wallet=n", "-legacy", "-descriptors", "create"], "Only one of -legacy or -descriptors can be set to true, not both\n"),
            (["-wallet=n", "-descriptors=0", "create"], "One of -legacy or -descriptors must be set to true (or omitted)\n"),
            (["-wallet=n", "-legacy=0", "create"], "One of -legacy or -descriptors must be set to true (or omitted)\n"),
            (["info", "-wallet=w"], "Error: Additional arguments provided (-wallet=w). Methods do not take arguments. Please refer to `-help`.\n"),
            (["info", "info", "x"], "Error: Additional arguments provided (info, x). Methods do not take arguments. Please refer to `-help`.\n"),
            (["-wallet=w"], "No method provided. Run `korvane-wallet -help` for valid methods.\n"),
            (["x"], "Error parsing command line arguments: Invalid command 'x'\n"),
            (["-nodumpfile", "dump"], "Error parsing command line arguments: Negating of -dumpfile is meaningless and therefore forbidden\n"),
        ]
        for args, text in cases:
            code, out, err = self.tool(*args)
            assert_equal((code, out, err), (1, "", text), "rule %r" % args)
        missing = os.path.join(self.tmpdir, "nowhere")
        code, out, err = self.run_program("korvane-wallet", "-datadir=" + missing, "-wallet=w", "info")
        assert_equal((code, out, err), (1, "", 'Error: Specified data directory "%s" does not exist.\n' % missing))
        # Nothing above created a wallet.
        assert_true(not os.path.exists(os.path.join(self.datadir, "regtest", "wallets", "n")), "no wallet from a refused rule")

    def check_create_and_info(self):
        code, out, err = self.tool("-wallet=alice", "create")
        assert_equal((code, out, err), (0, "Topping up keypool...\n" + summary("alice", "sqlite", "yes", 8000), ""), "create alice")
        code, out, err = self.tool("-legacy", "-wallet=bob", "create")
        assert_equal((code, out, err), (0, "Topping up keypool...\n" + summary("bob", "bdb", "no", 2000), ""), "create bob")
        code, out, err = self.tool("-legacy", "-nodescriptors", "-wallet=bob2", "create")
        assert_equal((code, out.splitlines()[4]), (0, "Format: bdb"), "-legacy -nodescriptors")
        code, out, err = self.tool("-wallet=alice", "info")
        assert_equal((code, out, err), (0, summary("alice", "sqlite", "yes", 8000), ""), "info alice")
        code, out, err = self.tool("-wallet=bob", "info")
        assert_equal((code, out, err), (0, summary("bob", "bdb", "no", 2000), ""), "info bob")
        for name in ("alice", "bob"):
            assert_equal(file_mode(self.wallet_file(name)), 0o600, "mode of " + name)

        # A wallet another process holds is refused with the store's lock
        # text, and opens once it is released.
        holder = sqlite3.connect(self.wallet_file("alice"), isolation_level=None)
        holder.execute("PRAGMA locking_mode=exclusive")
        holder.execute("BEGIN EXCLUSIVE")
        code, out, err = self.tool("-wallet=alice", "info")
        assert_equal((code, out), (1, ""), "info of a held wallet")
        assert_in("Unable to obtain an exclusive lock on the database, is it being used by another instance of Korvane Raze?", err)
        holder.execute("COMMIT")
        holder.close()
        code, out, err = self.tool("-wallet=alice", "info")
        assert_equal((code, out, err), (0, summary("alice", "sqlite", "yes", 8000), ""), "info after the holder let go")

        path = os.path.join(self.datadir, "regtest", "wallets", "alice")
        code, out, err = self.tool("-wallet=alice", "create")
        assert_equal((code, out, err), (1, "", "Failed to create database path '%s'. Database already exists.\n" % path))
        path = os.path.join(self.datadir, "regtest", "wallets", "nobody")
        code, out, err = self.tool("-wallet=nobody", "info")
        assert_equal((code, out, err), (1, "", "Failed to load database path '%s'. Path does not exist.\n" % path))
        assert_true(not os.path.exists(path), "info creates nothing")

    def check_dump_and_restore(self):
        caution = "The dumpfile may contain private keys. To ensure the safety of your Rudezu, do not share the dumpfile.\n"
        dump_a = os.path.join(self.tmpdir, "alice.dump")
        code, out, err = self.tool("-wallet=alice", "-dumpfile=" + dump_a, "dump", umask=0o022)
        assert_equal((code, out, err), (0, caution, ""), "dump")
        assert_equal(file_mode(dump_a), 0o600, "dump file mode under umask 022")
        fmt, records_a = read_dump(dump_a)
        assert_equal(fmt, "sqlite")
        assert_true(type_counts(records_a)["walletdescriptorkey"] == 8, "eight descriptor keys: %r" % type_counts(records_a))
        before = open(dump_a, "rb").read()
        code, out, err = self.tool("-wallet=alice", "-dumpfile=" + dump_a, "dump")
        assert_equal((code, out, err), (1, "", "File %s already exists. If you are sure this is what you want, move it out of the way first.\n" % dump_a))
        assert_equal(open(dump_a, "rb").read(), before, "the existing file is untouched")

        # Into Berkeley DB and dumped again: the same records, the format line
        # and the Berkeley DB store's "version" record aside.
        code, out, err = self.tool("-wallet=alice_bdb", "-format=bdb", "-dumpfile=" + dump_a, "createfromdump", umask=0o022)
        assert_equal((code, out, err), (0, 'Warning: Dumpfile wallet format "sqlite" does not match command line specified format "bdb".\n', ""))
        assert_equal(file_mode(self.wallet_file("alice_bdb")), 0o600, "restored file mode under umask 022")
        fmt, records_b = self.dump("alice_bdb", os.path.join(self.tmpdir, "alice_bdb.dump"))
        assert_equal(fmt, "bdb")
        assert_equal(sorted(kv for kv in records_b if kv[0] != VERSION_KEY), sorted(kv for kv in records_a if kv[0] != VERSION_KEY),
                     "records after the round trip")
        assert_true(any(k == VERSION_KEY for k, _ in records_b), "Berkeley DB's version record")
        code, out, err = self.tool("-wallet=alice_bdb", "info")
        assert_equal((code, out), (0, summary("alice_bdb", "bdb", "yes", 8000)), "info of the restored wallet")

        # One changed digit in a record line: refused after reading it all,
        # and no wallet is left.
        lines = before.decode().split("\n")
        key, value = lines[5].split(",", 1)
        lines[5] = key + "," + ("1" if value[0] != "1" else "2") + value[1:]
        bad = os.path.join(self.tmpdir, "bad.dump")
        with open(bad, "w") as f:
            f.write("\n".join(lines))
        code, out, err = self.tool("-wallet=carla", "-dumpfile=" + bad, "createfromdump")
        assert_equal((code, out), (1, ""), "changed digit")
        assert_true(err.startswith("Error: Dumpfile checksum does not match. Computed ") and
                    err.endswith(", expected %s\n" % lines[-2].split(",", 1)[1]), "checksum text: " + err)
        assert_true(not os.path.exists(os.path.join(self.datadir, "regtest", "wallets", "carla")), "no wallet left")

        # A name that already holds a wallet is refused and kept.
        code, out, err = self.tool("-wallet=bob", "-dumpfile=" + dump_a, "createfromdump")
        assert_equal((code, err), (1, "Failed to create database path '%s'. Database already exists.\n"
                                   % os.path.join(self.datadir, "regtest", "wallets", "bob")), "restore over a wallet")
        code, out, _ = self.tool("-wallet=bob", "info")
        assert_equal((code, out), (0, summary("bob", "bdb", "no", 2000)), "bob unharmed")

    def damage(self, name):
        """Cuts the last page off the Berkeley DB file: the library's salvage
        then reports damage."""
        path = self.wallet_file(name)
        os.truncate(path, os.path.getsize(path) - 4096)

    def salvage(self, name):
        code, out, err = self.tool("-wallet=" + name, "salvage")
        assert_equal((code, out), (1, ""), "salvage of damaged " + name)
        assert_in("Salvage: Database salvage found errors, all data may not be recoverable.\n", err)
        wallet_dir = os.path.dirname(self.wallet_file(name))
        backups = [f for f in os.listdir(wallet_dir) if f.startswith("wallet.dat.") and f.endswith(".bak")]
        assert_equal(len(backups), 1, "one backup: %r" % os.listdir(wallet_dir))
        assert_true(backups[0][len("wallet.dat."):-len(".bak")].isdigit(), "backup name " + backups[0])
        assert_equal(file_mode(self.wallet_file(name)), 0o600, "salvaged file mode")
        return self.dump(name, os.path.join(self.tmpdir, name + "_salvaged.dump"))[1]

    def check_salvage(self):
        # The damaged wallets are written in key order (through
        # createfromdump), so that the cut-off last page holds the records
        # that sort last (key metadata), never a key record.
        bob_dump = os.path.join(self.tmpdir, "bob.dump")
        _, records = self.dump("bob", bob_dump)
        before = type_counts(records)
        assert_true(before["key"] == 2001 and before["hdchain"] == 1 and before["keymeta"] > 0, "bob's records: %r" % before)
        code, out, err = self.tool("-wallet=bobby", "-dumpfile=" + bob_dump, "createfromdump")
        assert_equal((code, out, err), (0, "", ""), "a copy of bob")
        self.damage("bobby")
        after = type_counts(self.salvage("bobby"))
        assert_equal((after["key"], after["hdchain"]), (2001, 1), "salvaged plain keys: %r" % after)
        assert_true(after["keymeta"] == 0 and after["pool"] == 0, "only key records kept: %r" % after)

        # A legacy wallet with encrypted keys: bob's records with each key
        # as an encrypted one and a master key, made through createfromdump.
        crafted = []
        for k, v in records:
            if record_type(k) == "key":
                crafted.append(("04636b6579" + k[8:], "30" + os.urandom(48).hex()))
            elif record_type(k) != "version":
                crafted.append((k, v))
        mkey = "30" + os.urandom(48).hex() + "08" + os.urandom(8).hex() + "00000000" + "a0860100" + "00"
        crafted.append(("046d6b657901000000", mkey))
        path = os.path.join(self.tmpdir, "carol.dump")
        write_dump(path, "bdb", crafted)
        code, out, err = self.tool("-wallet=carol", "-dumpfile=" + path, "createfromdump")
        assert_equal((code, out, err), (0, "", ""), "crafted encrypted wallet")
        code, out, _ = self.tool("-wallet=carol", "info")
        assert_equal((code, out), (0, summary("carol", "bdb", "no", 2000, encrypted="yes")), "carol is encrypted")
        self.damage("carol")
        after = type_counts(self.salvage("carol"))
        assert_equal((after["ckey"], after["mkey"], after["hdchain"], after["key"]), (2001, 1, 1, 0), "salvaged encrypted keys: %r" % after)

        # A descriptor wallet cannot be salvaged; nothing is renamed.
        code, out, err = self.tool("-wallet=alice", "salvage")
        assert_equal((code, out, err), (1, "", "Failed to load database path '%s'. Data is not in required format.\n"
                                        % os.path.join(self.datadir, "regtest", "wallets", "alice")))
        assert_equal(sorted(os.listdir(os.path.dirname(self.wallet_file("alice")))), ["wallet.dat", "wallet.dat-journal"])

    def check_no_secret_logged(self):
        logged = ["-debug=all", "-printtoconsole=1"]
        secrets = set()
        for name in ("alice", "bob2"):
            _, records = self.dump(name, os.path.join(self.tmpdir, name + "_secrets.dump"))
            for k, v in records:
                if record_type(k) in SECRET_TYPES:
                    secrets.add(v)
                    at = v.find("0420")  # the 32 secret bytes inside the DER private key
                    if at >= 0:
                        secrets.add(v[at + 4:at + 68])
        assert_true(len(secrets) > 16, "secret values collected")
        self.outputs = []
        code, out, _ = self.tool(*logged, "-wallet=dave", "create")
        assert_true(code == 0 and "[dave]" in out, "logging reaches the console")
        self.tool(*logged, "-wallet=alice", "info")
        self.tool(*logged, "-wallet=bob2", "info")
        self.dump("alice", os.path.join(self.tmpdir, "logged_a.dump"), *logged)
        self.dump("bob2", os.path.join(self.tmpdir, "logged_b.dump"), *logged)
        self.tool(*logged, "-wallet=erin", "-dumpfile=" + os.path.join(self.tmpdir, "logged_b.dump"), "createfromdump")
        self.damage("bob2")
        self.tool(*logged, "-wallet=bob2", "salvage")
        text = "".join(self.outputs).lower()
        assert_true(len(text) > 1000, "log lines were printed")
        leaked = [s for s in secrets if s in text]
        assert_equal(leaked, [], "private key values on the output streams")


if __name__ == "__main__":
    run(WalletToolTest)
