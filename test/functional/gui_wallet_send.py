#!/usr/bin/env python3
"""korvane-qt's send page as a user drives it (offscreen, through the test
hook): an address and an amount typed into the page, Send clicked, the
confirmation's count-down waited out and its Send pressed; the payment
enters the node's pool and, mined, reaches the receiving wallet. The page's
balance line follows payments made by the node's commands; an address that
does not decode is marked and nothing is sent. The fee section's figure
is typed into one key at a time: emptied it stays empty and takes the keys
typed next as the whole figure; a figure no fee can be is kept as typed
with a line under it while the fee stays the one before; a fee the balance
cannot pay says so instead of asking for a recipient. Then a parent-chain
send:
on a custom chain (regtest has no assets, so no parent-chain coin to pick)
whose parent daemon is korvane-fakeparent, the parent-chain coin picked in
the entry opens the parent-chain fee frame with the stand-in's estimate; the
confirmed send reaches the stand-in's mempool and "Rudezu sent" shows its
id."""

from decimal import Decimal

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 120
COINBASE_MATURITY = 100
PAGE = "walletFrame.SendCoinsDialog"
PARENT_CHAIN_CONF = ["con_any_asset_fees=1", "con_blocksubsidy=5000000000", "con_rudezu_anchor=0", "validateanchor=0",
                     "anyonecanspendaremine=0"]


# A figure more than any fee can be: its first digits are one.
BEYOND = "123456789012.12345678"
PER100 = PAGE + ".feePer100Edit"
TOTAL = PAGE + ".feeTotalEdit"


class GuiWalletSendTest(KorvaneTestFramework):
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

    def modal(self, gui):
        return gui.gui_state()["modal"]

    def wait_modal(self, gui, title):
        return wait_until(lambda: (lambda m: m if m and m["title"] == title else None)(self.modal(gui)),
                          TIMEOUT, "the box %r" % title)

    def type_keys(self, gui, name, text):
        """Types text into the named field one key at a time, as a user."""
        for key in text:
            gui.gui("type", name, key)

    def typed_fee(self, gui, to):
        """The custom fee per 100 bytes typed as a user types it."""
        if self.widget(gui, PAGE + ".buttonChooseFee")["visible"]:
            gui.gui("click", PAGE + ".buttonChooseFee")
        self.wait_widget(gui, PAGE + ".radioCustomFee", lambda w: w["visible"], "the open fee section")
        gui.gui("click", PAGE + ".radioCustomFee")
        gui.gui("type", PAGE + ".payTo", to)
        gui.gui("type", PAGE + ".payAmountEdit", "1")
        self.wait_widget(gui, PAGE + ".radioCustomFee", lambda w: w.get("checked"), "the custom fee chosen")
        self.wait_widget(gui, TOTAL, lambda w: w["text"] not in ("", "—"), "the total sized on the payment")
        # Emptied, the field stays so; the next keys are the figure.
        gui.gui("click", PER100)
        gui.gui("key", PER100, "Ctrl+A")
        gui.gui("key", PER100, "Backspace")
        assert_equal(self.widget(gui, PER100)["text"], "", "the emptied field stays empty")
        self.type_keys(gui, PER100, "0.0005")
        assert_equal(self.widget(gui, PER100)["text"], "0.0005", "the keys typed are the figure")
        total = self.wait_widget(gui, TOTAL, lambda w: w["text"] not in ("", "—"), "the total of 0.0005")["text"]
        gui.gui("key", PER100, "Tab")
        self.wait_widget(gui, PER100, lambda w: w["text"] == "0.0005", "the figure kept once typed")
        # A figure no fee can be: kept as typed, refused with a line, and
        # the fee stays 0.0005 (its first digits and the decimals after them
        # taken by none).
        gui.gui("key", PER100, "Ctrl+A")
        self.type_keys(gui, PER100, BEYOND)
        assert_equal(self.widget(gui, PER100)["text"], BEYOND, "the field keeps every typed key")
        note = self.widget(gui, PAGE + ".feeFigureNote")
        assert_true(note["visible"], "the refusal's line shown")
        assert_equal(note["text"], BEYOND + " is more than any fee can be, so the fee stays as it was.", "the line")
        self.wait_widget(gui, TOTAL, lambda w: w["text"] == total, "the total of the fee before the typing")
        self.look(gui, "send-fee-refused-figure")
        gui.gui("key", PER100, "Tab")
        self.wait_widget(gui, PER100, lambda w: w["text"] == "0.0005", "the fee in force shown once typed")
        # A fee the balance cannot pay: the note says so.
        gui.gui("key", PER100, "Ctrl+A")
        self.type_keys(gui, PER100, "2000")
        self.wait_widget(gui, PAGE + ".feeNotes", lambda w: "The total cannot be sized: " in w["text"], "the reason there is no total")
        assert_true("The total appears once there is a recipient" not in self.widget(gui, PAGE + ".feeNotes")["text"],
                    "no request for what is there")
        self.look(gui, "send-fee-above-balance")
        gui.gui("key", PER100, "Tab")
        gui.gui("click", PAGE + ".radioSmartFee")
        gui.gui("click", PAGE + ".clearButton")
        self.wait_widget(gui, PAGE + ".payTo", lambda w: w["text"] == "", "the cleared page")

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        gui = self.add_node(gui=True)
        gui.start()
        # The receiving wallet gives its address and leaves the program, so
        # that the window holds the sending wallet's page alone.
        gui.call("createwallet", "receiver")
        to = gui.rpc(wallet="receiver").call("getnewaddress")
        gui.call("unloadwallet", "receiver")
        gui.call("createwallet", "sender")
        sender = gui.rpc(wallet="sender")
        self.wait_widget(gui, "walletFrame", lambda w: w["visible"], "the wallet frame")
        gui.call("generatetoaddress", COINBASE_MATURITY + 2, sender.call("getnewaddress"))
        wait_until(lambda: sender.call("getbalance") > 0, TIMEOUT, "the mature coins")

        gui.gui_tab("Send")
        self.wait_widget(gui, PAGE + ".sendButton", lambda w: w["visible"] and w["enabled"], "the send page")
        # The balance line follows the wallet.
        balance = sender.call("getbalance")
        self.wait_widget(gui, PAGE + ".labelBalance", lambda w: w["text"].startswith("%.8f" % balance),
                         "the balance line at %s" % balance)
        self.look(gui, "send")
        self.typed_fee(gui, to)

        # An address that does not decode: marked, no confirmation.
        gui.gui("type", PAGE + ".payTo", "not-an-address")
        gui.gui("type", PAGE + ".payAmountEdit", "1")
        gui.gui("click", PAGE + ".sendButton")
        self.wait_widget(gui, PAGE + ".payTo", lambda w: w["visible"], "the marked address")
        assert_equal(self.modal(gui), None, "no confirmation for a bad address")
        gui.gui("click", PAGE + ".clearButton")
        self.wait_widget(gui, PAGE + ".payTo", lambda w: w["text"] == "", "the cleared page")

        # The payment: typed, clicked, confirmed after the count-down.
        gui.gui("type", PAGE + ".payTo", to)
        gui.gui("type", PAGE + ".payAmountEdit", "1.25")
        gui.gui("click", PAGE + ".sendButton")
        box = wait_until(lambda: (lambda m: m if m and m["title"] == "Confirm Send Coins" else None)(self.modal(gui)),
                         TIMEOUT, "the confirmation")
        assert_in("1.25000000", box["text"], "the amount in the question")
        assert_in(to, box["text"], "the address in the question")
        assert_in("Send (3)", box["buttons"], "the count-down")
        self.look(gui, "send-confirmation")
        wait_until(lambda: (lambda m: m and "Send" in m["buttons"])(self.modal(gui)), TIMEOUT, "Send enabled after 3 s")
        gui.gui("press", "Send")
        wait_until(lambda: self.modal(gui) is None, TIMEOUT, "the confirmation answered")
        self.wait_widget(gui, PAGE + ".payTo", lambda w: w["text"] == "", "the page cleared after the send")
        # The window shows the history with the payment selected.
        self.wait_widget(gui, "transactionView", lambda w: w["visible"] and any(
            "-1.25" in " ".join(w["rows"][r]) for r in w["selected_rows"] if r < len(w["rows"])), "the payment selected in the history")

        pool = wait_until(lambda: gui.call("getrawmempool") or None, TIMEOUT, "the payment in the pool")
        assert_equal(len(pool), 1, "one transaction in the pool")
        sent = sender.call("gettransaction", pool[0])
        assert_equal(Decimal(str(sent["amount"])), Decimal("-1.25"), "the amount sent")

        # Mined, the payment is an unspent output of the receiving address.
        gui.call("generatetoaddress", 1, sender.call("getnewaddress"))
        mined = wait_until(lambda: (lambda t: t if t["confirmations"] >= 1 else None)(sender.call("gettransaction", pool[0])),
                           TIMEOUT, "the payment mined")
        raw = gui.call("getrawtransaction", pool[0], True, mined["blockhash"])
        paid = [out for out in raw["vout"] if out["scriptPubKey"].get("address") == to]
        assert_equal(len(paid), 1, "one output to the receiving address")
        coin = gui.call("gettxout", pool[0], paid[0]["n"])
        assert_equal(Decimal(str(coin["value"])), Decimal("1.25"), "the receiver's coin")
        assert_true(coin["confirmations"] >= 1, "confirmed")
        # The receiving wallet, loaded into the window again, holds it.
        gui.call("loadwallet", "receiver")
        wait_until(lambda: Decimal(str(gui.rpc(wallet="receiver").call("getbalance"))) == Decimal("1.25"), TIMEOUT,
                   "the payment in the receiving wallet")
        self.wait_widget(gui, "walletSelector", lambda w: w["visible"], "both wallets in the window")
        gui.stop()

        self.parent_chain_send()

    def parent_chain_send(self):
        parent = self.start_fake_parent(blocks=120)
        control = parent.control()
        gui = self.add_node(chain="guisendchain", gui=True, extra_conf=PARENT_CHAIN_CONF + [
            "mainchainrpchost=127.0.0.1", "mainchainrpcport=%d" % parent.port,
            "mainchainrpcuser=korvane", "mainchainrpcpassword=standin-pw"])
        gui.start()
        gui.call("createwallet", "drx")
        wallet = gui.rpc(wallet="drx")
        self.wait_widget(gui, "walletFrame", lambda w: w["visible"], "the wallet frame")

        def plain_address():
            address = wallet.call("getnewaddress", "", "bech32")
            return wallet.call("getaddressinfo", address).get("unconfidential", address)
        # Sidechain coins too: the entry then starts on the chain's own coin
        # and the user switches it to the parent-chain coin.
        gui.call("generatetoaddress", COINBASE_MATURITY + 1, wallet.call("getnewaddress"))
        deposit = control.deposit(plain_address(), 200000000)
        to = plain_address()
        wait_until(lambda: wallet.call("getdrxbalance")["drx"] == 2, TIMEOUT, "the deposit at the wallet's address")
        control.feerate("0.00012")

        gui.gui_tab("Send")
        self.wait_widget(gui, PAGE + ".sendButton", lambda w: w["visible"] and w["enabled"], "the send page")
        coin = "DRX (Rudezu)"
        assets = self.wait_widget(gui, PAGE + ".payAmountAsset", lambda w: len(w["items"]) >= 2, "the pegged asset offered")
        assert_in(coin, assets["items"], "the parent-chain coin offered")
        assert_true(assets["text"] != coin, "the entry starts on the chain's own coin")
        assert_true(not self.widget(gui, PAGE + ".parentFeeFrame")["visible"], "the sidechain fee section at first")
        gui.gui("select", PAGE + ".payAmountAsset", coin)
        self.wait_widget(gui, PAGE + ".parentRecommended",
                         lambda w: w["visible"] and w["text"] == "Recommended: 12 ven/vB (the Rudezu node's estimate)",
                         "the parent-chain fee frame with the stand-in's estimate")
        self.look(gui, "send-parent-chain")
        gui.gui("type", PAGE + ".payTo", to)
        gui.gui("type", PAGE + ".payAmountEdit", "0.5")
        gui.gui("click", PAGE + ".sendButton")
        box = self.wait_modal(gui, "Confirm Rudezu Send")
        assert_in("Send 0.50000000 DRX to %s?" % to, box["text"], "the question")
        assert_in("(12 ven/vB, the parent chain's estimate)", box["text"], "the estimated rate")
        self.look(gui, "send-parent-chain-confirmation")
        assert_equal(control.mempool(), [], "nothing sent before the confirmation")
        wait_until(lambda: (lambda m: m and "Send" in m["buttons"])(self.modal(gui)), TIMEOUT, "Send enabled after 3 s")
        gui.gui("press", "Send")
        result = self.wait_modal(gui, "Rudezu sent")
        pool = control.mempool()
        assert_equal(len(pool), 1, "the send in the stand-in's mempool")
        assert_in(pool[0], result["text"], "the transaction id shown")
        self.look(gui, "send-parent-chain-result")
        gui.gui("press", "OK")
        wait_until(lambda: self.modal(gui) is None, TIMEOUT, "the result box closed")
        self.wait_widget(gui, PAGE + ".payTo", lambda w: w["text"] == "", "the page cleared after the send")
        sent = [e for e in wallet.call("listdrxtransactions") if e["category"] == "send"]
        assert_equal([e["txid"] for e in sent], pool, "the wallet's history lists the send")
        assert_true(deposit["txid"] != pool[0], "a new transaction")
        gui.stop()


if __name__ == "__main__":
    run(GuiWalletSendTest)
