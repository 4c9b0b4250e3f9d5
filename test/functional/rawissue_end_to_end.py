#!/usr/bin/env python3
"""Raw issuance end to end on a confidential custom chain with supervised
assets from height 1: rawissueasset writes an issuance into the free
coin's spend, which is signed, sent and mined, and the mined issuance names
the ids the command reported and calculateasset derives; rawreissueasset
spends the reissuance token and the new units are mined; a supervised
issuance (with its declaration output) is mined under the id the
supervision commands derive."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import ConfidentialChain, amount, atoms_of, require_commands
from test_framework.util import assert_equal, assert_true

FEE = 40000
ZERO = "00" * 32
ONE = "00" * 31 + "01"


def outputs_by_asset(decoded):
    """asset id -> [(n, atoms, script hex)] over the explicit outputs."""
    found = {}
    for out in decoded["vout"]:
        found.setdefault(out["asset"], []).append((out["n"], atoms_of(out["value"]), out["scriptPubKey"]["hex"]))
    return found


class RawIssueEndToEndTest(KorvaneTestFramework):
    def assert_fee_last(self, decoded, what):
        fee = decoded["vout"][-1]
        assert_equal((fee["scriptPubKey"]["hex"], atoms_of(fee["value"]), fee["asset"]), ("", FEE, self.policy_asset),
                     "%s: the fee output last" % what)
        assert_equal(sum(1 for o in decoded["vout"] if o["scriptPubKey"]["hex"] == ""), 1, "%s: one fee output" % what)

    def send_and_mine(self, hex_tx, keys, what):
        node = self.chain.nodes[0]
        signed = node.call("signrawtransactionwithkey", hex_tx, [k["wif"] for k in keys])
        assert_equal(signed["complete"], True, "%s: signed (%r)" % (what, signed.get("errors")))
        txid = node.call("sendrawtransaction", signed["hex"])
        block = self.chain.mine_transaction(txid)
        mined = node.call("getrawtransaction", txid, True, block)
        assert_equal((mined["in_active_chain"], mined["confirmations"]), (True, 1), "%s: mined" % what)
        return txid, mined

    def run_test(self):
        self.require_daemon()
        self.chain = chain = ConfidentialChain(self, nodes=1, txindex=(), chain_options=["supervisedassetsheight=1"])
        chain.start()
        node = chain.nodes[0]
        require_commands(node, "rawissueasset", "rawreissueasset")
        holder, token_key, change_key, receiver, operational, recovery = chain.new_keys(6)
        coin = chain.free_coin()
        self.policy_asset = node.call("gettxout", coin["txid"], coin["vout"])["asset"]

        # Issuance: 10 units and 1 token into the free coin's spend, its
        # change and fee already in place.
        change = coin["amount"] - FEE
        base = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                         [{change_key["address"]: amount(change)}, {"fee": amount(FEE)}])
        issued = node.call("rawissueasset", base, [{"asset_amount": 10, "asset_address": holder["address"],
                                                    "token_amount": 1, "token_address": token_key["address"]}])
        assert_equal(len(issued), 1, "one issuance reported")
        report = issued[0]
        assert_equal(report["vin"], 0, "the issuance on the one input")
        derived = node.call("calculateasset", coin["txid"], coin["vout"], None, False)
        assert_equal((derived["asset_tag"], derived["reissuance_asset_tag"], derived["final_asset_entropy"]),
                     (report["asset"], report["token"], report["entropy"]), "calculateasset agrees with the report")
        decoded = node.call("decoderawtransaction", report["hex"])
        self.assert_fee_last(decoded, "issuance")
        by_asset = outputs_by_asset(decoded)
        assert_equal([(a, s) for _, a, s in by_asset.get(report["asset"], [])], [(10 * 100000000, holder["scriptPubKey"])],
                     "the new units to the holder")
        assert_equal([(a, s) for _, a, s in by_asset.get(report["token"], [])], [(100000000, token_key["scriptPubKey"])],
                     "the token to its key")
        issue_txid, mined = self.send_and_mine(report["hex"], [], "issuance")
        issuance = mined["vin"][0]["issuance"]
        assert_equal((issuance["asset"], issuance["token"], issuance["assetEntropy"], issuance["isreissuance"]),
                     (report["asset"], report["token"], report["entropy"], False), "the mined issuance's ids")
        assert_equal((atoms_of(issuance["assetamount"]), atoms_of(issuance["tokenamount"])), (10 * 100000000, 100000000),
                     "the mined issuance's amounts")
        mined_assets = outputs_by_asset(mined)
        token_vout = mined_assets[report["token"]][0][0]
        change_vout = [n for n, _, s in mined_assets[self.policy_asset] if s == change_key["scriptPubKey"]][0]
        assert_equal(node.call("gettxout", issue_txid, mined_assets[report["asset"]][0][0])["asset"], report["asset"],
                     "the new asset in the coin set")

        # Reissuance: the token spent (and kept), 5 new units to the receiver.
        change -= FEE
        spend = node.call("createrawtransaction",
                          [{"txid": issue_txid, "vout": token_vout}, {"txid": issue_txid, "vout": change_vout}],
                          [{token_key["address"]: amount(100000000), "asset": report["token"]},
                           {change_key["address"]: amount(change)}, {"fee": amount(FEE)}])
        reissued = node.call("rawreissueasset", spend, [{"asset_amount": 5, "asset_address": receiver["address"],
                                                         "input_index": 0, "asset_blinder": ZERO,
                                                         "entropy": report["entropy"]}])
        decoded = node.call("decoderawtransaction", reissued["hex"])
        self.assert_fee_last(decoded, "reissuance")
        reissuance = decoded["vin"][0]["issuance"]
        assert_equal((reissuance["isreissuance"], reissuance["assetBlindingNonce"], reissuance["assetEntropy"],
                      reissuance["asset"]), (True, ONE, report["entropy"], report["asset"]),
                     "the reissuance on the token's input (a zero blinder written as one)")
        assert_equal([(a, s) for _, a, s in outputs_by_asset(decoded).get(report["asset"], [])],
                     [(500000000, receiver["scriptPubKey"])], "5 new units to the receiver")
        reissue_txid, mined = self.send_and_mine(reissued["hex"], [token_key, change_key], "reissuance")
        mined_assets = outputs_by_asset(mined)
        new_units = node.call("gettxout", reissue_txid, mined_assets[report["asset"]][0][0])
        assert_equal((new_units["asset"], atoms_of(new_units["value"])), (report["asset"], 500000000), "the new units' coin")
        change_vout = [n for n, _, s in mined_assets[self.policy_asset] if s == change_key["scriptPubKey"]][0]

        # A supervised issuance: the keys go into the asset id, a zero-value
        # declaration output names it.
        change -= FEE
        base = node.call("createrawtransaction", [{"txid": reissue_txid, "vout": change_vout}],
                         [{change_key["address"]: amount(change)}, {"fee": amount(FEE)}])
        supervision = {"operationalkey": operational["xonly"], "recoverykey": recovery["xonly"]}
        supervised = node.call("rawissueasset", base, [{"asset_amount": 100, "asset_address": holder["address"],
                                                        "token_amount": 1, "token_address": token_key["address"],
                                                        "supervision": supervision}])[0]
        expected = node.call("getsupervisedassetid", reissue_txid, change_vout, operational["xonly"], recovery["xonly"])
        assert_equal((supervised["asset"], supervised["token"], supervised["entropy"]),
                     (expected["asset"], expected["token"], expected["entropy"]), "the supervised ids")
        plain = node.call("calculateasset", reissue_txid, change_vout, None, False)
        assert_true(plain["asset_tag"] != supervised["asset"], "supervision changes the asset id")
        decoded = node.call("decoderawtransaction", supervised["hex"])
        self.assert_fee_last(decoded, "supervised issuance")
        assert_equal(sorted((a, s) for _, a, s in outputs_by_asset(decoded)[supervised["asset"]]),
                     sorted([(0, expected["declarationscript"]), (100 * 100000000, holder["scriptPubKey"])]),
                     "the declaration output and the new units")
        supervised_txid, mined = self.send_and_mine(supervised["hex"], [change_key], "supervised issuance")
        assert_equal(sorted((a, s) for _, a, s in outputs_by_asset(mined)[supervised["asset"]]),
                     sorted([(0, expected["declarationscript"]), (100 * 100000000, holder["scriptPubKey"])]),
                     "the mined supervised outputs")
        issued = next(v["issuance"] for v in mined["vin"] if "issuance" in v)
        assert_equal((issued["asset"], issued["token"], issued["assetEntropy"]),
                     (expected["asset"], expected["token"], expected["entropy"]), "the mined supervised issuance object")
        listed = [(a["asset"], a["issuedoperationalkey"], a["issuedrecoverykey"], a["featurebits"])
                  for a in node.call("getsupervisedassets")]
        assert_equal(listed, [(supervised["asset"], operational["xonly"], recovery["xonly"], 0)],
                     "the node knows the supervised asset, and only it")
        node.stop()


if __name__ == "__main__":
    run(RawIssueEndToEndTest)
