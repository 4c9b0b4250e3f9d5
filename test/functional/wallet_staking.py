#!/usr/bin/env python3
"""Staking from a wallet on a proof-of-stake network of four producing
nodes (committee 4) and a keyless fifth node, anchored to the stand-in
parent daemon, driven through korvane-cli -rpcwallet=... on the fifth node
with a descriptor and a legacy wallet:

- registerstake, confirmation, liststakeutxos;
- startstaking on the keyless node: it produces blocks with the wallet's
  key; a second call starts nothing; a restart resumes production;
- a partial withdrawstake under two-step unbonding: the remainder is
  re-staked, the rest waits in an unbonding output (listunbonding);
- bumpwithdrawstakefee: the block producers take nothing under 10 rfa/vB,
  so a withdrawal sent at 2 rfa/vB waits in every node's mempool; the
  smallest bump (7 rfa/vB) replaces it in every mempool, a bump to 50 rfa/vB
  replaces that one everywhere and is mined; neither replaced transaction
  reaches a block (the legacy wallet's withdrawal is bumped to 50 rfa/vB at
  once);
- the parent daemon mines past the unbonding depth; claimunbonded to an
  outside address leaves nothing claimable;
- the -debug=all log holds none of the staker keys' secrets."""

import json

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.rpc import JSONRPCError
from test_framework.util import assert_equal, assert_true, wait_until

UNBOND_DEPTH = 3
# Block producers take nothing below 10 rfa/vB; the wallets pay 20 rfa/vB
# unless told otherwise.
BLOCK_MIN_FEE = "blockmintxfee=0.0001"
WALLET_FEE = "fallbackfee=0.0002"


class WalletStakingTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=5, stakers=4, committee=4)
        nodes = net.add_nodes(range(5), lambda i: [j for j in range(5) if j > i],
                              extra_conf=("posunbonddepth=%d" % UNBOND_DEPTH, "posunbonding=3", "debug=all", BLOCK_MIN_FEE,
                                          WALLET_FEE))
        for node in nodes:
            node.start()
        net.wait_for_one_tip(min_height=2)
        keyless = nodes[4]
        self.require_command(keyless, "registerstake")
        keyless.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true", "load_on_startup=true")
        keyless.cli("-named", "createwallet", "wallet_name=legacy", "descriptors=false", "load_on_startup=true")
        self.fund(net, nodes, keyless, ["desc", "legacy"])

        stakers = {}
        for wallet in ("desc", "legacy"):
            address = keyless.cli("getnewaddress", wallet=wallet)
            pubkey = keyless.cli("getaddressinfo", address, wallet=wallet)["pubkey"]
            made = keyless.cli("registerstake", pubkey, "100", wallet=wallet)
            assert_true(made["committee_ready"] and "blspubkey" in made, "%s: the committee key derived" % wallet)
            stakers[wallet] = (pubkey, made["txid"], address)
        # A registered stake holds committee weight from the block after the
        # one that confirms it, and both registered stakes outweigh the
        # configured stakers: once a registration confirms, the chain waits
        # for its key. The two may confirm in different blocks, so each
        # wallet's key is started as soon as its registration confirms.
        def confirmed(wallet):
            rows = self.stake_rows(keyless, wallet)
            return bool(rows) and rows[0]["confirmed"]

        started_wallets = []
        for _ in stakers:
            waiting = [w for w in stakers if w not in started_wallets]
            wallet = wait_until(lambda: next((w for w in waiting if confirmed(w)), None), 180,
                                "a registration of %s confirmed" % " or ".join(waiting))
            wallet_key, txid, _ = stakers[wallet]
            row = self.stake_rows(keyless, wallet)[0]
            assert_equal((row["txid"], row["pubkey"], row["amount"]), (txid, wallet_key, 100.0), "%s: liststakeutxos" % wallet)
            if not started_wallets:
                started = keyless.cli("startstaking", wallet=wallet)
                assert_equal((started["producing"], started["started"], started["pubkeys"]), (True, True, [wallet_key]),
                             "startstaking")
                again = keyless.cli("startstaking", wallet=wallet)
                assert_equal((again["started"], again["added"]), (False, 0), "startstaking twice")
            else:
                added = keyless.cli("startstaking", wallet=wallet)
                assert_equal((added["started"], added["added"], added["keys"]), (False, 1, 2), "the %s wallet's key added" % wallet)
            started_wallets.append(wallet)
        pubkey = stakers[started_wallets[0]][0]
        self.wait_for_block_by(nodes, pubkey, "a block of the wallet's staker key")
        keyless.stop()
        keyless.start()
        wait_until(lambda: keyless.call("getposslot")["producing"], 120, "production resumed after the restart")

        # A transaction reaches the peers connected when it is sent (those
        # that connect later are not told of it): wait for all of them after
        # the restart.
        wait_until(lambda: keyless.call("getconnectioncount") >= 4, 120, "the keyless node's four peers")
        for wallet in ("desc", "legacy"):
            wait_until(lambda: self.stake_rows(keyless, wallet)[0]["withdrawable"], 240, "%s: withdrawable" % wallet)
            # Each withdrawal is sent at 2 rfa/vB, below what blocks take, so
            # that it stays pending while its state is read: the keyless node
            # itself produces blocks and would otherwise mine it at any moment.
            keyless.cli("settxfee", "0.00002", wallet=wallet)
            out = keyless.cli("withdrawstake", stakers[wallet][0], "40", wallet=wallet)
            keyless.cli("settxfee", "0", wallet=wallet)
            assert_equal((out["destination"], out["unbonding"], out["restaked"]), ("unbonding", True, 60.0),
                         "%s: the withdrawal waits in an unbonding output" % wallet)
            rows = self.stake_rows(keyless, wallet)
            assert_equal(sorted(r["withdrawing"] for r in rows), [False, True], "%s: the old output withdrawing" % wallet)
            listed = keyless.cli("listunbonding", wallet=wallet)
            assert_equal((listed["active"], listed["unit"], len(listed["outputs"])), (True, "parent-chain block", 1),
                         "%s: listunbonding" % wallet)
            if wallet == "desc":
                bumped = self.bump_in_every_mempool(nodes, keyless, wallet, out["txid"])
            else:
                # One bump straight to a fee blocks take.
                bump = keyless.cli("bumpwithdrawstakefee", "50", wallet=wallet)
                assert_equal(bump["replaced_txid"], out["txid"], "%s: the bump replaces the withdrawal" % wallet)
                bumped = bump["txid"]
            # The replacement's re-staked remainder is the one staking output
            # left; its unbonding output the one listed.
            wait_until(lambda: [(r["txid"], r["amount"]) for r in self.stake_rows(keyless, wallet)] == [(bumped, 60.0)], 120,
                       "%s: the replacement's re-staked remainder listed" % wallet)
            unbonding = keyless.cli("listunbonding", wallet=wallet)["outputs"]
            assert_equal([o["txid"] for o in unbonding], [bumped], "%s: the replacement's unbonding output" % wallet)

        for wallet in ("desc", "legacy"):
            wait_until(lambda: keyless.cli("listunbonding", wallet=wallet)["outputs"][0]["confirmations"] > 0, 180,
                       "%s: the withdrawal confirmed" % wallet)
        net.parent.control().mine(UNBOND_DEPTH + 10)
        outside = nodes[0]
        outside.cli("-named", "createwallet", "wallet_name=outside", "descriptors=true")
        for wallet in ("desc", "legacy"):
            wait_until(lambda: keyless.cli("listunbonding", wallet=wallet)["outputs"][0]["claimable"], 240,
                       "%s: claimable once the parent advanced" % wallet)
            address = outside.cli("getnewaddress", wallet="outside")
            claim = keyless.cli("claimunbonded", address, wallet=wallet)
            assert_equal(claim["claimed_outputs"], 1, "%s: one output claimed" % wallet)
            assert_equal(keyless.cli("listunbonding", wallet=wallet)["outputs"], [], "%s: nothing left to claim" % wallet)

        secrets = [keyless.cli("dumpprivkey", stakers["legacy"][2], wallet="legacy")]
        secrets += [d["desc"].split("(")[1].split("/")[0] for d in keyless.cli("listdescriptors", "true", wallet="desc")["descriptors"]]
        for node in nodes:
            log = node.log_text()
            for secret in secrets:
                assert_true(secret not in log, "node %d's log holds no staker key" % node.index)
        for node in nodes:
            node.stop()

    def bump_in_every_mempool(self, nodes, node, wallet, txid):
        """The pending withdrawal txid, in every mempool and in no block,
        replaced by the smallest bump (still below the producers' minimum,
        so it too waits everywhere), then by a bump to 50 rfa/vB, which is
        mined; neither replaced transaction reaches a block."""
        def in_every_mempool(wanted, gone):
            return all(wanted in n.call("getrawmempool") and not any(g in n.call("getrawmempool") for g in gone)
                       for n in nodes)
        wait_until(lambda: in_every_mempool(txid, []), 120, "%s: the withdrawal in every mempool" % wallet)
        first = node.cli("bumpwithdrawstakefee", wallet=wallet)
        assert_equal(first["replaced_txid"], txid, "%s: the smallest bump replaces the withdrawal" % wallet)
        assert_true(first["fee"] > first["old_fee"], "%s: the bump pays more" % wallet)
        wait_until(lambda: in_every_mempool(first["txid"], [txid]), 120, "%s: the first bump in every mempool" % wallet)
        second = node.cli("bumpwithdrawstakefee", "50", wallet=wallet)
        assert_equal(second["replaced_txid"], first["txid"], "%s: the second bump replaces the first" % wallet)
        wait_until(lambda: node.cli("gettransaction", second["txid"], wallet=wallet)["confirmations"] > 0, 180,
                   "%s: the second bump mined" % wallet)
        block = node.cli("gettransaction", second["txid"], wallet=wallet)["blockhash"]
        wait_until(lambda: all(self.has_block(n, block) for n in nodes), 180, "%s: every node has the bump's block" % wallet)
        for n in nodes:
            pool = n.call("getrawmempool")
            assert_true(txid not in pool and first["txid"] not in pool, "%s: node %d holds no replaced withdrawal" % (wallet, n.index))
        for replaced in (txid, first["txid"]):
            assert_true(node.cli("gettransaction", replaced, wallet=wallet)["confirmations"] <= 0,
                        "%s: the replaced %s never confirmed" % (wallet, replaced))
        return second["txid"]

    def has_block(self, node, block):
        """Whether block is on node's active chain (unknown blocks: -5)."""
        try:
            return node.call("getblockheader", block, True)["confirmations"] > 0
        except JSONRPCError:
            return False

    def stake_rows(self, node, wallet):
        return node.cli("liststakeutxos", wallet=wallet)

    def fund(self, net, nodes, node, wallets):
        """Pays 1000 KRV of a free genesis coin to each wallet and waits for
        the payments to confirm."""
        code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + net.conf_paths[0])
        assert_equal(code, 0, "genesis: " + err)
        coin = [o for o in json.loads(out)["outputs"] if o["optrue"]][0]
        prevout, amount, bare = "%s:%d" % (coin["txid"], coin["n"]), coin["value"], True
        paid = []
        for wallet in wallets:
            address = node.cli("getnewaddress", "", "bech32", wallet=wallet)
            script = node.cli("getaddressinfo", address, wallet=wallet)["scriptPubKey"]
            args = ["payto", "-conf=" + net.conf_paths[0], "-prevout=" + prevout, "-amount=%d" % amount,
                    "-script=" + script, "-value=%d" % (1000 * 10**8)]
            if bare:
                args.append("-bare")
            code, out, err = self.run_program("korvane-chaintool", *args)
            assert_equal(code, 0, "payto: " + err)
            tx = json.loads(out)
            assert_equal(nodes[0].call("sendrawtransaction", tx["hex"], 0), tx["txid"], "sendrawtransaction")
            paid.append(tx["txid"])
            prevout, amount, bare = "%s:1" % tx["txid"], amount - 1000 * 10**8 - 10000, False
        for txid in paid:
            wait_until(lambda: node.call("gettxout", txid, 0, False) is not None, 180, "the funding confirmed")

    def wait_for_block_by(self, nodes, pubkey, what):
        def produced():
            return any(e["producer"] == pubkey for e in nodes[0].call("getposrecentblocks", 50, pubkey)["blocks"])
        wait_until(produced, 240, what)


if __name__ == "__main__":
    run(WalletStakingTest)
