#!/usr/bin/env python3
"""The parent-chain wallet of a running korvaned against korvane-fakeparent,
driven with korvane-cli -rpcwallet, for a descriptor and a legacy wallet:
coins received by the stand-in's deposit, getdrxbalance's full scan and its
catch-up after mining, getdrxscanprogress during a busy walk, the history,
a senddrxtoaddress that passes the stand-in's signature check and settles
six blocks deep, a send the stand-in drops (the balance comes back), the
stale answer while the parent is down, both files kept (0600) across a
restart, a data-file wallet with its own coin store, and no key, WIF or
parent password in the -debug=all log."""

import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true, file_mode, read_text, wait_until

PARENT_PASSWORD = "standin-secret-pw"


class WalletParentTest(KorvaneTestFramework):
    def plain(self, node, wallet, address):
        info = node.cli("getaddressinfo", address, wallet=wallet)
        return info.get("unconfidential", address)

    def wallet_dir(self, node):
        return os.path.join(node.chain_dir, "wallets")

    def run_test(self):
        self.require_daemon()
        parent = self.start_fake_parent(blocks=120)
        control = parent.control()
        node = self.add_node(extra_conf=[
            "mainchainrpchost=127.0.0.1", "mainchainrpcport=%d" % parent.port,
            "mainchainrpcuser=korvane", "mainchainrpcpassword=" + PARENT_PASSWORD, "debug=all"])
        node.start()
        self.require_command(node, "getdrxbalance")

        node.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true")
        node.cli("-named", "createwallet", "wallet_name=legacy", "descriptors=false")
        # With two wallets loaded, the unnamed path picks none.
        assert_raises_rpc_error(-19, None, node.cli, "getdrxbalance")

        secrets = [PARENT_PASSWORD]
        # The descriptor wallet pays 0.5 to the legacy one on the way.
        for wallet, incoming in (("desc", 0), ("legacy", 0.5)):
            self.one_wallet(node, control, wallet, incoming, secrets)

        # Restart: both files stay, private to their owner.
        desc_dir = os.path.join(self.wallet_dir(node), "desc")
        before = node.cli("getdrxbalance", wallet="desc")["drx"]
        node.stop()
        node.start()
        node.cli("loadwallet", "desc")
        for name in ("parent_coins.json", "parent_sends.json"):
            path = os.path.join(desc_dir, name)
            assert_true(os.path.exists(path), name + " kept")
            assert_equal(file_mode(path) & 0o777, 0o600, name + " mode")
        assert_equal(node.cli("getdrxbalance", wallet="desc")["drx"], before, "balance after the restart")

        self.data_file_wallet(node, control)

        # Secrets: descriptor keys and WIFs never reach the log.
        for entry in node.cli("listdescriptors", "true", wallet="desc")["descriptors"]:
            desc = entry["desc"]
            start = desc.find("prv")
            if start >= 0:
                secrets.append(desc[start - 1:start + 100].split("/")[0].split(")")[0])
        log = node.log_text()
        for secret in secrets:
            assert_true(secret not in log, "a secret in debug.log")
        node.stop()

    def one_wallet(self, node, control, wallet, incoming, secrets):
        address = node.cli("getnewaddress", "", "bech32", wallet=wallet)
        plain = self.plain(node, wallet, address)
        if wallet == "legacy":
            secrets.append(node.cli("dumpprivkey", plain, wallet=wallet))
        deposit = control.deposit(plain, 150000000)

        first = node.cli("getdrxbalance", wallet=wallet)
        assert_equal(first["error"], "", "full scan error")
        assert_equal(first["drx"], 1.5 + incoming, "deposit found")
        assert_equal(first["utxos"][0]["txid"], deposit["txid"], "the deposit's coin")
        assert_equal(first["utxos"][0]["address"], plain, "its plain address")

        # A walk in progress, then done.
        control.busy(600)
        progress = node.cli("getdrxscanprogress", wallet=wallet)
        assert_equal(progress["scanning"], True, "scanning during the walk")
        assert_true(0 <= progress["progress"] <= 100, "progress in range")
        control.busy(0)
        assert_equal(node.cli("getdrxscanprogress", wallet=wallet), {"scanning": False}, "no walk")

        # Catch up block by block.
        control.mine(3)
        caught = node.cli("getdrxbalance", wallet=wallet)
        assert_equal(caught["parent_height"], deposit["height"] + 3, "caught up")
        assert_equal(caught["utxos"][0]["confirmations"], 4, "confirmations")
        history = node.cli("listdrxtransactions", wallet=wallet)
        receives = [e["txid"] for e in history if e["category"] == "receive"]
        assert_true(deposit["txid"] in receives, "the deposit received")
        assert_equal(len(receives), 2 if incoming else 1, "receives")

        rate = node.cli("getdrxfeerate", wallet=wallet)
        assert_equal(rate, {"sat_vb": 1, "estimated": False}, "no estimate yet")
        control.feerate("0.00002")
        assert_equal(node.cli("getdrxfeerate", "3", wallet=wallet), {"sat_vb": 2, "estimated": True}, "estimate")

        # A send the stand-in checks and takes into its mempool.
        other = "legacy" if wallet == "desc" else "desc"
        to = self.plain(node, other, node.cli("getnewaddress", "", "bech32", wallet=other))
        sent = node.cli("senddrxtoaddress", to, "0.5", wallet=wallet)
        assert_equal(sent["inputs"], 1, "one coin")
        assert_equal(sent["fee_rate"], 2, "the estimated rate")
        assert_true(sent["txid"] in control.mempool(), "accepted by the parent")
        after_send = node.cli("getdrxbalance", wallet=wallet)
        assert_equal(round(after_send["drx"] + 0.5 + sent["fee"], 8), 1.5 + incoming, "the change counted")
        control.mine(6)
        settled = node.cli("listdrxtransactions", "false", wallet=wallet)
        assert_equal(settled[0]["category"], "send", "the send listed")
        assert_true(settled[0]["confirmations"] >= 6, "six deep")
        journal = read_text(os.path.join(self.wallet_dir(node), wallet, "parent_sends.json"))
        assert_true('"settled": true' in journal, "settled in the journal")

        # A send the parent drops: the balance comes back.
        held = node.cli("getdrxbalance", wallet=wallet)["drx"]
        dropped = node.cli("senddrxtoaddress", to, "0.1", "1", wallet=wallet)
        assert_true(control.drop(dropped["txid"]), "dropped from the parent mempool")
        assert_equal(node.cli("getdrxbalance", wallet=wallet)["drx"], held, "balance restored")

        # Parent down: the stored coins, stale.
        control.down()
        stale = node.cli("getdrxbalance", wallet=wallet)
        assert_equal(stale["stale"], True, "stale while down")
        assert_equal(stale["drx"], held, "stored balance")
        assert_raises_rpc_error(-1, "Cannot reach the Rudezu parent chain: ",
                                lambda: node.cli("senddrxtoaddress", to, "0.1", "1", wallet=wallet))
        control.up()
        control.feerate(None)

    def data_file_wallet(self, node, control):
        """A legacy wallet whose database is a file of its own in the wallet
        directory keeps its coin store beside it under its own name."""
        node.cli("-named", "createwallet", "wallet_name=filed", "descriptors=false")
        node.cli("unloadwallet", "filed")
        wallets = self.wallet_dir(node)
        os.rename(os.path.join(wallets, "filed", "wallet.dat"), os.path.join(wallets, "filed.dat"))
        loaded = node.cli("loadwallet", "filed.dat")
        assert_equal(loaded["name"], "filed.dat", "data-file wallet loaded")
        address = self.plain(node, "filed.dat", node.cli("getnewaddress", "", "bech32", wallet="filed.dat"))
        control.deposit(address, 20000000)
        assert_equal(node.cli("getdrxbalance", wallet="filed.dat")["drx"], 0.2, "data-file wallet balance")
        store = os.path.join(wallets, "filed.dat.parent_coins.json")
        wait_until(lambda: os.path.exists(store), 30, "the data-file wallet's own store")
        assert_true(not os.path.exists(os.path.join(wallets, "parent_coins.json")), "no shared store")


if __name__ == "__main__":
    run(WalletParentTest)
