#!/usr/bin/env python3
"""korvane-qt's staking page, its withdraw card and its pool group, driven
through the test hook as a user drives them, on a proof-of-stake network
of two nodes anchored to the stand-in parent daemon: node 0 produces,
node 1 is korvane-qt with a wallet funded by command.

- an amount typed and Stake pressed: the stake is listed by liststakeutxos;
  the card says it serves its unbonding wait, and turns Withdraw on by
  itself once the wait is served (the page follows block tips);
- a part typed and Withdraw pressed, the question answered Yes: the
  withdrawal, sent below what blocks take, waits in the pool; the card
  shows Speed up, which replaces it in getrawmempool;
- mined (a bump by command), the "Unbonding:" row shows it; the parent
  daemon mines past the unbonding depth and Claim claims it;
- Delegate to node 0's signer key: the pool group's lines once mined, and
  Take my stake back ends it."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 240
UNBOND_DEPTH = 3
ROOT = "walletFrame."
# Block producers take nothing below 10 rfa/vB; the wallets pay 20 rfa/vB
# unless told otherwise.
BLOCK_MIN_FEE = "blockmintxfee=0.0001"
WALLET_FEE = "fallbackfee=0.0002"
OPEN_GROUPS = ("stake", "unstake", "pool")


class GuiStakingActionsTest(KorvaneTestFramework):
    def widget(self, gui, name):
        return gui.gui_state(ROOT + name)["widgets"][ROOT + name]

    def wait_widget(self, gui, name, predicate, what):
        def probe():
            try:
                w = self.widget(gui, name)
            except JSONRPCError as e:
                if e.code == -8:
                    return None
                raise
            return w if predicate(w) else None
        return wait_until(probe, TIMEOUT, what)

    def modal(self, gui):
        return gui.gui_state()["modal"]

    def answer(self, gui, title, press):
        box = wait_until(lambda: (lambda m: m if m and m["title"] == title else None)(self.modal(gui)),
                         TIMEOUT, "the box %r" % title)
        gui.gui("press", press)
        wait_until(lambda: (lambda m: not m or m["title"] != title)(self.modal(gui)), TIMEOUT, "the box %r closed" % title)
        return box

    def type_into(self, gui, name, text):
        gui.gui("key", ROOT + name, "Ctrl+A")
        gui.gui("key", ROOT + name, "Backspace")
        gui.gui("type", ROOT + name, text)
        self.wait_widget(gui, name, lambda w: w["text"] == text, "%r typed into %s" % (text, name))

    def open_groups(self, gui):
        """The page's groups the script drives, unfolded from the start
        through the settings the folds remember."""
        path = gui.gui_settings_path
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("[CollapsibleSection]\n" + "".join("staking\\%s=true\n" % g for g in OPEN_GROUPS))

    def fund(self, net, nodes, node, wallet):
        """Pays 1000 KRV of a free genesis coin to the wallet."""
        code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + net.conf_paths[0])
        assert_equal(code, 0, "genesis: " + err)
        coin = [o for o in json.loads(out)["outputs"] if o["optrue"]][0]
        address = node.cli("getnewaddress", "", "bech32", wallet=wallet)
        script = node.cli("getaddressinfo", address, wallet=wallet)["scriptPubKey"]
        code, out, err = self.run_program("korvane-chaintool", "payto", "-conf=" + net.conf_paths[0],
                                          "-prevout=%s:%d" % (coin["txid"], coin["n"]), "-amount=%d" % coin["value"],
                                          "-script=" + script, "-value=%d" % (1000 * 10**8), "-bare")
        assert_equal(code, 0, "payto: " + err)
        tx = json.loads(out)
        assert_equal(nodes[0].call("sendrawtransaction", tx["hex"], 0), tx["txid"], "sendrawtransaction")
        wait_until(lambda: node.call("gettxout", tx["txid"], 0, False) is not None, 180, "the funding confirmed")

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        net = PosNetwork(self, nodes=2, stakers=1, committee=1)
        nodes = net.add_nodes(range(2), lambda i: [j for j in range(2) if j > i],
                              extra_conf=("posunbonddepth=%d" % UNBOND_DEPTH, "posunbonding=3", BLOCK_MIN_FEE, WALLET_FEE), gui=(1,))
        producer, gui = nodes
        self.open_groups(gui)
        for node in nodes:
            node.start()
        net.wait_for_one_tip(min_height=2)
        self.require_command(gui, "registerstake")
        gui.call("createwallet", "w")
        wallet = gui.rpc(wallet="w")
        self.fund(net, nodes, gui, "w")
        gui.gui_tab("Staking")
        self.wait_widget(gui, "stakeButton", lambda w: w["visible"] and w["enabled"], "the staking page")
        self.look(gui, "staking")

        # Stake typed and pressed.
        self.type_into(gui, "stakeAmount", "100")
        gui.gui("click", ROOT + "stakeButton")
        result = self.wait_widget(gui, "stakeResult", lambda w: w["text"].startswith("Staked 100 KRV."), "the stake's report")
        key = result["text"].split("Staking public key: ", 1)[1].split("\n", 1)[0]
        rows = wait_until(lambda: (lambda r: r if r and r[0]["confirmed"] else None)(wallet.call("liststakeutxos")), TIMEOUT,
                          "the stake confirmed")
        assert_equal((rows[0]["pubkey"], rows[0]["amount"]), (key, 100.0), "liststakeutxos lists the page's stake")

        # The card follows the block tips: the wait served, Withdraw on.
        self.wait_widget(gui, "unstakeInfo", lambda w: w["text"].startswith("Withdrawable now: 100 KRV."), "the stake withdrawable")
        self.wait_widget(gui, "unstakeButton", lambda w: w["enabled"], "Withdraw enabled")

        # A part withdrawn below what blocks take: it waits in the pool.
        gui.cli("settxfee", "0.00002", wallet="w")
        self.type_into(gui, "unstakeAmount", "40")
        gui.gui("click", ROOT + "unstakeButton")
        box = self.answer(gui, "Withdraw stake?", "Yes")
        assert_true(box["text"].startswith("You are about to withdraw 40 KRV from your stake."), "the question: %r" % box["text"])
        assert_in("The rest of your stake keeps staking.", box["text"], "a partial withdrawal re-stakes the rest")
        report = self.wait_widget(gui, "unstakeResult", lambda w: w["text"].startswith("Withdrew "), "the withdrawal's report")["text"]
        assert_in("into unbonding", report, "two-step unbonding: %r" % report)
        assert_in("\nRe-staked remainder: 60", report, "the remainder re-staked: %r" % report)
        sent = report.split("Transaction: ", 1)[1].split("\n", 1)[0]
        wait_until(lambda: sent in gui.call("getrawmempool"), TIMEOUT, "the withdrawal in the pool")
        self.wait_widget(gui, "unstakeBump", lambda w: w["visible"], "Speed up shown")

        # Speed up replaces it.
        gui.cli("settxfee", "0", wallet="w")
        gui.gui("click", ROOT + "unstakeBump")
        self.answer(gui, "Speed up the withdrawal?", "Yes")
        bumped = self.wait_widget(gui, "unstakeResult", lambda w: w["text"].startswith("Withdrawal re-sent with a higher fee: "),
                                  "the bump's report")["text"]
        assert_in("now goes into unbonding.", bumped, "the unbonding wording: %r" % bumped)
        replacement = bumped.rsplit("Transaction: ", 1)[1]
        pool = wait_until(lambda: (lambda p: p if replacement in p else None)(gui.call("getrawmempool")), TIMEOUT, "the replacement in the pool")
        assert_true(sent not in pool, "the replaced withdrawal left the pool")

        # Mined by a bump of its own, the withdrawal waits in unbonding;
        # past the depth on the parent chain, Claim claims it.
        last = gui.cli("bumpwithdrawstakefee", "50", wallet="w")
        wait_until(lambda: wallet.call("gettransaction", last["txid"])["confirmations"] > 0, TIMEOUT, "the withdrawal mined")
        self.wait_widget(gui, "unbondingLabel", lambda w: w["visible"] and "starts its wait" not in w["text"] and w["text"],
                         "the Unbonding row")
        net.parent.control().mine(UNBOND_DEPTH + 10)
        wait_until(lambda: any(o["claimable"] for o in wallet.call("listunbonding")["outputs"]), TIMEOUT, "claimable on the parent chain")
        self.wait_widget(gui, "claimButton", lambda w: w["enabled"], "Claim enabled")
        gui.gui("click", ROOT + "claimButton")
        self.answer(gui, "Claim unbonded stake?", "Yes")
        self.wait_widget(gui, "unstakeResult", lambda w: w["text"].startswith("Claimed "), "the claim's report")
        wait_until(lambda: wallet.call("listunbonding")["outputs"] == [], TIMEOUT, "nothing left unbonding")

        # Delegate to the producer's signer key; then take it back.
        pool_key = [k for k in producer.call("getstakerinfo") if k != key][0]
        self.type_into(gui, "poolKey", pool_key)
        gui.gui("click", ROOT + "delegateButton")
        self.answer(gui, "Delegate to this pool?", "Yes")
        self.wait_widget(gui, "poolResult", lambda w: w["text"].startswith("Delegated ") and pool_key in w["text"], "the delegation's report")
        wait_until(lambda: any(e.get("delegated") for e in wallet.call("listdelegations")), TIMEOUT, "the delegation confirmed")
        # Back to the page: its show refreshes it.
        gui.gui_tab("Overview")
        gui.gui_tab("Staking")
        self.wait_widget(gui, "poolStatus", lambda w: w["text"].startswith("Delegated: 60.00 KRV of your stake signs for pool " + pool_key),
                         "the pool group's lines")
        self.wait_widget(gui, "undelegateButton", lambda w: w["enabled"], "Take my stake back enabled")
        # The pool has committed to nothing: the wallet's alert, in the box.
        warning = self.widget(gui, "poolWarning")
        assert_true(warning["visible"] and warning["text"].startswith("\u26a0 pool " + pool_key + " has committed to no payout policy"),
                    "the pool's alert: %r" % warning["text"])
        gui.gui("click", ROOT + "undelegateButton")
        self.answer(gui, "Take your stake back?", "Yes")
        self.wait_widget(gui, "poolResult", lambda w: w["text"].startswith("Reclaimed. Transaction: "), "the reclaim's report")
        wait_until(lambda: not any(e.get("delegated") for e in wallet.call("listdelegations")), TIMEOUT, "the delegation ended")
        for node in nodes:
            node.stop()


if __name__ == "__main__":
    run(GuiStakingActionsTest)
