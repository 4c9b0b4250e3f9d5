#!/usr/bin/env python3
"""Every page and dialog of korvane-qt's wallet side, as a user with a funded
wallet sees it, on regtest and on a confidential custom chain: long labels,
long (confidential) addresses and amounts with eight decimals in every
table. Each page and dialog is shown at the run's screen size, its picture
saved and the layout check run over it: a text that does not fit, a status,
date, type, amount or confirmations cell wider than its column, siblings
that overlap, an indicator a user cannot make out, placeholder text drawn
as typed text, or a window larger than the screen fails the run. A third
chain carries issued assets, one named by the asset directory and one
known only by its 64-digit id: the send page, the history, the assets page
right after an issuance and the fee-bump dialog are checked there too,
and the history again with a price feed set (every payment's value in
its Value column, beside the long labels or a sideways scroll away)."""

import http.server
import json
import re
import threading

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_true, wait_until

TIMEOUT = 120
CHAIN_CONF = ["con_any_asset_fees=0", "con_blocksubsidy=5000000000", "con_rudezu_anchor=0", "validateanchor=0",
              "anyonecanspendaremine=0"]
LONG_LABEL = "Quarterly payment to the workshop's supplier of oak and walnut boards"
OTHER_LABEL = "Savings kept aside for the roof repair of the northern barn"
# Amounts with eight decimals, the widest the history shows.
AMOUNTS = ("1.12345678", "0.00012345", "12.87654321")
ASSET_CONF = ["con_any_asset_fees=1", "con_blocksubsidy=5000000000", "con_rudezu_anchor=0", "validateanchor=0",
              "anyonecanspendaremine=0"]
SEND = "walletFrame.SendCoinsDialog"
ASSETS = "assetsPage"
HISTORY = "walletFrame.transactionView"
RECEIVE = "walletFrame.ReceiveCoinsDialog"


# The reference prices a small feed on 127.0.0.1 serves: every asset the
# history lists has a value (the currency the status bar shows is USD).
PRICES = {"KRV": 1.2345, "USD": 1, "OAKBOARD": 3.5}


class PriceFeed:
    """A reference-price feed: the JSON object of PRICES at any path."""

    def __init__(self):
        body = json.dumps(PRICES).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/prices" % self.server.server_address[1]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class GuiLayoutPagesTest(KorvaneTestFramework):
    def widget(self, node, name):
        return node.gui_state(name)["widgets"][name]

    def shown(self, node, name):
        state = node.gui_widget(name)
        return bool(state and state["visible"])

    def modal(self, node):
        return node.gui_modal()

    def wait_modal(self, node, predicate, what):
        return node.gui_wait_modal(predicate, TIMEOUT, what)

    def close_modal(self, node, name):
        node.gui("key", name, "Escape")
        wait_until(lambda: self.modal(node) is None, TIMEOUT, "the %s closed" % name)

    def fund(self, node, wallet):
        """Rewards, payments of eight-decimal amounts to and from addresses
        with long labels, one of them waiting in the pool."""
        own = wallet.call("getnewaddress", LONG_LABEL)
        node.call("generatetoaddress", 101, own)
        saving = wallet.call("getnewaddress", OTHER_LABEL)
        for amount in AMOUNTS:
            wallet.call("sendtoaddress", saving, amount)
        node.call("generatetoaddress", 1, own)
        wallet.call("sendtoaddress", wallet.call("getnewaddress", LONG_LABEL + " (second)"), AMOUNTS[0])
        return saving

    def pages(self, node, prefix):
        for button, page, name in (("Overview", "walletFrame.OverviewPage", "overview"),
                                   ("Send", SEND, "send"),
                                   ("Receive", RECEIVE, "receive"),
                                   ("Transactions", "walletFrame.transactionView", "history")):
            node.gui_tab(button)
            wait_until(lambda: self.shown(node, page), TIMEOUT, "the %s page" % name)
            self.look(node, prefix + name)

    def send_steps(self, node, prefix, to):
        node.gui_tab("Send")
        wait_until(lambda: self.shown(node, SEND + ".sendButton"), TIMEOUT, "the send page")
        node.gui("click", SEND + ".buttonChooseFee")
        wait_until(lambda: self.shown(node, SEND + ".frameFeeSelection"), TIMEOUT, "the fee section open")
        node.gui("type", SEND + ".payTo", to)
        node.gui("type", SEND + ".addAsLabel", LONG_LABEL)
        node.gui("type", SEND + ".payAmountEdit", AMOUNTS[0])
        self.look(node, prefix + "send-fee-section")
        node.gui("click", SEND + ".sendButton")
        self.wait_modal(node, lambda m: m["title"] == "Confirm Send Coins", "the send confirmation")
        self.look(node, prefix + "send-confirmation")
        node.gui("press", "Cancel")
        wait_until(lambda: self.modal(node) is None, TIMEOUT, "the confirmation answered")
        node.gui("click", SEND + ".buttonMinimizeFee")

    def receive_steps(self, node, prefix):
        node.gui_tab("Receive")
        wait_until(lambda: self.shown(node, RECEIVE + ".receiveButton"), TIMEOUT, "the receive page")
        node.gui("type", RECEIVE + ".reqLabel", OTHER_LABEL)
        node.gui("click", RECEIVE + ".receiveButton")
        wait_until(lambda: self.modal(node) or any(isinstance(w, dict) and w.get("class") == "ReceiveRequestDialog"
                                                   for w in node.gui_state()["windows"]),
                   TIMEOUT, "the payment request window")
        self.look(node, prefix + "receive-request", "ReceiveRequestDialog")
        node.gui("key", "ReceiveRequestDialog", "Escape")
        wait_until(lambda: self.widget(node, RECEIVE + ".recentRequestsView")["row_count"] >= 1, TIMEOUT, "the request's row")
        self.look(node, prefix + "receive-history")

    def dialog_steps(self, node, prefix):
        node.gui("open", "coincontrol")
        wait_until(lambda: self.shown(node, "coinControlDialog"), TIMEOUT, "the coin selection dialog")
        self.look(node, prefix + "coin-control", "coinControlDialog")
        node.gui("key", "coinControlDialog", "Escape")
        wait_until(lambda: not self.shown(node, "coinControlDialog"), TIMEOUT, "the coin selection dialog closed")

        # The receiving book: long labels beside (confidential) addresses.
        node.gui_menu("Window", "Receiving addresses")
        wait_until(lambda: self.shown(node, "receivingAddressesPage"), TIMEOUT, "the receiving addresses")
        self.look(node, prefix + "receiving-addresses", "receivingAddressesPage")
        node.gui("key", "receivingAddressesPage", "Escape")
        wait_until(lambda: not self.shown(node, "receivingAddressesPage"), TIMEOUT, "the receiving addresses closed")

        node.gui_menu("Settings", "Options…")
        self.wait_modal(node, lambda m: m["class"] == "OptionsDialog", "the options dialog")
        for index, tab in enumerate(("main", "wallet", "network", "window", "display")):
            node.gui("select", "OptionsDialog.tabWidget", str(index))
            wait_until(lambda: self.widget(node, "OptionsDialog.tabWidget")["current_index"] == index, TIMEOUT,
                       "the options' %s tab" % tab)
            self.look(node, prefix + "options-" + tab)
        self.close_modal(node, "OptionsDialog")

        node.gui_menu("Window", "Information")
        wait_until(lambda: self.shown(node, "rpcConsole"), TIMEOUT, "the node window")
        for index, tab in enumerate(("information", "console", "traffic", "peers")):
            node.gui("select", "rpcConsole.tabWidget", str(index))
            wait_until(lambda: self.widget(node, "rpcConsole.tabWidget")["current_index"] == index, TIMEOUT, "the %s tab" % tab)
            if tab == "console":
                node.gui("type", "rpcConsole.lineEdit", "getblockcount")
                node.gui("key", "rpcConsole.lineEdit", "Return")
                wait_until(lambda: "getblockcount" in self.widget(node, "rpcConsole.messagesWidget")["text"], TIMEOUT,
                           "the console's echo")
            self.look(node, prefix + "node-window-" + tab, "rpcConsole")
        node.gui("key", "rpcConsole", "Escape")

    def walk(self, node, wallet, prefix, to):
        self.fund(node, wallet)
        wait_until(lambda: len(self.widget(node, "walletFrame.transactionView")["rows"]) >= 105, TIMEOUT, "the history rows")
        self.look(node, prefix + "main-window")
        self.pages(node, prefix)
        self.send_steps(node, prefix, to)
        self.receive_steps(node, prefix)
        self.dialog_steps(node, prefix)

    def assets_widget(self, node, name):
        return self.widget(node, ASSETS + "." + name)

    def answer(self, node, title, press):
        self.wait_modal(node, lambda m: m["title"] == title, "the box %r" % title)
        node.gui("press", press)
        wait_until(lambda: (lambda m: not m or m["title"] != title)(self.modal(node)), TIMEOUT, "the box %r closed" % title)

    def issue_steps(self, node, prefix):
        """An asset issued through the assets page's form, as a user does;
        its name is registered nowhere, so every page knows it by its id."""
        node.gui_tab("Assets")
        wait_until(lambda: self.shown(node, ASSETS + ".refreshButton"), TIMEOUT, "the assets page")
        if not self.assets_widget(node, "nameEdit")["visible"]:
            node.gui("click", ASSETS + ".issueGroup")
            wait_until(lambda: self.assets_widget(node, "nameEdit")["visible"], TIMEOUT, "the issue group unfolded")
        for name, text in (("nameEdit", "Walnut board certificate of the northern workshop"), ("tickerEdit", "WALNUT"),
                           ("domainEdit", "https://boards.example/certificates"), ("amountEdit", "2500")):
            node.gui("type", ASSETS + "." + name, text)
        node.gui("click", ASSETS + ".issueButton")
        self.answer(node, "That domain does not answer", "OK")
        self.answer(node, "Issue this asset?", "Issue it")
        status = wait_until(lambda: (lambda t: t if t.startswith("Issued") or t.startswith("Issue failed") else None)(
            self.assets_widget(node, "statusLabel")["text"]), TIMEOUT, "the issuance's status")
        assert_true(status.startswith("Issued WALNUT."), "the issuance went through: %s" % status)
        self.look(node, prefix + "assets-issued")
        # The next steps show the proof file's address and the contract
        # shortened; their buttons copy them whole, as a paste shows.
        node.gui("key", ASSETS + ".statusLabel", "PgDown")
        node.gui("key", ASSETS + ".statusLabel", "PgDown")
        self.look(node, prefix + "assets-next-steps")
        asset = re.search("Asset id: ([0-9a-f]{64})", self.assets_widget(node, "resultLabel")["text"]).group(1)
        for button, expected in (("copyProofUrlButton",
                                  lambda t: t == "https://boards.example/.well-known/korvane-asset-proof-" + asset),
                                 ("copyContractButton",
                                  lambda t: t.startswith("{") and json.loads(t)["name"] == "Walnut board certificate of the northern workshop")):
            node.gui("click", ASSETS + "." + button)
            node.gui("key", ASSETS + ".domainEdit", "Ctrl+A")
            node.gui("key", ASSETS + ".domainEdit", "Ctrl+V")
            wait_until(lambda: expected(self.assets_widget(node, "domainEdit")["text"]), TIMEOUT,
                       "the whole text %s copies, pasted" % button)
            node.gui("key", ASSETS + ".domainEdit", "Ctrl+A")
            node.gui("key", ASSETS + ".domainEdit", "Backspace")
            wait_until(lambda: self.assets_widget(node, "domainEdit")["text"] == "", TIMEOUT, "the field cleared")

    def bump_steps(self, node, wallet, prefix):
        """The fee-bump dialog of a payment waiting in the pool, opened from
        the history's context menu."""
        # Only a payment in the clear can have its fee raised: its amounts
        # are rewritten. The wallet also holds blinded change, and a blinded
        # input would blind the payment's change, so the payment spends one
        # coin in the clear and nothing else.
        info = wallet.call("getaddressinfo", wallet.call("getnewaddress"))
        coin = next(c for c in wallet.call("listunspent") if c["asset"] == self.pegged and c["spendable"] and
                    "amountcommitment" not in c and "assetcommitment" not in c and float(c["amount"]) >= 1)
        stuck = wallet.call("send", [{info.get("unconfidential", info["address"]): 0.5}], None, "unset", None,
                            {"inputs": [{"txid": coin["txid"], "vout": coin["vout"]}], "add_inputs": False,
                             "fee_asset": self.pegged})["txid"]
        decoded = node.call("getrawtransaction", stuck, True)
        assert_true(not any("valuecommitment" in out or "assetcommitment" in out for out in decoded["vout"]),
                    "every output of the payment in the clear: %s" % decoded["vout"])
        node.gui_tab("Transactions")
        node.gui("type", "searchField", stuck)
        wait_until(lambda: 1 <= self.widget(node, HISTORY)["row_count"] <= 3, TIMEOUT, "the search for the waiting payment")
        node.gui("select", HISTORY, "0")
        node.gui_context(HISTORY, "Increase transaction fee (RBF)")
        self.wait_modal(node, lambda m: m["name"] == "ReplaceTxDialog", "the replacement dialog")
        wait_until(lambda: self.widget(node, "ReplaceTxDialog.verdict")["text"], TIMEOUT, "the replacement's verdict")
        self.look(node, prefix + "fee-bump")
        self.close_modal(node, "ReplaceTxDialog")
        node.gui("key", "searchField", "Ctrl+A")
        node.gui("key", "searchField", "Backspace")

    def send_asset(self, wallet, address, amount, asset):
        """A payment of the asset, its fee in the pegged asset (a chain with
        fees in any asset names it)."""
        return wallet.call("sendtoaddress", address, amount, "", "", False, None, None, "unset", False, asset, True, None,
                           self.pegged)

    def asset_walk(self, node, prefix, to):
        """Named and unnamed issued assets in the wallet and its history."""
        wallet = node.rpc(wallet="w")
        own = wallet.call("getnewaddress", LONG_LABEL)
        node.call("generatetoaddress", 101, own)
        self.pegged = pegged = node.call("getsidechaininfo")["pegged_asset"]
        named = wallet.call("issueasset", 1000, 0, False, None, pegged)["asset"]
        node.call("generatetoaddress", 1, own)
        node.stop()
        # The directory names one asset; the other stays a bare id.
        node.start(["-assetdir=%s:OAKBOARD" % named])
        if "w" not in node.call("listwallets"):
            node.call("loadwallet", "w")
        wallet = node.rpc(wallet="w")
        wait_until(lambda: self.shown(node, HISTORY) is not None, TIMEOUT, "the wallet's pages")
        self.issue_steps(node, prefix)
        node.call("generatetoaddress", 1, own)
        unnamed = [e["asset"] for e in wallet.call("listissuances") if e["asset"] != named]
        assert_equal(len(unnamed), 1, "one asset issued by the form")
        saving = wallet.call("getnewaddress", OTHER_LABEL)
        for asset, amount in ((unnamed[0], "12.5"), (named, "7"), (unnamed[0], "3.25")):
            self.send_asset(wallet, saving, amount, asset)
        node.call("generatetoaddress", 1, own)
        self.send_asset(wallet, saving, "1.75", unnamed[0])
        wait_until(lambda: len(self.widget(node, HISTORY)["rows"]) >= 105, TIMEOUT, "the history rows")
        self.look(node, prefix + "main-window")
        self.pages(node, prefix)
        self.send_steps(node, prefix, to)
        self.bump_steps(node, wallet, prefix)
        self.priced_steps(node, prefix, named)

    def priced_steps(self, node, prefix, named):
        """The history with a price feed: the amounts' reference values in
        a column of their own where the labels keep their room beside it."""
        feed = PriceFeed()
        try:
            node.stop()
            node.start(["-assetdir=%s:OAKBOARD" % named, "-referencepricesurl=" + feed.url])
            if "w" not in node.call("listwallets"):
                node.call("loadwallet", "w")
            wait_until(lambda: self.shown(node, HISTORY) is not None, TIMEOUT, "the wallet's pages")
            node.gui_tab("Transactions")
            wait_until(lambda: self.shown(node, HISTORY), TIMEOUT, "the history")
            # Column 6 holds the value; the feed is read a few seconds after
            # the start.
            wait_until(lambda: any(len(row) > 6 and row[6] for row in self.widget(node, HISTORY)["rows"]), TIMEOUT,
                       "the history's reference values")
            self.look(node, prefix + "history-priced")
            columns = self.widget(node, HISTORY)["shown_columns"]
            print("PRICED: the history at %dx%d shows the columns %s" % (self.screen[0], self.screen[1], columns))
            # At every size each payment's value is in its column: beside the
            # labels where the screen has room, else a sideways scroll away
            # (the labels keep their room, the layout check judging each
            # column whole).
            assert_true("Value" in columns and "Amount" in columns and "Label" in columns,
                        "the history shows labels, amounts and values: %s" % columns)
            rows = self.widget(node, HISTORY)["rows"]
            # (The feed prices KRV and the named asset; the unnamed one has
            # no value.)
            priced = [row for row in rows if row[5] and row[5].split()[-1] in PRICES]
            unvalued = [row for row in priced if not row[6]]
            assert_true(priced and not unvalued, "every priced amount with its value: %s" % (unvalued or rows)[:3])
        finally:
            feed.stop()

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        # regtest: bech32 addresses.
        node = self.add_node(gui=True)
        node.start()
        wait_until(lambda: self.shown(node, "window"), TIMEOUT, "the main window")
        self.look(node, "regtest-no-wallet")
        node.call("createwallet", "payee")
        to = node.rpc(wallet="payee").call("getnewaddress")
        node.call("unloadwallet", "payee")
        node.call("createwallet", "w")
        wait_until(lambda: self.shown(node, "walletFrame.transactionView") is not None, TIMEOUT, "the wallet's pages")
        self.walk(node, node.rpc(wallet="w"), "regtest-", to)
        node.stop()

        # A confidential chain: the addresses carry blinding keys.
        node = self.add_node(chain="layoutchain", extra_conf=CHAIN_CONF, gui=True)
        node.start()
        node.call("createwallet", "payee")
        to = node.rpc(wallet="payee").call("getnewaddress")
        assert_true(len(to) > 80, "a confidential address: %s" % to)
        node.call("unloadwallet", "payee")
        node.call("createwallet", "w")
        self.walk(node, node.rpc(wallet="w"), "custom-", to)
        node.stop()

        self.asset_chain()

    def asset_chain(self):
        """A chain with issued assets, one of them unnamed."""
        node = self.add_node(chain="layoutassets", extra_conf=ASSET_CONF, gui=True)
        node.start()
        node.call("createwallet", "payee")
        to = node.rpc(wallet="payee").call("getnewaddress")
        node.call("unloadwallet", "payee")
        node.call("createwallet", "w")
        self.asset_walk(node, "assets-", to)
        node.stop()


if __name__ == "__main__":
    run(GuiLayoutPagesTest)
