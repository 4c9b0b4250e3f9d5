#!/usr/bin/env python3
"""korvane-qt's transaction history follows the wallet as the node is
driven by RPC (offscreen, through the test hook): mined rewards, a payment
with a comment, a payment to an own address, a fee bump, a block taken
back and put again, a rescan, and - after a restart with
-walletbroadcast=0 - a payment that is abandoned. The rows show date,
type, label and amount; a row's description (the details window opened
from the row menu) shows its status, its notes and its id."""

from test_framework import history
from test_framework.framework import KorvaneTestFramework, run
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal, assert_in, assert_raises_rpc_error, assert_true, wait_until

TIMEOUT = history.TIMEOUT
TREE = history.TREE
DETAILS = "TransactionDescDialog"


class GuiWalletHistoryTest(KorvaneTestFramework):
    def rows(self, gui):
        return history.rows(gui)

    def wait_rows(self, gui, predicate, what):
        return history.wait_rows(gui, predicate, what)

    def wait_page(self, gui):
        history.wait_page(gui)

    def search(self, gui, text):
        # Every row back after a search (the wallet has more than a hundred).
        history.search(gui, text, lambda shown: len(shown) > 100)

    def description(self, gui, txid):
        """Opens the details window of the transaction's first row from the
        row menu and returns its text; the window is closed again."""
        self.search(gui, txid)
        wait_until(lambda: gui.gui_state(TREE)["widgets"][TREE]["row_count"] >= 1 and
                   len(self.rows(gui)) <= 3, TIMEOUT, "the search for %s" % txid)
        gui.gui("select", TREE, "0")
        gui.gui_context(TREE, "Show transaction details")
        name = DETAILS + ".detailText"

        def shown_text():
            # The window opens once the menu's entry is taken.
            try:
                w = gui.gui_state(name)["widgets"][name]
            except JSONRPCError as e:
                if e.code != -8:
                    raise
                error = gui.gui_state()["input_error"]
                if error:
                    raise TestFailure(error)
                return None
            return w["text"] if w["visible"] else None
        text = wait_until(shown_text, TIMEOUT, "the details window")
        title = gui.gui_state(DETAILS)["widgets"][DETAILS]["text"]
        if not getattr(self, "details_looked", False):
            self.details_looked = True
            self.look(gui, "details", DETAILS)
        assert_equal(title, "Details for " + txid, "the details window's title")
        gui.gui("key", DETAILS, "Escape")
        wait_until(lambda: not any(w.get("name") == DETAILS for w in gui.gui_state()["windows"] if isinstance(w, dict)),
                   TIMEOUT, "the details window closed")
        self.search(gui, "")
        return text

    def behind_a_modal(self, gui):
        """With the options dialog open over the window, nothing behind it
        takes input, as a user's would not: the history's search field and
        its export button, the tool bar, the menus and the window's
        shortcuts are refused with the reason; the dialog itself takes it.
        Once it is closed, the page takes input again."""
        gui.gui_menu("Settings", "Options…")
        gui.gui_wait_modal(lambda m: m["class"] == "OptionsDialog", TIMEOUT, "the options dialog")
        self.look(gui, "options-over-history")
        behind = "behind the modal window"
        for action, args in (("type", ("searchField", "x")), ("key", ("searchField", "A")),
                             ("click", ("walletFrame.exportButton",)), ("click", ("toolbar:Overview",)),
                             ("click", ("menu:File/Backup Wallet…",)), ("key", ("window", "Alt+1")),
                             ("select", (TREE, "0")), ("click", ("context:%s/Copy address" % TREE,)),
                             ("open", ("coincontrol",))):
            assert_raises_rpc_error(-8, behind, lambda: gui.gui(action, *args))
        assert_equal(gui.gui_widget("searchField")["text"], "", "the search field behind the dialog untouched")
        assert_equal(gui.gui_modal()["class"], "OptionsDialog", "the options dialog still the only modal window")
        # The dialog's own widgets take input; an Escape closes it.
        gui.gui("key", "OptionsDialog", "Escape")
        wait_until(lambda: gui.gui_modal() is None, TIMEOUT, "the options dialog closed")
        gui.gui("type", "searchField", "x")
        wait_until(lambda: gui.gui_widget("searchField")["text"] == "x", TIMEOUT, "the search field typed into")
        self.search(gui, "")

    def run_test(self):
        self.details_looked = False
        self.require_daemon()
        self.require_gui()
        gui = self.add_node(gui=True)
        gui.start()
        gui.call("createwallet", "hist")
        gui.call("createwallet", "other")
        foreign = gui.rpc(wallet="other").call("getnewaddress")
        gui.call("unloadwallet", "other")
        own = gui.rpc(wallet="hist").call("getnewaddress", "Savings")
        wallet = gui.rpc(wallet="hist")
        self.wait_page(gui)
        gui.gui_tab("Transactions")

        # Mined rewards: one row each, "Block reward" to the labelled address.
        gui.call("generatetoaddress", 101, own)
        rows = self.wait_rows(gui, lambda r: len(r) == 101, "101 reward rows")
        assert_true(all(r[3] == "Block reward" for r in rows), "every row a block reward: %r" % rows[:3])
        assert_true(all(r[4] == "Savings" for r in rows), "the label of the reward address: %r" % rows[:3])
        assert_true(all(r[2] for r in rows), "every row dated")
        note = wait_until(lambda: gui.gui_state()["notification"], TIMEOUT, "a notification of the rewards")
        assert_true(note["title"].endswith(" - Incoming transaction"), "the rewards' notification: %r" % note)
        assert_in("Type: Block reward", note["text"], "the notification's type line")

        # A payment with a comment, and one to an own address.
        paid = wallet.call("sendtoaddress", foreign, 1.5, "<b>rent</b> & co")
        note = wait_until(lambda: (lambda n: n if n and n["title"].endswith(" - Sent transaction") else None)(gui.gui_state()["notification"]),
                          TIMEOUT, "the payment's notification")
        # Bracketed while the wallet has not yet said it counts.
        assert_in("-1.50000000 KRV", note["text"], "the payment's notification")
        self_pay = wallet.call("sendtoaddress", wallet.call("getnewaddress", "Rent box"), 2)
        rows = self.wait_rows(gui, lambda r: len(r) == 104, "the payments' rows")
        self.look(gui, "history")
        sent = [r for r in rows if r[3] == "Sent to"]
        assert_equal(len(sent), 2, "two sent rows in %r" % rows[:4])
        assert_true(any("-1.50000000" in r[5] for r in sent), "the payment's amount: %r" % sent)
        assert_true(any(r[3] == "Received with" and r[4] == "Rent box" for r in rows), "the own payment's receipt")
        text = self.description(gui, paid)
        assert_in("Status: 0/unconfirmed, in memory pool", text, "the status line")
        assert_in("<b>rent</b> & co", text, "the comment, shown as typed")
        assert_in("Transaction ID: " + paid, text, "the id line")

        self.behind_a_modal(gui)

        # A fee bump of the own payment (the other one has it as a child): the
        # replacement's rows are marked.
        bumped = wallet.call("bumpfee", self_pay)["txid"]
        self.wait_rows(gui, lambda r: any(row[4].startswith("RBF · ") for row in r), "the replacement's row")
        gui.call("generatetoaddress", 1, own)
        text = self.description(gui, bumped)
        assert_in("Status: 1/unconfirmed", text, "the replacement mined")

        # The block taken back and put again.
        tip = gui.call("getbestblockhash")
        gui.call("invalidateblock", tip)
        wait_until(lambda: "0/unconfirmed" in self.description(gui, bumped), TIMEOUT, "the replacement unconfirmed again")
        gui.call("reconsiderblock", tip)
        wait_until(lambda: "1/unconfirmed" in self.description(gui, bumped), TIMEOUT, "the replacement confirmed again")

        # A rescan changes no row.
        count = len(self.rows(gui))
        wallet.call("rescanblockchain")
        gui.call("generatetoaddress", 1, own)
        self.wait_rows(gui, lambda r: len(r) == count + 1, "the rows after the rescan and one more block (%d before)" % count)

        # Payments kept in the wallet: one abandoned.
        gui.stop()
        gui.start(["-walletbroadcast=0", "-wallet=hist"])
        self.wait_page(gui)
        gui.gui_tab("Transactions")
        wallet = gui.rpc(wallet="hist")
        stuck = wallet.call("sendtoaddress", foreign, 0.25)
        text = self.description(gui, stuck)
        assert_in("Status: 0/unconfirmed, not in memory pool", text, "the kept payment's status")
        wallet.call("abandontransaction", stuck)
        wait_until(lambda: "abandoned" in self.description(gui, stuck), TIMEOUT, "the payment abandoned")
        gui.stop()
        gui.check_sanitizer()


if __name__ == "__main__":
    run(GuiWalletHistoryTest)
