#!/usr/bin/env python3
"""A peg-in from the stand-in parent daemon into a custom chain with a
one-key federation: the chain's federation script is tweaked with a claim
script (tweakfedpegscript), the stand-in pays the tweaked address in a
parent block of real form and hands back the transaction and its proof,
and the claim built with createrawtransaction and signed with
signrawtransactionwithkey is refused below the chain's peg-in depth,
accepted at it, mined, shown by gettxout, and never claimed twice. With
the stand-in down a claim of a deep deposit is refused, never accepted,
until the parent answers again."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import (TestFailure, assert_equal, assert_in, assert_raises_rpc_error, assert_true, read_text)

CHAIN = "pegtest"
DEPOSIT_ATOMS = 100000000  # 1 coin


class PeginTest(KorvaneTestFramework):
    def chaintool(self, *args):
        code, out, err = self.run_program("korvane-chaintool", *args)
        if code != 0:
            raise TestFailure("korvane-chaintool %s: %s" % (args[0], err))
        return out

    def make_key(self, conf, name):
        path = os.path.join(self.tmpdir, name + ".json")
        key = json.loads(self.chaintool("keyfile", "-conf=" + conf, "-out=" + path))[0]
        key["wif"] = json.loads(read_text(path))[0]
        assert_true(key["wif"] not in json.dumps(key["pubkey"]), "no secret on the output")
        return key

    def claim(self, node, deposit, claim_key, value):
        """The claim of deposit paying value coins (the rest is the fee) to
        the claim key's address, signed with that key."""
        inputs = [{"txid": deposit["txid"], "vout": deposit["vout"], "pegin_rudezu_tx": deposit["tx"],
                   "pegin_txout_proof": deposit["proof"], "pegin_claim_script": claim_key["p2wpkh_script"]}]
        fee = round(DEPOSIT_ATOMS / 1e8 - value, 8)
        outputs = [{claim_key["p2wpkh"]: value}, {"fee": fee}]
        raw = node.call("createrawtransaction", inputs, outputs)
        decoded = node.call("decoderawtransaction", raw)
        assert_equal([vin.get("is_pegin") for vin in decoded["vin"]], [True], "the claim's one input is a peg-in")
        signed = node.call("signrawtransactionwithkey", raw, [claim_key["wif"]])
        assert_true(signed["complete"], "the claim is signed: %r" % signed.get("errors"))
        return signed

    def run_test(self):
        self.require_daemon()
        plain_conf = os.path.join(self.tmpdir, "plain.conf")
        with open(plain_conf, "w") as f:
            f.write("chain=%s\n" % CHAIN)
        federation = self.make_key(plain_conf, "federation")
        claim_key = self.make_key(plain_conf, "claim")
        fedpegscript = "5121" + federation["pubkey"] + "51ae"  # 1-of-1 CHECKMULTISIG

        parent = self.start_fake_parent(blocks=120)
        control = parent.control()
        conf_text = "\n".join([
            "chain=" + CHAIN, "", "[" + CHAIN + "]", "fedpegscript=" + fedpegscript,
            "mainchainrpchost=127.0.0.1", "mainchainrpcport=%d" % parent.port,
            "mainchainrpcuser=korvane", "mainchainrpcpassword=standin", "connect=0", "debug=rpc"]) + "\n"
        chain_conf = os.path.join(self.tmpdir, "chain.conf")
        with open(chain_conf, "w") as f:
            f.write(conf_text)
        genesis = json.loads(self.chaintool("genesis", "-conf=" + chain_conf))
        control.setgenesis(genesis["parent_genesis"])

        node = self.add_node(chain=CHAIN, conf=conf_text)
        node.start()
        self.require_command(node, "tweakfedpegscript")
        info = node.call("getsidechaininfo")
        assert_equal(info["fedpegscript"], fedpegscript, "the chain's federation script")
        assert_equal(info["parent_blockhash"], genesis["parent_genesis"], "the parent genesis")
        assert_true(info["parent_chain_has_pow"], "a proof-of-work parent")
        depth = info["pegin_confirmation_depth"]
        assert_true(depth >= 2, "a peg-in depth to stay below: %d" % depth)
        node.call("generatetodescriptor", 1, "raw(51)")

        # The federation script tweaked with the claim script: a key of its
        # own, the same whether the script is given or taken from the tip.
        tweaked = node.call("tweakfedpegscript", claim_key["p2wpkh_script"])
        assert_equal(node.call("tweakfedpegscript", claim_key["p2wpkh_script"], fedpegscript), tweaked, "default federation script")
        assert_true(tweaked["script"] != fedpegscript and len(tweaked["script"]) == len(fedpegscript), "the key is tweaked")
        assert_true(federation["pubkey"] not in tweaked["script"], "the federation key itself is not paid")
        other = node.call("tweakfedpegscript", federation["p2wpkh_script"])
        assert_true(other["p2shwsh"] != tweaked["p2shwsh"], "another claim script, another address")

        # The chain's federation program is pay-to-script-hash: a deposit to
        # the bare witness form is no peg-in of it.
        wrong = control.deposit(tweaked["p2wsh"], DEPOSIT_ATOMS)
        assert_raises_rpc_error(-8, "does not match", node.call, "createrawtransaction",
                                [{"txid": wrong["txid"], "vout": 0, "pegin_rudezu_tx": wrong["tx"],
                                  "pegin_txout_proof": wrong["proof"], "pegin_claim_script": claim_key["p2wpkh_script"]}],
                                [{claim_key["p2wpkh"]: 0.5}, {"fee": 0.001}])

        deposit = control.deposit(tweaked["p2shwsh"], DEPOSIT_ATOMS)
        header = parent.parent().getblockheader(deposit["blockhash"])
        assert_equal((header["confirmations"], header["nTx"]), (1, 2), "the deposit's block on the parent")

        signed = self.claim(node, deposit, claim_key, 0.999)
        assert_in("immature", signed.get("warning", ""), "signing warns of the shallow deposit")
        claim_hex = signed["hex"]

        # One confirmation short of the depth: refused, not in the mempool.
        control.mine(depth - 2)
        assert_equal(parent.parent().getblockheader(deposit["blockhash"])["confirmations"], depth - 1, "one short")
        assert_raises_rpc_error(-26, "Needs more confirmations", node.call, "sendrawtransaction", claim_hex)
        assert_equal(node.call("testmempoolaccept", [claim_hex])[0]["allowed"], False, "testmempoolaccept below the depth")
        assert_equal(node.call("getrawmempool"), [], "nothing entered the mempool")

        # At the depth: accepted, mined, the claimed coin in the coin set.
        control.mine(1)
        txid = node.call("sendrawtransaction", claim_hex)
        assert_equal(node.call("getrawmempool"), [txid], "the claim in the mempool")
        block = node.call("generatetodescriptor", 1, "raw(51)")[0]
        assert_in(txid, node.call("getblock", block)["tx"], "the claim mined")
        assert_equal(node.call("getrawmempool"), [], "the mempool emptied by the block")
        coin = node.call("gettxout", txid, 0)
        assert_equal((coin["value"], coin["confirmations"], coin["scriptPubKey"]["hex"]),
                     (0.999, 1, claim_key["p2wpkh_script"]), "the claimed coin")
        assert_equal(coin["asset"], info["pegged_asset"], "the claimed coin is the pegged asset")

        # The same deposit claimed again (another transaction): refused.
        again = self.claim(node, deposit, claim_key, 0.998)
        assert_raises_rpc_error(-26, "pegin-already-claimed", node.call, "sendrawtransaction", again["hex"])
        assert_raises_rpc_error(-27, None, node.call, "sendrawtransaction", claim_hex)

        # A deep deposit while the parent daemon is down: refused, never
        # accepted; once it answers again, accepted.
        second = control.deposit(tweaked["p2shwsh"], DEPOSIT_ATOMS)
        control.mine(depth)
        late = self.claim(node, second, claim_key, 0.999)["hex"]
        control.down()
        offset = len(node.log_text())
        assert_raises_rpc_error(-26, "bad-pegin-witness", node.call, "sendrawtransaction", late)
        assert_equal(node.call("getrawmempool"), [], "no claim accepted while the parent is down")
        node.wait_for_log("mainchain daemon RPC", start=offset, timeout=30)
        control.up()
        late_txid = node.call("sendrawtransaction", late)
        assert_equal(node.call("getrawmempool"), [late_txid], "accepted once the parent answers")
        node.call("generatetodescriptor", 1, "raw(51)")
        assert_equal(node.call("gettxout", late_txid, 0)["confirmations"], 1, "the second claim mined")

        # A deposit whose parent block a reorganisation replaced is no
        # longer confirmed, however deep the new branch.
        stale = control.deposit(tweaked["p2shwsh"], DEPOSIT_ATOMS)
        control.mine(depth)
        stale_claim = self.claim(node, stale, claim_key, 0.999)["hex"]
        replaced = control.reorg(depth + 1, depth + 3)
        assert_equal(replaced["replaced"], stale["blockhash"], "the deposit's block replaced")
        assert_equal(parent.parent().getblockheader(stale["blockhash"])["confirmations"], -1, "the deposit's block is stale")
        assert_raises_rpc_error(-26, "Needs more confirmations", node.call, "sendrawtransaction", stale_claim)
        assert_equal(node.call("getrawmempool"), [], "no claim of a stale deposit accepted")

        # The stand-in's deposit control refuses what it cannot pay.
        assert_raises_rpc_error(-5, "Invalid address", control.deposit, "not an address", DEPOSIT_ATOMS)
        assert_raises_rpc_error(-3, None, control.deposit, tweaked["p2shwsh"], 0)

        log = node.log_text()
        for secret in (claim_key["wif"], federation["wif"]):
            assert_true(secret not in log, "no key in debug.log")
        node.stop()


if __name__ == "__main__":
    run(PeginTest)
