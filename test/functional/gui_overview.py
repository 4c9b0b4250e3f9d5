#!/usr/bin/env python3
"""korvane-qt's overview page follows the node as it is driven by RPC
(offscreen, through the test hook), with the stand-in parent daemon as its
parent chain: a coin paid to one of the wallet's addresses on the parent is
the table's tDRX row after the first scan; a mined reward is counted as
immature, then available once it matures; the "Korvane network" panel's
lines; the menu's "Mask values" masks every amount and lifting it shows them
again."""

from decimal import Decimal

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 120
PAGE = "OverviewPage"
TABLE = PAGE + ".assetBalances"
DRX = PAGE + ".drxStatus"
PARENT_PASSWORD = "standin-overview-pw"
# The parent coin's line: its id cell (the ticker is the chain's: "DRX" on regtest).
PARENT_ID = "Rudezu (kestrin) — parent chain"


def coins(value):
    return "%.8f" % Decimal(str(value))


class GuiOverviewTest(KorvaneTestFramework):
    def widget(self, node, name):
        return node.gui_state(name)["widgets"][name]

    def page_exists(self, node):
        try:
            self.widget(node, TABLE)
            return True
        except JSONRPCError as e:
            if e.code == -8:
                return False
            raise

    def rows(self, node):
        state = self.widget(node, TABLE)
        # Amounts group their digits with thin spaces.
        return [[cell.replace("\u2009", "") for cell in row] for row in state["rows"]] if state["visible"] else []

    def wait_rows(self, node, predicate, what, timeout=TIMEOUT):
        seen = {}

        def check():
            rows = self.rows(node)
            seen["rows"] = rows
            return rows if predicate(rows) else None
        try:
            return wait_until(check, timeout, what)
        except Exception:
            print("rows seen last: %r" % seen.get("rows"))
            raise

    def wait_text(self, node, name, predicate, what, timeout=TIMEOUT):
        seen = {}

        def check():
            state = self.widget(node, name)
            seen["text"] = state["text"]
            return state if predicate(state["text"]) else None
        try:
            return wait_until(check, timeout, what)
        except Exception:
            print("%s seen last: %r" % (name, seen.get("text")))
            raise

    def mine(self, wallet, kind):
        """The wallet's own balance of a kind (one asset)."""
        value = wallet.call("getbalances")["mine"][kind]
        if isinstance(value, dict):
            assert_equal(len(value), 1, "one asset %s: %r" % (kind, value))
            value = list(value.values())[0]
        return value

    def coin_row(self, rows, asset):
        found = [r for r in rows if r[1] == asset]
        return found[0] if len(found) == 1 else None

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        parent = self.start_fake_parent(blocks=120)
        control = parent.control()
        node = self.add_node(extra_conf=[
            "mainchainrpchost=127.0.0.1", "mainchainrpcport=%d" % parent.port,
            "mainchainrpcuser=korvane", "mainchainrpcpassword=" + PARENT_PASSWORD], gui=True)
        # The wallets, an address and a coin paid to it on the parent are
        # made before the program that is watched starts, so its first scan
        # (on the first tick) has the coin to find.
        node.start()
        node.call("createwallet", "ov")
        wallet = node.rpc(wallet="ov")
        address = wallet.call("getnewaddress", "", "bech32")
        plain = wallet.call("getaddressinfo", address).get("unconfidential", address)
        deposit = control.deposit(plain, 150000000)
        # Stopped once the window has the wallet's view and its first scan
        # has ended (the program stopped just after adding a wallet can
        # crash).
        wait_until(lambda: self.page_exists(node), TIMEOUT, "the overview page")
        wait_until(lambda: self.rows(node), TIMEOUT, "the first scan's row")
        node.stop()
        node.start(["-wallet=ov"])
        wallet = node.rpc(wallet="ov")
        wait_until(lambda: self.page_exists(node), TIMEOUT, "the overview page")
        node.gui("click", "action:Overview")

        # The parent's coin: the tDRX row, alone, the status line gone.
        rows = self.wait_rows(node, lambda r: r and r[0][1] == PARENT_ID, "the parent coin's row")
        assert_equal(rows[0][0], "DRX", "the parent coin's ticker on regtest")
        assert_equal(rows[0][2], "1.50000000", "the parent coin's amount")
        assert_equal(len(rows), 1, "no coin of the chain yet: %r" % rows)
        assert_true(not self.widget(node, DRX)["visible"], "no tDRX status line after a success")
        assert_true(deposit["txid"], "the deposit's transaction")

        # A reward of our own: immature.
        node.call("generatetoaddress", 1, wallet.call("getnewaddress"))
        rows = self.wait_rows(node, lambda r: any(row[4] for row in r if row[1] != PARENT_ID), "the immature reward")
        krv = [r for r in rows if r[1] != PARENT_ID]
        assert_equal(len(krv), 1, "one coin row: %r" % rows)
        pegged = krv[0][1]
        immature = self.mine(wallet, "immature")
        assert_equal(krv[0][4], coins(immature), "the immature cell")
        assert_equal(krv[0][2], "", "nothing available yet")

        # A hundred more: the first reward matures, the rest are immature.
        node.call("generatetoaddress", 100, wallet.call("getnewaddress"))
        available = self.mine(wallet, "trusted")
        row = self.wait_rows(node, lambda r: (lambda c: c and c[2] == coins(available))(self.coin_row(r, pegged)), "the matured reward")
        row = self.coin_row(row, pegged)
        assert_equal(row[4], coins(self.mine(wallet, "immature")), "the immature cell after maturing")

        # The parent's line stays first.
        rows = self.rows(node)
        assert_equal(rows[0][1], PARENT_ID, "the parent coin's row first")
        assert_equal(rows[1][1], pegged, "the pegged asset after it")

        # The panel's lines: regtest has neither an anchor nor stakers to
        # report, and this node produces nothing.
        panel = {name: self.widget(node, PAGE + "." + name) for name in ("anchorStatus", "stakingStatus", "finalityStatus")}
        assert_equal((panel["anchorStatus"]["text"], panel["anchorStatus"]["visible"]), ("Rudezu anchor: unavailable", True), "the anchor line")
        assert_equal((panel["stakingStatus"]["text"], panel["stakingStatus"]["visible"]),
                     ("Staking: staker count unavailable; this node observes (does not produce)", True), "the staking line")
        assert_true(not panel["finalityStatus"]["visible"], "no finality line without checkpoints")

        # The privacy mask from the menu: no amount left in the table, and
        # back when lifted.
        node.gui("click", "action:Mask values")
        masked = self.wait_rows(node, lambda r: r and all(row[2] == "••••" for row in r), "every amount masked")
        assert_true(all(row[5] == "—" for row in masked), "no value with the mask on: %r" % masked)
        node.gui("click", "action:Mask values")
        self.wait_rows(node, lambda r: r and r[0][2] == "1.50000000", "the amounts back")
        node.stop()


if __name__ == "__main__":
    run(GuiOverviewTest)
