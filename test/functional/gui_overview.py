#!/usr/bin/env python3
"""korvane-qt's overview page follows the node as it is driven by RPC
(offscreen, through the test hook), on a proof-of-stake network of two
nodes anchored to the stand-in parent daemon: node 0 is korvane-qt -server,
node 1 korvaned; both produce blocks with the chain tool's staker keys.

- a coin paid on the parent to one of the wallet's addresses is the
  table's first row (the parent coin's ticker, "Rudezu (kestrin) — parent
  chain", the amount) once the page's first scan has run, and the tDRX
  status line is hidden after that success;
- the "Korvane network" panel: the anchor line as getanchorstatus gives it
  (status, the tip height it read and that block's anchor), moving on with
  the chain; the staking line with getstakerinfo's count, first for a
  producer whose keys are another wallet's, then, once the wallet holds the
  staker keys, for one producing with this wallet's key; the finality line
  hidden while nothing is finalized, then green with getcheckpointinfo's
  height and depth once a checkpoint written on the parent is buried, and
  the red conflict warning once a commitment to a block this chain does
  not hold is buried as deep; started again with -posproducer=0, the
  staking line of a node that observes;
- a payment from a wallet on node 1 paid below what producers take into a
  block waits in the pool: the Pending cell shows it for as long as it
  waits; its fee bumped, it is mined and moves to the Available cell;
- the block rewards the wallet's staker keys earn: the Immature cell, then
  the Available cell as they mature, always as getbalances gives them (on
  a proof-of-stake chain blocks come from the producers only, so
  generatetoaddress has no part here);
- the parent daemon down: the wallet reopened shows the stale text (grey)
  over the last known row, the anchor line as getanchorstatus then says;
  back up, a second coin paid to the wallet address touches the watched
  script, the page scans again at once: the line is hidden, the row holds
  both coins and the anchor line is "OK" again;
- the menu's "Mask values" masks every amount and lifting it shows them
  again."""

import json
import re
from decimal import Decimal

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork, producer_key
from test_framework.util import assert_equal, assert_true, wait_until

TIMEOUT = 240
MATURING_TIMEOUT = 600
PAGE = "OverviewPage"
TABLE = PAGE + ".assetBalances"
DRX = PAGE + ".drxStatus"
ANCHOR = PAGE + ".anchorStatus"
STAKING = PAGE + ".stakingStatus"
FINALITY = PAGE + ".finalityStatus"
WALLET = "ov"
PAYER = "payer"
CHECKPOINT_DEPTH = 2
# Block producers take nothing below 10 rfa/vB; the wallets pay 20 rfa/vB
# unless told otherwise; the held payment pays 2 rfa/vB (above the relay
# minimum, so it is relayed and waits in every pool).
NODE_CONF = ("blockmintxfee=0.0001", "fallbackfee=0.0002", "poscheckpointdepth=%d" % CHECKPOINT_DEPTH)
HELD_FEE_RATE = 2
BUMPED_FEE_RATE = 30
FEE_ASSET = "rudezu"
GREY = "color:#9b988e;"
# The parent coin's line: its id cell.
PARENT_ID = "Rudezu (kestrin) — parent chain"
# The parent coin's ticker on the sidechain's own chains ("tDRX" only on the
# parent's test networks).
PARENT_TICKER = "DRX"
ANCHOR_LINE = re.compile(r"<span style='color:(#[0-9a-f]{6});'>Rudezu anchor: (.*)</span>"
                         r"  -  Korvane height (-?\d+), anchored to kestrin block (-?\d+)")
STALE = "Rudezu (kestrin): last known at parent block %d -- Rudezu Raze is not answering"


def coins(value):
    return "%.8f" % Decimal(str(value))


class GuiOverviewTest(KorvaneTestFramework):
    def widget(self, name):
        return self.gui.gui_state(name)["widgets"][name]

    def page_exists(self):
        """The window adds a loaded wallet's view on its own thread of
        events: until then (and once it is closed) the page's widgets are
        unknown names."""
        return self.gui.gui_widget(TABLE) is not None

    def rows(self):
        state = self.widget(TABLE)
        # Amounts group their digits with thin spaces.
        return [[cell.replace("\u2009", "") for cell in row] for row in state["rows"]] if state["visible"] else []

    def wait_rows(self, predicate, what):
        seen = {}

        def check():
            rows = self.rows()
            seen["rows"] = rows
            return rows if predicate(rows) else None
        try:
            return wait_until(check, TIMEOUT, what)
        except Exception:
            print("rows seen last: %r" % seen.get("rows"))
            raise

    def wait_widget(self, name, predicate, what):
        seen = {}

        def check():
            state = self.widget(name)
            seen["state"] = state
            return state if predicate(state) else None
        try:
            return wait_until(check, TIMEOUT, what)
        except Exception:
            print("%s seen last: %r" % (name, seen.get("state")))
            raise

    def parent_row(self, rows):
        return rows[0] if rows and rows[0][1] == PARENT_ID else None

    def coin_row(self, rows):
        """The line of the chain's own coin (the wallet holds no other)."""
        found = [r for r in rows if r[1] == self.pegged]
        return found[0] if len(found) == 1 else None

    def balances(self):
        """The wallet's own balances of the chain's coin, as the table's
        Available, Pending and Immature cells print them."""
        mine = self.wallet.call("getbalances")["mine"]
        cells = []
        for kind in ("trusted", "untrusted_pending", "immature"):
            value = Decimal(str(mine[kind].get(FEE_ASSET, 0)))
            cells.append(coins(value) if value > 0 else "")
        return cells

    def wait_coin_cells(self, predicate, what, timeout=TIMEOUT):
        """Waits until the coin's line shows what getbalances gives (read
        before and after the table, unchanged meanwhile: rewards mature as
        blocks come) and predicate holds for those cells; answers them."""
        seen = {}

        def agree():
            before = self.balances()
            row = self.coin_row(self.rows())
            after = self.balances()
            seen["cells"] = (before, row)
            if before != after or row is None or row[2:5] != before or not predicate(before):
                return None
            return before
        try:
            return wait_until(agree, timeout, what)
        except Exception:
            print("getbalances and the coin's line seen last: %r" % (seen.get("cells"),))
            raise

    # ---- the panel -------------------------------------------------------------

    def wait_anchor_line(self, what):
        """Waits until the anchor line was redrawn after now and says what
        getanchorstatus says: its status word (read before and after the
        line, the same both times), a tip height the node had reached and
        that block's anchor height. Answers the status word."""
        start = self.gui.call("getanchorstatus")["tipheight"]
        seen = {}

        def agree():
            before = self.gui.call("getanchorstatus")
            text = self.widget(ANCHOR)["text"]
            after = self.gui.call("getanchorstatus")
            seen["line"] = (before, text)
            match = ANCHOR_LINE.fullmatch(text)
            if not match or before["anchorstatus"] != after["anchorstatus"]:
                return None
            word = before["anchorstatus"]
            shown = {"ok": ("#3ecf7a", "OK"), "not_validated": ("#ff6b6b", "not following Rudezu - trusting peers")}.get(
                word, ("#ff6b6b", word))
            tip, anchor = int(match.group(3)), int(match.group(4))
            if (match.group(1), match.group(2)) != shown or not start <= tip <= after["tipheight"]:
                return None
            header = self.gui.call("getblockheader", self.gui.call("getblockhash", tip))
            return word if header["anchorheight"] == anchor else None
        try:
            return wait_until(agree, TIMEOUT, what)
        except Exception:
            print("getanchorstatus and the anchor line seen last: %r" % (seen.get("line"),))
            raise

    def staking_line(self, role):
        count = len(self.gui.call("getstakerinfo"))
        return "Staking: %d block-signing key(s); %s" % (count, role)

    # ---- the wallet --------------------------------------------------------------

    def reopen_wallet(self):
        """Closes the wallet and opens it again, as a user does from the
        menu: a new page, whose first tick scans the parent chain."""
        self.gui.call("unloadwallet", WALLET)
        wait_until(lambda: not self.page_exists(), TIMEOUT, "the wallet's page closed")
        self.gui.call("loadwallet", WALLET)
        self.wallet = self.gui.rpc(wallet=WALLET)
        wait_until(self.page_exists, TIMEOUT, "the wallet's page again")
        self.gui.gui_tab("Overview")

    def fund_payer(self):
        """Pays 1000 coins of a free genesis coin to the payer's wallet on
        node 1 and waits until they are confirmed there."""
        code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + self.net.conf_paths[0])
        assert_equal(code, 0, "genesis: " + err)
        coin = [o for o in json.loads(out)["outputs"] if o["optrue"]][0]
        payer = self.other.rpc(wallet=PAYER)
        script = payer.call("getaddressinfo", payer.call("getnewaddress", "", "bech32"))["scriptPubKey"]
        code, out, err = self.run_program("korvane-chaintool", "payto", "-conf=" + self.net.conf_paths[0],
                                          "-prevout=%s:%d" % (coin["txid"], coin["n"]), "-amount=%d" % coin["value"],
                                          "-script=" + script, "-value=%d" % (1000 * 10**8), "-bare")
        assert_equal(code, 0, "payto: " + err)
        tx = json.loads(out)
        assert_equal(self.other.call("sendrawtransaction", tx["hex"], 0), tx["txid"], "sendrawtransaction")
        wait_until(lambda: payer.call("getbalances")["mine"]["trusted"].get(FEE_ASSET, 0) > 0, TIMEOUT,
                   "the payer's funds confirmed")

    # ---- the run -------------------------------------------------------------------

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        self.net = PosNetwork(self, nodes=2, stakers=2, committee=2)
        nodes = self.net.add_nodes([0, 1], lambda i: [1] if i == 0 else [], extra_conf=NODE_CONF, gui=(0,))
        for node in nodes:
            node.start()
        self.gui, self.other = nodes
        self.control = self.net.parent.control()
        with self.net.parent_moves_on_stall(nodes):
            self.net.wait_for_one_tip(min_height=2)
            self.check_parent_coin()
            self.check_panel()
            self.check_payments()
            self.check_parent_down()
            self.check_rewards_matured()
            self.check_mask()
            self.check_conflict()
            self.check_observer()
        for node in nodes:
            node.stop()

    def check_parent_coin(self):
        # The wallet and an address: a page made at once scans the parent
        # before the address exists, so the coin paid to it is looked for
        # by the page of the wallet opened again.
        self.gui.call("createwallet", WALLET)
        self.wallet = self.gui.rpc(wallet=WALLET)
        address = self.wallet.call("getnewaddress", "", "bech32")
        self.parent_address = self.wallet.call("getaddressinfo", address).get("unconfidential", address)
        self.control.deposit(self.parent_address, 150000000)
        wait_until(self.page_exists, TIMEOUT, "the overview page")
        self.gui.gui_tab("Overview")
        # Closed once the page is on screen and its first scan has ended:
        # the line is hidden after a success, and shows neither the texts
        # of a running scan nor its progress after a failure.
        running = ("Rudezu (kestrin): loading...", "Rudezu (kestrin): scanning the parent chain...")
        wait_until(lambda: self.widget(PAGE)["visible"] and (lambda w: not w["visible"] or (
            w["text"] not in running and not w["text"].startswith("Rudezu (kestrin): reading the parent chain...")))(
                self.widget(DRX)), TIMEOUT, "the first page's scan ended")
        self.reopen_wallet()

        # The parent's coin: the first row, alone, the status line gone.
        rows = self.wait_rows(lambda r: self.parent_row(r), "the parent coin's row")
        assert_equal(rows[0][:5], [PARENT_TICKER, PARENT_ID, "1.50000000", "", ""], "the parent coin's line")
        assert_equal(len(rows), 1, "no coin of the chain yet: %r" % rows)
        assert_equal(self.wallet.call("getdrxbalance")["drx"], 1.5, "getdrxbalance")
        drx = self.widget(DRX)
        assert_true(not drx["visible"], "no tDRX status line after a success: %r" % drx)
        self.look(self.gui, "overview")

    def check_panel(self):
        # The anchor line follows the chain.
        assert_equal(self.wait_anchor_line("the anchor line as getanchorstatus gives it"), "ok", "the tip's anchor")

        # The staking line: this node produces with keys of no wallet of it.
        self.wait_widget(STAKING, lambda w: w["text"] == self.staking_line("this node produces blocks (another wallet's key)"),
                         "the staking line of a producer with another wallet's key")
        # Nothing finalized yet: no finality line.
        assert_equal(self.gui.call("getcheckpointinfo")["finalized_height"], -1, "nothing finalized")
        assert_true(not self.widget(FINALITY)["visible"], "no finality line without a finalized checkpoint")

        # The staker keys of both producers in the wallet: its key produces
        # here, and every block's reward is the wallet's.
        for conf in self.net.confs:
            self.wallet.call("importprivkey", producer_key(conf), "", False)
        self.wait_widget(STAKING, lambda w: w["text"] == self.staking_line("this node produces blocks with this wallet's key"),
                         "the staking line of a producer with this wallet's key")

        # A checkpoint of the tip written on the parent and buried there:
        # the finality line, green, at its height.
        payload = self.gui.call("getcheckpointpayload")
        self.control.commit(payload["payload"])
        self.control.mine(CHECKPOINT_DEPTH)
        info = wait_until(lambda: (lambda i: i if i["finalized_height"] >= 0 else None)(self.gui.call("getcheckpointinfo")),
                          TIMEOUT, "the checkpoint finalized")
        assert_equal((info["finalized_height"], info["depth"]), (payload["height"], CHECKPOINT_DEPTH), "getcheckpointinfo")
        line = self.wait_widget(FINALITY, lambda w: w["visible"], "the finality line")
        assert_equal((line["text"], line["stylesheet"]),
                     ("Finalized up to Korvane height %d - a checkpoint is written on Rudezu, buried %d blocks deep." %
                      (info["finalized_height"], info["depth"]), "color:#3ecf7a;"), "the finality line")

    def check_payments(self):
        self.other.call("createwallet", PAYER)
        self.fund_payer()
        # The funding's fee is a reward of the wallet's keys: immature.
        rows = self.wait_rows(lambda r: len(r) == 2, "the chain's coin in the table")
        self.pegged = rows[1][1]
        assert_equal(rows[0][1], PARENT_ID, "the parent coin's row first")
        self.wait_coin_cells(lambda c: c[2], "the immature reward")

        # A payment the producers do not take waits in the pool: Pending.
        address = self.wallet.call("getnewaddress", "", "bech32")
        held = self.other.cli("-named", "sendtoaddress", "address=" + address, "amount=10", "fee_rate=%d" % HELD_FEE_RATE,
                              "fee_asset_label=" + FEE_ASSET, wallet=PAYER)
        wait_until(lambda: held in self.gui.call("getrawmempool"), TIMEOUT, "the payment in node 0's pool")
        cells = self.wait_coin_cells(lambda c: c[1], "the payment pending")
        assert_equal(cells[1], "10.00000000", "the Pending cell")
        assert_true(held in self.gui.call("getrawmempool"), "still waiting in the pool")

        # Its fee bumped, it is mined: Available.
        bumped = self.other.rpc(wallet=PAYER).call("bumpfee", held, {"fee_rate": BUMPED_FEE_RATE})
        # (The wallet learns of the replacement when it reaches node 0.)
        wait_until(lambda: any(t["txid"] == bumped["txid"] and t["confirmations"] > 0
                               for t in self.wallet.call("listtransactions", "*", 1000)), TIMEOUT, "the payment mined")
        cells = self.wait_coin_cells(lambda c: not c[1] and c[0], "the payment available")
        assert_true(Decimal(cells[0]) >= 10, "the payment available: %r" % cells)


    def check_parent_down(self):
        rows = self.rows()
        self.control.down()
        parent_height = None
        try:
            # Reopened, the wallet's page scans at once: the parent does
            # not answer, the last known balance stays with the stale line.
            self.reopen_wallet()
            stale = self.wallet.call("getdrxbalance")
            assert_equal((stale.get("stale"), stale["drx"]), (True, 1.5), "getdrxbalance with the parent down")
            parent_height = stale["parent_height"]
            line = self.wait_widget(DRX, lambda w: w["visible"] and w["text"] == STALE % parent_height, "the stale line")
            assert_equal(line["stylesheet"], GREY, "the stale line is grey")
            self.wait_rows(lambda r: r and r[0] == rows[0], "the last known parent coin's row")
            word = self.wait_anchor_line("the anchor line with the parent down")
            print("the anchor line with the parent daemon down: %r" % word)
        finally:
            self.control.up()

        # Back: a second coin at the watched address touches it, and the
        # page scans again at once.
        self.control.deposit(self.parent_address, 25000000)
        self.wait_widget(DRX, lambda w: not w["visible"], "the tDRX line hidden after a success")
        row = self.parent_row(self.wait_rows(lambda r: (lambda p: p and p[2] == "1.75000000")(self.parent_row(r)),
                                             "both parent coins in the row"))
        assert_equal(row[:2], [PARENT_TICKER, PARENT_ID], "the parent coin's row")
        assert_equal(self.wallet.call("getdrxbalance")["drx"], 1.75, "getdrxbalance")
        assert_equal(self.wait_anchor_line("the anchor line with the parent back"), "ok", "the anchor back")

    def check_rewards_matured(self):
        # A reward matures 101 blocks after its own (a block a second when
        # both producers are up): into the Available cell.
        self.wait_coin_cells(lambda c: Decimal(c[0] or 0) > 10, "a reward matured", timeout=MATURING_TIMEOUT)

    def check_conflict(self):
        # A commitment on the parent to a block this chain does not hold,
        # at a height it has passed, buried as deep: the red conflict
        # warning takes the finality line.
        payload = self.gui.call("getcheckpointpayload", self.gui.call("getblockhash", 1))["payload"]
        # The tag (7 bytes), the block hash (32), the height (4).
        self.control.commit(payload[:14] + "ab" * 32 + payload[78:])
        self.control.mine(CHECKPOINT_DEPTH)
        info = wait_until(lambda: (lambda i: i if i["conflicts"] else None)(self.gui.call("getcheckpointinfo")), TIMEOUT,
                          "the conflicting commitment")
        line = self.wait_widget(FINALITY, lambda w: w["visible"] and w["text"].startswith("WARNING"), "the conflict warning")
        assert_equal((line["text"], line["stylesheet"]),
                     ("WARNING - CHECKPOINT CONFLICT: %d conflicting checkpoint(s) on Rudezu. A long-range fork may be in "
                      "progress; do not rely on finality." % len(info["conflicts"]),
                      "QLabel{padding:6px;border-radius:4px;background:rgba(255,90,90,0.12);color:#ff6b6b;font-weight:bold;}"),
                     "the conflict warning")

    def check_observer(self):
        # Started again without producing: the staking line says so.
        self.gui.stop()
        self.gui.start(["-wallet=" + WALLET, "-posproducer=0"])
        wait_until(self.page_exists, TIMEOUT, "the wallet's page after the restart")
        self.wait_widget(STAKING, lambda w: w["text"] == self.staking_line("this node observes (does not produce)"),
                         "the staking line of a node that does not produce")

    def check_mask(self):
        # The privacy mask from the menu: no amount left in the table, and
        # back when lifted.
        self.gui.gui_menu("Settings", "Mask values")
        masked = self.wait_rows(lambda r: r and all(row[2] == "••••" for row in r), "every amount masked")
        assert_true(all(row[5] == "—" for row in masked), "no value with the mask on: %r" % masked)
        assert_true(all(cell in ("", "••••") for row in masked for cell in row[2:5]), "no amount with the mask on: %r" % masked)
        self.gui.gui_menu("Settings", "Mask values")
        self.wait_rows(lambda r: r and r[0][2] == "1.75000000", "the amounts back")


if __name__ == "__main__":
    run(GuiOverviewTest)
