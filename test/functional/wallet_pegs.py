#!/usr/bin/env python3
"""Peg commands of a wallet, driven through korvane-cli -rpcwallet:

- on a confidential custom chain without a parent-chain peg, as the
  network's own chains run, both sendtomainchain forms are refused before
  anything is spent (the coins would be burnt), the balance stays as it was,
  and the hidden peg-out key commands answer by name while help leaves them
  out;
- on a chain pegged to the stand-in parent daemon with a one-key
  federation: getpeginaddress, the parent's deposit to it, claimpegin
  (refused while the deposit is shallow, accepted at depth, the claim in
  the wallet's balance), then createrawpegin -> signrawtransactionwithwallet
  -> sendrawtransaction for a second deposit, and a plain sendtomainchain to
  a parent address;
- on a pegged chain enforcing peg-out authorisation keys: initpegoutwallet
  gives the wallet's PAK entry, the node restarts with -pak=<entry>, and
  sendtomainchain pegs out at counters "0" then "1" to the first two
  lookahead addresses; the -debug=all logs hold none of the wallets' keys,
  nor getpegoutkeys' secrets."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import COIN, ConfidentialChain, amount, require_commands
from test_framework.util import (TestFailure, assert_equal, assert_in, assert_raises_rpc_error, assert_true, read_text,
                                 wait_until)

FEE = 100000
NO_PEG = "This chain has no parent-chain peg; sendtomainchain would burn the coins."
PEG_CHAIN = "pegtest"
DEPOSIT_ATOMS = 100000000  # 1 coin


class WalletPegsTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        self.no_peg_chain()
        self.peg_chain()
        self.pak_chain()

    def no_peg_chain(self):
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

        node.stop()

    # ---- a pegged chain --------------------------------------------------

    def chaintool(self, *args):
        code, out, err = self.run_program("korvane-chaintool", *args)
        if code != 0:
            raise TestFailure("korvane-chaintool %s: %s" % (args[0], err))
        return out

    def peg_conf(self, name, options=()):
        """A pegtest chain's options with a one-key federation and the
        stand-in parent as its parent daemon; the stand-in's genesis set to
        the chain's parent genesis."""
        if not hasattr(self, "parent"):
            plain = os.path.join(self.tmpdir, "plain.conf")
            with open(plain, "w") as f:
                f.write("chain=%s\n" % PEG_CHAIN)
            path = os.path.join(self.tmpdir, "federation.json")
            self.federation = json.loads(self.chaintool("keyfile", "-conf=" + plain, "-out=" + path))[0]
            self.federation["wif"] = json.loads(read_text(path))[0]
            self.parent = self.start_fake_parent(blocks=120)
        lines = ["chain=" + PEG_CHAIN, "", "[" + PEG_CHAIN + "]", "fedpegscript=5121" + self.federation["pubkey"] + "51ae",
                 "mainchainrpchost=127.0.0.1", "mainchainrpcport=%d" % self.parent.port, "mainchainrpcuser=korvane",
                 "mainchainrpcpassword=standin", "connect=0", "debug=all", "fallbackfee=0.0002"]
        lines.extend(options)
        text = "\n".join(lines) + "\n"
        conf = os.path.join(self.tmpdir, name + ".conf")
        with open(conf, "w") as f:
            f.write(text)
        genesis = json.loads(self.chaintool("genesis", "-conf=" + conf))
        self.parent.control().setgenesis(genesis["parent_genesis"])
        return text, conf, genesis

    def balance(self, node, wallet):
        """The wallet's trusted balance of the pegged asset (the chain's only
        asset here)."""
        balances = node.cli("getbalance", wallet=wallet)
        assert_true(isinstance(balances, dict) and len(balances) <= 1, "one asset: %r" % balances)
        return sum(balances.values())

    def mine(self, node, count=1):
        return node.call("generatetodescriptor", count, "raw(51)")

    def deposit_to(self, node, wallet):
        """A fresh peg-in address of wallet, the stand-in's deposit of one
        coin to it (its transaction and proof), and the claim script."""
        address = node.cli("getpeginaddress", wallet=wallet)
        assert_equal(sorted(address), ["claim_script", "mainchain_address"], "getpeginaddress's keys")
        deposit = self.parent.control().deposit(address["mainchain_address"], DEPOSIT_ATOMS)
        return deposit, address["claim_script"]

    def peg_chain(self):
        text, _, _ = self.peg_conf("peg")
        node = self.add_node(chain=PEG_CHAIN, conf=text)
        node.start()
        require_commands(node, "getpeginaddress", "claimpegin", "createrawpegin")
        control = self.parent.control()
        depth = node.call("getsidechaininfo")["pegin_confirmation_depth"]
        self.mine(node)
        node.cli("-named", "createwallet", "wallet_name=peg", "descriptors=false")

        # claimpegin: shallow, refused and nothing sent; at depth, claimed.
        deposit, claim_script = self.deposit_to(node, "peg")
        assert_raises_rpc_error(-8, "Peg-in Rudezu transaction needs more confirmations to be sent.",
                                lambda: node.cli("claimpegin", deposit["tx"], deposit["proof"], wallet="peg"))
        assert_equal(node.call("getrawmempool"), [], "nothing sent for a shallow deposit")
        control.mine(depth + 2)
        txid = node.cli("claimpegin", deposit["tx"], deposit["proof"], wallet="peg")
        assert_equal(node.call("getrawmempool"), [txid], "the claim in the mempool")
        block = self.mine(node)[0]
        assert_in(txid, node.call("getblock", block)["tx"], "the claim mined")
        claimed = node.cli("gettransaction", txid, wallet="peg")
        assert_equal(claimed["confirmations"], 1, "the wallet sees its claim")
        wait_until(lambda: self.balance(node, "peg") > 0.99, 60, "the claim in the balance")
        balance = self.balance(node, "peg")
        assert_true(0.99 < balance < 1.0, "one coin less the claim's fee: %r" % balance)

        # createrawpegin -> signrawtransactionwithwallet -> sendrawtransaction,
        # the claim script given as getpeginaddress returned it.
        deposit, claim_script = self.deposit_to(node, "peg")
        control.mine(depth + 2)
        raw = node.cli("createrawpegin", deposit["tx"], deposit["proof"], claim_script, wallet="peg")
        assert_equal(raw["mature"], True, "a deposit at depth is mature")
        decoded = node.call("decoderawtransaction", raw["hex"])
        assert_equal([vin.get("is_pegin") for vin in decoded["vin"]], [True], "one peg-in input")
        signed = node.cli("signrawtransactionwithwallet", raw["hex"], wallet="peg")
        assert_true(signed["complete"], "the claim signed by the wallet: %r" % signed.get("errors"))
        txid = node.call("sendrawtransaction", signed["hex"])
        self.mine(node)
        wait_until(lambda: node.cli("gettransaction", txid, wallet="peg")["confirmations"] == 1, 60,
                   "the raw claim confirmed in the wallet")
        wait_until(lambda: self.balance(node, "peg") > balance + 0.99, 60, "the second claim in the balance")
        balance = self.balance(node, "peg")

        # A plain peg-out to a parent address: a peg-out output of the amount,
        # the wallet's balance less the amount and the fee.
        parent_address = node.cli("getpeginaddress", wallet="peg")["mainchain_address"]
        txid = node.cli("sendtomainchain", parent_address, "0.5", wallet="peg")
        sent = node.call("decoderawtransaction", node.cli("gettransaction", txid, wallet="peg")["hex"])
        pegouts = [o for o in sent["vout"] if o["scriptPubKey"]["hex"].startswith("6a")]
        assert_equal([o["value"] for o in pegouts], [0.5], "one peg-out output of the amount")
        self.mine(node)
        wait_until(lambda: node.cli("gettransaction", txid, wallet="peg")["confirmations"] == 1, 60, "the peg-out confirmed")
        after = self.balance(node, "peg")
        assert_true(balance - 0.51 < after < balance - 0.5, "the balance less the peg-out and its fee: %r" % after)

        self.peg_secrets = [node.cli("dumpprivkey", node.cli("getnewaddress", wallet="peg"), wallet="peg"), self.federation["wif"]]
        log = node.log_text()
        for secret in self.peg_secrets:
            assert_true(secret not in log, "no key in the peg chain's debug.log")
        node.stop()

    def pak_chain(self):
        """PAK peg-outs after a restart with the wallet's PAK entry."""
        text, conf, genesis = self.peg_conf("pak", ["enforce_pak=1", "initialfreecoins=%d" % (50 * COIN)])
        node = self.add_node(chain=PEG_CHAIN, conf=text)
        node.start()
        require_commands(node, "initpegoutwallet")
        node.cli("-named", "createwallet", "wallet_name=pak", "descriptors=false", "load_on_startup=true")
        node.cli("-named", "createwallet", "wallet_name=offline", "descriptors=true", "load_on_startup=true")
        # The offline wallet's extended public key (its external chain's
        # parent): the parent-chain wallet's side of the entry.
        descriptor = [d["desc"] for d in node.cli("listdescriptors", wallet="offline")["descriptors"] if d["desc"].startswith("pkh(")][0]
        xpub = descriptor.split("]")[1].split("/")[0]
        init = node.cli("initpegoutwallet", xpub, wallet="pak")
        assert_equal(list(init), ["pakentry", "marlith_pak", "marlith_pak_address", "address_lookahead"], "initpegoutwallet's keys")
        offline_hex, online_hex = init["pakentry"][len("pak="):].split(":")
        assert_equal(online_hex, init["marlith_pak"], "the entry's online key")
        # Until the chain's list holds the entry, the wallet's key is refused.
        assert_raises_rpc_error(-4, "Given online key is not in Pegout Authorization Key List",
                                lambda: node.cli("sendtomainchain", "", "0.5", wallet="pak"))
        node.stop()
        node.start(extra_args=["-pak=" + offline_hex + online_hex])
        self.mine(node)

        coin = [o for o in genesis["outputs"] if o["optrue"] and o["value"]][0]
        to_pak = node.cli("getnewaddress", "", "bech32", wallet="pak")
        raw = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["n"]}],
                        [{to_pak: 10}, {"fee": amount(coin["value"] - 10 * COIN)}])
        funding = node.call("sendrawtransaction", raw, 0)  # the free coin's rest is the fee
        self.mine(node)
        wait_until(lambda: node.cli("gettransaction", funding, wallet="pak")["confirmations"] == 1, 60, "the PAK wallet funded")

        assert_raises_rpc_error(-3, "`address` argument must be \"\" for PAK-enabled networks as the address is generated automatically.",
                                lambda: node.cli("sendtomainchain", "x", "1", wallet="pak"))
        assert_raises_rpc_error(-8, "Invalid amount for send, must send more than 0.00100000 DRX",
                                lambda: node.cli("sendtomainchain", "", "0.00099999", wallet="pak"))
        for counter in (0, 1):
            out = node.cli("sendtomainchain", "", "0.5", wallet="pak")
            assert_equal(list(out), ["txid", "rudezu_address", "bip32_counter", "rudezu_descriptor"], "the PAK peg-out's keys")
            assert_equal(out["bip32_counter"], str(counter), "the counter of peg-out %d" % counter)
            assert_equal(out["rudezu_address"], init["address_lookahead"][counter], "the lookahead address %d" % counter)
            node.call("testmempoolaccept", [node.cli("gettransaction", out["txid"], wallet="pak")["hex"]])
            assert_in(out["txid"], node.call("getrawmempool"), "the PAK peg-out accepted")
        block = self.mine(node)[0]
        assert_equal(len(node.call("getblock", block)["tx"]), 3, "both peg-outs mined")

        # getpegoutkeys' secrets reach the caller only.
        drx_secret = node.cli("dumpprivkey", node.cli("getnewaddress", wallet="pak"), wallet="pak")
        offline_pubkey = node.cli("getaddressinfo", node.cli("getnewaddress", wallet="pak"), wallet="pak")["pubkey"]
        keys = node.cli("getpegoutkeys", drx_secret, offline_pubkey, wallet="pak")
        assert_equal(list(keys), ["sumkey", "drxpubkey", "drxaddress"], "getpegoutkeys' keys")
        secrets = [drx_secret, keys["sumkey"], node.cli("dumpprivkey", init["marlith_pak_address"], wallet="pak")]
        secrets += [d["desc"].split("(")[1].split("/")[0].split("]")[-1]
                    for d in node.cli("listdescriptors", "true", wallet="offline")["descriptors"]]
        log = node.log_text()
        for secret in list(getattr(self, "peg_secrets", [])) + secrets:
            assert_true(secret not in log, "no key in the PAK chain's debug.log")
        node.stop()


if __name__ == "__main__":
    run(WalletPegsTest)
