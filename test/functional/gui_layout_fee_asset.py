#!/usr/bin/env python3
"""korvane-qt on a chain that takes fees in any asset the node accepts, with
the fee paid in an issued asset that no directory names, so that every page
knows it only by its 64-digit id: the user adds it in Settings > Fee
acceptance, then pays the fee in it on the send page (fee section open and
closed) and in the fee-bump and child-pays dialogs, sends the asset itself
and reviews a partially signed transaction and a payment's details. Each
page and dialog is shown at the run's screen size, its picture saved and
the layout check run over it. Choosers, lists and table cells name the
asset by its id cut in the middle (8 digits at each end, 4 in the history's
narrow amount column, whose tool tip holds the whole id); every text in
which the user confirms or checks what is paid (the send confirmation, the
review, the fee dialogs' verdicts and notes, the details) names it by its
whole id; and the main window stays within the screen on every page."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import wait_until

TIMEOUT = 120
ASSET_CONF = ["con_any_asset_fees=1", "con_blocksubsidy=5000000000", "con_rudezu_anchor=0", "validateanchor=0",
              "anyonecanspendaremine=0"]
SEND = "walletFrame.SendCoinsDialog"
HISTORY = "walletFrame.transactionView"
POLICY = "feePolicyDialog"
BALANCES = "walletFrame.OverviewPage.assetBalances"
PSBT = "PSBTOperationsDialog"
DETAILS = "TransactionDescDialog"
LABEL = "Quarterly payment to the workshop's supplier of oak and walnut boards"
# The digits an id keeps at each end where a chooser, list or table cell
# shows it cut, and where the history's narrow amount column does.
SHORT_DIGITS = 8
NARROW_DIGITS = 4


def short_id(asset, digits=SHORT_DIGITS):
    return asset[:digits] + "\u2026" + asset[-digits:]


class GuiLayoutFeeAssetTest(KorvaneTestFramework):
    def widget(self, node, name):
        return node.gui_state(name)["widgets"][name]

    def shown(self, node, name):
        state = node.gui_widget(name)
        return bool(state and state["visible"])

    def texts(self, node, name):
        """Every text the widget shows: its own, its items' and its rows'."""
        state = self.widget(node, name)
        out = [state.get("text", "")] + list(state.get("items", []))
        for row in state.get("rows", []):
            out.extend(row)
        return out

    def fault(self, text):
        """A fault of what the user sees, reported with the layout check's
        at the end of the run, so that one run lists them all."""
        print("NAME: " + text)
        self.layout_faults.append(text)

    def names_by_short_id(self, node, names, what, digits=SHORT_DIGITS):
        """The asset appears on the widgets by its short id, never whole."""
        seen = []
        for name in names:
            seen.extend(self.texts(node, name))
        whole = [t for t in seen if self.asset in t]
        if whole:
            self.fault("%s (%s): the whole id in %s" % (what, self.size, whole))
        if not any(short_id(self.asset, digits) in t for t in seen):
            self.fault("%s (%s): the asset not named %s in %s" % (what, self.size, short_id(self.asset, digits), seen))

    def names_whole(self, text, what):
        """A text the user confirms or checks a payment by: the asset by its
        whole id, never by the digits at both ends alone."""
        if self.asset not in text:
            self.fault("%s (%s): the asset's whole id %s not in %r" % (what, self.size, self.asset, text))

    def look_main(self, node, name):
        """A look at the main window, which stays within the screen."""
        check = self.look(node, name)
        width, height = check["size"]
        if width > self.screen[0] or height > self.screen[1]:
            self.fault("%s (%s): the main window is %dx%d" % (name, self.size, width, height))
        return check

    def wait_modal(self, node, predicate, what):
        return node.gui_wait_modal(predicate, TIMEOUT, what)

    def close_modal(self, node, name):
        node.gui("key", name, "Escape")
        wait_until(lambda: node.gui_modal() is None, TIMEOUT, "the %s closed" % name)

    def pick(self, node, combo, key=False):
        """Chooses the combo box's item of the asset (with key, of its
        inflation key), as a user does: the one that names it by its short
        id (or by its whole id, or by the whole id shortened otherwise: the
        names are checked apart)."""
        def find():
            items = self.widget(node, combo)["items"]
            for i, item in enumerate(items):
                if item.startswith("Inflation key (") != key:
                    continue
                if short_id(self.asset) in item or self.asset in item or (
                        self.asset[:4] in item and "\u2026" in item and self.asset[-4:] in item):
                    return (i, item)
            return None
        index, item = wait_until(find, TIMEOUT, "%s offering the asset" % combo)
        node.gui("select", combo, str(index))
        wait_until(lambda: self.widget(node, combo)["text"] == item, TIMEOUT, "%s on %r" % (combo, item))

    def accept_fees(self, node):
        """Settings > Fee acceptance: one Add / update with a price makes the
        node take fees in the unnamed asset."""
        node.gui_menu("Settings", "Fee acceptance…")
        wait_until(lambda: self.shown(node, POLICY), TIMEOUT, "the fee acceptance dialog")
        self.pick(node, POLICY + ".feePolicyAsset")
        node.gui("type", POLICY + ".feePolicyPrice", "0.5")
        node.gui("click", POLICY + ".feePolicyAdd")
        wait_until(lambda: self.asset in node.call("getfeeacceptancepolicy"), TIMEOUT, "the node's policy listing the asset")
        wait_until(lambda: any(row[1] == "0.50000000" for row in self.widget(node, POLICY + ".feePolicyTable")["rows"]), TIMEOUT,
                   "the asset's row")
        self.look(node, "fee-acceptance", POLICY)
        rows = self.widget(node, POLICY + ".feePolicyTable")["rows"]
        if [short_id(self.asset), "0.50000000"] not in rows:
            self.fault("the fee acceptance table (%s): the asset's row not named %s: %s" % (self.size, short_id(self.asset), rows))
        self.names_by_short_id(node, [POLICY + ".feePolicyTable", POLICY + ".feePolicyAsset"], "the fee acceptance dialog")
        node.gui("key", POLICY, "Escape")
        wait_until(lambda: not self.shown(node, POLICY), TIMEOUT, "the fee acceptance dialog closed")

    def send_steps(self, node, to):
        """The send page with the fee paid in the asset: the fee section open,
        then closed, then another page; the window keeps to the screen."""
        node.gui_tab("Send")
        wait_until(lambda: self.shown(node, SEND + ".sendButton"), TIMEOUT, "the send page")
        node.gui("type", SEND + ".payTo", to)
        node.gui("type", SEND + ".addAsLabel", LABEL)
        node.gui("type", SEND + ".payAmountEdit", "1.12345678")
        node.gui("click", SEND + ".buttonChooseFee")
        wait_until(lambda: self.shown(node, SEND + ".frameFeeSelection"), TIMEOUT, "the fee section open")
        self.pick(node, SEND + ".feeAssetList")
        wait_until(lambda: self.asset[-4:] in self.widget(node, SEND + ".feeAssetHeader")["text"], TIMEOUT,
                   "the fee table's column of the asset")
        self.look_main(node, "send-fee-open")
        self.names_by_short_id(node, [SEND + ".feeAssetList", SEND + ".feeAssetHeader", SEND + ".labelSmartFee"],
                               "the send page's fee section")
        warning = self.widget(node, SEND + ".feeAcceptanceLine")["text"]
        if self.asset in warning:
            self.fault("the send page's fee warning (%s): the whole id in %r" % (self.size, warning))
        node.gui("click", SEND + ".buttonMinimizeFee")
        wait_until(lambda: self.shown(node, SEND + ".labelFeeMinimized"), TIMEOUT, "the fee section closed")
        wait_until(lambda: self.asset[-4:] in self.widget(node, SEND + ".labelFeeMinimized")["text"], TIMEOUT,
                   "the collapsed fee in the asset")
        self.look_main(node, "send-fee-closed")
        self.names_by_short_id(node, [SEND + ".labelFeeMinimized"], "the collapsed fee")
        # The amount's asset box on its longest item, the asset's inflation
        # key: the box shows it whole.
        self.pick(node, SEND + ".payAmountAsset", key=True)
        self.look_main(node, "send-inflation-key")
        self.names_by_short_id(node, [SEND + ".payAmountAsset"], "the send page's asset box")
        # The asset itself sent, its fee in the asset: the confirmation names
        # both by the whole id.
        self.pick(node, SEND + ".payAmountAsset")
        node.gui("key", SEND + ".payAmountEdit", "Ctrl+A")
        node.gui("type", SEND + ".payAmountEdit", "2")
        node.gui("click", SEND + ".sendButton")
        box = self.wait_modal(node, lambda m: m["title"] == "Confirm Send Coins", "the send confirmation")
        self.look(node, "send-confirmation")
        self.names_whole(box["text"].split("<hr />")[0], "the send confirmation's payment")
        self.names_whole(box["text"].split("Transaction fee")[-1], "the send confirmation's fee")
        node.gui("press", "Cancel")
        wait_until(lambda: node.gui_modal() is None, TIMEOUT, "the send confirmation closed")
        node.gui_tab("Overview")
        wait_until(lambda: self.shown(node, "walletFrame.OverviewPage"), TIMEOUT, "the overview")
        self.look_main(node, "overview")
        self.names_by_short_id(node, [BALANCES], "the overview's balances", NARROW_DIGITS)
        node.gui_tab("Transactions")
        wait_until(lambda: self.shown(node, HISTORY), TIMEOUT, "the history")
        self.look_main(node, "history")
        self.names_by_short_id(node, [HISTORY], "the history", NARROW_DIGITS)
        self.names_by_short_id(node, [HISTORY.replace("transactionView", "assetFilter")], "the history's asset filter")

    def open_from_history(self, node, txid, entry, dialog):
        node.gui_tab("Transactions")
        node.gui("type", "searchField", txid)
        wait_until(lambda: 1 <= self.widget(node, HISTORY)["row_count"] <= 3, TIMEOUT, "the search for the payment")
        node.gui("select", HISTORY, "0")
        node.gui_context(HISTORY, entry)
        self.wait_modal(node, lambda m: m["name"] == dialog, "the %s" % dialog)

    def clear_search(self, node):
        node.gui("key", "searchField", "Ctrl+A")
        node.gui("key", "searchField", "Backspace")

    def fee_dialog_steps(self, node, wallet):
        """The fee-bump and child-pays dialogs of a payment waiting in the
        pool, their fee switched to the asset under "Pay the fee in"."""
        # A payment in the clear (its amounts can be rewritten) of one coin,
        # to the wallet itself, so that its output can carry a child.
        info = wallet.call("getaddressinfo", wallet.call("getnewaddress"))
        coin = next(c for c in wallet.call("listunspent") if c["asset"] == self.pegged and c["spendable"] and
                    "amountcommitment" not in c and "assetcommitment" not in c and float(c["amount"]) >= 1)
        stuck = wallet.call("send", [{info.get("unconfidential", info["address"]): 0.5}], None, "unset", None,
                            {"inputs": [{"txid": coin["txid"], "vout": coin["vout"]}], "add_inputs": False,
                             "fee_asset": self.pegged})["txid"]
        for entry, dialog, picture, columns in (
                ("Increase transaction fee (RBF)", "ReplaceTxDialog", "fee-bump", ("original", "replacement", "difference")),
                ("Speed up (pay child fee, CPFP)", "ChildPaysDialog", "child-pays", ("stuck", "child", "both"))):
            self.open_from_history(node, stuck, entry, dialog)
            self.pick(node, dialog + ".feeAsset")
            # Worked out again for the asset: its notes name it, whole: they
            # are what the user weighs before paying.
            wait_until(lambda: self.asset in self.widget(node, dialog + ".notes")["text"], TIMEOUT,
                       "the %s's notes on the asset" % dialog)
            # The fee table's figures in the asset run to many digits (a
            # small fee in an asset of eight decimals): the layout check
            # finds each cell that shows a part of its figure.
            cells = ["%s.%s%d" % (dialog, column, row) for column in columns for row in range(1, 5)]
            figures = [self.widget(node, cell)["text"] for cell in cells]
            assert max(len(f) for f in figures) >= 10, "the %s's figures: %s" % (dialog, figures)
            print("FIGURES: %s (%s): %s" % (dialog, self.size, figures))
            self.look(node, picture)
            self.names_by_short_id(node, [dialog + ".feeAsset"], "the %s's chooser" % dialog)
            self.names_whole(self.widget(node, dialog + ".notes")["text"], "the %s's notes" % dialog)
            self.close_modal(node, dialog)
            self.clear_search(node)

    def review_steps(self, node, wallet, to):
        """A partially signed payment whose fee is in the asset, loaded from
        the clipboard; and the details of a payment of the asset: both name
        it by its whole id."""
        funded = wallet.call("walletcreatefundedpsbt", [], [{to: 0.25}], 0, {"fee_asset": self.asset})
        node.gui("clipboard", funded["psbt"])
        node.gui_menu("File", "Load PSET from clipboard…")
        wait_until(lambda: self.shown(node, PSBT + ".transactionDescription"), TIMEOUT, "the PSBT review")
        summary = wait_until(lambda: (lambda t: t if "Pays transaction fee" in t else None)(
            self.widget(node, PSBT + ".transactionDescription")["text"]), TIMEOUT, "the review's fee line")
        self.look(node, "psbt-review", PSBT)
        self.names_whole(summary.split("Pays transaction fee")[1], "the PSBT review's fee")
        node.gui("click", PSBT + ".closeButton")
        wait_until(lambda: not self.shown(node, PSBT), TIMEOUT, "the PSBT review closed")

        paid = wallet.call("sendtoaddress", to, 3, "", "", False, None, None, "unset", None, self.asset, False, None, self.pegged)
        node.gui_tab("Transactions")
        node.gui("type", "searchField", paid)
        # The search's own rows: the payment of 3 of the asset.
        narrow = short_id(self.asset, NARROW_DIGITS)
        wait_until(lambda: (lambda w: 1 <= w["row_count"] <= 3 and any(narrow in cell and "-3 " in cell for row in w["rows"] for cell in row))(
            self.widget(node, HISTORY)), TIMEOUT, "the search for the payment of the asset")
        node.gui("select", HISTORY, "0")
        node.gui_context(HISTORY, "Show transaction details")
        text = wait_until(lambda: (lambda w: w["text"] if w and w["visible"] else None)(node.gui_widget(DETAILS + ".detailText")),
                          TIMEOUT, "the details window")
        self.look(node, "details", DETAILS)
        self.names_whole(text, "the transaction details")
        node.gui("key", DETAILS, "Escape")
        wait_until(lambda: not self.shown(node, DETAILS + ".detailText"), TIMEOUT, "the details window closed")
        self.clear_search(node)

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        node = self.add_node(chain="layoutfeeasset", extra_conf=ASSET_CONF, gui=True)
        node.start()
        node.call("createwallet", "payee")
        to = node.rpc(wallet="payee").call("getnewaddress")
        node.call("unloadwallet", "payee")
        node.call("createwallet", "w")
        wallet = node.rpc(wallet="w")
        wait_until(lambda: self.shown(node, HISTORY) is not None, TIMEOUT, "the wallet's pages")
        own = wallet.call("getnewaddress", LABEL)
        node.call("generatetoaddress", 101, own)
        self.pegged = node.call("getsidechaininfo")["pegged_asset"]
        # No directory names it: the pages know it by its id alone.
        # With its inflation key, whose name is the longest of the asset box.
        self.asset = wallet.call("issueasset", 1000, 1, False, None, self.pegged)["asset"]
        node.call("generatetoaddress", 1, own)
        self.size = "%dx%d" % tuple(self.screen)
        wait_until(lambda: wallet.call("getbalances")["mine"]["trusted"].get(self.asset, 0) > 0, TIMEOUT,
                   "the issued asset's balance")
        # The wallet's pages learn of it on their own refresh: a user waits
        # for it on the overview before pricing it.
        node.gui_tab("Overview")
        wait_until(lambda: any(self.asset[-NARROW_DIGITS:] in row[1] for row in self.widget(node, BALANCES)["rows"]), TIMEOUT,
                   "the asset on the overview")
        self.accept_fees(node)
        self.send_steps(node, to)
        self.fee_dialog_steps(node, wallet)
        self.review_steps(node, wallet, to)
        node.stop()


if __name__ == "__main__":
    run(GuiLayoutFeeAssetTest)
