#!/usr/bin/env python3
"""What two wallets on two korvaned of a confidential custom chain hold and
did, driven with korvane-cli -rpcwallet: getbalance (and its refusal of an
empty dummy), getbalances and getunconfirmedbalance around a payment,
gettransaction's amount and negative fee, listtransactions, the
received-by commands, listunspent with an address filter and a count,
lockunspent and listlockunspent (a bad second entry locks nothing), a
reorganisation listed under listsinceblock's "removed", rescanblockchain
stopped by abortrescan, and abandontransaction of a payment never
broadcast. The nodes log with -debug=all; no key the script used shows in
the logs."""

from test_framework.background import BackgroundCall
from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import ConfidentialChain, amount
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal, assert_raises_rpc_error, assert_true, wait_until

COIN = 100000000
FEE = 20000
FUNDING = 100 * COIN
DEBUG = "-debug=all"


def atoms(value):
    """Base units of an amount, or of the one asset of a per-asset object."""
    if isinstance(value, dict):
        assert_true(len(value) <= 1, "at most one asset in %r" % value)
        value = sum(value.values())
    return int(round(value * COIN))


class WalletBalancesTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        chain = ConfidentialChain(self, nodes=2, txindex=())
        n0, n1 = chain.nodes
        for node in chain.nodes:
            node.start(extra_args=[DEBUG])
        chain.wait_for_peers()
        chain.mine(1)
        self.require_command(n0, "sendtoaddress")
        self.require_command(n0, "getbalances")

        n0.cli("-named", "createwallet", "wallet_name=alice", "descriptors=true")
        n1.cli("-named", "createwallet", "wallet_name=bob", "descriptors=true")
        key, change_key = chain.new_keys(2)

        # Alice is paid from the free coin, at the plain form of her address.
        funding_address = n0.cli("getnewaddress", "funding", wallet="alice")
        plain = n0.cli("getaddressinfo", funding_address, wallet="alice").get("unconfidential", funding_address)
        coin = chain.free_coin()
        unsigned = n0.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                           [{plain: amount(FUNDING)}, {change_key["address"]: amount(coin["amount"] - FUNDING - FEE)},
                            {"fee": amount(FEE)}])
        signed = n0.call("signrawtransactionwithkey", unsigned, [])
        funding_txid = n0.call("sendrawtransaction", signed["hex"])
        chain.mine_transaction(funding_txid)

        assert_equal(atoms(n0.cli("getbalance", wallet="alice")), FUNDING, "alice's balance")
        self.asset = n0.cli("listunspent", wallet="alice")[0]["asset"]
        balances = n0.cli("getbalances", wallet="alice")
        assert_equal(list(balances.keys()), ["mine"], "a descriptor wallet has no watch-only part")
        assert_equal(list(balances["mine"].keys()), ["trusted", "untrusted_pending", "immature"], "the parts")
        assert_equal(atoms(balances["mine"]["trusted"]), FUNDING, "trusted")
        assert_raises_rpc_error(-32, 'dummy first argument must be excluded or set to "*".',
                                lambda: n0.cli("getbalance", "", wallet="alice"), exact=True)
        assert_equal(atoms(n0.cli("getbalance", "*", "2", wallet="alice")), 0, "not two confirmations yet")
        n0.cli("createwallet", "carol")
        assert_raises_rpc_error(-19, None, n0.cli, "getbalance")
        n0.cli("unloadwallet", "carol")

        # Alice pays Bob 1.0: pending for Bob, then trusted.
        bob_address = n1.cli("getnewaddress", "from-alice", wallet="bob")
        txid = self.send(n0, bob_address, "1.0")
        chain.wait_for_mempool(txid)
        wait_until(lambda: atoms(n1.cli("getunconfirmedbalance", wallet="bob")) == COIN, 60, "bob's pending 1.0")
        assert_equal(atoms(n1.cli("getbalances", wallet="bob")["mine"]["untrusted_pending"]), COIN, "pending part")
        sent = n0.cli("gettransaction", txid, wallet="alice")
        fee = atoms(sent["fee"])
        assert_true(fee < 0, "the fee the wallet paid is negative: %r" % sent["fee"])
        assert_equal(atoms(sent["amount"]), -COIN, "the payment's amount")
        sends = [d for d in sent["details"] if d["category"] == "send"]
        assert_equal([(atoms(d["amount"]), atoms(d["fee"])) for d in sends], [(-COIN, fee)], "the send entry")
        payment_block = chain.mine_transaction(txid)
        assert_equal(atoms(n1.cli("getbalance", wallet="bob")), COIN, "bob's balance")
        assert_equal(atoms(n0.cli("getbalance", wallet="alice")), FUNDING - COIN + fee, "alice's balance after paying")

        listed = n1.cli("listtransactions", wallet="bob")
        assert_equal([(e["category"], atoms(e["amount"]), e["label"], e["txid"], e["confirmations"]) for e in listed],
                     [("receive", COIN, "from-alice", txid, 1)], "bob's history")
        alice_sends = [e for e in n0.cli("listtransactions", wallet="alice") if e["category"] == "send"]
        assert_equal([(e["txid"], atoms(e["amount"]), atoms(e["fee"])) for e in alice_sends], [(txid, -COIN, fee)],
                     "alice's send entry")

        assert_equal(atoms(n1.cli("getreceivedbyaddress", bob_address, wallet="bob")), COIN, "received by address")
        assert_equal(atoms(n1.cli("getreceivedbylabel", "from-alice", wallet="bob")), COIN, "received by label")
        rows = n1.cli("listreceivedbyaddress", wallet="bob")
        assert_equal([(r["address"], atoms(r["amount"]), r["txids"]) for r in rows], [(bob_address, COIN, [txid])],
                     "received-by rows")
        labels = n1.cli("listreceivedbylabel", wallet="bob")
        assert_equal([(r["label"], atoms(r["amount"])) for r in labels], [("from-alice", COIN)], "received-by labels")

        # Unspent outputs with an address filter, and coin locks.
        own = [n0.cli("getnewaddress", "own%d" % i, wallet="alice") for i in range(2)]
        for i, address in enumerate(own):
            self.send(n0, address, str(0.5 / (i + 1)))
        chain.mine(1)
        # Outputs show the address read from their script: the plain form.
        own1_plain = n0.cli("getaddressinfo", own[1], wallet="alice")["unconfidential"]
        one = n0.cli("listunspent", "1", "9999999", '["%s"]' % own[1], wallet="alice")
        assert_equal([(u["address"], atoms(u["amount"]), u["label"]) for u in one], [(own1_plain, COIN // 4, "own1")],
                     "listunspent by address")
        counted = n0.cli("listunspent", "1", "9999999", '["%s"]' % own[1], "true", '{"maximumCount": 1}', wallet="alice")
        assert_equal([u["address"] for u in counted], [own1_plain], "the count applies after the address filter")
        unspent = n0.cli("listunspent", wallet="alice")
        first = {"txid": unspent[0]["txid"], "vout": unspent[0]["vout"]}
        bad = {"txid": unspent[0]["txid"], "vout": 99}
        second = {"txid": unspent[1]["txid"], "vout": unspent[1]["vout"]}
        assert_raises_rpc_error(-8, "Invalid parameter, vout index out of bounds",
                                lambda: n0.cli("lockunspent", "false", json_text([second, bad]), wallet="alice"), exact=True)
        assert_equal(n0.cli("listlockunspent", wallet="alice"), [], "a bad second entry locks nothing")
        assert_equal(n0.cli("lockunspent", "false", json_text([first]), wallet="alice"), True, "lock")
        assert_equal(n0.cli("listlockunspent", wallet="alice"), [first], "listlockunspent")
        left = [(u["txid"], u["vout"]) for u in n0.cli("listunspent", wallet="alice")]
        assert_true((first["txid"], first["vout"]) not in left, "a locked output is not listed")
        assert_raises_rpc_error(-8, "Invalid parameter, output already locked",
                                lambda: n0.cli("lockunspent", "false", json_text([first]), wallet="alice"), exact=True)
        assert_equal(n0.cli("lockunspent", "true", wallet="alice"), True, "unlock all")
        assert_equal(n0.cli("listlockunspent", wallet="alice"), [], "nothing locked")

        # A reorganisation: the payment's block leaves the chain, the payment
        # comes back in the block that replaces it.
        n0.call("invalidateblock", payment_block)
        n1.call("invalidateblock", payment_block)
        # The block's blinded outputs were read back from the coin database
        # without their nonces: the node still takes the block off.
        assert_equal(n1.call("getblockheader", payment_block)["confirmations"], -1, "the block left the chain")
        chain.mine(2)
        since = n1.cli("listsinceblock", payment_block, wallet="bob")
        assert_equal([(e["txid"], e["category"]) for e in since["removed"]], [(txid, "receive")],
                     "the payment under removed")
        assert_equal(since["lastblock"], n1.call("getbestblockhash"), "lastblock")
        assert_equal(atoms(n1.cli("getbalance", wallet="bob")), COIN, "confirmed again")
        assert_equal([e["txid"] for e in n1.cli("listsinceblock", wallet="bob")["transactions"]], [txid],
                     "everything since the start")

        self.rescan_and_abort(chain, n1)
        self.abandon(chain, n0, key)

        # No key the script used in any log.
        for node in chain.nodes:
            text = node.log_text()
            for wif in (key["wif"], change_key["wif"]):
                assert_true(wif not in text, "key in node %d's log" % node.index)

    def send(self, node, address, value):
        """sendtoaddress from alice; the fee in the chain's pegged asset."""
        return node.cli("-named", "sendtoaddress", "address=" + address, "amount=" + value,
                        "fee_asset_label=" + self.asset, wallet="alice")

    def rescan_and_abort(self, chain, node):
        """A whole rescan ends normally; one that abortrescan stops answers
        "Rescan aborted." and changes no balance. The stopped scan is held
        after its first block (-testholdrescan) until the stop arrives, so
        it cannot end before, however loaded the machine: abortrescan is
        sent once the wallet reports the scan running, and must stop it."""
        chain.mine(300, node=chain.nodes[0])
        assert_equal(node.cli("abortrescan", wallet="bob"), False, "no scan running")
        whole = node.cli("rescanblockchain", wallet="bob")
        assert_equal((whole["start_height"], whole["stop_height"]), (0, node.call("getblockcount")), "a whole rescan")
        node.stop()
        node.start(extra_args=[DEBUG, "-testholdrescan"])
        node.cli("loadwallet", "bob")
        scan = BackgroundCall(node, "rescanblockchain")
        wait_until(lambda: scan.done() or node.cli("getwalletinfo", wallet="bob")["scanning"] is not False, 60,
                   "the rescan running")
        assert_true(not scan.done(), "the held rescan still running")
        assert_equal(node.cli("abortrescan", wallet="bob"), True, "abortrescan reaching the running scan")
        assert_raises_rpc_error(-1, "Rescan aborted.", scan.result, exact=True)
        assert_equal(node.cli("getwalletinfo", wallet="bob")["scanning"], False, "no scan running after the stop")
        assert_equal(node.cli("abortrescan", wallet="bob"), False, "nothing left to stop")
        assert_equal(atoms(node.cli("getbalance", wallet="bob")), COIN, "the balance after the stopped rescan")

    def abandon(self, chain, node, key):
        """A payment of a node that does not broadcast: out of every mempool,
        abandoned, its coins spendable again."""
        node.stop()
        node.start(extra_args=[DEBUG, "-walletbroadcast=0"])
        node.cli("loadwallet", "alice")
        before = atoms(node.cli("getbalance", wallet="alice"))
        txid = self.send(node, key["address"], "2.0")
        assert_true(txid not in node.call("getrawmempool"), "not broadcast")
        assert_true(atoms(node.cli("getbalance", wallet="alice")) < before, "its inputs are spent")
        assert_equal(node.cli("abandontransaction", txid, wallet="alice"), "", "abandoned")
        assert_equal(atoms(node.cli("getbalance", wallet="alice")), before, "the coins are back")
        details = node.cli("gettransaction", txid, wallet="alice")["details"]
        assert_true(all(d["abandoned"] for d in details if d["category"] == "send"), "the send entries say abandoned")
        node.cli("abandontransaction", txid, wallet="alice")
        confirmed = node.cli("listtransactions", wallet="alice")[0]["txid"]
        assert_raises_rpc_error(-5, "Transaction not eligible for abandonment",
                                lambda: node.cli("abandontransaction", confirmed, wallet="alice"), exact=True)


def json_text(value):
    import json
    return json.dumps(value)


if __name__ == "__main__":
    run(WalletBalancesTest)
