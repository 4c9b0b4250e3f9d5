#!/usr/bin/env python3
"""createwallet into a directory that holds what a store left of an earlier
wallet file: a write-ahead log (with its index) made by SQLite in WAL mode,
beside a named wallet's place and in the wallet directory for the unnamed
wallet. The creation is refused as an existing database, nothing is moved
in, the log is left as it was, and the node restarts without -nowallet.
The refusal names the log. Once the log is gone the name is made, and the
unnamed wallet then loads at the next start. restorewallet of a backup
builds its directory away from the place and leaves nothing unfinished
behind. A legacy wallet's file loaded once beside the unnamed wallet's
place leaves its environment's logs there, across a restart: they are that
file's, and the unnamed wallet is made beside them all the same."""

import os
import shutil
import sqlite3
import tempfile

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true

UNFINISHED_PREFIX = ".unfinished-wallet-"


def write_ahead_log():
    """The -wal and -shm bytes of an SQLite database in WAL mode holding
    rows written since its last checkpoint, read while the connection is
    still open (its close would checkpoint and remove them)."""
    scratch = tempfile.mkdtemp(prefix="korvane_wal_")
    try:
        path = os.path.join(scratch, "scratch.db")
        db = sqlite3.connect(path)
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("PRAGMA wal_autocheckpoint=0")
        db.execute("CREATE TABLE main(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)")
        db.executemany("INSERT INTO main VALUES (?, ?)", [(os.urandom(40), os.urandom(300)) for _ in range(400)])
        db.commit()
        with open(path + "-wal", "rb") as f:
            wal = f.read()
        with open(path + "-shm", "rb") as f:
            shm = f.read()
        db.close()
    finally:
        shutil.rmtree(scratch)
    assert_true(len(wal) > 100000, "the log holds the rows")
    return wal, shm


class WalletSideFilesTest(KorvaneTestFramework):
    def put_log(self, directory, wal, shm):
        os.makedirs(directory, exist_ok=True)
        for suffix, data in (("-wal", wal), ("-shm", shm)):
            with open(os.path.join(directory, "wallet.dat" + suffix), "wb") as f:
                f.write(data)

    def check_refused(self, node, name, directory, wal):
        error = assert_raises_rpc_error(-4, "Database already exists. A store's file of an earlier wallet is there: '", node.call,
                                        "createwallet", name, False, False, "", False, True)
        assert_true(error.message.endswith("wallet.dat-wal'."), "the log is named: %r" % error.message)
        assert_true(not os.path.exists(os.path.join(directory, "wallet.dat")), "nothing moved in for %r" % name)
        with open(os.path.join(directory, "wallet.dat-wal"), "rb") as f:
            assert_true(f.read() == wal, "the log beside %r is left as it was" % name)
        assert_true(name not in node.call("listwallets"), "%r is not loaded" % name)

    def drop_log(self, directory):
        for suffix in ("-wal", "-shm"):
            os.remove(os.path.join(directory, "wallet.dat" + suffix))

    def run_test(self):
        self.require_daemon()
        node = self.add_node()
        node.start()
        self.require_command(node, "createwallet")
        wallets = os.path.join(node.chain_dir, "wallets")
        wal, shm = write_ahead_log()

        # A named wallet whose directory holds a log.
        named = os.path.join(wallets, "sided")
        self.put_log(named, wal, shm)
        self.check_refused(node, "sided", named, wal)

        # The unnamed wallet, the log in the wallet directory itself; the
        # node starts again as it is.
        self.put_log(wallets, wal, shm)
        self.check_refused(node, "", wallets, wal)
        node.stop()
        node.start()
        assert_true("" not in node.call("listwallets"), "no unnamed wallet at start")

        # Without the logs both names are made, and the unnamed wallet loads
        # at the next start.
        self.drop_log(named)
        self.drop_log(wallets)
        for name in ("sided", ""):
            assert_equal(node.call("createwallet", name, False, False, "", False, True)["name"], name, "made %r" % name)
            assert_true(node.rpc(wallet=name).call("getnewaddress"), "an address from %r" % name)
        node.stop()
        node.start()
        assert_true("" in node.call("listwallets"), "the unnamed wallet loads at start")

        # A restore builds beside its place and leaves nothing unfinished;
        # a name that exists is refused.
        backup = os.path.join(node.datadir, "unnamed.bak")
        node.rpc(wallet="").call("backupwallet", backup)
        restored = node.call("restorewallet", "restored", backup)
        assert_equal(restored["name"], "restored", "restored")
        leftovers = [e for e in os.listdir(wallets) if e.startswith(UNFINISHED_PREFIX)]
        assert_equal(leftovers, [], "nothing unfinished after a restore")
        assert_raises_rpc_error(-36, "Database already exists.", node.call, "restorewallet", "restored", backup)
        node.stop()

        # A legacy wallet's file put beside the unnamed wallet's place and
        # loaded there once.
        other = self.add_node()
        other.start()
        other_wallets = os.path.join(other.chain_dir, "wallets")
        other.call("createwallet", "source", False, False, "", False, False)
        address = other.rpc(wallet="source").call("getnewaddress")
        other.call("unloadwallet", "source")
        shutil.copyfile(os.path.join(other_wallets, "source", "wallet.dat"), os.path.join(other_wallets, "side.dat"))
        other.call("loadwallet", "side.dat")
        other.call("unloadwallet", "side.dat")
        other.stop()
        other.start()
        logs = [e for e in os.listdir(os.path.join(other_wallets, "database")) if e.startswith("log.")]
        assert_true(logs, "the environment of the wallet directory kept its logs")
        # The unnamed legacy wallet shares that environment with side.dat.
        made = other.call("createwallet", "", False, False, "", False, False)
        assert_equal(made["name"], "", "the unnamed wallet is made beside side.dat's logs")
        assert_true(other.rpc(wallet="").call("getnewaddress"), "an address from the unnamed wallet")
        other.call("loadwallet", "side.dat")
        assert_true(other.rpc(wallet="side.dat").call("getaddressinfo", address)["ismine"], "side.dat keeps its keys")
        other.stop()


if __name__ == "__main__":
    run(WalletSideFilesTest)
