#!/usr/bin/env python3
"""korvane-qt's history shows what gettransaction says of each payment,
however large its amount, on a custom chain with issued and supervised
assets: payments of 30 coins and of one unit past 2^31 units, 100 units of
an issued asset, and a supervised issuance. Each sent row, and each fee
line shown below it, has the negative amount gettransaction gives."""

from decimal import Decimal

from gui_assets import CHAIN_CONF
from test_framework import history
from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_true, wait_until

TIMEOUT = history.TIMEOUT


def amount_of(cell):
    """The number a history amount cell starts with ("-30.00000000 KRV",
    "[-1.5 KRV]" while unconfirmed)."""
    text = cell.strip("[]() ")
    return Decimal(text.split(" ")[0])


class GuiHistoryAmountsTest(KorvaneTestFramework):
    def shown(self, gui, txid, lines, total):
        """The rows and fee lines the history shows for one transaction of
        at most `lines` rows, found as a user finds them: by its id in the
        search field, the field emptied first (the history then shows all
        its `total` rows again)."""
        history.search(gui, "", lambda shown: len(shown) == total)
        history.search(gui, txid)
        state = wait_until(lambda: (lambda t: t if 1 <= t["row_count"] <= lines else None)(history.tree(gui)),
                           TIMEOUT, "the search for %s" % txid)
        return state["rows"], [cells for _, cells in state.get("child_rows", [])]

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        gui = self.add_node(chain="assetchain", extra_conf=CHAIN_CONF, gui=True)
        gui.start()
        gui.call("createwallet", "other")
        foreign = gui.rpc(wallet="other").call("getnewaddress")
        gui.call("unloadwallet", "other")
        gui.call("createwallet", "w")
        wallet = gui.rpc(wallet="w")
        own = wallet.call("getnewaddress")
        gui.call("generatetoaddress", 110, own)
        history.wait_page(gui)
        gui.gui_tab("Transactions")

        pegged = gui.call("getsidechaininfo")["pegged_asset"]
        issued = wallet.call("issueasset", 1000, 0, False, None, pegged)["asset"]
        gui.call("generatetoaddress", 1, own)
        keys = [wallet.call("getaddressinfo", wallet.call("getnewaddress"))["pubkey"][2:] for _ in range(2)]
        contract = {"name": "Dollar", "ticker": "USDK", "domain": "example.com", "precision": 8}
        supervision = {"operationalkey": keys[0], "recoverykey": keys[1], "pause": False}

        def pay(amount, asset=None):
            # This chain names no fee asset of its own: the fee is paid in
            # the pegged asset.
            return wallet.call("sendtoaddress", foreign, amount, "", "", False, None, None, "unset", False, asset,
                               False, None, pegged)
        txids = {
            # First, while the wallet still holds explicit coins: a
            # supervised asset moves only in a fully explicit transaction.
            "a supervised issuance": wallet.call("issueasset", 100, 1, False, None, pegged, None, contract, supervision)["txid"],
            "30 coins": pay(30),
            "one unit past 2^31": pay(21.47483649),
            "100 of an issued asset": pay(100, issued),
        }
        gui.call("generatetoaddress", 1, own)
        # Every row in: 112 rewards, the first issuance's row, the
        # supervised issuance's five and the three payments' one each.
        total = 112 + 1 + 5 + 3
        history.wait_rows(gui, lambda shown: len(shown) == total, "every row")
        self.look(gui, "history")

        for what, txid in txids.items():
            tx = wallet.call("gettransaction", txid)
            rows, fee_lines = self.shown(gui, txid, len(tx["details"]), total)
            sent = sorted(Decimal(str(d["amount"])) for d in tx["details"] if d["category"] == "send")
            shown_sent = sorted(amount_of(r[5]) for r in rows if r[3] == "Sent to")
            if what.endswith("issuance"):
                # An issuance's reissuance token lands wholly in the wallet:
                # an "Issuance" row, where gettransaction lists it as sent
                # and received. Every sent row is one of gettransaction's.
                for amount in shown_sent:
                    assert_true(amount in sent, "the sent row %s of %s in %r" % (amount, what, sent))
                    sent.remove(amount)
                assert_true(Decimal(-100) in shown_sent, "the supervised asset's 100 units sent in %r" % rows)
                assert_true(any(r[3] == "Issuance" for r in rows), "the issuance's own row in %r" % rows)
            else:
                assert_equal(shown_sent, sent, "the sent amounts of %s" % what)
            assert_true(all(amount <= 0 for amount in shown_sent), "no sent row of %s positive: %r" % (what, rows))
            assert_equal([amount_of(r[5]) for r in fee_lines], [Decimal(str(fee)) for fee in tx["fee"].values()],
                         "the fee line of %s" % what)
        gui.stop()
        gui.check_sanitizer()


if __name__ == "__main__":
    run(GuiHistoryAmountsTest)
