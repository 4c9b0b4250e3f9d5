#!/usr/bin/env python3
"""Delegation and pools from wallets on a proof-of-stake network of four
producing nodes (committee 4) and a keyless fifth node, driven through
korvane-cli -rpcwallet=... on the fifth node, with a descriptor and a
legacy wallet:

- the authorising payment of a delegation record exactly from the
  hardening height: with the fifth node cut off and its tip set back, a
  delegation while the next block is the one below that height makes none
  (and its record is refused by the network above it), one while the next
  block is that height makes one, and the record is accepted everywhere;
- delegatestake with an amount bonds and lends in one transaction; every
  node's getstakerinfo then counts the controller for the signer;
- listdelegations shows the record; re-pointing moves the weight to
  another signer on every node; undelegatestake gives it back;
- a wallet staking for itself earns solo rewards, then announces a lottery
  policy (pending in listdelegations, with its alert, until it binds) whose
  draws pay a delegator, then a split policy: a third wallet's
  claimpoolrewards pays each delegator its exact share of the round, and a
  delegator's own claim pays its bucket; then a direct policy paying a
  delegator's address. liststakingrewards tells the four sources apart.
- no node's log (-debug=all) holds a key of the wallets."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork, producer_key
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_true, read_text, secrets_in, wait_until

NOTICE = 2
# The hardening height: far enough that the wallets are funded below it
# (about height 7 on a quiet machine, the payments sent at height 2).
HARDENING = 36
# Blocks of a split epoch: a round holds one epoch's pots of a pool.
EPOCH = 4
POKE_FEE_RATE = 2000  # rfa/vB: each poke's fee is a reward worth claiming
COIN = 10**8


def atoms(amount):
    return int(round(amount * COIN))


class WalletDelegationTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=5, stakers=4, committee=4)
        nodes = net.add_nodes(range(5), lambda i: [j for j in range(5) if j > i],
                              extra_conf=("pospayoutnotice=%d" % NOTICE, "posunbonding=3", "poshardeningheight=%d" % HARDENING,
                                          "con_coinbase_maturity=2", "possplitepoch=%d" % EPOCH, "debug=all"))
        self.nodes_ = nodes
        keyless = nodes[4]
        self.keyless = keyless
        # The wallets and the scripts they are paid to are made before the
        # producers start: the chain runs on its own clock, and only the
        # payments themselves stand between its start and the hardening
        # height, however slowly the wallets come up.
        keyless.start()
        self.require_command(keyless, "delegatestake")
        wallets = ("desc", "legacy")
        keyless.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true")
        keyless.cli("-named", "createwallet", "wallet_name=legacy", "descriptors=false")
        for name in ("early", "pool", "claimer"):
            keyless.cli("-named", "createwallet", "wallet_name=" + name, "descriptors=true")
        scripts = []
        for wallet in list(wallets) + ["early", "pool", "claimer"]:
            address = keyless.cli("getnewaddress", "", "bech32", wallet=wallet)
            scripts.append((wallet, keyless.cli("getaddressinfo", address, wallet=wallet)["scriptPubKey"]))
        for node in nodes[:4]:
            node.start()
        # The chain must not stop for a reason of its own: a node share-locked
        # on a block that lost holds back for good while the parent stands
        # still, and the pool's staker holds a committee seat before its
        # wallet produces. The parent moves on whenever the chain stalls.
        with net.parent_moves_on_stall(nodes[:4]):
            self.delegations(net, nodes, wallets, scripts)
        for node in nodes:
            node.stop()

    def delegations(self, net, nodes, wallets, scripts):
        """Every check of the script, on the running network."""
        keyless = self.keyless
        net.wait_for_one_tip(min_height=2)
        signers = [keyless.call("vrfprove", producer_key(read_text(os.path.join(n.datadir, "quillon.conf"))), "00")["pubkey"]
                   for n in nodes[:2]]
        funded = self.fund(net, nodes, keyless, scripts)
        assert_true(max(funded) <= HARDENING - 3, "the wallets funded below the hardening height (at %s)" % funded)

        controllers = self.hardening(net, nodes, signers[0])
        # Claims pay the network fee at 1 rfa/vB, not at the rate of the
        # transactions whose fees fill the pots (which the estimate follows).
        for name in ("claimer", "desc"):
            keyless.cli("settxfee", "0.00001", wallet=name)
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

        # A wallet staking for itself; both wallets delegate to it.
        pool_key = keyless.cli("getaddressinfo", keyless.cli("getnewaddress", wallet="pool"), wallet="pool")["pubkey"]
        keyless.cli("registerstake", pool_key, "1", wallet="pool")
        wait_until(lambda: any(r["confirmed"] for r in keyless.cli("liststakeutxos", wallet="pool")), 180, "the pool's stake")
        for wallet in wallets:
            keyless.cli("delegatestake", pool_key, wallet=wallet)
        self.wait_for_signer(nodes, controllers.values(), pool_key)
        # The pool's operator produces: its weight holds a committee seat.
        keyless.cli("startstaking", wallet="pool")
        # No policy yet: the blocks it leads pay its own key.
        self.poke_until("a solo reward of the pool", lambda: self.rewards("pool", "solo"))

        announced = keyless.cli("announcepayout", "lottery", wallet="pool")
        assert_equal((announced["signer"], announced["mode"], announced["notice_blocks"], announced["commission_bp"]),
                     (pool_key, "lottery", NOTICE, 0), "announcepayout")
        assert_true("authorization_txid" in announced, "the announcement's authorising payment")

        def pending():
            row = keyless.cli("listdelegations", wallet="desc")[0]
            return row if row["policy_pending"] else None
        row = wait_until(pending, 180, "the announced policy pending in listdelegations")
        assert_equal(row["policy_pending"][0]["mode"], "lottery", "the pending policy")
        assert_true(any("has announced a NEW payout policy (lottery)" in a for a in row["alerts"]), "the pending-policy alert")
        self.wait_for_height(announced["activation"])
        self.poke_until("a lottery draw paying the legacy wallet's key", lambda: self.rewards("legacy", "lottery"))

        self.split_claims(nodes, controllers, pool_key)

        # A direct policy paying an address of the legacy wallet.
        confidential = keyless.cli("getnewaddress", wallet="legacy")
        # The policy commits to the script: its address is the unblinded one.
        address = keyless.cli("getaddressinfo", confidential, wallet="legacy").get("unconfidential", confidential)
        direct = keyless.cli("-named", "announcepayout", "mode=direct", "address=" + confidential, wallet="pool")
        assert_equal((direct["mode"], direct["address"]), ("direct", address), "the direct policy")
        self.wait_for_height(direct["activation"])
        self.poke_until("a direct payout to the committed address",
                        lambda: [r for r in self.rewards("legacy", "direct") if r.get("address") == address])

        # The pool's blocks keep paying the legacy wallet and its rewards
        # mature as blocks come: the whole list and the list cut to one are
        # read at one state (the whole list the same before and after).
        def read_at_one_state():
            listed = keyless.cli("liststakingrewards", wallet="legacy")
            one = keyless.cli("liststakingrewards", "false", "", "1", wallet="legacy")
            return keyless.cli("liststakingrewards", wallet="legacy") == listed and (listed, one)
        listed, one = wait_until(read_at_one_state, 120, "the legacy wallet's rewards read at one state")
        sources = {r["source"] for r in listed["rewards"]}
        assert_equal(sources, {"lottery", "split", "direct"}, "the legacy wallet's reward sources")
        for r in listed["rewards"]:
            assert_equal("controller" in r, r["source"] != "direct", "a controller on every keyed reward: %r" % r)
            if r["source"] in ("lottery", "split"):
                assert_equal(r["controller"], controllers["legacy"], "paid on the wallet's delegated key: %r" % r)
        assert_equal(sum(t["outputs"] for t in listed["totals"]), len(listed["rewards"]), "the totals count every reward")
        pool_sources = {r["source"] for r in keyless.cli("liststakingrewards", "true", wallet="pool")["rewards"]}
        assert_true({"solo", "split"} <= pool_sources, "the pool's own rewards: solo and its split share (%s)" % pool_sources)
        assert_equal((len(one["rewards"]), one["totals"]), (1, listed["totals"]), "count 1 lists one, the totals all")

        for wallet in wallets:
            out = keyless.cli("undelegatestake", wallet=wallet)
            assert_equal([r["controller"] for r in out["reclaimed"]], [controllers[wallet]], "%s: reclaimed" % wallet)
        wait_until(lambda: all(not n.call("getstakerinfo", True, True)[c]["delegated"] for n in nodes for c in controllers.values()),
                   180, "the weights back with their controllers on every node")

        # Every key of the legacy wallet (its dump), every private
        # descriptor of the others.
        secrets = []
        for wallet in ("legacy",):
            path = os.path.join(self.tmpdir, wallet + ".dump")
            keyless.cli("dumpwallet", path, wallet=wallet)
            secrets += [line.split(" ")[0] for line in read_text(path).splitlines() if line and not line.startswith("#")]
            os.remove(path)
        assert_true(len(secrets) > 2, "the legacy wallet's keys dumped")
        for wallet in ("desc", "pool", "claimer", "early"):
            secrets += [d["desc"].split("(")[-1].split(")")[0].split("/")[0]
                        for d in keyless.cli("listdescriptors", "true", wallet=wallet)["descriptors"]]
        for node in nodes:
            assert_true(not secrets_in(node.log_text(), secrets), "node %d's log holds no wallet key" % node.index)

    def hardening(self, net, nodes, signer):
        """The authorising payment exactly from the hardening height, on the
        fifth node cut off from the others and set back below it: none while
        the next block is HARDENING - 1, one while it is HARDENING. Returns
        the controllers of the two wallets' delegations (made at the latter)."""
        keyless = self.keyless
        net.wait_for_one_tip(min_height=HARDENING + 1)
        cut = [(i, 4) for i in range(4)]
        net.cut(cut)
        wait_until(lambda: keyless.call("getconnectioncount") == 0, 120, "the fifth node cut off")
        # A block the node took just before the cut may still join its chain
        # after this read: restored means the chain holds this tip again,
        # not that it ends there.
        tip_height = keyless.call("getblockcount")
        tip = keyless.call("getblockhash", tip_height)
        below, at = keyless.call("getblockhash", HARDENING - 1), keyless.call("getblockhash", HARDENING)

        def set_back(block, height):
            keyless.call("invalidateblock", block)
            wait_until(lambda: keyless.call("getblockcount") == height, 120, "the tip set back to %d" % height)

        def holds_tip():
            return keyless.call("getblockcount") >= tip_height and keyless.call("getblockhash", tip_height) == tip

        def restore(block):
            keyless.call("reconsiderblock", block)
            wait_until(holds_tip, 120, "the tip restored")

        set_back(below, HARDENING - 2)
        early = keyless.cli("delegatestake", signer, "5", wallet="early")
        assert_true("authorization_txid" not in early, "no authorising payment while the next block is below the hardening height")
        restore(below)
        set_back(at, HARDENING - 1)
        controllers, sent = {}, {}
        for wallet in ("desc", "legacy"):
            made = keyless.cli("delegatestake", signer, "5", wallet=wallet)
            assert_true("authorization_txid" in made, "%s: the authorising payment when the next block is the hardening height" % wallet)
            assert_equal((made["signer"], made["staked"], made["delegated_weight"]), (signer, 5.0, 5 * COIN),
                         "%s: bonded and lent" % wallet)
            controllers[wallet] = made["controller"]
            sent[wallet] = (made["authorization_txid"], made["txid"])
        restore(at)
        net.heal(cut)
        # Transactions a node held while it was cut off are offered again by
        # their wallet only much later: handed to a peer here.
        for wallet, txids in sent.items():
            for txid in txids:
                nodes[0].call("sendrawtransaction", keyless.cli("gettransaction", txid, wallet=wallet)["hex"])
        self.wait_for_signer(nodes, controllers.values(), signer)
        # The record made without authorisation is one the network refuses
        # above the hardening height; the fifth node restarts without its
        # mempool (which still holds it) so that it never offers it in a block.
        record = keyless.cli("gettransaction", early["txid"], wallet="early")["hex"]
        verdict = nodes[0].call("testmempoolaccept", [record])[0]
        assert_true(not verdict["allowed"], "the unauthorised record refused above the hardening height: %r" % verdict)
        keyless.stop()
        keyless.start(["-persistmempool=0"])
        for name in ("desc", "legacy", "early", "pool", "claimer"):
            keyless.cli("loadwallet", name)
        # Its four peers dial it again now, not when their retry timers
        # next come round (up to a quarter of a minute on).
        for i, node in enumerate(nodes[:4]):
            node.call("addnode", "127.0.0.1:%d" % net.relays[(i, 4)].port, "onetry")
        wait_until(lambda: keyless.call("getconnectioncount") >= 4, 120, "the fifth node's four peers")
        assert_true(early["txid"] not in keyless.call("getrawmempool"), "the unauthorised record not taken back")
        return controllers

    def split_claims(self, nodes, controllers, pool_key):
        """The pool's split policy: a third wallet's claim pays every
        delegator of the round its exact share, a delegator's own claim pays
        its bucket; both are accepted by every node."""
        keyless = self.keyless
        split = keyless.cli("announcepayout", "split", wallet="pool")
        assert_equal(split["mode"], "split", "the split policy")
        self.wait_for_height(split["activation"])
        self.poke_until("a pot of the pool", lambda: self.pool(pool_key)["pot_outputs"] >= 1)
        weights = self.weights(pool_key, controllers)
        claim = self.poke_until("a claim of the pool's rounds by a third wallet", lambda: self.try_claim("claimer", pool_key))
        self.accepted_everywhere(nodes, claim["txid"])
        owed = self.shares(claim["txid"], weights)
        assert_equal((claim["paid_to_you"], claim["delegators_paid"]), ({}, len([w for w in owed if owed[w]])),
                     "no controller; every delegator owed a share paid")
        (asset, distributed), = claim["distributed"].items()
        paid = self.paid_by(claim["txid"], controllers, pool_key, owed)
        assert_equal(paid, owed, "each delegator paid its share of every round")
        assert_equal(sum(paid.values()), atoms(distributed), "the claim's payouts are what it distributed")
        assert_true(paid["desc"] > 0 and paid["desc"] == paid["legacy"], "equal weights, equal shares")

        # The descriptor wallet collects its own bucket of the next rounds:
        # the whole bucket is paid, the wallet's controller among them.
        mine = self.poke_until("a round for the delegator's own claim", lambda: self.try_claim("desc", pool_key))
        assert_true(mine["rounds"] >= 1, "a round paid")
        self.accepted_everywhere(nodes, mine["txid"])
        owed = self.shares(mine["txid"], weights)
        paid = self.paid_by(mine["txid"], controllers, pool_key, owed)
        assert_equal(paid, owed, "the controller's claim pays every share of its bucket")
        assert_equal(mine["paid_to_you"], {asset: paid["desc"] / COIN}, "paid to the controller of the claiming wallet")
        assert_true(paid["legacy"] > 0, "the whole bucket paid, not only the controller")

    def weights(self, pool_key, controllers):
        """The weights behind the pool, per wallet, and their sum."""
        pool = self.keyless.call("listpools", pool_key, 0, True)["pools"][0]
        by_key = {d["controller"]: d["weight"] for d in pool["delegator_list"]}
        weights = {wallet: by_key[key] for wallet, key in controllers.items()}
        weights["pool"] = pool["own_weight"]
        assert_equal(sum(weights.values()), pool["weight"], "no other weight behind the pool")
        assert_equal((weights["desc"], weights["legacy"], weights["pool"]), (5 * COIN, 5 * COIN, COIN), "the weights lent and owned")
        return weights

    def shares(self, txid, weights):
        """What a mined claim owes each wallet, computed from the pots it
        spent: per round (the pots of one epoch), each staker's weight times
        the round less 1%, over the total weight, when at least 1000."""
        node = self.keyless
        block = node.call("getbestblockhash")
        while True:
            data = node.call("getblock", block, 3)
            found = [t for t in data["tx"] if t["txid"] == txid]
            if found:
                break
            block = data["previousblockhash"]
        rounds = {}
        for vin in found[0]["vin"]:
            epoch = vin["prevout"]["height"] // EPOCH
            rounds[epoch] = rounds.get(epoch, 0) + atoms(vin["prevout"]["value"])
        total = sum(weights.values())
        owed = {wallet: 0 for wallet in weights}
        for held in rounds.values():
            net = held - held // 100
            for wallet, weight in weights.items():
                share = weight * net // total
                if share >= 1000:
                    owed[wallet] += share
        return owed

    def try_claim(self, wallet, pool_key):
        try:
            return self.keyless.cli("claimpoolrewards", pool_key, wallet=wallet)
        except JSONRPCError as e:
            if e.code == -4 and ("nothing to pay" in e.message or "not yet worth" in e.message or "cannot cover" in e.message):
                return None
            raise

    def paid_by(self, txid, controllers, pool_key, owed):
        """What the mined claim txid paid each wallet's delegated key, read
        from the wallets' split rewards once those owed a share list it."""
        keys = dict(controllers, pool=pool_key)

        def rows():
            got = {}
            for wallet, key in keys.items():
                listed = [r for r in self.keyless.cli("liststakingrewards", "true", wallet=wallet)["rewards"] if r["txid"] == txid]
                if owed[wallet] and not listed:
                    return None
                assert_true(all((r["source"], r.get("controller")) == ("split", key) for r in listed), "%s: the split reward %r" % (wallet, listed))
                got[wallet] = sum(atoms(r["amount"]) for r in listed)
            return got
        return wait_until(rows, 120, "the claim %s in the rewards of every delegator owed a share" % txid)

    def accepted_everywhere(self, nodes, txid):
        """The claim in every node's mempool or chain, then mined on all."""
        wait_until(lambda: all(n.call("gettxout", txid, 0, True) is not None for n in nodes), 120,
                   "the claim %s taken by every node" % txid)
        wait_until(lambda: all(n.call("gettxout", txid, 0, False) is not None for n in nodes), 180,
                   "the claim %s mined on every node" % txid)

    def pool(self, pool_key):
        return self.keyless.call("listpools", pool_key)["pools"][0]

    def rewards(self, wallet, source):
        return [r for r in self.keyless.cli("liststakingrewards", wallet=wallet)["rewards"] if r["source"] == source]

    def wait_for_height(self, height):
        wait_until(lambda: self.keyless.call("getblockcount") >= height, 180, "height %d" % height)

    def poke_until(self, what, check, timeout=300):
        """Waits for check to hold while the claimer wallet keeps one
        transaction with a large fee on its way (the chain has no subsidy:
        a block pays its leader only the fees it holds)."""
        last = [None]

        def step():
            got = check()
            if got:
                return got
            if last[0] is None or self.keyless.cli("gettransaction", last[0], wallet="claimer")["confirmations"] > 0:
                address = self.keyless.cli("getnewaddress", wallet="claimer")
                if not hasattr(self, "policy"):
                    self.policy = self.keyless.cli("listunspent", wallet="claimer")[0]["asset"]
                last[0] = self.keyless.cli("-named", "sendtoaddress", "address=" + address, "amount=1",
                                           "fee_rate=%d" % POKE_FEE_RATE, "fee_asset_label=" + self.policy, wallet="claimer")
            return None
        return wait_until(step, timeout, what)

    def wait_for_signer(self, nodes, controllers, signer):
        def moved():
            for node in nodes:
                info = node.call("getstakerinfo", True, True)
                for c in controllers:
                    if c not in info or not info[c]["delegated"] or info[c]["signer"] != signer:
                        return False
            return True
        wait_until(moved, 180, "the controllers counted for signer %s on every node" % signer)

    def fund(self, net, nodes, node, scripts):
        """Pays 1000 KRV of a fresh P2WSH(OP_TRUE) coin to each (wallet,
        script) and waits for the payments to confirm; the heights they
        confirmed at."""
        if not hasattr(self, "coin"):
            code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + net.conf_paths[0])
            assert_equal(code, 0, "genesis: " + err)
            coin = [o for o in json.loads(out)["outputs"] if o["optrue"]][0]
            self.coin = ("%s:%d" % (coin["txid"], coin["n"]), coin["value"], True)
        paid = []
        for wallet, script in scripts:
            prevout, amount, bare = self.coin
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
        heights = []
        for txid, (wallet, _) in zip(paid, scripts):
            wait_until(lambda: node.call("gettxout", txid, 0, False) is not None, 180, "the funding confirmed")
            heights.append(wait_until(lambda: node.cli("gettransaction", txid, wallet=wallet).get("blockheight"), 120,
                                      "%s: the funding seen confirmed" % wallet))
        return heights


if __name__ == "__main__":
    run(WalletDelegationTest)
