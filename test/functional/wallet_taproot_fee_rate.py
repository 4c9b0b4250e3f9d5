#!/usr/bin/env python3
"""A bech32m (taproot) wallet's sendtoaddress at 1 rfa/vB, on regtest and
on a confidential custom chain whose sends are blinded: every send enters
the mempool at once, pays at least 1 per virtual byte of what it weighs,
and each key-path signature is the 64-byte default-hash form the size
estimate counts. The measured sizes and fees are printed."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import COIN, ConfidentialChain, amount, atoms_of, require_commands
from test_framework.util import assert_equal, assert_true, wait_until

COINBASE_MATURITY = 100
SENDS = 6
FEE = 100000


class WalletTaprootFeeRateTest(KorvaneTestFramework):
    def check_sends(self, node, label, payee_address, mine):
        """SENDS payments at 1 rfa/vB from the "taproot" wallet, each mined
        before the next, so that every send spends taproot coins."""
        for i in range(SENDS):
            txid = node.cli("-named", "sendtoaddress", "address=" + payee_address(), "amount=0.5", "fee_rate=1",
                            wallet="taproot")
            wait_until(lambda: txid in node.call("getrawmempool"), 60, "%s send %d in the mempool" % (label, i))
            entry = node.call("getmempoolentry", txid)
            fee, vsize = atoms_of(entry["fees"]["base"]), entry["vsize"]
            self.log("%s send %d: vsize %d, fee %d" % (label, i, vsize, fee))
            assert_true(fee >= vsize, "%s send %d pays at least 1 per vB (vsize %d, fee %d)" % (label, i, vsize, fee))
            decoded = node.call("getrawtransaction", txid, True)
            for vin in decoded["vin"]:
                witness = vin.get("txinwitness", [])
                assert_equal(len(witness), 1, "%s send %d: a key-path spend" % (label, i))
                assert_equal(len(witness[0]), 128, "%s send %d: a 64-byte signature" % (label, i))
            mine()

    def log(self, text):
        print(text, flush=True)

    def run_regtest(self):
        node = self.add_node()
        node.start()
        self.require_command(node, "sendtoaddress")
        node.cli("-named", "createwallet", "wallet_name=taproot", "descriptors=true")
        node.cli("-named", "createwallet", "wallet_name=payee", "descriptors=true")
        funding = node.cli("getnewaddress", "", "bech32m", wallet="taproot")
        node.call("generatetoaddress", 3, funding)
        node.call("generatetoaddress", COINBASE_MATURITY, node.cli("getnewaddress", "", "bech32m", wallet="payee"))

        def mine():
            node.call("generatetoaddress", 1, node.cli("getnewaddress", "", "bech32m", wallet="payee"))

        self.check_sends(node, "regtest", lambda: node.cli("getnewaddress", "", "bech32m", wallet="payee"), mine)
        node.stop()

    def run_blinded(self):
        chain = ConfidentialChain(self, nodes=1, txindex=(), chain_options=["con_any_asset_fees=0"])
        chain.start()
        node = chain.nodes[0]
        require_commands(node, "createwallet", "sendtoaddress")
        node.cli("-named", "createwallet", "wallet_name=taproot", "descriptors=true")
        node.cli("-named", "createwallet", "wallet_name=payee", "descriptors=true")
        change_key, = chain.new_keys(1)
        coin = chain.free_coin()
        info = node.cli("getaddressinfo", node.cli("getnewaddress", "", "bech32m", wallet="taproot"), wallet="taproot")
        to_taproot = info.get("unconfidential", info["address"])
        rest = coin["amount"] - 100 * COIN - FEE
        funding = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                            [{to_taproot: 100}, {change_key["address"]: amount(rest)}, {"fee": amount(FEE)}])
        chain.mine_transaction(node.call("sendrawtransaction", funding))
        # The first send turns the explicit coin into blinded change; the
        # measured sends spend blinded taproot coins to blinded payees.
        node.cli("-named", "sendtoaddress", "address=" + node.cli("getnewaddress", "", "bech32m", wallet="taproot"),
                 "amount=10", "fee_rate=1", wallet="taproot")
        chain.mine(1)
        payee = lambda: node.cli("getnewaddress", "", "bech32m", wallet="payee")
        assert_true(node.cli("getaddressinfo", payee(), wallet="payee").get("confidential_key"), "a blinded payee")
        self.check_sends(node, "blinded", payee, lambda: chain.mine(1))

    def run_test(self):
        self.require_daemon()
        self.run_regtest()
        self.run_blinded()


if __name__ == "__main__":
    run(WalletTaprootFeeRateTest)
