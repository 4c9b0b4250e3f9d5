#!/usr/bin/env python3
"""korvane-qt's assets page on a custom chain with supervised assets and
fees in any asset, driven through the test hook: an asset issued by
command shows in the issuances table after a refresh; the issue form,
filled and pressed as a user does (the domain warning and the confirmation
answered), puts a named asset into listissuances after a block, and the
page says so on its status line; on the supervision page a freeze pressed
for a supervised asset of this wallet is in getassetfreezes after a block
and isassetfrozen says frozen, and its lift, pressed from the freezes
table, clears it. A lift spends a supervised asset, so it must be fully
explicit: in a wallet of explicit coins only it is; in a wallet whose fee
coins are all confidential the wallet refuses to fund it and says why,
nothing is sent, and once an explicit coin is paid in beside the
confidential ones the lift spends that one and goes through explicit. The
Valmora page's new enclave key has the account id its label shows."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_true, wait_until

TIMEOUT = 120
PAGE = "assetsPage"
ONLY_CONFIDENTIAL = ("This wallet holds only confidential coins, and a supervised asset must be moved in a fully explicit transaction. "
                     "Send some funds to an unconfidential address of this wallet first, then retry.")
CHAIN_CONF = ["con_any_asset_fees=1", "con_blocksubsidy=5000000000", "con_rudezu_anchor=0", "validateanchor=0",
              "anyonecanspendaremine=0", "supervisedassetsheight=1"]


class GuiAssetsTest(KorvaneTestFramework):
    def widget(self, node, name):
        full = PAGE + "." + name
        return node.gui_state(full)["widgets"][full]

    def page_exists(self, node):
        """The window adds a loaded wallet's view on its own thread of
        events: until then the page's widgets are unknown names."""
        return node.gui_widget(PAGE + ".issuancesTable") is not None

    def modal(self, node):
        return node.gui_state()["modal"]

    def table_assets(self, node):
        """The table's ids, as it shows them: cut in the middle, four digits
        at each end."""
        rows = self.widget(node, "issuancesTable").get("rows", [])
        return [row[0] for row in rows]

    @staticmethod
    def shown_id(asset):
        """An id in a narrow table cell: four digits at each end."""
        return asset[:4] + "\u2026" + asset[-4:]

    @staticmethod
    def chooser_id(asset):
        """An id in a chooser: eight digits at each end."""
        return asset[:8] + "\u2026" + asset[-8:]

    def answer(self, node, title, press):
        box = wait_until(lambda: (lambda m: m if m and m["title"] == title else None)(self.modal(node)),
                         TIMEOUT, "the box %r" % title)
        node.gui("press", press)
        wait_until(lambda: (lambda m: not m or m["title"] != title)(self.modal(node)), TIMEOUT, "the box %r closed" % title)
        return box

    def type_into(self, node, name, text):
        node.gui("key", PAGE + "." + name, "Ctrl+A")
        node.gui("key", PAGE + "." + name, "Backspace")
        node.gui("type", PAGE + "." + name, text)

    def sv(self, node, name):
        full = "supervisionPage." + name
        return node.gui_state(full)["widgets"][full]

    def sv_status(self, node, *starts):
        return wait_until(lambda: (lambda t: t if any(t.startswith(s) for s in starts) else None)(
            self.sv(node, "statusLabel")["text"]), TIMEOUT, "the supervision page's status %r" % (starts,))

    def blinded_outputs(self, node, txid):
        """How many outputs of a transaction carry a value commitment."""
        decoded = node.call("decoderawtransaction", node.call("getrawtransaction", txid))
        return sum(1 for out in decoded["vout"] if "valuecommitment" in out)

    def fee_coins(self, wallet, pegged):
        return [c for c in wallet.call("listunspent", 0) if c["asset"] == pegged]

    def send(self, wallet, address, amount, sweep):
        """sendtoaddress in the fee asset; a payment names its fee asset
        (this chain has none by default), a sweep takes the fee out of the
        amount and may not leave its payment explicit."""
        return wallet.call("sendtoaddress", address, amount, "", "", sweep, None, None, None, None, None, not sweep, None,
                           None if sweep else self.pegged)

    def show_wallet(self, node, name):
        """The wallet chosen in the tool bar's selector, as a user does,
        once the selector lists it (it shows from the second wallet on)."""
        def listed():
            try:
                return name in node.gui_state("walletSelector")["widgets"]["walletSelector"].get("items", [])
            except JSONRPCError as e:
                if e.code == -8:
                    return False
                raise
        wait_until(listed, TIMEOUT, "the wallet %s in the selector" % name)
        node.gui("select", "walletSelector", name)
        wait_until(lambda: " - %s - " % name in node.gui_state()["title"], TIMEOUT, "the wallet %s shown" % name)

    def funded_wallet(self, node, funder, address, name):
        """A new wallet holding one explicit coin of the fee asset (paid to
        its unconfidential address), confirmed."""
        node.call("createwallet", name)
        wallet = node.rpc(wallet=name)
        plain = wallet.call("getaddressinfo", wallet.call("getnewaddress"))["unconfidential"]
        self.send(funder, plain, 20, False)
        node.call("generatetoaddress", 1, address)
        return wallet

    def lift_from_table(self, node, before=""):
        """The freezes table's first row lifted as a user does; the status
        line the lift leaves (a text other than before)."""
        node.gui("click", "supervisionPage.refreshButton")
        rows = wait_until(lambda: (lambda r: r if r else None)(self.sv(node, "freezeTable").get("rows", [])),
                          TIMEOUT, "the freeze in the table")
        assert_equal(rows[0][1:], ["1", "yes"], "one record, liftable here")
        node.gui("select", "supervisionPage.freezeTable", "0")
        wait_until(lambda: self.sv(node, "liftButton")["enabled"], TIMEOUT, "the lift button enabled")
        node.gui("click", "supervisionPage.liftButton")
        self.answer(node, "Lift this freeze?", "OK")
        return wait_until(lambda: (lambda t: t if t != before and any(t.startswith(p) for p in ("Unfreeze broadcast as ", "The ", "Could not"))
                                   else None)(self.sv(node, "statusLabel")["text"]), TIMEOUT, "the lift's status")

    def supervision_steps(self, node, funder, wallet, address, pegged, confidential_fee_coins):
        """Issue a supervised asset, freeze a holder from the page and lift
        it; with confidential_fee_coins every fee coin of the wallet is made
        confidential between the freeze and the lift, and the lift is first
        pressed so, then with an explicit coin beside them."""
        keys = []
        for _ in range(2):
            info = wallet.call("getaddressinfo", wallet.call("getnewaddress"))
            keys.append(info["pubkey"][2:])
        contract = {"name": "Dollar", "ticker": "USDK", "domain": "example.com", "precision": 8}
        supervision = {"operationalkey": keys[0], "recoverykey": keys[1], "pause": False}
        asset = wallet.call("issueasset", 100, 1, False, None, pegged, None, contract, supervision)["asset"]
        # The wallet's view has seen the issuance before the block that makes
        # the asset supervised: that block alone must bring the page.
        short = self.shown_id(asset)
        node.gui_tab("Overview")
        balances = "OverviewPage.assetBalances"
        wait_until(lambda: any(short in row for row in node.gui_state(balances)["widgets"][balances].get("rows", [])),
                   TIMEOUT, "the issued asset among the balances")
        node.call("generatetoaddress", 1, address)
        node.gui_tab("Supervision")
        node.gui("click", "supervisionPage.refreshButton")
        index = wait_until(lambda: next((str(i) for i, text in enumerate(self.sv(node, "assetCombo").get("items", []))
                                         if self.chooser_id(asset) in text), None), TIMEOUT, "the supervised asset in the selector")
        node.gui("select", "supervisionPage.assetCombo", index)
        self.look(node, "supervision-confidential" if confidential_fee_coins else "supervision")
        wait_until(lambda: asset in self.sv(node, "infoLabel")["text"], TIMEOUT, "the asset's state")

        holder = wallet.call("getnewaddress")
        node.gui("key", "supervisionPage.targetEdit", "Ctrl+A")
        node.gui("type", "supervisionPage.targetEdit", holder)
        wait_until(lambda: self.sv(node, "targetEdit")["text"] == holder, TIMEOUT, "the target typed")
        node.gui("click", "supervisionPage.freezeButton")
        box = self.answer(node, "Freeze this holder?", "Freeze it")
        assert_equal(box["text"], "Freeze %s for this asset?" % holder, "the freeze question")
        status = self.sv_status(node, "Freeze broadcast as ", "The ", "Could not", "Enter")
        assert_true(status.startswith("Freeze broadcast as "), "the freeze was sent: %s" % status)
        node.call("generatetoaddress", 1, address)
        freezes = node.call("getassetfreezes", asset)
        assert_equal(len(freezes), 1, "one freeze in force")
        assert_true(node.call("isassetfrozen", asset, holder)["frozen"], "the holder is frozen")

        if confidential_fee_coins:
            # Every coin of the fee asset to a confidential address of the
            # wallet itself: the lift has no explicit coin to pay with.
            total = round(sum(c["amount"] for c in self.fee_coins(wallet, pegged)), 8)
            self.send(wallet, wallet.call("getnewaddress"), total, True)
            node.call("generatetoaddress", 1, address)
            coins = self.fee_coins(wallet, pegged)
            assert_true(coins and all("amountcommitment" in c for c in coins), "only confidential fee coins: %s" % coins)
            # Spending the record moves the supervised asset, so the lift
            # must stay explicit: the wallet says so, and nothing is sent.
            status = self.lift_from_table(node)
            assert_equal(status, "The wallet could not fund the record: " + ONLY_CONFIDENTIAL, "the lift refused by the wallet")
            assert_equal(len(node.call("getassetfreezes", asset)), 1, "the freeze still in force")
            assert_equal(node.call("getrawmempool"), [], "nothing broadcast")
            # As the message says: an unconfidential payment in, and again.
            # The confidential coin stays beside it, and is not taken.
            self.send(funder, wallet.call("getaddressinfo", wallet.call("getnewaddress"))["unconfidential"], 5, False)
            node.call("generatetoaddress", 1, address)
        else:
            status = ""
            coins = self.fee_coins(wallet, pegged)
            assert_true(coins and not any("amountcommitment" in c for c in coins), "only explicit fee coins: %s" % coins)

        status = self.lift_from_table(node, status)
        assert_true(status.startswith("Unfreeze broadcast as "), "the lift was sent: %s" % status)
        lift = status[len("Unfreeze broadcast as "):].rstrip(".")
        assert_equal(self.blinded_outputs(node, lift), 0, "the lift is explicit")
        if confidential_fee_coins:
            coins = self.fee_coins(wallet, pegged)
            assert_true(any("amountcommitment" in c for c in coins), "the confidential coin left unspent: %s" % coins)
        node.call("generatetoaddress", 1, address)
        assert_equal(node.call("getassetfreezes", asset), [], "no freeze left")
        assert_true(not node.call("isassetfrozen", asset, holder)["frozen"], "the holder is free again")

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        node = self.add_node(chain="assetchain", extra_conf=CHAIN_CONF, gui=True)
        node.start()
        node.call("createwallet", "w")
        wallet = node.rpc(wallet="w")
        address = wallet.call("getnewaddress")
        node.call("generatetoaddress", 101, address)
        wait_until(lambda: self.page_exists(node), TIMEOUT, "the assets page")
        node.gui_tab("Assets")

        # An issuance by command, shown after a refresh.
        pegged = self.pegged = node.call("getsidechaininfo")["pegged_asset"]
        by_command = wallet.call("issueasset", 10, 0, False, None, pegged)["asset"]
        node.call("generatetoaddress", 1, address)
        node.gui("click", PAGE + ".refreshButton")
        wait_until(lambda: self.shown_id(by_command) in self.table_assets(node), TIMEOUT, "the command's issuance in the table")

        # The form: unfold the issue group, type, press, answer the boxes.
        if not self.widget(node, "nameEdit")["visible"]:
            node.gui("click", PAGE + ".issueGroup")
            wait_until(lambda: self.widget(node, "nameEdit")["visible"], TIMEOUT, "the issue group unfolded")
        self.type_into(node, "nameEdit", "Gold bar")
        self.type_into(node, "tickerEdit", "GBAR")
        self.type_into(node, "domainEdit", "https://Gold.Example/shop")
        self.type_into(node, "amountEdit", "500")
        node.gui("click", PAGE + ".issueButton")
        # A name under .example never resolves: the warning comes first.
        self.answer(node, "That domain does not answer", "OK")
        box = self.answer(node, "Issue this asset?", "Issue it")
        assert_equal(box["text"], "Issue Gold bar (GBAR), from gold.example?", "the confirmation's question")
        status = wait_until(lambda: (lambda t: t if t.startswith("Issued") or t.startswith("Issue failed") else None)(
            self.widget(node, "statusLabel")["text"]), TIMEOUT, "the issuance's status")
        assert_equal(status, "Issued GBAR. Save the asset id above; it is what identifies your asset.", "the status line")
        node.call("generatetoaddress", 1, address)
        issued = [e for e in wallet.call("listissuances") if e.get("contract", {}).get("name") == "Gold bar"]
        assert_equal(len(issued), 1, "one issuance of the form's asset")
        assert_equal(issued[0]["contract"]["entity"]["domain"], "gold.example", "the normalised domain in the contract")
        assert_true(issued[0]["asset"] in self.widget(node, "resultLabel")["text"], "the asset id on the result label")
        wait_until(lambda: self.shown_id(issued[0]["asset"]) in self.table_assets(node), TIMEOUT, "the form's issuance in the table")

        # The supervision page: a freeze of a holder, then its lift, in a
        # wallet of explicit coins and in one of confidential fee coins.
        for name, confidential in (("plain", False), ("shaded", True)):
            supervisor = self.funded_wallet(node, wallet, address, name)
            self.show_wallet(node, name)
            self.supervision_steps(node, wallet, supervisor, address, pegged, confidential)
        self.show_wallet(node, "w")

        # The Valmora page: a new enclave key, and the account id its label
        # shows is the node's for that key.
        node.gui_tab("Valmora")
        node.gui("click", "valmoraPage.newKeyButton")
        state = lambda name: node.gui_state("valmoraPage." + name)["widgets"]["valmoraPage." + name]["text"]
        key = wait_until(lambda: (lambda t: t if len(t) == 64 else None)(state("keyLabel")), TIMEOUT, "the new enclave key")
        aid = node.call("getvalmoraaccount", [key])["aid"]
        assert_equal(state("accountIdLabel"), aid, "the account id on the page")
        self.look(node, "valmora")


if __name__ == "__main__":
    run(GuiAssetsTest)
