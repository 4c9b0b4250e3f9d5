#!/usr/bin/env python3
"""korvane-qt's staking page on a proof-of-stake network of two nodes
anchored to the stand-in parent daemon: node 0 is korvane-qt -server
(offscreen, with the test hook), node 1 korvaned; both produce with the
chain tool's staker keys. The script funds node 0's wallet by command and
drives the page through the test hook as a user would:

- an amount typed into the Stake group and Stake pressed: liststakeutxos
  lists the output under the key the result names, production goes on for
  that key;
- after blocks, Refresh: the registry table holds the key with its weight,
  "Your stake" shows the amount, the banner says production is on;
- node 0's blocks under the wallet's key reach the "Blocks produced by
  this node" table and the stripe, with the production summary and the
  last-block line;
- the rewards group: the rewards table, conversion switched on by its box
  and saved with a typed minimum, read back by getrewardautoconvert, the
  status lines of a chain without a relay.

GuiStakingNetwork is the common part other staking scripts start from."""

import json

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.util import assert_equal, assert_true, wait_until

TIMEOUT = 240
PAGE = "stakingPage"
WALLET = "w"
# Block producers take nothing below 10 rfa/vB; the wallet pays 20 rfa/vB.
NODE_CONF = ("blockmintxfee=0.0001", "fallbackfee=0.0002", "posunbonding=3", "posunbonddepth=3")


class GuiStakingNetwork(KorvaneTestFramework):
    """The network, the GUI node's wallet and the page's widgets."""

    def start_staking_network(self, extra_conf=()):
        """Starts the two nodes, creates and funds node 0's wallet WALLET
        (1000 coins, confirmed) and shows its staking page. Sets self.net,
        self.gui_node, self.other, self.wallet (node 0's client for
        WALLET)."""
        self.require_daemon()
        self.require_gui()
        self.net = PosNetwork(self, nodes=2, stakers=2, committee=2)
        nodes = self.net.add_nodes([0, 1], lambda i: [1] if i == 0 else [], extra_conf=NODE_CONF + tuple(extra_conf),
                                   gui=(0,))
        for node in nodes:
            node.start()
        self.gui_node, self.other = nodes
        self.net.wait_for_one_tip(min_height=2)
        self.gui_node.call("createwallet", WALLET)
        self.wallet = self.gui_node.rpc(wallet=WALLET)
        wait_until(lambda: self.page_exists(), TIMEOUT, "the staking page of the new wallet")
        self.fund(1000)
        self.gui_node.gui_tab("Staking")
        wait_until(lambda: self.gui_node.gui_state(PAGE)["widgets"][PAGE]["visible"], TIMEOUT, "the staking page shown")
        self.look(self.gui_node, "staking")

    def widget(self, name):
        full = PAGE + "." + name
        return self.gui_node.gui_state(full)["widgets"][full]

    def text(self, name):
        return self.widget(name)["text"]

    def rows(self, name):
        return self.widget(name).get("rows", [])

    def page_exists(self):
        """The window adds a loaded wallet's view on its own thread of
        events: until then the page's widgets are unknown names."""
        return self.gui_node.gui_widget(PAGE + ".stakeAmount") is not None

    def unfolded(self, group):
        """Whether a group's contents are on screen: its first named child
        of the contents is visible (a folded group hides them all)."""
        return self.widget(group + "." + FIRST_CHILD[group])["visible"]

    def unfold(self, group):
        """Clicks a folded group's title, as a user does, and waits until
        its contents show."""
        if self.unfolded(group):
            return
        self.gui_node.gui("click", PAGE + "." + group)
        wait_until(lambda: self.unfolded(group), TIMEOUT, "%s unfolded" % group)

    def type_into(self, name, text):
        self.gui_node.gui("key", PAGE + "." + name, "Ctrl+A")
        self.gui_node.gui("key", PAGE + "." + name, "Backspace")
        self.gui_node.gui("type", PAGE + "." + name, text)
        wait_until(lambda: self.text(name) == text, TIMEOUT, "%r typed into %s" % (text, name))

    def click(self, name):
        self.gui_node.gui("click", PAGE + "." + name)

    def refresh_page(self):
        """Presses Refresh and waits until the delayed refresh has run (the
        button reads "Refresh" and is enabled again)."""
        self.unfold("groupRegistry")
        self.click("refreshButton")
        wait_until(lambda: (lambda w: w["enabled"] and w["text"] == "Refresh")(self.widget("refreshButton")), TIMEOUT,
                   "the refresh finished")

    def refresh_until(self, done, what):
        """Refreshes the page until done() holds (the page never refreshes
        itself on a clock)."""
        def again():
            self.refresh_page()
            return done()
        return wait_until(again, TIMEOUT, what)

    def fund(self, coins):
        """Pays coins of a free genesis coin to WALLET and waits until the
        payment is confirmed."""
        code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + self.net.conf_paths[0])
        assert_equal(code, 0, "genesis: " + err)
        coin = [o for o in json.loads(out)["outputs"] if o["optrue"]][0]
        address = self.wallet.call("getnewaddress", "", "bech32")
        script = self.wallet.call("getaddressinfo", address)["scriptPubKey"]
        code, out, err = self.run_program("korvane-chaintool", "payto", "-conf=" + self.net.conf_paths[0],
                                          "-prevout=%s:%d" % (coin["txid"], coin["n"]), "-amount=%d" % coin["value"],
                                          "-script=" + script, "-value=%d" % (coins * 10**8), "-bare")
        assert_equal(code, 0, "payto: " + err)
        tx = json.loads(out)
        assert_equal(self.gui_node.call("sendrawtransaction", tx["hex"], 0), tx["txid"], "sendrawtransaction")
        wait_until(lambda: self.gui_node.call("gettxout", tx["txid"], 0, False) is not None, TIMEOUT, "the funding confirmed")
        wait_until(lambda: any(v > 0 for v in self.wallet.call("getbalances")["mine"]["trusted"].values()), TIMEOUT,
                   "the wallet's funds confirmed")

    def stake_through_page(self, amount):
        """Types amount into the Stake group, presses Stake and waits for
        the result; answers the staking public key it names."""
        self.unfold("groupStake")
        self.type_into("stakeAmount", amount)
        self.click("stakeButton")
        result = wait_until(lambda: (lambda t: t if t.startswith("Staked ") or t.startswith("Staking failed") else None)(
            self.text("stakeResult")), TIMEOUT, "the stake's result")
        assert_true(result.startswith("Staked %s " % amount), "staked: %r" % result)
        assert_true("Block production is now ON for this key" in result, "production on for the key: %r" % result)
        return result.split("Staking public key: ", 1)[1].split("\n", 1)[0]


# The first named widget inside each group's contents.
FIRST_CHILD = {"groupMine": "registeredStake", "groupProduction": "productionSummary", "groupStake": "stakeAmount",
               "groupUnstake": "unstakeInfo", "groupPool": "poolStatus", "groupOperator": "operatorStatus",
               "groupRewards": "rewardsTable", "groupRegistry": "registryTable", "groupWatchOnly": "watchKey",
               "groupBlocks": "blocksTable"}


class GuiStakingTest(GuiStakingNetwork):
    def run_test(self):
        self.start_staking_network()
        node = self.gui_node

        # Stake typed and pressed: the output under the named key.
        pubkey = self.stake_through_page("100")
        utxos = self.wallet.call("liststakeutxos")
        assert_equal([(u["pubkey"], u["amount"]) for u in utxos], [(pubkey, 100.0)], "liststakeutxos after Stake")
        wait_until(lambda: self.wallet.call("liststakeutxos")[0]["confirmed"], TIMEOUT, "the registration confirmed")

        # The registry and "Your stake" after blocks.
        self.refresh_until(lambda: [pubkey, "100"] in self.rows("registryTable"), "the key in the registry table")
        assert_true(self.text("registeredStake").startswith("100 "), "Your stake: %r" % self.text("registeredStake"))
        assert_true(self.text("productionBanner").startswith("Block production: ON."), "the banner: %r" % self.text("productionBanner"))

        # The wallet's key produces on node 0: its blocks reach the table.
        wait_until(lambda: any(b["producer"] == pubkey for b in node.call("getposrecentblocks", 100)["blocks"]), TIMEOUT,
                   "a block of the wallet's key")
        self.unfold("groupBlocks")
        self.unfold("groupProduction")
        self.refresh_until(lambda: self.rows("blocksTable"), "node 0's blocks in the table")
        recent = node.call("getposrecentblocks", 100)
        own_heights = [str(b["height"]) for b in recent["blocks"] if b["producer"] == pubkey]
        shown = [row[0] for row in self.rows("blocksTable")]
        assert_true(shown and shown[0] in own_heights and all(h in own_heights for h in shown),
                    "the table's heights %s are the wallet key's blocks %s" % (shown, own_heights))
        assert_true(" of the last " in self.text("productionSummary") and
                    self.text("productionSummary").endswith(" blocks were produced by this node."),
                    "the production summary: %r" % self.text("productionSummary"))
        assert_true(self.text("lastBlock").startswith("Last block produced: "), "the last-block line")
        assert_true(self.text("blocksLabel").startswith("Every block below paid you its fees. Blocks scanned: "),
                    "the blocks label: %r" % self.text("blocksLabel"))

        # Rewards: conversion switched on and saved, read back by command.
        self.unfold("groupRewards")
        assert_true(self.rows("rewardsTable"), "the rewards table has a row")
        assert_equal(self.text("convertStatus").split("\n"),
                     ["Rewards are being kept as they are.",
                      "No KrvDEX relay is configured, so nothing can be converted: set -krvoburl."], "conversion off")
        self.click("convertCheck")
        wait_until(lambda: self.wallet.call("getrewardautoconvert")["enabled"], TIMEOUT, "conversion switched on")
        wait_until(lambda: self.widget("convertForm")["visible"], TIMEOUT, "the conversion form shown")
        self.type_into("convertMin", "0.5")
        self.gui_node.gui("select", PAGE + ".convertSlippage", "2")
        self.click("convertSave")
        wait_until(lambda: self.text("convertStatus") == "Saved.", TIMEOUT, "Saved.")
        setting = self.wallet.call("getrewardautoconvert")
        assert_equal((setting["enabled"], setting["target"], setting["min_receive"], setting["max_slippage_bp"]),
                     (True, "rudezu", 0.5, 200), "the saved conversion setting")

        for n in (self.other, node):
            n.stop()


if __name__ == "__main__":
    run(GuiStakingTest)
