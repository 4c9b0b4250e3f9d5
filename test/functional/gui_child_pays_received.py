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
peer's block confirms them.

The first time the dialog's fee is typed into as a user types, one key at
a time: no fee at all is refused with a line and OK greyed (the node would
not relay such a child); a figure no fee can be leaves the fee it had
before the typing began, the cell keeping what was typed until the typing
ends. Once the child is sent, the payment's "Speed up" entry is greyed and
says why: its output is spent."""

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
# A figure more than any fee can be: its first digits are one.
BEYOND = "123456789012.12345678"
SPEED_UP = "Speed up (pay child fee, CPFP)"


def atoms(amount):
    """A figure of at most 8 decimals (a cell's text, a JSON amount) in atoms."""
    return round(float(amount) * 100000000)


class GuiChildPaysReceivedTest(KorvaneTestFramework):
    def widget(self, node, name):
        return node.gui_state(name)["widgets"][name]

    def type_keys(self, gui, name, text):
        """Types text into the named field one key at a time, as a user."""
        for key in text:
            gui.gui("type", name, key)

    def ok_enabled(self, gui):
        modal = gui.gui_modal()
        return "OK" in modal["buttons"] and "OK" not in modal["disabled_buttons"]

    def typed_fees(self, gui, picture):
        """The child's fee typed into its first cell: a figure no fee can
        be, the typing's end, then no fee at all, then the starting fee
        again."""
        cell = CHILD + ".child1"
        wait_until(lambda: self.ok_enabled(gui), TIMEOUT, "OK enabled at the starting fee")
        start = self.widget(gui, cell)["text"]
        total = self.widget(gui, CHILD + ".child3")["text"]
        gui.gui("click", cell)
        gui.gui("key", cell, "Ctrl+A")
        self.type_keys(gui, cell, BEYOND)
        assert_equal(self.widget(gui, cell)["text"], BEYOND, "the cell keeps every typed key")
        note = self.widget(gui, CHILD + ".feeCellNote")
        assert_true(note["visible"], "the refusal's note shown")
        assert_equal(note["text"], BEYOND + " is more than any fee can be, so the fee stays as it was.", "the note")
        wait_until(lambda: self.widget(gui, CHILD + ".child3")["text"] == total, TIMEOUT,
                   "the total of the fee before the typing (%s), not of the figure's first digits" % total)
        wait_until(lambda: self.ok_enabled(gui), TIMEOUT, "OK enabled at the fee before the typing")
        self.look(gui, picture + "-refused-figure")
        gui.gui("key", cell, "Tab")
        wait_until(lambda: self.widget(gui, cell)["text"] == start, TIMEOUT, "the cell showing the fee in force once typed")

        gui.gui("key", cell, "Ctrl+A")
        self.type_keys(gui, cell, "0")
        wait_until(lambda: self.widget(gui, CHILD + ".advice")["text"].startswith(
            "Too little: this node would not relay the child. The child has to pay at least "), TIMEOUT, "the refusal of no fee")
        assert_true(not self.ok_enabled(gui), "OK greyed for a child the node would not relay")
        assert_equal(self.widget(gui, CHILD + ".child3")["text"], "0", "the total of no fee")
        # Scrolled down to the line, as a user reads it.
        gui.gui("key", CHILD + ".childPaysContentScroll", "PgDown,PgDown")
        self.look(gui, picture + "-no-fee")
        gui.gui("key", cell, "Ctrl+A")
        self.type_keys(gui, cell, start)
        gui.gui("key", cell, "Tab")
        wait_until(lambda: self.ok_enabled(gui), TIMEOUT, "OK enabled at the starting fee typed again")

    def greyed_reason(self, gui, entry):
        """The reason the history's greyed entry gives for the current row."""
        gui.gui("select", HISTORY, "0")
        gui.gui_context(HISTORY, entry)
        reason = wait_until(lambda: gui.gui_state()["input_error"], TIMEOUT, "the greyed entry refused")
        # An entry that works, picked next, leaves no refusal standing.
        gui.gui_context(HISTORY, "Copy transaction ID")
        wait_until(lambda: not gui.gui_state()["input_error"], TIMEOUT, "the refusal cleared")
        return reason

    def speed_up(self, gui, peer, txid, picture, typing=False):
        """Opens the dialog on the received payment from its history row,
        as a user does, and sends the child it offers."""
        gui.gui_tab("Transactions")
        # The search applies a moment after the typing: first one that
        # matches nothing, so that the rows seen next are the payment's.
        gui.gui("type", "searchField", "no-such-transaction")
        wait_until(lambda: self.widget(gui, HISTORY)["row_count"] == 0, TIMEOUT, "the search that matches nothing")
        gui.gui("key", "searchField", "Ctrl+A")
        gui.gui("type", "searchField", txid)
        wait_until(lambda: 1 <= self.widget(gui, HISTORY)["row_count"] <= 3, TIMEOUT, "the search for the payment")
        gui.gui("select", HISTORY, "0")
        gui.gui_context(HISTORY, SPEED_UP)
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
        if typing:
            self.typed_fees(gui, picture)
        gui.gui_wait_modal(lambda m: "OK" in m["buttons"] and "OK" not in m["disabled_buttons"], TIMEOUT, "OK enabled")
        gui.gui("press", "OK")
        gui.gui_wait_no_modal(TIMEOUT, "the dialog closed")
        child = wait_until(lambda: (lambda pool: pool[0] if len(pool) == 1 else None)(
            [t for t in gui.call("getrawmempool") if t != txid]), TIMEOUT, "the child in the mempool")
        spent = [(i["txid"], i["vout"]) for i in gui.call("getrawtransaction", child, True)["vin"]]
        assert_in(txid, [t for t, _ in spent], "the child spends the received payment")
        wait_until(lambda: child in peer.call("getrawmempool"), TIMEOUT, "the child relayed to the peer")
        assert_in(txid, peer.call("getrawmempool"), "the parent still waiting beside it")
        if typing:
            reason = self.greyed_reason(gui, SPEED_UP)
            assert_in("is disabled: Not available for this transaction. Every output of it this wallet holds is spent already", reason,
                      "the greyed entry's reason")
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
            child = self.speed_up(gui, peer, txid, "child-pays-%s-%s" % (tag, kind), typing=kind == "confidential")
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
