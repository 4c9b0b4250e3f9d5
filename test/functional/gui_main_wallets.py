#!/usr/bin/env python3
"""korvane-qt's wallet side driven through its test hook (offscreen): two
wallets made by RPC both in the wallet selector, a selection made through
the hook naming the wallet in the title, the lock icon's tool tips
following encryptwallet, walletpassphrase and walletlock, an unloaded
wallet's item gone and back after loadwallet; then, on a chain that takes
fees in any asset, a price set in the fee policy dialog (opened from the
menu, typed into as a user does) reaching getfeeacceptancepolicy; stop:
exit code 0."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_true, wait_until

TIMEOUT = 120
LOCKED = "Wallet is <b>encrypted</b> and currently <b>locked</b>"
UNLOCKED = "Wallet is <b>encrypted</b> and currently <b>unlocked</b>"


class GuiMainWalletsTest(KorvaneTestFramework):
    def widget(self, gui, name):
        return gui.gui_state(name)["widgets"][name]

    def wait_widget(self, gui, name, predicate, what):
        return wait_until(lambda: (lambda w: w if predicate(w) else None)(self.widget(gui, name)), TIMEOUT, what)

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
        gui.gui("click", "action:Fee acceptance…")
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
        self.wallets_part()
        self.fee_policy_part()


if __name__ == "__main__":
    run(GuiMainWalletsTest)
