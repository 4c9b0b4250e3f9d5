#!/usr/bin/env python3
"""korvane-qt's PSBT dialog and fee-bump dialog on a confidential custom
chain, driven through the test hook as a user would: a
walletcreatefundedpsbt result put on the clipboard and loaded by the
frame's menu entry, Sign and Broadcast pressed, the transaction id the
status line names found in getrawmempool; a stuck send picked in the
history, its fee raised in the replacement dialog (a rate typed into the
fee cell, OK, the confirmation box answered once its count-down ends), the
original replaced in getrawmempool by the transaction the history shows.
Before the rate, a figure no fee can be is typed one key at a time: the
cell keeps it, a line refuses it, and the fee in force stays the one from
before the typing began (none of its first digits taken)."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 120
CHAIN_CONF = ["con_any_asset_fees=0", "con_blocksubsidy=5000000000", "con_rudezu_anchor=0", "validateanchor=0", "anyonecanspendaremine=0"]
PSBT = "PSBTOperationsDialog"
BUMP = "ReplaceTxDialog"
HISTORY = "transactionView"
GREEN = "QLabel { background-color : lightgreen }"
# A figure more than any fee can be: its first digits are one.
BEYOND = "123456789012.12345678"


class GuiPsbtFeeBumpTest(KorvaneTestFramework):
    def widget(self, node, name):
        return node.gui_state(name)["widgets"][name]

    def exists(self, node, name):
        state = node.gui_widget(name)
        return bool(state and state["visible"])

    def modal(self, node):
        return node.gui_modal()

    def wait_status(self, node, prefix, what):
        name = PSBT + ".statusBar"
        seen = {}

        def check():
            state = self.widget(node, name)
            seen["text"] = state["text"]
            return state if state["text"].startswith(prefix) else None
        try:
            return wait_until(check, TIMEOUT, what)
        except Exception:
            print("status seen last: %r" % seen.get("text"))
            raise

    def wait_modal(self, node, predicate, what):
        return node.gui_wait_modal(predicate, TIMEOUT, what)

    def mempool(self, node):
        return set(node.call("getrawmempool"))

    def psbt_steps(self, node, wallet):
        payee = wallet.call("getaddressinfo", wallet.call("getnewaddress"))
        plain = payee.get("unconfidential", payee["address"])
        funded = wallet.call("walletcreatefundedpsbt", [], [{plain: 1.25}])
        node.gui("clipboard", funded["psbt"])
        node.gui_menu("File", "Load PSET from clipboard…")
        wait_until(lambda: self.exists(node, PSBT), TIMEOUT, "the PSBT dialog")
        status = self.wait_status(node, "Transaction still needs signature(s).", "the loaded transaction's status")
        assert_equal(status["stylesheet"], GREEN, "a wallet that can sign: the green status")
        summary = self.widget(node, PSBT + ".transactionDescription")["text"]
        assert_in("* Sends 1.25000000 KRV to " + plain, summary, "the payment's line in the summary")
        assert_in("Pays transaction fee: ", summary, "the fee line")
        assert_true(self.widget(node, PSBT + ".signTransactionButton")["enabled"], "Sign on")
        assert_true(not self.widget(node, PSBT + ".broadcastTransactionButton")["enabled"], "Broadcast off before signing")
        self.look(node, "psbt-loaded")

        node.gui("click", PSBT + ".signTransactionButton")
        self.wait_status(node, "Signed transaction successfully. Transaction is ready to broadcast.", "the signed status")
        wait_until(lambda: self.widget(node, PSBT + ".broadcastTransactionButton")["enabled"], TIMEOUT, "Broadcast on")
        before = self.mempool(node)
        node.gui("click", PSBT + ".broadcastTransactionButton")
        status = self.wait_status(node, "Transaction broadcast successfully! Transaction ID: ", "the broadcast status")
        txid = status["text"].rsplit(" ", 1)[1]
        self.look(node, "psbt-broadcast")
        assert_true(txid not in before, "a new transaction")
        assert_in(txid, self.mempool(node), "the broadcast transaction in getrawmempool")
        decoded = node.call("getrawtransaction", txid, True)
        assert_true(any(o.get("scriptPubKey", {}).get("address") == plain for o in decoded["vout"]), "it pays the payee")

        node.gui("click", PSBT + ".closeButton")
        wait_until(lambda: not self.exists(node, PSBT), TIMEOUT, "the PSBT dialog closed")
        return txid

    def select_in_history(self, node, txid):
        node.gui_tab("Transactions")
        node.gui("type", "searchField", txid)
        wait_until(lambda: (lambda s: 1 <= s["row_count"] <= 3)(self.widget(node, HISTORY)), TIMEOUT, "the search for the stuck send")
        node.gui("select", HISTORY, "0")

    def bump_steps(self, node, wallet):
        # A transparent payment (to an address without a blinding key, from
        # explicit coins): only such a payment's amounts can be rewritten.
        info = wallet.call("getaddressinfo", wallet.call("getnewaddress"))
        stuck = wallet.call("sendtoaddress", info.get("unconfidential", info["address"]), 2)
        assert_in(stuck, self.mempool(node), "the send waits in the mempool")
        self.stuck_inputs = {(i["txid"], i["vout"]) for i in node.call("getrawtransaction", stuck, True)["vin"]}
        self.select_in_history(node, stuck)
        node.gui_context(HISTORY, "Increase transaction fee (RBF)")
        box = self.wait_modal(node, lambda m: m["name"] == BUMP, "the replacement dialog")
        assert_equal(box["title"], "Increase transaction fee (RBF)", "the fee-only mode")
        verdict = self.widget(node, BUMP + ".verdict")
        self.look(node, "fee-bump")
        assert_true(verdict["text"], "a verdict under the table")

        cell = BUMP + ".replacement1"
        start = self.widget(node, cell)["text"]
        total = self.widget(node, BUMP + ".replacement3")["text"]
        node.gui("click", cell)
        node.gui("key", cell, "Ctrl+A")
        for key in BEYOND:
            node.gui("type", cell, key)
        assert_equal(self.widget(node, cell)["text"], BEYOND, "the cell keeps every typed key")
        note = self.widget(node, BUMP + ".feeCellNote")
        assert_equal(note["text"], BEYOND + " is more than any fee can be, so the fee stays as it was.", "the refusal's line")
        wait_until(lambda: self.widget(node, BUMP + ".replacement3")["text"] == total, TIMEOUT,
                   "the total of the fee before the typing (%s), not of the figure's first digits" % total)
        self.look(node, "fee-bump-refused-figure")
        # Scrolled down to the line, as a user reads it (the typing ends).
        node.gui("key", BUMP + ".replaceTxContentScroll", "PgDown,PgDown")
        self.look(node, "fee-bump-refused-figure-note")
        node.gui("key", cell, "Tab")
        wait_until(lambda: self.widget(node, cell)["text"] == start, TIMEOUT, "the cell showing the fee in force once typed")

        # 0.0002 coins per 100 vbytes, typed over the cell's figure one key
        # at a time.
        node.gui("key", cell, "Ctrl+A")
        node.gui("key", cell, "Backspace")
        for key in "0.0002":
            node.gui("type", cell, key)
        wait_until(lambda: self.widget(node, cell)["text"] == "0.0002", TIMEOUT, "the typed rate kept in its cell")
        wait_until(lambda: self.widget(node, BUMP + ".verdict")["text"].startswith("This node would take the replacement (it asks "),
                   TIMEOUT, "the verdict on the typed rate")
        total = self.widget(node, BUMP + ".replacement3")["text"]
        assert_true(total and total != "—", "the replacement's total fee: %r" % total)
        self.wait_modal(node, lambda m: "OK" in m["buttons"] and "OK" not in m["disabled_buttons"], "OK on")
        node.gui("press", "OK")

        confirm = self.wait_modal(node, lambda m: m["title"] == "Confirm fee increase", "the confirmation box")
        assert_in("Do you want to increase the fee?", confirm["text"], "the question")
        self.look(node, "fee-bump-confirmation")
        # Send is enabled once its count-down has run out.
        self.wait_modal(node, lambda m: "Send" in m["buttons"] and "Send" not in m["disabled_buttons"], "Send enabled")
        node.gui("press", "Send")
        wait_until(lambda: stuck not in self.mempool(node), TIMEOUT, "the original replaced")
        pool = self.mempool(node)
        assert_equal(len(pool), 1, "only the replacement waits: %r" % pool)
        bumped = pool.pop()
        spent = lambda txid: {(i["txid"], i["vout"]) for i in node.call("getrawtransaction", txid, True)["vin"]}
        assert_equal(spent(bumped), self.stuck_inputs, "the replacement spends the original's coins")
        wait_until(lambda: self.modal(node) is None, TIMEOUT, "every box closed")
        return stuck, bumped

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        node = self.add_node(chain="psbtchain", extra_conf=CHAIN_CONF, gui=True)
        node.start()
        node.call("createwallet", "w")
        wallet = node.rpc(wallet="w")
        node.call("generatetoaddress", 101, wallet.call("getnewaddress"))
        wait_until(lambda: self.widget_exists(node), TIMEOUT, "the wallet's pages")
        self.look(node, "main-window")

        psbt_txid = self.psbt_steps(node, wallet)
        node.call("generatetoaddress", 1, wallet.call("getnewaddress"))
        assert_equal(wallet.call("gettransaction", psbt_txid)["confirmations"], 1, "the PSBT's transaction mined")

        stuck, bumped = self.bump_steps(node, wallet)
        replaced = wallet.call("gettransaction", stuck)
        assert_equal(replaced.get("replaced_by_txid"), bumped, "the original names its replacement")
        node.stop()

    def widget_exists(self, node):
        return node.gui_widget(HISTORY) is not None


if __name__ == "__main__":
    run(GuiPsbtFeeBumpTest)
