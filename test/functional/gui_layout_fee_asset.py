#!/usr/bin/env python3
"""korvane-qt on a chain that takes fees in any asset the node accepts, with
the fee paid in an issued asset that no directory names, so that every page
knows it only by its 64-digit id: the user adds it in Settings > Fee
acceptance, then pays the fee in it on the send page (fee section open and
closed) and in the fee-bump and child-pays dialogs. Each page and dialog is
shown at the run's screen size, its picture saved and the layout check run
over it; each names the asset by its id cut in the middle, the same digits
at both ends on every page, never by the whole id; and the main window
stays within the screen on every page."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import wait_until

TIMEOUT = 120
ASSET_CONF = ["con_any_asset_fees=1", "con_blocksubsidy=5000000000", "con_rudezu_anchor=0", "validateanchor=0",
              "anyonecanspendaremine=0"]
SEND = "walletFrame.SendCoinsDialog"
HISTORY = "walletFrame.transactionView"
POLICY = "feePolicyDialog"
BALANCES = "walletFrame.OverviewPage.assetBalances"
LABEL = "Quarterly payment to the workshop's supplier of oak and walnut boards"
# The digits an id keeps at each end wherever a page shows it cut.
SHORT_DIGITS = 4


def short_id(asset):
    return asset[:SHORT_DIGITS] + "\u2026" + asset[-SHORT_DIGITS:]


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

    def names_by_short_id(self, node, names, what):
        """The asset appears on the widgets by its short id, never whole."""
        seen = []
        for name in names:
            seen.extend(self.texts(node, name))
        whole = [t for t in seen if self.asset in t]
        if whole:
            self.fault("%s (%s): the whole id in %s" % (what, self.size, whole))
        if not any(short_id(self.asset) in t for t in seen):
            self.fault("%s (%s): the asset not named %s in %s" % (what, self.size, short_id(self.asset), seen))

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

    def pick(self, node, combo):
        """Chooses the combo box's item of the asset, as a user does: the one
        that names it by its short id (or by its whole id, or by the
        whole id shortened otherwise: the names are checked apart)."""
        def find():
            items = self.widget(node, combo)["items"]
            for i, item in enumerate(items):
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
        node.gui_tab("Overview")
        wait_until(lambda: self.shown(node, "walletFrame.OverviewPage"), TIMEOUT, "the overview")
        self.look_main(node, "overview")
        self.names_by_short_id(node, [BALANCES], "the overview's balances")
        node.gui_tab("Transactions")
        wait_until(lambda: self.shown(node, HISTORY), TIMEOUT, "the history")
        self.look_main(node, "history")
        self.names_by_short_id(node, [HISTORY], "the history")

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
        for entry, dialog, picture in (("Increase transaction fee (RBF)", "ReplaceTxDialog", "fee-bump"),
                                       ("Speed up (pay child fee, CPFP)", "ChildPaysDialog", "child-pays")):
            self.open_from_history(node, stuck, entry, dialog)
            self.pick(node, dialog + ".feeAsset")
            # Worked out again for the asset: its notes name it.
            wait_until(lambda: self.asset[-SHORT_DIGITS:] in self.widget(node, dialog + ".notes")["text"], TIMEOUT,
                       "the %s's notes on the asset" % dialog)
            self.look(node, picture)
            self.names_by_short_id(node, [dialog + ".feeAsset", dialog + ".notes"], "the %s" % dialog)
            self.close_modal(node, dialog)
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
        self.asset = wallet.call("issueasset", 1000, 0, False, None, self.pegged)["asset"]
        node.call("generatetoaddress", 1, own)
        self.size = "%dx%d" % tuple(self.screen)
        wait_until(lambda: wallet.call("getbalances")["mine"]["trusted"].get(self.asset, 0) > 0, TIMEOUT,
                   "the issued asset's balance")
        # The wallet's pages learn of it on their own refresh: a user waits
        # for it on the overview before pricing it.
        node.gui_tab("Overview")
        wait_until(lambda: any(self.asset[-SHORT_DIGITS:] in row[1] for row in self.widget(node, BALANCES)["rows"]), TIMEOUT,
                   "the asset on the overview")
        self.accept_fees(node)
        self.send_steps(node, to)
        self.fee_dialog_steps(node, wallet)
        node.stop()


if __name__ == "__main__":
    run(GuiLayoutFeeAssetTest)
