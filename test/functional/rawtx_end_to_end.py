#!/usr/bin/env python3
"""Raw transactions end to end on two nodes of a confidential custom chain
(node 0 keeps the transaction index, node 1 does not): the genesis free
coin is spent by createrawtransaction, signrawtransactionwithkey without
keys, testmempoolaccept and sendrawtransaction, reaches node 1's mempool,
is fetched, mined and fetched with its block; the coin it paid a test key
is spent with that key, mined and proven in its block; node 1 without the
index cannot find it without the block; an explicit output to a
confidential address is refused before the mempool."""

import threading

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import ConfidentialChain, amount
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true

FEE = 20000
PAYMENT = 10 * 100000000
BLOCK_FIELDS = ("blockhash", "confirmations", "time", "blocktime", "in_active_chain")
NOT_IN_MEMPOOL = ("No such mempool transaction. Use -txindex or provide a block hash to enable blockchain "
                  "transaction queries. Use gettransaction for wallet transactions.")
NONCE_NOT_BLINDED = ("Transaction output has nonce, but is not blinded. Did you forget to call blindrawtransaction, "
                     "or rawblindrawtransaction?")


def output_index(decoded, script_hex):
    matches = [o["n"] for o in decoded["vout"] if o["scriptPubKey"]["hex"] == script_hex]
    assert_equal(len(matches), 1, "one output paying %s" % script_hex)
    return matches[0]


class RawTxEndToEndTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        chain = ConfidentialChain(self, nodes=2, txindex=(0,))
        chain.start()
        node0, node1 = chain.nodes
        key, change_key = chain.new_keys(2)
        coin = chain.free_coin()

        # The free coin: a payment to the test key, the change to another
        # key, the fee as the last output.
        change = coin["amount"] - PAYMENT - FEE
        unsigned = node0.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                              [{key["address"]: amount(PAYMENT)}, {change_key["address"]: amount(change)},
                               {"fee": amount(FEE)}])
        decoded = node0.call("decoderawtransaction", unsigned)
        assert_equal(len(decoded["vout"]), 3, "payment, change and fee outputs")
        assert_equal(decoded["vout"][2]["scriptPubKey"]["hex"], "", "the fee output last")
        signed = node0.call("signrawtransactionwithkey", unsigned, [])
        assert_equal(signed["complete"], True, "the OP_TRUE coin needs no key")
        assert_true("errors" not in signed, "no signing errors: %r" % signed.get("errors"))
        txid = decoded["txid"]
        accepted = node0.call("testmempoolaccept", [signed["hex"]])
        assert_equal([(r["txid"], r["allowed"]) for r in accepted], [(txid, True)], "testmempoolaccept")
        assert_equal(node0.call("getrawmempool"), [], "testmempoolaccept leaves the mempool as it was")
        assert_equal(node0.call("sendrawtransaction", signed["hex"]), txid, "the broadcast's txid")
        chain.wait_for_mempool(txid)

        # Unconfirmed: found in the mempool by both nodes, with no block fields.
        for node in chain.nodes:
            found = node.call("getrawtransaction", txid, True)
            assert_equal(found["hex"], signed["hex"], "node %d's copy" % node.index)
            present = [k for k in BLOCK_FIELDS if k in found]
            assert_equal(present, [], "block fields of a mempool transaction on node %d" % node.index)
            assert_equal(node.call("getrawtransaction", txid), signed["hex"], "the hex form")

        block = chain.mine_transaction(txid)
        for node in chain.nodes:
            found = node.call("getrawtransaction", txid, True, block)
            assert_equal((found["in_active_chain"], found["blockhash"], found["confirmations"]), (True, block, 1),
                         "the mined transaction with its block on node %d" % node.index)
        indexed = node0.call("getrawtransaction", txid, 1)
        assert_equal((indexed["blockhash"], indexed["confirmations"]), (block, 1), "found through the index")
        assert_raises_rpc_error(-5, NOT_IN_MEMPOOL, node1.call, "getrawtransaction", txid, True)

        # The key's coin, spent with the key.
        vout = output_index(decoded, key["scriptPubKey"])
        spend = node0.call("createrawtransaction", [{"txid": txid, "vout": vout}],
                           [{change_key["address"]: amount(PAYMENT - FEE)}, {"fee": amount(FEE)}])
        keyless = node0.call("signrawtransactionwithkey", spend, [])
        assert_equal(keyless["complete"], False, "a key-hash coin without its key")
        assert_equal([(e["txid"], e["vout"]) for e in keyless["errors"]], [(txid, vout)], "the input reported")
        signed2 = node0.call("signrawtransactionwithkey", spend, [key["wif"]])
        assert_equal(signed2["complete"], True, "signed with the key")
        assert_true("errors" not in signed2, "no signing errors: %r" % signed2.get("errors"))
        # Two sends of one transaction at once: both answer its txid.
        answers = []
        senders = [threading.Thread(target=lambda: answers.append(node1.call("sendrawtransaction", signed2["hex"])))
                   for _ in range(2)]
        for sender in senders:
            sender.start()
        for sender in senders:
            sender.join()
        txid2 = node0.call("decoderawtransaction", signed2["hex"])["txid"]
        assert_equal(answers, [txid2, txid2], "both concurrent sends")
        block2 = chain.mine_transaction(txid2)
        assert_equal(node0.call("gettxout", txid, vout), None, "the key's coin is spent")

        proof = node0.call("gettxoutproof", [txid2])
        assert_equal(node0.call("verifytxoutproof", proof), [txid2], "the proof through the index")
        proof1 = node1.call("gettxoutproof", [txid2], block2)
        assert_equal(node1.call("verifytxoutproof", proof1), [txid2], "the proof with the block on node 1")
        assert_raises_rpc_error(-5, NOT_IN_MEMPOOL, node1.call, "getrawtransaction", txid2)
        assert_equal(node1.call("getrawtransaction", txid2, False, block2), signed2["hex"], "with the block on node 1")

        # An explicit amount to a confidential address carries the blinding
        # key in its nonce: it must be blinded before it is sent.
        change_vout = output_index(decoded, change_key["scriptPubKey"])
        confidential = node0.call("createrawtransaction", [{"txid": txid, "vout": change_vout}],
                                  [{key["confidential_address"]: amount(change - FEE)}, {"fee": amount(FEE)}])
        nonce = node0.call("decoderawtransaction", confidential)["vout"][0]
        assert_equal(nonce.get("commitmentnonce"), key["blinding_pubkey"], "the blinding key in the nonce")
        signed3 = node0.call("signrawtransactionwithkey", confidential, [change_key["wif"]])
        assert_equal(signed3["complete"], True, "the change signed")
        for node in chain.nodes:
            assert_raises_rpc_error(-25, NONCE_NOT_BLINDED, node.call, "sendrawtransaction", signed3["hex"])
            assert_equal(node.call("getrawmempool"), [], "node %d's mempool after the refusal" % node.index)

        # The keys passed in never reach a log line (-debug=rpc).
        for node in chain.nodes:
            log = node.log_text()
            for wif in (key["wif"], change_key["wif"]):
                assert_true(wif not in log, "a private key in node %d's debug.log" % node.index)
        for node in chain.nodes:
            node.stop()


if __name__ == "__main__":
    run(RawTxEndToEndTest)
