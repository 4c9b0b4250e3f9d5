#!/usr/bin/env python3
"""korvane-wallet salvage of healthy legacy wallets the node made and paid:
wallets of about 1, 3 and 6 MB (one with encrypted keys) grown by a key pool
refill, paid at a dozen of their addresses, unloaded and the node stopped;
the salvage succeeds without a word, keeps exactly the key records ("key",
"ckey", "mkey") and "hdchain" of the original (compared in the dumps of the
fresh file and of the backup), and after a rescan each wallet shows the
balance it was paid. Then the node's start removes the fresh file and mark a
cut salvage leaves, and leaves alone a file of that name without the mark."""

import collections
import os
import shutil

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import CHAIN, ConfidentialChain, amount
from test_framework.util import assert_equal, assert_true

COIN = 100000000
FEE = 100000
PAYMENTS = 12
PASS = "salvage test phrase 5e1d"
KEPT = ("key", "ckey", "mkey", "hdchain")
# (name, key pool size, encrypted): about 1, 3 and 6 MB of wallet file.
WALLETS = (("one", 650, False), ("three", 2000, True), ("six", 4000, False))


def atoms(value):
    """Base units of an amount, or of the one asset of a per-asset object."""
    if isinstance(value, dict):
        assert_true(len(value) <= 1, "at most one asset in %r" % value)
        value = sum(value.values())
    return int(round(value * COIN))


def record_type(key_hex):
    raw = bytes.fromhex(key_hex)
    return raw[1:1 + raw[0]].decode("latin-1")


def read_dump(path):
    """The records of a dump file as (key hex, value hex) pairs."""
    with open(path) as f:
        lines = f.read().split("\n")
    return [tuple(line.split(",", 1)) for line in lines[2:-2]]


class WalletSalvageTest(KorvaneTestFramework):
    def tool(self, *args):
        return self.run_program("korvane-wallet", "-datadir=" + self.node.datadir, "-chain=" + CHAIN, *args, timeout=600)

    def wallet_dir(self, name):
        return os.path.join(self.node.chain_dir, "wallets", name)

    def kept_records(self, name, path):
        if os.path.exists(path):
            os.remove(path)
        code, out, err = self.tool("-wallet=" + name, "-dumpfile=" + path, "dump")
        assert_equal((code, err), (0, ""), "dump of " + name)
        return {(k, v) for k, v in read_dump(path) if record_type(k) in KEPT}

    def run_test(self):
        self.require_daemon()
        chain = ConfidentialChain(self, nodes=1, txindex=())
        self.node = node = chain.nodes[0]
        node.start()
        chain.mine(1)
        self.require_command(node, "keypoolrefill")

        # Every wallet paid at a dozen addresses, all in one transaction.
        paid = {}
        outputs = []
        for name, pool, encrypted in WALLETS:
            node.cli("-named", "createwallet", "wallet_name=" + name, "descriptors=false")
            if encrypted:
                node.cli("encryptwallet", PASS, wallet=name)
                node.cli("walletpassphrase", PASS, "600", wallet=name)
            node.cli("keypoolrefill", str(pool), wallet=name, timeout=600)
            paid[name] = 0
            for i in range(PAYMENTS):
                address = node.cli("getnewaddress", wallet=name)
                plain = node.cli("getaddressinfo", address, wallet=name).get("unconfidential", address)
                value = (i + 1) * COIN // 10
                outputs.append({plain: amount(value)})
                paid[name] += value
        coin = chain.free_coin()
        change = chain.new_keys(1)[0]["address"]
        outputs.append({change: amount(coin["amount"] - sum(paid.values()) - FEE)})
        outputs.append({"fee": amount(FEE)})
        unsigned = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}], outputs)
        txid = node.call("sendrawtransaction", node.call("signrawtransactionwithkey", unsigned, [])["hex"])
        chain.mine_transaction(txid)
        for name, _, _ in WALLETS:
            assert_equal(atoms(node.cli("getbalance", wallet=name)), paid[name], "%s's balance" % name)
            node.cli("unloadwallet", name)
        node.stop()

        for name, pool, encrypted in WALLETS:
            wallet_file = os.path.join(self.wallet_dir(name), "wallet.dat")
            size = os.path.getsize(wallet_file)
            print("%s: %d bytes" % (name, size))
            before = self.kept_records(name, os.path.join(self.tmpdir, name + "_before.dump"))
            counts = collections.Counter(record_type(k) for k, _ in before)
            assert_true(counts["ckey" if encrypted else "key"] >= 2 * pool and counts["hdchain"] == 1,
                        "%s's records: %r" % (name, counts))
            code, out, err = self.tool("-wallet=" + name, "salvage")
            assert_equal((code, out, err), (0, "", ""), "salvage of the healthy wallet " + name)
            after = self.kept_records(name, os.path.join(self.tmpdir, name + "_after.dump"))
            lost = len(before - after)
            assert_true(lost == 0 and after == before, "%s: the salvage lost %d of the %d records kept (%r), and has %d "
                        "the original had not" % (name, lost, len(before), dict(counts), len(after - before)))
            backups = [f for f in os.listdir(self.wallet_dir(name)) if f.startswith("wallet.dat.") and f.endswith(".bak")]
            assert_equal(len(backups), 1, "one backup of " + name)
            assert_equal(os.stat(wallet_file).st_mode & 0o777, 0o600, "the fresh file is owner-only")

        # A cut salvage's fresh file with its mark beside one wallet's data
        # file, and a wallet file of that name without the mark beside
        # another's (files of wallets of their own, made by the tool).
        leftovers = {}
        for name in ("one", "three"):
            scratch = "scratch_" + name
            code, out, err = self.tool("-wallet=" + scratch, "-legacy", "create")
            assert_equal((code, err), (0, ""), "a wallet file to leave behind")
            target = os.path.join(self.wallet_dir(name), "wallet.dat.salvaging")
            shutil.move(os.path.join(self.wallet_dir(scratch), "wallet.dat"), target)
            shutil.rmtree(self.wallet_dir(scratch))
            leftovers[name] = target
        mark = leftovers["one"] + ".unfinished"
        os.close(os.open(mark, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
        with open(leftovers["three"], "rb") as f:
            unmarked = f.read()

        node.start()
        node.wait_for_log("Removed the unfinished salvage " + leftovers["one"])
        assert_true(not os.path.exists(leftovers["one"]) and not os.path.exists(mark), "the start removed the cut salvage")
        with open(leftovers["three"], "rb") as f:
            assert_true(f.read() == unmarked, "the start left the unmarked file as it was")

        # The salvaged wallets load and, rescanned, hold what they were paid.
        for name, _, _ in WALLETS:
            node.cli("loadwallet", name)
            node.cli("rescanblockchain", wallet=name, timeout=600)
            assert_equal(atoms(node.cli("getbalance", wallet=name)), paid[name], "%s's balance after salvage" % name)
        node.stop()


if __name__ == "__main__":
    run(WalletSalvageTest)
