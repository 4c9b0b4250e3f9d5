#!/usr/bin/env python3
"""Delegation from wallets on a proof-of-stake network of four producing
nodes (committee 4) and a keyless fifth node, driven through korvane-cli
-rpcwallet=... on the fifth node, with a descriptor and a legacy wallet:

- delegatestake with an amount bonds and lends in one transaction, with
  the authorising payment the chain asks for from its hardening height;
  every node's getstakerinfo then counts the controller for the signer;
- listdelegations shows the record; re-pointing moves the weight to
  another signer on every node; undelegatestake gives it back;
- announcepayout commits a wallet's own staker key to a lottery policy,
  which a delegating wallet's listdelegations reports as pending, with
  its alert, until it binds."""

import json

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork, producer_key
from test_framework.util import assert_equal, assert_true, read_text, wait_until

import os

NOTICE = 5


class WalletDelegationTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=5, stakers=4, committee=4)
        nodes = net.add_nodes(range(5), lambda i: [j for j in range(5) if j > i],
                              extra_conf=("pospayoutnotice=%d" % NOTICE, "posunbonding=3"))
        for node in nodes:
            node.start()
        net.wait_for_one_tip(min_height=2)
        self.nodes_ = nodes
        keyless = nodes[4]
        self.require_command(keyless, "delegatestake")
        signers = [keyless.call("vrfprove", producer_key(read_text(os.path.join(n.datadir, "quillon.conf"))), "00")["pubkey"]
                   for n in nodes[:2]]
        wallets = ("desc", "legacy")
        keyless.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true")
        keyless.cli("-named", "createwallet", "wallet_name=legacy", "descriptors=false")
        self.fund(net, nodes, keyless, wallets)

        controllers = {}
        for wallet in wallets:
            made = keyless.cli("delegatestake", signers[0], "5", wallet=wallet)
            assert_true("authorization_txid" in made, "%s: the authorising payment from the hardening height" % wallet)
            assert_equal((made["signer"], made["staked"], made["delegated_weight"]), (signers[0], 5.0, 5 * 10**8),
                         "%s: bonded and lent" % wallet)
            controllers[wallet] = made["controller"]
        self.wait_for_signer(nodes, controllers.values(), signers[0])
        for wallet in wallets:
            rows = keyless.cli("listdelegations", wallet=wallet)
            assert_equal(len(rows), 1, "%s: one staker key" % wallet)
            row = rows[0]
            assert_equal((row["controller"], row["signer"], row["delegated"], row["record"]["confirmed"]),
                         (controllers[wallet], signers[0], True, True), "%s: listdelegations" % wallet)

        # Re-pointed: the weight moves to the second signer everywhere.
        for wallet in wallets:
            moved = keyless.cli("delegatestake", signers[1], wallet=wallet)
            assert_equal((moved["previous_signer"], moved["signer"]), (signers[0], signers[1]), "%s: re-pointed" % wallet)
            assert_true("authorization_txid" not in moved, "%s: no authorising payment when re-pointing" % wallet)
        self.wait_for_signer(nodes, controllers.values(), signers[1])

        # A wallet staking for itself announces a lottery policy; the
        # descriptor wallet delegates to it and sees the pending policy.
        keyless.cli("-named", "createwallet", "wallet_name=pool", "descriptors=true")
        self.fund(net, nodes, keyless, ["pool"])
        pool_key = keyless.cli("getaddressinfo", keyless.cli("getnewaddress", wallet="pool"), wallet="pool")["pubkey"]
        keyless.cli("registerstake", pool_key, "1", wallet="pool")
        wait_until(lambda: any(r["confirmed"] for r in keyless.cli("liststakeutxos", wallet="pool")), 180, "the pool's stake")
        # The pool's operator produces: its weight holds a committee seat.
        keyless.cli("startstaking", wallet="pool")
        announced = keyless.cli("announcepayout", "lottery", wallet="pool")
        assert_equal((announced["signer"], announced["mode"], announced["notice_blocks"], announced["commission_bp"]),
                     (pool_key, "lottery", NOTICE, 0), "announcepayout")
        assert_true("authorization_txid" in announced, "the announcement's authorising payment")
        keyless.cli("delegatestake", pool_key, wallet="desc")
        self.wait_for_signer(nodes, [controllers["desc"]], pool_key)

        def pending():
            row = keyless.cli("listdelegations", wallet="desc")[0]
            return row if row["policy_pending"] else None
        row = wait_until(pending, 180, "the announced policy pending in listdelegations")
        assert_equal(row["policy_pending"][0]["mode"], "lottery", "the pending policy")
        assert_true(any("has announced a NEW payout policy (lottery)" in a for a in row["alerts"]), "the pending-policy alert")

        for wallet in wallets:
            out = keyless.cli("undelegatestake", wallet=wallet)
            assert_equal([r["controller"] for r in out["reclaimed"]], [controllers[wallet]], "%s: reclaimed" % wallet)
        wait_until(lambda: all(not n.call("getstakerinfo", True, True)[c]["delegated"] for n in nodes for c in controllers.values()),
                   180, "the weights back with their controllers on every node")
        for node in nodes:
            node.stop()

    def wait_for_signer(self, nodes, controllers, signer):
        def moved():
            for node in nodes:
                info = node.call("getstakerinfo", True, True)
                for c in controllers:
                    if c not in info or not info[c]["delegated"] or info[c]["signer"] != signer:
                        return False
            return True
        wait_until(moved, 180, "the controllers counted for signer %s on every node" % signer)

    def fund(self, net, nodes, node, wallets):
        """Pays 1000 KRV of a fresh P2WSH(OP_TRUE) coin to each wallet and
        waits for the payments to confirm."""
        if not hasattr(self, "coin"):
            code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + net.conf_paths[0])
            assert_equal(code, 0, "genesis: " + err)
            coin = [o for o in json.loads(out)["outputs"] if o["optrue"]][0]
            self.coin = ("%s:%d" % (coin["txid"], coin["n"]), coin["value"], True)
        paid = []
        for wallet in wallets:
            prevout, amount, bare = self.coin
            address = node.cli("getnewaddress", "", "bech32", wallet=wallet)
            script = node.cli("getaddressinfo", address, wallet=wallet)["scriptPubKey"]
            args = ["payto", "-conf=" + net.conf_paths[0], "-prevout=" + prevout, "-amount=%d" % amount, "-script=" + script,
                    "-value=%d" % (1000 * 10**8)]
            if bare:
                args.append("-bare")
            code, out, err = self.run_program("korvane-chaintool", *args)
            assert_equal(code, 0, "payto: " + err)
            tx = json.loads(out)
            assert_equal(nodes[0].call("sendrawtransaction", tx["hex"], 0), tx["txid"], "sendrawtransaction")
            paid.append(tx["txid"])
            self.coin = ("%s:1" % tx["txid"], amount - 1000 * 10**8 - 10000, False)
        for txid in paid:
            wait_until(lambda: node.call("gettxout", txid, 0, False) is not None, 180, "the funding confirmed")


if __name__ == "__main__":
    run(WalletDelegationTest)
