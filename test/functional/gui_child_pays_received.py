#!/usr/bin/env python3
"""korvane-qt's "Speed up (pay child fee, CPFP)" on payments another
wallet sent: a second wallet on a peer node pays the GUI's wallet at the
lowest rate, once to its plain address and once to its confidential one,
first on plain regtest (whose outputs carry no asset) and then on a
confidential chain (where the second payment is blinded). The payment
waits unconfirmed in the GUI's wallet, which does not yet count it as
safe to spend; the history row's menu opens the child-pays dialog on it,
its output offered and the payment's fee the one the pool took in (which
the receiving wallet cannot tell itself on plain regtest), and OK sends a
child spending that output; both then wait in the peer's mempool, and the
peer's block confirms them."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 120
CHILD = "ChildPaysDialog"
HISTORY = "transactionView"
CONFIDENTIAL_CONF = ["con_any_asset_fees=0", "con_blocksubsidy=5000000000", "con_rudezu_anchor=0", "validateanchor=0",
                     "anyonecanspendaremine=0"]
# The lowest rate a payment may pay, per 1000 virtual bytes in whole coins
# (one atom per virtual byte).
LOW_RATE = 1


def atoms(amount):
    """A figure of at most 8 decimals (a cell's text, a JSON amount) in atoms."""
    return round(float(amount) * 100000000)


class GuiChildPaysReceivedTest(KorvaneTestFramework):
    def widget(self, node, name):
        return node.gui_state(name)["widgets"][name]

    def speed_up(self, gui, peer, txid, picture):
        """Opens the dialog on the received payment from its history row,
        as a user does, and sends the child it offers."""
        gui.gui_tab("Transactions")
        gui.gui("type", "searchField", txid)
        wait_until(lambda: 1 <= self.widget(gui, HISTORY)["row_count"] <= 3, TIMEOUT, "the search for the payment")
        gui.gui("select", HISTORY, "0")
        gui.gui_context(HISTORY, "Speed up (pay child fee, CPFP)")
        box = gui.gui_wait_modal(lambda m: True, TIMEOUT, "the child-pays dialog")
        assert_equal(box["name"], CHILD, "the dialog, not a refusal: %r" % box.get("text"))
        wait_until(lambda: self.widget(gui, CHILD + ".advice")["text"], TIMEOUT, "the dialog's advice")
        output = self.widget(gui, CHILD + ".output")
        assert_true(output["text"].startswith("5.00000000 KRV"), "the received output offered: %r" % output["text"])
        assert_equal(self.widget(gui, CHILD + ".amount")["text"], "5.00000000", "the output's amount")
        # The stuck payment's fee is the one the pool took in, whether or not
        # the chain has fee outputs: the receiving wallet paid none of it.
        fee = gui.call("getmempoolentry", txid)["fees"]["base"]
        summary = self.widget(gui, CHILD + ".summary")["text"]
        assert_true(summary.endswith(", fee %.8f KRV." % fee), "the summary's fee is the pool's %.8f: %r" % (fee, summary))
        stuck = self.widget(gui, CHILD + ".stuck3")["text"]
        assert_equal(atoms(stuck), atoms(fee), "the stuck transaction's total: %r" % stuck)
        both, child = (atoms(self.widget(gui, CHILD + "." + c)["text"]) for c in ("both3", "child3"))
        assert_true(abs(both - child - atoms(fee)) <= 1, "the pair's total credits the stuck fee: %d, %d" % (both, child))
        self.look(gui, picture)
        gui.gui_wait_modal(lambda m: "OK" in m["buttons"] and "OK" not in m["disabled_buttons"], TIMEOUT, "OK enabled")
        gui.gui("press", "OK")
        gui.gui_wait_no_modal(TIMEOUT, "the dialog closed")
        child = wait_until(lambda: (lambda pool: pool[0] if len(pool) == 1 else None)(
            [t for t in gui.call("getrawmempool") if t != txid]), TIMEOUT, "the child in the mempool")
        spent = [(i["txid"], i["vout"]) for i in gui.call("getrawtransaction", child, True)["vin"]]
        assert_in(txid, [t for t, _ in spent], "the child spends the received payment")
        wait_until(lambda: child in peer.call("getrawmempool"), TIMEOUT, "the child relayed to the peer")
        assert_in(txid, peer.call("getrawmempool"), "the parent still waiting beside it")
        gui.gui("key", "searchField", "Ctrl+A")
        gui.gui("key", "searchField", "Backspace")
        return child

    def phase(self, chain, conf, tag):
        gui = self.add_node(chain=chain, extra_conf=["listen=1"] + conf, gui=True)
        peer = self.add_node(chain=chain, extra_conf=["listen=1"] + conf)
        gui.start()
        peer.start()
        gui.call("createwallet", "alice")
        peer.call("createwallet", "bob")
        alice = gui.rpc(wallet="alice")
        bob = peer.rpc(wallet="bob")
        gui.call("addnode", "127.0.0.1:%d" % peer.p2p_port, "onetry")
        wait_until(lambda: len(peer.call("getpeerinfo")) == 1, TIMEOUT, "the two nodes connected")
        peer.call("generatetoaddress", 101, bob.call("getnewaddress"))
        wait_until(lambda: gui.call("getblockcount") == 101, TIMEOUT, "the GUI's node at the peer's tip")
        wait_until(lambda: self.widget(gui, HISTORY) is not None, TIMEOUT, "the wallet's pages")
        # The confidential address first: on the confidential chain the
        # peer's wallet then holds blinded change to pay the plain one from.
        for kind in ("confidential", "plain"):
            info = alice.call("getaddressinfo", alice.call("getnewaddress"))
            to = info["confidential"] if kind == "confidential" else info.get("unconfidential", info["address"])
            # Paid from a blinded coin where the peer holds one: a plain
            # payment from plain coins would leave blinded change that
            # nothing of the transaction can balance.
            blinded_coins = [{"txid": c["txid"], "vout": c["vout"]} for c in bob.call("listunspent")
                             if "amountcommitment" in c and float(c["amount"]) > 6]
            options = {"inputs": blinded_coins[:1], "add_inputs": False} if blinded_coins else {}
            txid = bob.call("send", [{to: 5}], None, "unset", LOW_RATE, options)["txid"]
            wait_until(lambda: txid in gui.call("getrawmempool"), TIMEOUT, "the payment relayed")
            coin = wait_until(lambda: next((c for c in alice.call("listunspent", 0) if c["txid"] == txid), None), TIMEOUT,
                              "the payment in alice's wallet")
            assert_true(coin["spendable"] and not coin["safe"], "a payment received, not yet safe: %r" % coin)
            blinded = "amountcommitment" in coin or "assetcommitment" in coin
            assert_equal(blinded, chain != "regtest" and kind == "confidential", "blinded only where the chain blinds: %r" % coin)
            child = self.speed_up(gui, peer, txid, "child-pays-%s-%s" % (tag, kind))
            peer.call("generatetoaddress", 1, bob.call("getnewaddress"))
            wait_until(lambda: alice.call("gettransaction", child)["confirmations"] == 1, TIMEOUT, "the child confirmed")
            assert_equal(alice.call("gettransaction", txid)["confirmations"], 1, "the parent confirmed with it")
        gui.stop()
        peer.stop()

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        self.phase("regtest", [], "regtest")
        self.phase("childpayschain", CONFIDENTIAL_CONF, "confidential")


if __name__ == "__main__":
    run(GuiChildPaysReceivedTest)
