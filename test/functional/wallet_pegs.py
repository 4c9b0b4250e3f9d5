#!/usr/bin/env python3
"""Peg commands on a confidential custom chain without a parent-chain peg,
as the network's own chains run, driven through korvane-cli -rpcwallet:
both sendtomainchain forms are refused before anything is spent (the coins
would be burnt), the balance stays as it was, and the hidden peg-out key
commands answer by name while help leaves them out."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import COIN, ConfidentialChain, amount, require_commands
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true

FEE = 100000
NO_PEG = "This chain has no parent-chain peg; sendtomainchain would burn the coins."


class WalletPegsTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        self.chain = chain = ConfidentialChain(self, nodes=1, txindex=(0,),
                                               chain_options=["con_any_asset_fees=0", "debug=all", "con_has_parent_chain=0",
                                                              "parentgenesisblockhash=" + "00" * 32])
        chain.start()
        node = chain.nodes[0]
        require_commands(node, "createwallet", "sendtomainchain")
        node.cli("-named", "createwallet", "wallet_name=w", "descriptors=true")
        coin = chain.free_coin()
        change_key, = chain.new_keys(1)
        to_w = node.cli("getnewaddress", "", "bech32", wallet="w")
        change = coin["amount"] - 10 * COIN - FEE
        raw = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                        [{to_w: 10}, {change_key["address"]: amount(change)}, {"fee": amount(FEE)}])
        chain.mine_transaction(node.call("sendrawtransaction", raw))
        before = node.cli("getwalletinfo", wallet="w")["balance"]

        assert_raises_rpc_error(-8, NO_PEG, lambda: node.cli("sendtomainchain", "mgWEy4vBJSHt3mC8C2SEWJQitifb4qeZQq", "1", wallet="w"))
        assert_raises_rpc_error(-8, NO_PEG, lambda: node.cli("sendtomainchain", "", "1", wallet="w"))
        assert_equal(node.cli("getwalletinfo", wallet="w")["balance"], before, "the balance after the refusals")
        assert_equal(node.call("getrawmempool"), [], "nothing sent")

        listed = node.cli("help")
        assert_true("getpegoutkeys" not in listed and "generatepegoutproof" not in listed, "hidden rows left out of help")
        assert_true("getpegoutkeys" in node.cli("help", "getpegoutkeys"), "a hidden row's help by name")
        assert_raises_rpc_error(-4, "This type of wallet does not support this command",
                                lambda: node.cli("getpegoutkeys", "x", wallet="w"))


if __name__ == "__main__":
    run(WalletPegsTest)
