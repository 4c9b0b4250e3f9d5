#!/usr/bin/env python3
"""A 2-of-2 witness-script-hash coin spent through the partially signed
transaction roles on a confidential custom chain: createpsbt (creator),
utxoupdatepsbt with the wsh(multi(2,...)) descriptor (updater), two copies
each signed by one of the keys (two signers, the chain tool's signer: no
node command signs a PSBT), combinepsbt, finalizepsbt (finalizer and
extractor), then sent and mined; analyzepsbt and decodepsbt tell after
every step who acts next and what the records hold."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import ConfidentialChain, amount, atoms_of, require_commands
from test_framework.util import assert_equal, assert_true

FEE = 30000
LOCKED = 5 * 100000000


def key_id(key):
    """hash160 of the key: the program of its witness key-hash script."""
    assert_equal(key["scriptPubKey"][:4], "0014", "a witness key-hash script")
    return key["scriptPubKey"][4:]


class PsbtMultisigTest(KorvaneTestFramework):
    def report(self, psbt, step):
        """analyzepsbt and decodepsbt of psbt: (analysis, the one input's
        decoded record, the decoded PSBT)."""
        node = self.chain.nodes[0]
        analysis = node.call("analyzepsbt", psbt)
        assert_true("error" not in analysis, "%s: analyzepsbt error %r" % (step, analysis.get("error")))
        decoded = node.call("decodepsbt", psbt)
        assert_equal(len(decoded["inputs"]), 1, "%s: one input record" % step)
        assert_equal(len(decoded["outputs"]), 2, "%s: two output records" % step)
        assert_equal((atoms_of(analysis["fee"]), analysis["fee_asset"]), (FEE, self.asset), "%s: the fee analyzepsbt reads" % step)
        # One fee asset, the policy asset (its label when the asset directory has one).
        assert_equal([atoms_of(v) for v in decoded["fees"].values()], [FEE], "%s: the fees decodepsbt reads" % step)
        return analysis, decoded["inputs"][0], decoded

    def run_test(self):
        self.require_daemon()
        self.chain = chain = ConfidentialChain(self, nodes=1, txindex=())
        chain.start()
        node = chain.nodes[0]
        require_commands(node, "createpsbt", "utxoupdatepsbt", "combinepsbt", "finalizepsbt", "analyzepsbt", "decodepsbt")
        first, second, payee = chain.new_keys(3)
        coin = chain.free_coin()

        # The 2-of-2 coin.
        multisig = node.call("createmultisig", 2, [first["pubkey"], second["pubkey"]], "bech32")
        descriptor = "wsh(multi(2,%s,%s))" % (first["pubkey"], second["pubkey"])
        fund = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                         [{multisig["address"]: amount(LOCKED)}, {payee["address"]: amount(coin["amount"] - LOCKED - FEE)},
                          {"fee": amount(FEE)}])
        fund_signed = node.call("signrawtransactionwithkey", fund, [])
        assert_equal(fund_signed["complete"], True, "the free coin needs no key")
        fund_txid = node.call("sendrawtransaction", fund_signed["hex"])
        chain.mine_transaction(fund_txid)
        locked = node.call("gettxout", fund_txid, 0)
        assert_equal(locked["scriptPubKey"].get("address"), multisig["address"], "the 2-of-2 coin is output 0")
        witness_program = locked["scriptPubKey"]["hex"]
        self.asset = locked["asset"]

        # Creator.
        psbt = node.call("createpsbt", [{"txid": fund_txid, "vout": 0}],
                         [{payee["address"]: amount(LOCKED - FEE)}, {"fee": amount(FEE)}])
        analysis, record, _ = self.report(psbt, "created")
        assert_equal((analysis["next"], analysis["inputs"][0]["has_utxo"], analysis["inputs"][0]["next"]),
                     ("updater", False, "updater"), "created: the updater acts next")
        assert_true("witness_utxo" not in record and "witness_script" not in record, "created: no coin, no script")
        assert_equal([o["status"] for o in analysis["outputs"]], ["done", "done"], "explicit outputs: nothing to blind")

        # Updater: the coin from the node's coin set, the script from the descriptor.
        updated = node.call("utxoupdatepsbt", psbt, [descriptor])
        analysis, record, _ = self.report(updated, "updated")
        assert_equal((analysis["next"], analysis["inputs"][0]["has_utxo"], analysis["inputs"][0]["is_final"]),
                     ("signer", True, False), "updated: the signers act next")
        assert_equal(sorted(analysis["inputs"][0]["missing"]["signatures"]), sorted([key_id(first), key_id(second)]),
                     "updated: both signatures missing")
        assert_equal(record["witness_utxo"]["scriptPubKey"]["hex"], witness_program, "updated: the spent coin")
        assert_equal(record["witness_script"]["hex"], multisig["redeemScript"], "updated: the witness script")
        assert_true("partial_signatures" not in record, "updated: no signature (the node never signs)")
        assert_true("estimated_vsize" in analysis, "updated: the size can be estimated")
        # A descriptor holding a private key updates alike and signs nothing.
        secret_descriptor = "wsh(multi(2,%s,%s))" % (first["wif"], second["pubkey"])
        assert_equal(node.call("utxoupdatepsbt", psbt, [secret_descriptor]), updated, "a private key never signs here")

        # Two signers, one key each, on copies of the updated PSBT.
        signed_first = chain.sign_psbt(updated, [first["wif"]])
        signed_second = chain.sign_psbt(updated, [second["wif"]])
        for signed, key, other in ((signed_first, first, second), (signed_second, second, first)):
            analysis, record, _ = self.report(signed, "signed by one key")
            assert_equal(analysis["next"], "signer", "one signature of two: a signer acts next")
            assert_equal(analysis["inputs"][0]["missing"]["signatures"], [key_id(other)], "the other signature missing")
            assert_equal(list(record["partial_signatures"]), [key["pubkey"]], "the signer's signature only")
        incomplete = node.call("finalizepsbt", signed_first)
        assert_equal(incomplete["complete"], False, "one signature does not finalize")
        assert_true("hex" not in incomplete, "no transaction from an incomplete PSBT")

        # Combiner, then finalizer and extractor.
        combined = node.call("combinepsbt", [signed_first, signed_second])
        analysis, record, _ = self.report(combined, "combined")
        assert_equal((analysis["next"], analysis["inputs"][0]["next"]), ("finalizer", "finalizer"), "combined: finalizer next")
        assert_true("missing" not in analysis["inputs"][0], "combined: nothing missing")
        assert_equal(sorted(record["partial_signatures"]), sorted([first["pubkey"], second["pubkey"]]), "both signatures")
        assert_equal(node.call("combinepsbt", [signed_second, signed_first]), combined, "combination in either order")

        finalized = node.call("finalizepsbt", combined, False)
        assert_equal((finalized["complete"], "hex" in finalized), (True, False), "finalized, not extracted")
        analysis, record, _ = self.report(finalized["psbt"], "finalized")
        assert_equal((analysis["next"], analysis["inputs"][0]["is_final"]), ("extractor", True), "finalized: extractor next")
        assert_equal(len(record["final_scriptwitness"]), 4, "empty item, two signatures, the witness script")
        assert_equal(record["final_scriptwitness"][-1], multisig["redeemScript"], "the witness script last")
        assert_true("partial_signatures" not in record, "finalizing drops the partial signatures")

        extracted = node.call("finalizepsbt", combined)
        assert_equal(extracted["complete"], True, "complete")
        assert_equal(node.call("finalizepsbt", combined, None), extracted, "extract null is extract true")
        spend_txid = node.call("decoderawtransaction", extracted["hex"])["txid"]
        assert_equal([r["allowed"] for r in node.call("testmempoolaccept", [extracted["hex"]])], [True], "acceptable")
        assert_equal(node.call("sendrawtransaction", extracted["hex"]), spend_txid, "sent")
        block = chain.mine_transaction(spend_txid)
        assert_equal(node.call("gettxout", fund_txid, 0), None, "the 2-of-2 coin is spent")
        mined = node.call("getrawtransaction", spend_txid, True, block)
        assert_equal((mined["in_active_chain"], mined["confirmations"]), (True, 1), "mined")
        assert_equal(mined["vin"][0]["txinwitness"], record["final_scriptwitness"], "the finalized witness on chain")
        assert_true(first["wif"] not in node.log_text(), "the descriptor's private key in debug.log (-debug=rpc)")
        node.stop()


if __name__ == "__main__":
    run(PsbtMultisigTest)
