#!/usr/bin/env python3
"""korvane-qt's wallet side driven through its test hook (offscreen): the
menus as the program's table gives them, and a wallet created, closed,
opened, backed up, encrypted, given a new passphrase and closed with the
others through the File and Settings menus, the signing windows, the help
windows and Exit reached there too; two wallets made by RPC both in the
wallet selector, a selection made through
the hook naming the wallet in the title, the lock icon's tool tips
following encryptwallet, walletpassphrase and walletlock, an unloaded
wallet's item gone and back after loadwallet; then, on a chain that takes
fees in any asset, a price set in the fee policy dialog (opened from the
menu, typed into as a user does) reaching getfeeacceptancepolicy; stop:
exit code 0."""

import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 120
LOCKED = "Wallet is <b>encrypted</b> and currently <b>locked</b>"
UNLOCKED = "Wallet is <b>encrypted</b> and currently <b>unlocked</b>"


# The menu bar with wallets: each menu's entries ("-" a separator) and when
# each is enabled: always, with a wallet loaded, or by the shown wallet's
# encryption ("plain": not encrypted, "encrypted").
MENUS = [
    ("&File", [("Create Wallet…", "always"), ("Open Wallet", "always"), ("Close Wallet…", "wallet"),
               ("Close All Wallets…", "wallet"), ("-", None), ("&Backup Wallet…", "wallet"), ("Sign &message…", "wallet"),
               ("&Verify message…", "wallet"), ("&Load PSET from file…", "always"), ("Load PSET from &clipboard…", "always"),
               ("-", None), ("E&xit", "always")]),
    ("&Settings", [("&Encrypt Wallet…", "plain"), ("&Change Passphrase…", "encrypted"), ("-", None),
                   ("&Mask values", "always"), ("&Fee acceptance…", "wallet"), ("-", None), ("&Options…", "always"),
                   ("-", None), ("&Price server…", "always")]),
    ("&Window", [("&Minimize", None), ("-", None), ("&Sending addresses", "wallet"), ("&Receiving addresses", "wallet"),
                 ("-", None), ("&Information", "always"), ("&Console", "always"), ("&Network Traffic", "always"),
                 ("&Peers", "always")]),
    ("&Help", [("&Command-line options", "always"), ("-", None), ("&About Korvane Raze", "always"), ("About &Qt", "always")]),
]


class GuiMainWalletsTest(KorvaneTestFramework):
    def wait_gone(self, gui, name, what):
        """Until the widget is closed: hidden, or deleted with its window."""
        def gone():
            try:
                return not self.widget(gui, name)["visible"]
            except JSONRPCError as e:
                if e.code != -8:
                    raise
                return True
        wait_until(gone, TIMEOUT, what)

    def modal(self, gui, predicate, what):
        return wait_until(lambda: (lambda m: m if m and predicate(m) else None)(gui.gui_state()["modal"]), TIMEOUT, what)

    def wallet_names(self, gui):
        return [w["name"] for w in gui.gui_state("model.wallets")["fields"]["model.wallets"]]

    def expect_menus(self, gui, wallet, encrypted, what):
        """The menu bar against the table, with the enabled states of the
        phase."""
        menus = gui.gui_state()["menus"]
        assert_equal([m["title"] for m in menus], [t for t, _ in MENUS], "the menu titles " + what)
        for (title, entries), menu in zip(MENUS, menus):
            assert_equal([i["text"] for i in menu["items"]], [t for t, _ in entries], "the %s menu %s" % (title, what))
            for (text, rule), item in zip(entries, menu["items"]):
                if rule is None:
                    continue
                expected = {"always": True, "wallet": wallet, "plain": wallet and not encrypted,
                            "encrypted": wallet and encrypted}[rule]
                assert_equal(item["enabled"], expected, "%s > %s enabled %s" % (title, text, what))

    def menus_part(self):
        gui = self.add_node(gui=True)
        gui.start()
        # The no-wallet page's advice names a path the menus hold.
        label = self.wait_widget(gui, "noWalletLabel", lambda w: w["visible"], "the no-wallet page")
        assert_in("Go to File > Open Wallet to load a wallet.", label["text"], "the no-wallet page's advice")
        self.expect_menus(gui, wallet=False, encrypted=False, what="without a wallet")
        tabs = [b["text"] for b in gui.gui_state()["toolbar"]]
        assert_equal(tabs, ["&Overview", "&Send", "&Receive", "&Transactions", "&Assets", "&Staking", "Su&pervision",
                            "&Valmora"], "the tab bar's buttons")
        assert_true(all(b["icon"] for b in gui.gui_state()["toolbar"]), "every tab button has its icon")

        # File > Create Wallet…: the dialog, a name, Create.
        gui.gui_menu("File", "Create Wallet…")
        self.modal(gui, lambda m: m["name"] == "CreateWalletDialog", "the create-wallet dialog")
        gui.gui("type", "CreateWalletDialog.wallet_name_line_edit", "m1")
        gui.gui("press", "Create")
        wait_until(lambda: self.wallet_names(gui) == ["m1"], TIMEOUT, "m1 created")
        wait_until(lambda: gui.gui_state()["title"] == "Korvane Raze - m1 - [regtest]", TIMEOUT, "m1 shown")
        gui.gui_wait_no_modal(TIMEOUT, "the creation's progress dialog closed")
        self.expect_menus(gui, wallet=True, encrypted=False, what="with an unencrypted wallet")

        # The overview's out-of-date warning shows while the tip is old and
        # goes once the node is up to date.
        self.wait_widget(gui, "labelWalletStatus", lambda w: w["visible"], "the out-of-date warning at genesis")
        gui.call("generatetoaddress", 1, gui.rpc(wallet="m1").call("getnewaddress"))
        self.wait_widget(gui, "labelWalletStatus", lambda w: not w["visible"], "the warning gone when up to date")

        # The reference currency is chosen in the status bar.
        control = self.wait_widget(gui, "referenceCurrencyControl", lambda w: w["visible"], "the reference-currency control")
        assert_in("KRV", control["items"], "KRV offered as a reference currency")
        gui.gui("select", "referenceCurrencyControl", "KRV")
        self.wait_widget(gui, "referenceCurrencyControl", lambda w: w["text"] == "KRV", "KRV chosen")

        # File > Close Wallet…, answered Yes: the no-wallet page again.
        gui.gui_menu("File", "Close Wallet…")
        self.modal(gui, lambda m: m["title"] == "Close wallet", "the close-wallet question")
        gui.gui("press", "Yes")
        wait_until(lambda: self.wallet_names(gui) == [], TIMEOUT, "m1 closed")
        self.wait_widget(gui, "noWalletLabel", lambda w: w["visible"], "the no-wallet page after the close")
        self.expect_menus(gui, wallet=False, encrypted=False, what="after the close")

        # File > Open Wallet > m1: the advice of the no-wallet page, taken.
        gui.gui_menu("File", "Open Wallet", "m1")
        wait_until(lambda: self.wallet_names(gui) == ["m1"], TIMEOUT, "m1 opened")
        # The wallet is listed as soon as it is loaded, a moment before its
        # progress dialog closes.
        gui.gui_wait_no_modal(TIMEOUT, "the opening's progress dialog closed")
        # Listed as open now; choosing it shows it.
        gui.gui_menu("File", "Open Wallet", "m1  (open)")

        # File > Backup Wallet…: the file dialog, a name, Return.
        backup = os.path.join(self.tmpdir, "m1-backup.dat")
        gui.gui_menu("File", "Backup Wallet…")
        self.wait_widget(gui, "fileNameEdit", lambda w: w["visible"], "the backup's file dialog")
        gui.gui("type", "fileNameEdit", backup)
        gui.gui("key", "fileNameEdit", "Return")
        wait_until(lambda: os.path.exists(backup) and os.path.getsize(backup) > 0, TIMEOUT, "the backup file")
        note = wait_until(lambda: gui.gui_state()["notification"], TIMEOUT, "the backup's notification")
        assert_equal(note["text"], "The wallet data was successfully saved to %s." % backup, "the backup's notification")

        # File > Sign message… and Verify message…: the dialog on its tab.
        for entry, tab in (("Sign message…", 0), ("Verify message…", 1)):
            gui.gui_menu("File", entry)
            self.wait_widget(gui, "SignVerifyMessageDialog.tabWidget", lambda w, t=tab: w["visible"] and w["current_index"] == t,
                             "the signing dialog on tab %d" % tab)
            gui.gui("key", "SignVerifyMessageDialog", "Escape")
            self.wait_gone(gui, "SignVerifyMessageDialog", "the signing dialog closed")

        # File > Load PSET from file…: the file dialog, cancelled.
        gui.gui_menu("File", "Load PSET from file…")
        self.wait_widget(gui, "fileNameEdit", lambda w: w["visible"], "the PSET file dialog")
        gui.gui("key", "fileNameEdit", "Escape")
        wait_until(lambda: gui.gui_state()["modal"] is None, TIMEOUT, "the PSET file dialog closed")

        # Settings > Encrypt Wallet…: passphrase twice, OK, Yes, OK.
        gui.gui_menu("Settings", "Encrypt Wallet…")
        self.modal(gui, lambda m: m["name"] == "AskPassphraseDialog", "the encrypt dialog")
        gui.gui("type", "AskPassphraseDialog.passEdit2", "first words")
        gui.gui("type", "AskPassphraseDialog.passEdit3", "first words")
        gui.gui("press", "OK")
        self.modal(gui, lambda m: m["title"] == "Confirm wallet encryption", "the encryption's confirmation")
        gui.gui("press", "Yes")
        self.modal(gui, lambda m: m["title"] == "Wallet encrypted", "the encryption's report")
        gui.gui("press", "OK")
        wait_until(lambda: gui.gui_state("model.wallets")["fields"]["model.wallets"][0]["encryption"] == "locked", TIMEOUT,
                   "m1 encrypted and locked")
        wait_until(lambda: gui.gui_state()["modal"] is None, TIMEOUT, "the encrypt dialog closed")
        self.expect_menus(gui, wallet=True, encrypted=True, what="with an encrypted wallet")

        # Settings > Change Passphrase…: old, new twice, OK.
        gui.gui_menu("Settings", "Change Passphrase…")
        self.modal(gui, lambda m: m["name"] == "AskPassphraseDialog", "the change-passphrase dialog")
        gui.gui("type", "AskPassphraseDialog.passEdit1", "first words")
        gui.gui("type", "AskPassphraseDialog.passEdit2", "second words")
        gui.gui("type", "AskPassphraseDialog.passEdit3", "second words")
        gui.gui("press", "OK")
        box = self.modal(gui, lambda m: m["title"] == "Wallet encrypted", "the change's report")
        assert_equal(box["text"], "Wallet passphrase was successfully changed.", "the change's report")
        gui.gui("press", "OK")
        gui.rpc(wallet="m1").call("walletpassphrase", "second words", 60)
        gui.rpc(wallet="m1").call("walletlock")

        # File > Close All Wallets…, answered Yes: every wallet closed.
        gui.call("createwallet", "m2")
        wait_until(lambda: sorted(self.wallet_names(gui)) == ["m1", "m2"], TIMEOUT, "m2 beside m1")
        gui.gui_menu("File", "Close All Wallets…")
        self.modal(gui, lambda m: m["title"] == "Close all wallets", "the close-all question")
        gui.gui("press", "Yes")
        wait_until(lambda: self.wallet_names(gui) == [], TIMEOUT, "every wallet closed")
        assert_equal(gui.call("listwallets"), [], "the node's wallets after Close All")

        # Help: the options list, the about box, Qt's about box.
        gui.gui_menu("Help", "Command-line options")
        self.wait_widget(gui, "helpMessageDialog", lambda w: w["visible"], "the command-line options")
        gui.gui("key", "helpMessageDialog", "Escape")
        self.wait_gone(gui, "helpMessageDialog", "the command-line options closed")
        gui.gui_menu("Help", "About Korvane Raze")
        self.modal(gui, lambda m: m["name"] == "aboutDialog", "the about box")
        gui.gui("key", "aboutDialog", "Escape")
        wait_until(lambda: gui.gui_state()["modal"] is None, TIMEOUT, "the about box closed")
        gui.gui_menu("Help", "About Qt")
        self.modal(gui, lambda m: m["title"] == "About Qt", "Qt's about box")
        gui.gui("press", "OK")
        wait_until(lambda: gui.gui_state()["modal"] is None, TIMEOUT, "Qt's about box closed")

        # A hidden or disabled entry cannot be reached.
        for target, reason in (("menu:File/Close Wallet…", "the entry \"Close Wallet…\" in the menu \"File\" is disabled"),
                               ("toolbar:Supervision", "no shown tool bar button \"Supervision\""),
                               ("action:Exit", None)):
            try:
                gui.gui("click", target)
                raise AssertionError("%s was reached" % target)
            except JSONRPCError as e:
                assert_equal(e.code, -8, "the refusal of " + target)
                if reason:
                    assert_equal(e.message, target + ": " + reason, "the refusal of " + target)

        # File > Exit ends the program; the chosen reference currency is kept.
        gui.gui_menu("File", "Exit")
        assert_equal(gui.wait_for_exit(), 0, "korvane-qt's exit code after File > Exit")
        with open(gui.gui_settings_path, encoding="utf-8") as f:
            assert_in("strReferenceCurrency=KRV", f.read().splitlines(), "the reference currency in the settings")

    def widget(self, gui, name):
        return gui.gui_state(name)["widgets"][name]

    def wait_widget(self, gui, name, predicate, what):
        """Until the widget exists (a dialog opens after the click is
        taken) and the predicate holds."""
        def probe():
            try:
                w = self.widget(gui, name)
            except JSONRPCError as e:
                if e.code != -8:
                    raise
                return None
            return w if predicate(w) else None
        return wait_until(probe, TIMEOUT, what)

    def selector_items(self, gui):
        """The wallets the window was given, in the selector's order."""
        return [w["name"] for w in gui.gui_state("model.wallets")["fields"]["model.wallets"]]

    def wallets_part(self):
        gui = self.add_node(gui=True)
        gui.start()
        assert_equal(gui.gui_state()["title"], "Korvane Raze - [regtest]", "the title without a wallet")
        gui.call("createwallet", "w1")
        gui.call("createwallet", "w2")
        wait_until(lambda: self.selector_items(gui) == ["w1", "w2"], TIMEOUT, "both wallets in the controller")
        # (On the offscreen platform's small screen the selector may sit in
        # the tool bar's overflow, so its items are read, not its visibility.)
        selector = self.wait_widget(gui, "walletSelector", lambda w: w["items"] == ["w1", "w2"], "both wallets in the selector")
        assert_equal(selector["text"], "w1", "the first wallet chosen")
        self.look(gui, "two-wallets")

        # The selection through the hook names the wallet in the title.
        gui.gui("select", "walletSelector", "w2")
        wait_until(lambda: gui.gui_state()["title"] == "Korvane Raze - w2 - [regtest]", TIMEOUT, "w2 in the title")

        # Typing goes to the shown wallet's page only, never to the hidden
        # wallet's page of the same name.
        pay_to = "walletFrame.SendCoinsDialog.payTo"
        gui.gui_tab("Send")
        gui.gui("type", pay_to, "w2typed")
        self.wait_widget(gui, pay_to, lambda w: w["visible"] and w["text"] == "w2typed", "the text on w2's page")
        gui.gui("select", "walletSelector", "w1")
        wait_until(lambda: gui.gui_state()["title"] == "Korvane Raze - w1 - [regtest]", TIMEOUT, "w1 shown")
        self.wait_widget(gui, pay_to, lambda w: w["visible"] and w["text"] == "", "w1's send page untouched")
        gui.gui("select", "walletSelector", "w2")
        self.wait_widget(gui, pay_to, lambda w: w["visible"] and w["text"] == "w2typed", "w2's page kept the text")
        gui.gui_tab("Overview")

        # The lock icon follows the wallet's encryption.
        gui.rpc(wallet="w2").call("encryptwallet", "correct horse")
        gui.gui("select", "walletSelector", "w1")
        gui.gui("select", "walletSelector", "w2")
        self.wait_widget(gui, "encryptionStatusIcon", lambda w: w["visible"] and w["tooltip"] == LOCKED, "the locked icon")
        gui.rpc(wallet="w2").call("walletpassphrase", "correct horse", 600)
        self.wait_widget(gui, "encryptionStatusIcon", lambda w: w["tooltip"] == UNLOCKED, "the unlocked icon")
        gui.rpc(wallet="w2").call("walletlock")
        self.wait_widget(gui, "encryptionStatusIcon", lambda w: w["tooltip"] == LOCKED, "locked again")

        # Unload and load: the item goes and comes back.
        gui.call("unloadwallet", "w1")
        wait_until(lambda: self.selector_items(gui) == ["w2"], TIMEOUT, "w1 gone")
        self.wait_widget(gui, "walletSelector", lambda w: w["items"] == ["w2"], "only w2 in the selector")
        gui.call("loadwallet", "w1")
        wait_until(lambda: sorted(self.selector_items(gui)) == ["w1", "w2"], TIMEOUT, "w1 back")
        self.wait_widget(gui, "walletSelector", lambda w: sorted(w["items"]) == ["w1", "w2"], "w1 in the selector again")

        gui.call("stop")
        assert_equal(gui.wait_for_exit(), 0, "korvane-qt's exit code after stop")

    def fee_policy_part(self):
        conf = "chain=feechain\n[feechain]\ncon_any_asset_fees=1\ncon_rudezu_anchor=0\nvalidateanchor=0\n"
        gui = self.add_node(chain="feechain", conf=conf, gui=True)
        gui.start()
        gui.call("createwallet", "fees")
        wait_until(lambda: self.selector_items(gui) == ["fees"], TIMEOUT, "the wallet in the controller")
        policy = gui.call("getfeeacceptancepolicy")
        keys = sorted(policy)
        assert_true(keys, "a key in the policy: %r" % policy)
        key = keys[0]
        gui.gui_menu("Settings", "Fee acceptance…")
        self.wait_widget(gui, "feePolicyDialog", lambda w: w["visible"], "the fee policy dialog shown")
        self.look(gui, "fee-policy", "feePolicyDialog")
        gui.gui("type", "feePolicyDialog.feePolicyAsset", key)
        gui.gui("type", "feePolicyDialog.feePolicyPrice", "0.5")
        gui.gui("click", "feePolicyDialog.feePolicyAdd")
        self.wait_widget(gui, "feePolicyDialog.feePolicyStatus", lambda w: w["text"] == "Saved.", "the price saved")
        policy = gui.call("getfeeacceptancepolicy")
        assert_equal(policy[key]["rate"], 50000000, "the rate of 0.5 USD per unit")
        table = self.widget(gui, "feePolicyDialog.feePolicyTable")
        assert_equal(table["row_count"], 1, "one row")
        assert_equal(table["rows"][0][1], "0.50000000", "the price shown")
        gui.call("stop")
        assert_equal(gui.wait_for_exit(), 0, "korvane-qt's exit code after stop")

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        self.menus_part()
        self.wallets_part()
        self.fee_policy_part()


if __name__ == "__main__":
    run(GuiMainWalletsTest)
