#!/usr/bin/env python3
"""Blinding without a wallet, end to end on two nodes of a confidential
custom chain: the genesis free coin paid to two confidential test
addresses plus the fee, blinded by rawblindrawtransaction from the
caller's input secrets, signed by signrawtransactionwithkey, sent and
mined; both outputs carry value and asset commitments with their range
and surjection proofs, on both nodes, and the fee stays explicit."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import ConfidentialChain, amount, atoms_of, require_commands
from test_framework.util import assert_equal, assert_true

FEE = 100000
FIRST = 1 * 100000000
ZERO = "00" * 32


def assert_blinded(out, what):
    """A confidential output: both commitments, a range proof the decoder
    could read (its exponent and bits) and a surjection proof."""
    assert_true("value" not in out, "%s: no explicit value" % what)
    assert_equal(len(out.get("valuecommitment", "")), 66, "%s: a 33-byte value commitment" % what)
    assert_true(out["valuecommitment"][:2] in ("08", "09"), "%s: a value commitment's prefix" % what)
    assert_equal(len(out.get("assetcommitment", "")), 66, "%s: a 33-byte asset commitment" % what)
    assert_true(out["assetcommitment"][:2] in ("0a", "0b"), "%s: an asset commitment's prefix" % what)
    assert_true("asset" not in out, "%s: no explicit asset" % what)
    assert_true("ct-bits" in out, "%s: a range proof" % what)
    assert_true(len(out.get("surjectionproof", "")) > 0, "%s: a surjection proof" % what)
    assert_equal(len(out["commitmentnonce"]), 66, "%s: the sender's ephemeral key in the nonce" % what)


class RawBlindEndToEndTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        chain = ConfidentialChain(self, nodes=2, txindex=(0,))
        chain.start()
        node0, node1 = chain.nodes
        require_commands(node0, "rawblindrawtransaction")
        first, second = chain.new_keys(2)
        coin = chain.free_coin()
        asset = node0.call("gettxout", coin["txid"], coin["vout"])["asset"]

        rest = coin["amount"] - FIRST - FEE
        unsigned = node0.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                              [{first["confidential_address"]: amount(FIRST)},
                               {second["confidential_address"]: amount(rest)}, {"fee": amount(FEE)}])
        plain = node0.call("decoderawtransaction", unsigned)
        assert_equal([o["commitmentnonce"] for o in plain["vout"][:2]], [first["blinding_pubkey"], second["blinding_pubkey"]],
                     "the blinding keys in the nonces before blinding")

        # The explicit free coin: zero blinders, its amount and asset.
        args = [unsigned, [ZERO], [amount(coin["amount"])], [asset], [ZERO]]
        blinded = node0.call("rawblindrawtransaction", *args)
        assert_true(node0.call("rawblindrawtransaction", *args) != blinded, "fresh blinding factors on every call")
        decoded = node0.call("decoderawtransaction", blinded)
        assert_equal(decoded["txid"] != plain["txid"], True, "blinding changes the transaction")
        assert_equal([(i["txid"], i["vout"]) for i in decoded["vin"]], [(coin["txid"], coin["vout"])], "the same input")
        assert_equal(len(decoded["vout"]), 3, "no output added or dropped")
        for i, key in enumerate((first, second)):
            out = decoded["vout"][i]
            assert_blinded(out, "output %d" % i)
            assert_equal(out["scriptPubKey"]["hex"], key["scriptPubKey"], "output %d pays its key" % i)
            assert_true(out["commitmentnonce"] != key["blinding_pubkey"], "output %d: the receiver's key replaced" % i)
        fee = decoded["vout"][2]
        assert_equal((atoms_of(fee["value"]), fee["asset"], fee["scriptPubKey"]["hex"]), (FEE, asset, ""), "the explicit fee")

        signed = node0.call("signrawtransactionwithkey", blinded, [])
        assert_equal(signed["complete"], True, "the free coin needs no key")
        txid = decoded["txid"]
        assert_equal([r["allowed"] for r in node0.call("testmempoolaccept", [signed["hex"]])], [True], "acceptable")
        assert_equal(node0.call("sendrawtransaction", signed["hex"]), txid, "sent")
        block = chain.mine_transaction(txid)
        for node in (node0, node1):
            mined = node.call("getrawtransaction", txid, True, block)
            assert_equal((mined["in_active_chain"], mined["confirmations"]), (True, 1), "mined, seen by node %d" % node.index)
            assert_equal(mined["vout"], decoded["vout"], "node %d: the outputs as blinded" % node.index)
            for i in range(2):
                assert_blinded(mined["vout"][i], "node %d, mined output %d" % (node.index, i))
            coin_out = node.call("gettxout", txid, 0)
            assert_equal(coin_out.get("valuecommitment"), decoded["vout"][0]["valuecommitment"],
                         "node %d: the confidential coin in the coin set" % node.index)
        for node in chain.nodes:
            node.stop()


if __name__ == "__main__":
    run(RawBlindEndToEndTest)
