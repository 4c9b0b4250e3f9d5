#!/usr/bin/env python3
"""psbtbumpfee from a descriptor wallet and a legacy (Berkeley DB) wallet,
on regtest and on a confidential custom chain: the replacement of a real
payment comes back as an unsigned PSBT with the new fee and the original
stays in the mempool; on the confidential chain the PSBT decodes with the
new fee in its fee output, and walletprocesspsbt, finalizepsbt and
sendrawtransaction put it in the original's place."""

import base64

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import COIN, ConfidentialChain, amount, atoms_of, require_commands
from test_framework.util import assert_equal, assert_true, wait_until

COINBASE_MATURITY = 100
FEE = 100000


class WalletPsbtBumpFeeTest(KorvaneTestFramework):
    KINDS = [("descriptor", "true"), ("legacy", "false")]

    def send_and_bump(self, node, name, payee, mine):
        """A replaceable payment from wallet name and its psbtbumpfee
        answer, checked for what every chain shows."""
        original = node.cli("-named", "sendtoaddress", "address=" + payee, "amount=1.5", "fee_rate=2", "replaceable=true",
                            wallet=name)
        wait_until(lambda: original in node.call("getrawmempool"), 60, "%s: the original in the mempool" % name)
        bump = node.cli("-named", "psbtbumpfee", "txid=" + original, 'options={"fee_rate": 30}', wallet=name)
        assert_equal(list(bump.keys()), ["psbt", "origfee", "fee", "fee_asset", "errors"], "%s: the keys" % name)
        assert_equal(bump["errors"], [], "%s: no errors" % name)
        assert_true(atoms_of(bump["fee"]) > atoms_of(bump["origfee"]), "%s: a higher fee" % name)
        assert_true(base64.b64decode(bump["psbt"], validate=True).startswith(b"pset\xff") or
                    base64.b64decode(bump["psbt"]).startswith(b"psbt\xff"), "%s: a PSBT" % name)
        assert_true(original in node.call("getrawmempool"), "%s: psbtbumpfee commits nothing" % name)
        return original, bump

    def run_regtest(self):
        """On regtest (no PSBT commands beside it) the answer is a PSBT."""
        node = self.add_node()
        node.start()
        self.require_command(node, "psbtbumpfee")
        node.cli("-named", "createwallet", "wallet_name=payee", "descriptors=true")
        for name, descriptors in self.KINDS:
            node.cli("-named", "createwallet", "wallet_name=" + name, "descriptors=" + descriptors)
            node.call("generatetoaddress", 2, node.cli("getnewaddress", "", "bech32", wallet=name))
        node.call("generatetoaddress", COINBASE_MATURITY, node.cli("getnewaddress", wallet="payee"))
        for name, _ in self.KINDS:
            self.send_and_bump(node, name, node.cli("getnewaddress", wallet="payee"), None)
        node.stop()

    def run_confidential(self):
        """On a confidential chain the PSBT decodes with the new fee, and the
        wallet's signature makes it the original's replacement."""
        chain = ConfidentialChain(self, nodes=1, txindex=(), chain_options=["con_any_asset_fees=0"])
        chain.start()
        node = chain.nodes[0]
        require_commands(node, "createwallet", "psbtbumpfee", "decodepsbt", "finalizepsbt")
        node.cli("-named", "createwallet", "wallet_name=payee", "descriptors=true")
        coin = chain.free_coin()
        change_key, = chain.new_keys(1)
        outputs = []
        for name, descriptors in self.KINDS:
            node.cli("-named", "createwallet", "wallet_name=" + name, "descriptors=" + descriptors)
            outputs.append({node.cli("getnewaddress", "", "bech32", wallet=name): 100})
        rest = coin["amount"] - 200 * COIN - FEE
        funding = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                            outputs + [{change_key["address"]: amount(rest)}, {"fee": amount(FEE)}])
        chain.mine_transaction(node.call("sendrawtransaction", funding))

        for name, _ in self.KINDS:
            # A transparent payment: the one kind a fee bump may rewrite.
            info = node.cli("getaddressinfo", node.cli("getnewaddress", wallet="payee"), wallet="payee")
            payee = info.get("unconfidential", info["address"])
            original, bump = self.send_and_bump(node, name, payee, chain.mine)
            decoded = node.call("decodepsbt", bump["psbt"])
            assert_true(all(not i.get("partial_signatures") and "final_scriptwitness" not in i
                            for i in decoded["inputs"]), "%s: nothing signed" % name)
            fee_outputs = [o for o in decoded["outputs"] if o.get("script", {}).get("type") == "fee"]
            assert_equal([atoms_of(o["amount"]) for o in fee_outputs], [atoms_of(bump["fee"])],
                         "%s: the PSBT pays the new fee" % name)

            processed = node.cli("walletprocesspsbt", bump["psbt"], wallet=name)
            assert_equal(processed["complete"], True, "%s: the wallet signs the replacement" % name)
            final = node.call("finalizepsbt", processed["psbt"])
            assert_equal(final["complete"], True, "%s: finalized" % name)
            replacement = node.call("sendrawtransaction", final["hex"])
            wait_until(lambda: replacement in node.call("getrawmempool") and original not in node.call("getrawmempool"),
                       60, "%s: the replacement in the original's place" % name)
            entry = node.call("getmempoolentry", replacement)
            assert_equal(atoms_of(entry["fees"]["base"]), atoms_of(bump["fee"]), "%s: the pool sees the new fee" % name)
            chain.mine_transaction(replacement)

    def run_test(self):
        self.require_daemon()
        self.run_regtest()
        self.run_confidential()


if __name__ == "__main__":
    run(WalletPsbtBumpFeeTest)
