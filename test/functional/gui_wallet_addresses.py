#!/usr/bin/env python3
"""korvane-qt's address books, receive page and coin selection follow the
wallet as the node's commands change it (offscreen, through the test
hook): labels given by getnewaddress and changed by setlabel on an own and
on an outside address show in the receiving and sending books; mined coins,
a payment to self and a coin locked by lockunspent show as rows of the coin
selection dialog (opened by the hook) with the locked count; a new block's
coins appear when the dialog is opened again."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 120
COINBASE_MATURITY = 100


class GuiWalletAddressesTest(KorvaneTestFramework):
    def widget(self, gui, name):
        return gui.gui_state(name)["widgets"][name]

    def wait_widget(self, gui, name, predicate, what):
        def probe():
            try:
                w = self.widget(gui, name)
            except Exception:
                return None
            return w if predicate(w) else None
        return wait_until(probe, TIMEOUT, what)

    def shown_windows(self, gui):
        return {w["title"]: w for w in gui.gui_state()["windows"]}

    def book_rows(self, gui, title, expected, what):
        """Opens the book from the window's menu and waits for rows."""
        page = {"Receiving addresses": "receivingAddressesPage", "Sending addresses": "sendingAddressesPage"}[title]
        gui.gui_menu("Window", title)
        wait_until(lambda: title in self.shown_windows(gui), TIMEOUT, "the %s window" % title)
        view = self.wait_widget(gui, page + ".tableView",
                                lambda w: w["visible"] and all(row in w["rows"] for row in expected), what)
        self.look(gui, page, page)
        gui.gui("key", page + ".tableView", "Esc")
        wait_until(lambda: title not in self.shown_windows(gui), TIMEOUT, "the %s window closed" % title)
        return view["rows"]

    def coin_rows(self, gui, predicate, what):
        gui.gui("open", "coincontrol")
        tree = self.wait_widget(gui, "coinControlDialog.treeWidget", lambda w: w["visible"] and predicate(w), what)
        locked = self.widget(gui, "coinControlDialog.labelLocked")
        self.look(gui, "coin-control", "coinControlDialog")
        gui.gui("key", "coinControlDialog.treeWidget", "Esc")
        wait_until(lambda: "Coin Selection" not in self.shown_windows(gui), TIMEOUT, "the coin selection closed")
        return tree, locked

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        gui = self.add_node(gui=True)
        other = self.add_node()
        gui.start()
        other.start()
        gui.call("createwallet", "books")
        other.call("createwallet", "outside")
        self.wait_widget(gui, "walletFrame", lambda w: w["visible"], "the wallet frame")
        wallet = gui.rpc(wallet="books")

        # Receiving addresses: labels from getnewaddress, one renamed.
        alice = wallet.call("getnewaddress", "alice")
        bob = wallet.call("getnewaddress", "bob", "bech32")
        wallet.call("setlabel", alice, "alice renamed")
        rows = self.book_rows(gui, "Receiving addresses", [["alice renamed", alice], ["bob", bob]],
                              "the receiving book's rows")
        assert_true(all(row[0] != "alice" for row in rows), "the old label gone: %r" % rows)

        # Sending addresses: an outside address labelled by setlabel.
        carol = other.rpc(wallet="outside").call("getnewaddress")
        wallet.call("setlabel", carol, "carol")
        rows = self.book_rows(gui, "Sending addresses", [["carol", carol]], "the sending book's row")
        assert_true(all(row[1] not in (alice, bob) for row in rows), "no receiving address in the sending book: %r" % rows)
        wallet.call("setlabel", carol, "carol two")
        self.book_rows(gui, "Sending addresses", [["carol two", carol]], "the renamed sending row")

        # Coins: mined to a labelled address, one paid to self, one locked.
        miner = wallet.call("getnewaddress", "miner")
        gui.call("generatetoaddress", COINBASE_MATURITY + 3, miner)
        wait_until(lambda: len(wallet.call("listunspent")) >= 3, TIMEOUT, "the mature coins")
        wallet.call("sendtoaddress", bob, 1.5)
        gui.call("generatetoaddress", 1, other.rpc(wallet="outside").call("getnewaddress"))
        unspent = wait_until(lambda: (lambda u: u if len(u) >= 4 and all(c["confirmations"] > 0 for c in u) else None)(
            wallet.call("listunspent")), TIMEOUT, "the confirmed coins")
        mined = [c for c in unspent if c["address"] == miner]
        wallet.call("lockunspent", False, [{"txid": mined[0]["txid"], "vout": mined[0]["vout"]}])

        count = len(unspent)
        tree, locked = self.coin_rows(gui, lambda w: w["row_count"] == count, "%d coin rows" % count)
        assert_equal(locked["text"], "(1 locked)", "the locked count")
        assert_true(locked["visible"], "the locked count shown")
        labels = sorted(row[2] for row in tree["rows"])
        assert_equal(labels, sorted(["miner"] * (count - 2) + ["bob", "(change)"]), "the coins' labels")
        assert_in(bob, [row[3] for row in tree["rows"]], "bob's coin")

        # Unlocked by command and one more block: the next opening shows
        # the coin that matured and no locked count.
        wallet.call("lockunspent", True, [{"txid": mined[0]["txid"], "vout": mined[0]["vout"]}])
        gui.call("generatetoaddress", 1, miner)
        wait_until(lambda: len(wallet.call("listunspent")) == count + 1, TIMEOUT, "one more mature coin")
        tree, locked = self.coin_rows(gui, lambda w: w["row_count"] == count + 1, "%d coin rows" % (count + 1))
        assert_true(not locked["visible"], "no locked count")

        # The receive page lists a request made there.
        gui.gui_tab("Receive")
        page = "walletFrame.ReceiveCoinsDialog"
        self.wait_widget(gui, page + ".receiveButton", lambda w: w["visible"] and w["enabled"], "the receive page")
        gui.gui("type", page + ".reqLabel", "invoice 7")
        gui.gui("click", page + ".receiveButton")
        self.wait_widget(gui, page + ".recentRequestsView", lambda w: any(r[1] == "invoice 7" for r in w["rows"]),
                         "the request in the list")
        wait_until(lambda: any(t.startswith("Request payment to invoice 7") for t in self.shown_windows(gui)),
                   TIMEOUT, "the request dialog")
        self.look(gui, "receive-request", "ReceiveRequestDialog")
        self.look(gui, "receive", "window")
        rows = self.book_rows(gui, "Receiving addresses", [], "the receiving book")
        assert_in("invoice 7", [row[0] for row in rows], "the request's address in the receiving book")
        gui.stop()


if __name__ == "__main__":
    run(GuiWalletAddressesTest)
