#!/usr/bin/env python3
"""Keys out of one node's wallets and into another's, through korvane-cli
with -rpcwallet: node A's wallets are paid (explicit and blinded outputs of
one transaction); B gets the same coins through importprivkey (A's
dumpprivkey), importmulti, importdescriptors (A's listdescriptors true and
master blinding key), importwallet (A's dumpwallet, an owner-only file that
is never overwritten) and restorewallet (A's backupwallet); importblindingkey
reveals a blinded receipt B already holds without a rescan; a pruning node
takes the legacy coin with importprunedfunds and A's proof. Under
-debug=all none of A's private keys, its seed or its blinding keys reaches
either node's log."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import CHAIN, ConfidentialChain, amount, require_commands
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true, file_mode, secrets_in, wait_until

FEE = 100000
COIN = 100000000
LEGACY_PAID = 10 * COIN
DESC_PAID = 20 * COIN
BLINDED_PAID = 5 * COIN
ZERO = "00" * 32
TIMEOUT = 120


class WalletImportExportTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        chain = ConfidentialChain(self, nodes=2, txindex=(0,))
        # A third node, pruning, for importprunedfunds.
        chain.nodes.append(self.add_node(chain=CHAIN, conf=chain.conf_text,
                                         extra_conf=["listen=1", "connect=127.0.0.1:%d" % chain.nodes[0].p2p_port]))
        for node in chain.nodes:
            node.start(extra_args=["-debug=all"] + (["-prune=1", "-fastprune"] if node is chain.nodes[2] else []))
        chain.wait_for_peers()
        chain.mine(1)
        a, b, c = chain.nodes
        self.require_command(a, "createwallet")
        require_commands(a, "rawblindrawtransaction")
        for method in ("dumpwallet", "importmulti", "importwallet", "importdescriptors", "importblindingkey"):
            self.require_command(a, method)

        # A: a legacy wallet and a descriptor wallet, paid by one transaction.
        a.cli("createwallet", "legacy")
        a.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true")
        legacy_address = a.cli("getnewaddress", "", "legacy", wallet="legacy")
        legacy_plain = a.cli("getaddressinfo", legacy_address, wallet="legacy")["unconfidential"]
        desc_plain = a.cli("getaddressinfo", a.cli("getnewaddress", wallet="desc"), wallet="desc")["unconfidential"]
        blinded_address = a.cli("getnewaddress", wallet="desc")
        other = chain.new_keys(1)[0]
        coin = chain.free_coin()
        asset = a.call("gettxout", coin["txid"], coin["vout"])["asset"]
        rest = coin["amount"] - LEGACY_PAID - DESC_PAID - BLINDED_PAID - FEE
        unsigned = a.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                          [{legacy_plain: amount(LEGACY_PAID)}, {desc_plain: amount(DESC_PAID)},
                           {blinded_address: amount(BLINDED_PAID)}, {other["confidential_address"]: amount(rest)},
                           {"fee": amount(FEE)}])
        blinded = a.call("rawblindrawtransaction", unsigned, [ZERO], [amount(coin["amount"])], [asset], [ZERO])
        signed = a.call("signrawtransactionwithkey", blinded, [])
        txid = a.call("sendrawtransaction", signed["hex"])
        chain.mine_transaction(txid)

        def balance(node, wallet):
            return node.cli("getwalletinfo", wallet=wallet)["balance"]

        wait_until(lambda: balance(a, "legacy") and balance(a, "desc"), TIMEOUT, "A's wallets see the payment")
        legacy_balance = balance(a, "legacy")
        desc_balance = balance(a, "desc")
        assert_equal(list(legacy_balance.values()), [amount(LEGACY_PAID)], "the legacy wallet's coin")
        assert_equal(list(desc_balance.values()), [amount(DESC_PAID + BLINDED_PAID)], "explicit and blinded coins")

        # importprivkey of dumpprivkey.
        wif = a.cli("dumpprivkey", legacy_address, wallet="legacy")
        b.cli("createwallet", "from_key", "false", "true")
        b.cli("importprivkey", wif, "imported", wallet="from_key")
        assert_equal(balance(b, "from_key"), legacy_balance, "importprivkey: the same coin")

        # importmulti of the same key, by address.
        b.cli("createwallet", "from_multi", "false", "true")
        requests = [{"scriptPubKey": {"address": legacy_plain}, "timestamp": 0, "keys": [wif], "label": "multi"}]
        assert_equal(b.cli("importmulti", json.dumps(requests), wallet="from_multi"), [{"success": True}], "importmulti")
        assert_equal(balance(b, "from_multi"), legacy_balance, "importmulti: the same coin")

        # dumpwallet: owner-only, never over an existing file; importwallet on B.
        dump = os.path.join(self.tmpdir, "legacy.dump")
        assert_equal(a.cli("dumpwallet", dump, wallet="legacy"), {"filename": dump}, "dumpwallet")
        assert_equal(file_mode(dump), 0o600, "the dump file's mode")
        with open(dump) as f:
            dump_text = f.read()
        assert_raises_rpc_error(-8, dump + " already exists. If you are sure this is what you want, move it out of the way first",
                                lambda: a.cli("dumpwallet", dump, wallet="legacy"), exact=True)
        with open(dump) as f:
            assert_equal(f.read(), dump_text, "the existing dump untouched")
        lines = dump_text.split("\n")
        assert_true(lines[0].startswith("# Wallet dump created by Korvane Raze "), "the dump's first line")
        assert_equal(lines[-2:], ["# End of dump", ""], "the dump's end")
        assert_true(any(line.startswith(wif + " ") for line in lines), "the paid key in the dump")
        b.cli("createwallet", "from_dump", "false", "true")
        assert_equal(b.cli("importwallet", dump, wallet="from_dump"), "", "importwallet")
        assert_equal(balance(b, "from_dump"), legacy_balance, "importwallet: the same coin")
        assert_raises_rpc_error(-4, "This type of wallet does not support this command",
                                lambda: a.cli("dumpwallet", dump + ".desc", wallet="desc"), exact=True)

        # importdescriptors of listdescriptors true, with the master blinding key.
        listed = a.cli("listdescriptors", "true", wallet="desc")["descriptors"]
        master_blinding = a.cli("dumpmasterblindingkey", wallet="desc")
        imports = []
        for entry in listed:
            item = {"desc": entry["desc"], "timestamp": 0, "active": entry["active"]}
            if "internal" in entry:
                item["internal"] = entry["internal"]
            if "range" in entry:
                item["range"] = entry["range"]
                item["next_index"] = entry["next"]
            imports.append(item)
        b.cli("-named", "createwallet", "wallet_name=from_desc", "blank=true", "descriptors=true")
        b.cli("importmasterblindingkey", master_blinding, wallet="from_desc")
        results = b.cli("importdescriptors", json.dumps(imports), wallet="from_desc")
        assert_equal([r["success"] for r in results], [True] * len(imports), "importdescriptors")
        assert_equal(balance(b, "from_desc"), desc_balance, "importdescriptors: the same coins, the blinded one too")

        # Without the blinding key the blinded receipt is held but unread;
        # importblindingkey reveals it with no rescan.
        b.cli("-named", "createwallet", "wallet_name=unblind", "blank=true", "descriptors=true")
        b.cli("importdescriptors", json.dumps(imports), wallet="unblind")
        assert_equal(list(balance(b, "unblind").values()), [amount(DESC_PAID)], "the blinded coin unread")
        blinding_key = a.cli("dumpblindingkey", blinded_address, wallet="desc")
        b.cli("importblindingkey", blinded_address, blinding_key, wallet="unblind")
        assert_equal(balance(b, "unblind"), desc_balance, "importblindingkey: the blinded coin read")

        # backupwallet restored on B.
        backup = os.path.join(self.tmpdir, "desc.backup")
        a.cli("backupwallet", backup, wallet="desc")
        b.cli("restorewallet", "restored", backup)
        assert_equal(balance(b, "restored"), desc_balance, "restorewallet: the same coins")

        # importprunedfunds on the pruning node: the transaction and its proof
        # from A.
        c.cli("createwallet", "pruned", "false", "true")
        c.cli("importprivkey", wif, "", "false", wallet="pruned")
        assert_equal(list(balance(c, "pruned").values()), [], "no coin before the proof")
        c.cli("importprunedfunds", a.call("getrawtransaction", txid), a.call("gettxoutproof", [txid]), wallet="pruned")
        assert_equal(balance(c, "pruned"), legacy_balance, "importprunedfunds: the same coin")

        # None of A's secrets in any node's log.
        secrets = [wif, master_blinding, blinding_key, a.cli("dumpmasterblindingkey", wallet="legacy")]
        for line in lines:
            if line.startswith("# extended private masterkey: "):
                secrets.append(line.split(": ", 1)[1])
            elif line and not line.startswith("#") and " script=1 " not in line:
                secrets.append(line.split(" ", 1)[0])
        for entry in listed:
            body = entry["desc"].split("#")[0]
            for start in range(len(body)):
                if body.startswith("tprv", start):
                    secrets.append(body[start:start + 111])
        assert_true(len(secrets) > 10, "the secrets to search for")
        for node in (a, b, c):
            assert_true(not secrets_in(node.log_text(), secrets), "a secret of A in node %d's debug.log" % node.index)


if __name__ == "__main__":
    run(WalletImportExportTest)
