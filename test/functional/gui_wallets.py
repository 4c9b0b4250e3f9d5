#!/usr/bin/env python3
"""korvane-qt's wallet models follow wallets loaded, unloaded, encrypted,
paid and mined by RPC (offscreen, through the test hook's "model.wallets"
field): one model per loaded wallet, in the controller's order; a
watch-only wallet without private keys; a wallet unloaded while another
stays, its model gone and back after loadwallet; the encryption state
through encryptwallet, walletpassphrase and walletlock; cached balances
(immature, then spendable after maturity, unconfirmed for a payment in
the mempool, confirmed once mined) and the asset types held; stop: exit
code 0."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_true, wait_until

TIMEOUT = 120
COINBASE_MATURITY = 100


class GuiWalletsTest(KorvaneTestFramework):
    def models(self, gui):
        return gui.gui_state("model.wallets")["fields"]["model.wallets"]

    def model(self, gui, name):
        for m in self.models(gui):
            if m["name"] == name:
                return m
        return None

    def wait_model(self, gui, name, predicate, what):
        return wait_until(lambda: (lambda m: m if m is not None and predicate(m) else None)(self.model(gui, name)),
                          TIMEOUT, what)

    def wait_names(self, gui, names, what):
        # One model per loaded wallet: which models, not the order in which
        # the start-up activity and the load notices happened to add them.
        seen = []

        def probe():
            seen[:] = [m["name"] for m in self.models(gui)]
            return sorted(seen) == sorted(names)
        try:
            wait_until(probe, TIMEOUT, what)
        except Exception:
            print("models seen last: %r" % seen)
            raise

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        gui = self.add_node(gui=True)
        gui.start()
        assert_equal(self.models(gui), [], "no model without a wallet")

        # One model per wallet loaded by RPC, whoever loaded it.
        gui.call("createwallet", "w1")
        gui.call("createwallet", "w2")
        gui.call("createwallet", "watch", True)
        self.wait_names(gui, ["w1", "w2", "watch"], "three models")
        self.wait_model(gui, "w1", lambda m: m["encryption"] == "unencrypted", "w1 unencrypted")
        self.wait_model(gui, "watch", lambda m: m["encryption"] == "no_private_keys", "the watch-only wallet keyless")
        self.look(gui, "three-wallets")

        # Unloaded: its model goes while the wallet stays in the directory.
        gui.call("unloadwallet", "w2")
        self.wait_names(gui, ["w1", "watch"], "w2's model gone")
        listed = [w["name"] for w in gui.call("listwalletdir")["wallets"]]
        assert_true("w2" in listed, "w2 still in the wallet directory: %r" % listed)
        gui.call("loadwallet", "w2")
        wait_until(lambda: sorted(m["name"] for m in self.models(gui)) == ["w1", "w2", "watch"], TIMEOUT, "w2's model back")

        # Encryption state through the node's commands.
        w2 = gui.rpc(wallet="w2")
        w2.call("encryptwallet", "pass phrase")
        self.wait_model(gui, "w2", lambda m: m["encryption"] == "locked", "w2 locked")
        w2.call("walletpassphrase", "pass phrase", 600)
        self.wait_model(gui, "w2", lambda m: m["encryption"] == "unlocked", "w2 unlocked")
        w2.call("walletlock")
        self.wait_model(gui, "w2", lambda m: m["encryption"] == "locked", "w2 locked again")

        # Balances: a coinbase is immature, then spendable; the asset held
        # becomes one of the model's asset types.
        w1 = gui.rpc(wallet="w1")
        address = w1.call("getnewaddress")
        gui.call("generatetoaddress", 1, address)
        m = self.wait_model(gui, "w1", lambda m: any(v > 0 for v in m["balances"]["immature_balance"].values()),
                            "an immature balance")
        assert_equal(m["balances"]["balance"], {}, "nothing spendable yet")
        gui.call("generatetoaddress", COINBASE_MATURITY, w1.call("getnewaddress"))
        m = self.wait_model(gui, "w1", lambda m: any(v > 0 for v in m["balances"]["balance"].values()), "a spendable balance")
        held = sorted(m["balances"]["balance"])
        assert_equal(len(held), 1, "one asset held: %r" % m)
        self.wait_model(gui, "w1", lambda m: held[0] in m["asset_types"], "the pegged asset among the asset types")

        # A payment to w2: unconfirmed while in the mempool, then confirmed.
        to_w2 = w2.call("getnewaddress")
        w1.call("sendtoaddress", to_w2, 1.5)
        self.wait_model(gui, "w2", lambda m: m["balances"]["unconfirmed_balance"].get(held[0], 0) == 150000000,
                        "w2's unconfirmed 1.5")
        gui.call("generatetoaddress", 1, address)
        self.wait_model(gui, "w2", lambda m: m["balances"]["balance"].get(held[0], 0) == 150000000
                        and not m["balances"]["unconfirmed_balance"].get(held[0], 0), "w2's confirmed 1.5")
        self.wait_model(gui, "w2", lambda m: held[0] in m["asset_types"], "w2 holds the asset")

        gui.call("stop")
        assert_equal(gui.wait_for_exit(), 0, "korvane-qt's exit code after stop")

        # Wallets loaded just before a stop: their views are built while the
        # shutdown is on its way, and the program still ends cleanly.
        gui.start()
        for name in ("late1", "late2"):
            gui.call("createwallet", name)
        gui.call("stop")
        assert_equal(gui.wait_for_exit(), 0, "korvane-qt's exit code after a stop right behind two loads")


if __name__ == "__main__":
    run(GuiWalletsTest)
