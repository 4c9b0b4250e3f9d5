#!/usr/bin/env python3
"""Withdrawals of stake to an outside address on a proof-of-stake network
with one-step unbonding (four producing nodes, committee 4, and a keyless
fifth node holding a descriptor and a legacy wallet), driven through
korvane-cli -rpcwallet=... on the fifth node.

The block producers take nothing under 10 rfa/vB, so a withdrawal sent at
2 rfa/vB waits in every mempool: while it waits the wallet shows the old
staking output "withdrawing" and lists the re-staked remainder, though the
withdrawn coins go to an address the wallet does not own; bumpwithdrawstakefee
to 50 rfa/vB replaces it, the replacement is mined, the old output goes, the
remainder of the replacement is the one staking output listed, and the
outside wallet holds the withdrawn coins."""

import json

from test_framework.framework import run
from test_framework.posnet import PosNetwork
from test_framework.util import assert_equal, assert_true, wait_until

from wallet_staking import BLOCK_MIN_FEE, WALLET_FEE, WalletStakingTest


class WalletStakingOutsideTest(WalletStakingTest):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=5, stakers=4, committee=4)
        # Two-step unbonding (which sends every withdrawal to an unbonding
        # output first) starts far beyond this test's blocks.
        nodes = net.add_nodes(range(5), lambda i: [j for j in range(5) if j > i],
                              extra_conf=("posunbondheight=1000000", "posunbonding=3", "debug=all", BLOCK_MIN_FEE, WALLET_FEE))
        for node in nodes:
            node.start()
        net.wait_for_one_tip(min_height=2)
        keyless = nodes[4]
        self.require_command(keyless, "withdrawstake")
        keyless.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true")
        keyless.cli("-named", "createwallet", "wallet_name=legacy", "descriptors=false")
        self.fund(net, nodes, keyless, ["desc", "legacy"])
        outside = nodes[0]
        outside.cli("-named", "createwallet", "wallet_name=outside", "descriptors=true")

        stakers = {}
        for wallet in ("desc", "legacy"):
            address = keyless.cli("getnewaddress", wallet=wallet)
            pubkey = keyless.cli("getaddressinfo", address, wallet=wallet)["pubkey"]
            # A lock of three blocks (the one-step default counts time units of 512 s).
            made = keyless.cli("-named", "registerstake", "pubkey=" + pubkey, "amount=100", "csv_blocks=3", wallet=wallet)
            stakers[wallet] = (pubkey, made["txid"])
        # The registered stakes outweigh the configured stakers and take
        # committee seats from the block after the one that confirms them:
        # the keyless node produces with their keys, each started as soon as
        # its registration confirms (the two may confirm in different
        # blocks, in either order).
        def confirmed(wallet):
            rows = self.stake_rows(keyless, wallet)
            return bool(rows) and rows[0]["confirmed"]

        waiting = ["desc", "legacy"]
        while waiting:
            wallet = wait_until(lambda: next((w for w in waiting if confirmed(w)), None), 180,
                                "a registration of %s confirmed" % " or ".join(waiting))
            keyless.cli("startstaking", wallet=wallet)
            waiting.remove(wallet)
        wait_until(lambda: keyless.call("getconnectioncount") >= 4, 120, "the keyless node's four peers")
        for wallet, (pubkey, txid) in stakers.items():
            wait_until(lambda: self.stake_rows(keyless, wallet)[0]["withdrawable"], 240, "%s: the registration withdrawable" % wallet)
            address = outside.cli("getnewaddress", "", "bech32", wallet="outside")
            keyless.cli("settxfee", "0.00002", wallet=wallet)  # 2 rfa/vB: below what blocks take
            out = keyless.cli("withdrawstake", pubkey, "40", address, wallet=wallet)
            keyless.cli("settxfee", "0", wallet=wallet)
            assert_equal((out["destination"], out.get("unbonding", False), out["restaked"]), (address, False, 60.0),
                         "%s: a one-step withdrawal to the outside address" % wallet)
            wait_until(lambda: all(out["txid"] in n.call("getrawmempool") for n in nodes), 120,
                       "%s: the withdrawal in every mempool" % wallet)
            rows = self.stake_rows(keyless, wallet)
            assert_equal(sorted((r["withdrawing"], r["txid"]) for r in rows), [(False, out["txid"]), (True, txid)],
                         "%s: the old output withdrawing, the pending remainder listed" % wallet)

            bumped = keyless.cli("bumpwithdrawstakefee", "50", wallet=wallet)
            assert_equal((bumped["replaced_txid"], bumped["destination"]), (out["txid"], address),
                         "%s: the bump replaces the withdrawal, same destination" % wallet)
            wait_until(lambda: keyless.cli("gettransaction", bumped["txid"], wallet=wallet)["confirmations"] > 0, 180,
                       "%s: the bump mined" % wallet)
            wait_until(lambda: [(r["txid"], r["amount"]) for r in self.stake_rows(keyless, wallet)] == [(bumped["txid"], 60.0)],
                       120, "%s: the old output gone, the replacement's remainder listed" % wallet)
            assert_true(keyless.cli("gettransaction", out["txid"], wallet=wallet)["confirmations"] <= 0,
                        "%s: the replaced withdrawal never confirmed" % wallet)
            wait_until(lambda: self.received(outside, address) == [bumped["amount"]], 180,
                       "%s: the outside wallet holds the withdrawn coins" % wallet)

        secrets = [keyless.cli("dumpprivkey", keyless.cli("getnewaddress", wallet="legacy"), wallet="legacy")]
        secrets += [d["desc"].split("(")[1].split("/")[0] for d in keyless.cli("listdescriptors", "true", wallet="desc")["descriptors"]]
        for node in nodes:
            log = node.log_text()
            for secret in secrets:
                assert_true(secret not in log, "node %d's log holds no wallet key" % node.index)
        for node in nodes:
            node.stop()

    def received(self, node, address):
        """The confirmed amounts node's outside wallet holds at address."""
        return [u["amount"] for u in node.cli("listunspent", "1", "9999999", json.dumps([address]), wallet="outside")]


if __name__ == "__main__":
    run(WalletStakingOutsideTest)
