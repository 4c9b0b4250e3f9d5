#!/usr/bin/env python3
"""Assets between two korvaned wallets on a confidential custom chain,
driven through korvane-cli -rpcwallet: wallet A issues an asset with a
contract, reissues and destroys some, lists its issuances and registers the
asset with a registry double (a standard-library HTTP server on loopback);
A pays B through createrawtransaction, blindrawtransaction,
signrawtransactionwithwallet and sendrawtransaction, and B opens the
payment with unblindrawtransaction. No key of the script reaches a
debug.log written with -debug=all."""

import http.server
import json
import threading

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import COIN, ConfidentialChain, amount, require_commands
from test_framework.util import TestFailure, assert_equal, assert_true

FEE = 100000


class Registry(http.server.BaseHTTPRequestHandler):
    """Answers every POST 200 with verified true and keeps the bodies."""
    bodies = []

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        Registry.bodies.append(self.rfile.read(length).decode())
        reply = json.dumps({"verified": True, "proof_url": "https://tin.example/proof"}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


class WalletAssetsTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Registry)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        registry_url = "http://127.0.0.1:%d/index.json" % server.server_address[1]
        try:
            self.body(registry_url)
        finally:
            server.shutdown()

    def body(self, registry_url):
        self.chain = chain = ConfidentialChain(self, nodes=2, txindex=(0,),
                                               chain_options=["con_any_asset_fees=0", "debug=all",
                                                              "assetregistryurl=" + registry_url])
        chain.start()
        node_a, node_b = chain.nodes
        require_commands(node_a, "createwallet", "issueasset", "blindrawtransaction")
        node_a.cli("-named", "createwallet", "wallet_name=a", "descriptors=true")
        node_b.cli("-named", "createwallet", "wallet_name=b", "descriptors=true")

        # Fund A from the free coin: one explicit coin.
        coin = chain.free_coin()
        change_key, = chain.new_keys(1)
        to_a = node_a.cli("getnewaddress", "", "bech32", wallet="a")
        change = coin["amount"] - 1000 * COIN - FEE
        raw = node_a.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                          [{to_a: 1000}, {change_key["address"]: amount(change)}, {"fee": amount(FEE)}])
        funding = node_a.call("sendrawtransaction", raw)
        chain.mine_transaction(funding)

        contract = {"name": "Tin", "ticker": "TIN", "domain": "tin.example"}
        issued = node_a.cli("-named", "issueasset", "assetamount=100", "tokenamount=1", "contract=" + json.dumps(contract),
                            wallet="a")
        assert_equal(list(issued.keys()), ["txid", "vin", "entropy", "asset", "token", "contract", "contract_hash",
                                           "proof_url", "proof_line"], "issueasset's keys")
        chain.mine_transaction(issued["txid"])
        asset = issued["asset"]
        # A pays B through the raw commands, blinded to B's address.
        # A reads its own blinded issuance through unblindrawtransaction.
        own = node_a.cli("unblindrawtransaction", node_a.call("getrawtransaction", issued["txid"]), wallet="a")
        mined = node_a.call("decoderawtransaction", own["hex"])
        outputs = [o for o in mined["vout"] if o.get("asset") == asset]
        assert_true(len(outputs) >= 1, "the new asset's output in the issuance")
        out = outputs[0]
        to_b = node_b.cli("getnewaddress", "", "blech32", wallet="b")
        back = node_a.cli("getnewaddress", "", "blech32", wallet="a")
        pegged_out = [o for o in mined["vout"] if o.get("asset") not in (asset, issued["token"], None)
                      and o["scriptPubKey"].get("hex") and "value" in o]
        assert_true(len(pegged_out) >= 1, "the issuance's change")
        change_out = pegged_out[0]
        raw = node_a.call("createrawtransaction",
                          [{"txid": issued["txid"], "vout": out["n"]}, {"txid": issued["txid"], "vout": change_out["n"]}],
                          [{to_b: 40, "asset": asset}, {back: float(out["value"]) - 40, "asset": asset},
                           {back: float(change_out["value"]) - FEE / COIN}, {"fee": amount(FEE)}])
        blinded = node_a.cli("blindrawtransaction", raw, wallet="a")
        signed = node_a.cli("signrawtransactionwithwallet", blinded, wallet="a")
        assert_true(signed["complete"], "A signs the blinded payment")
        txid = node_a.call("sendrawtransaction", signed["hex"])
        chain.mine_transaction(txid)
        hex_b = node_a.call("getrawtransaction", txid)
        opened = node_b.cli("unblindrawtransaction", hex_b, wallet="b")
        decoded = node_b.call("decoderawtransaction", opened["hex"])
        mine = [o for o in decoded["vout"] if "value" in o and o.get("asset") == asset and abs(float(o["value"]) - 40) < 1e-9]
        assert_equal(len(mine), 1, "B sees the asset and amount of its output")

        reissued = node_a.cli("reissueasset", asset, "5", wallet="a")
        chain.mine_transaction(reissued["txid"])
        burnt = node_a.cli("destroyamount", asset, "2", "a burn", wallet="a")
        chain.mine_transaction(burnt)
        listed = node_a.cli("listissuances", asset, wallet="a")
        assert_equal(len(listed), 2, "the issuance and the reissuance listed")
        assert_equal(sorted(i["isreissuance"] for i in listed), [False, True], "one of each kind")
        first = [i for i in listed if not i["isreissuance"]][0]
        assert_equal(first["contract"], issued["contract"], "the kept contract listed")

        verdict = node_a.cli("registerasset", asset, wallet="a")
        assert_equal(verdict["verified"], True, "the registry vouches")
        assert_equal(len(Registry.bodies), 1, "one registry submission")
        assert_equal(json.loads(Registry.bodies[0])["asset_id"], asset, "the submitted id")

        for node in chain.nodes:
            text = node.log_text()
            if change_key["wif"] in text:
                raise TestFailure("a private key reached node %d's debug.log" % node.index)


if __name__ == "__main__":
    run(WalletAssetsTest)
