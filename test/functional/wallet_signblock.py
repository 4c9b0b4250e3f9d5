#!/usr/bin/env python3
"""Block signing on a custom chain whose blocks need two signers: the chain's
-signblockscript is a 2-of-2 multisig of keys that two legacy wallets on two
nodes hold, so no block comes without both. Driven through korvane-cli
-rpcwallet as a signer would: getnewblockhex on node 0, signblock with each
wallet (the witness script given, as dynamic-federation blocks need), the
landed combineblocksigs joining the two answers, submitblock, and both nodes
on the new tip.

Also: one signer's signatures leave the block incomplete (submitblock refuses
it); a wallet without the keys, a descriptor wallet, a proposal off the tip,
a known block and a missing witness script each get their refusal; the
-debug=all logs hold none of the signers' secrets."""

import json

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import ConfidentialChain, require_commands
from test_framework.util import assert_equal, assert_raises_rpc_error, assert_true, wait_until

SYNC_TIMEOUT = 120


def multisig(required, pubkeys):
    """OP_<m> <pubkey>... OP_<n> OP_CHECKMULTISIG as hex (compressed keys)."""
    body = "".join("21" + key for key in pubkeys)
    return "%02x%s%02xae" % (0x50 + required, body, 0x50 + len(pubkeys))


class WalletSignBlockTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        # The chain tool makes the signers' keys before the chain exists: the
        # sign-block script is part of the chain's options.
        probe = ConfidentialChain(self, nodes=0)
        keys = probe.new_keys(2)
        self.script = script = multisig(2, sorted(k["pubkey"] for k in keys))
        options = ["signblockscript=" + script, "con_max_block_sig_size=500", "con_has_parent_chain=0",
                   "parentgenesisblockhash=" + "00" * 32, "debug=all"]
        self.chain = chain = ConfidentialChain(self, nodes=2, txindex=(), chain_options=options)
        for node in chain.nodes:
            node.start()
        chain.wait_for_peers()
        n0, n1 = chain.nodes
        require_commands(n0, "signblock", "combineblocksigs", "getnewblockhex")

        # One signer per node, each a legacy wallet holding one of the keys.
        for node, key, name in ((n0, keys[0], "signer0"), (n1, keys[1], "signer1")):
            node.cli("-named", "createwallet", "wallet_name=" + name, "descriptors=false")
            node.cli("importprivkey", key["wif"], "", "false", wallet=name)
        n0.cli("-named", "createwallet", "wallet_name=outsider", "descriptors=false")
        n0.cli("-named", "createwallet", "wallet_name=desc", "descriptors=true")

        # A block without the witness script, or from a wallet that holds no
        # key of the script, or from a descriptor wallet, is not signed.
        proposal = n0.cli("getnewblockhex")
        assert_raises_rpc_error(-8, "Signing dynamic blocks requires the witnessScript argument",
                                lambda: n0.cli("signblock", proposal, wallet="signer0"))
        assert_raises_rpc_error(-25, "Could not sign the block.",
                                lambda: n0.cli("signblock", proposal, script, wallet="outsider"))
        assert_raises_rpc_error(-4, "This type of wallet does not support this command",
                                lambda: n0.cli("signblock", proposal, script, wallet="desc"))

        # Each signer contributes one signature (with the trailing sighash
        # byte of a dynamic-federation block) for its own key.
        sig0 = n0.cli("signblock", proposal, script, wallet="signer0")
        sig1 = n1.cli("signblock", proposal, script, wallet="signer1")
        for sigs, key in ((sig0, keys[0]), (sig1, keys[1])):
            assert_equal(len(sigs), 1, "one signature per signer")
            assert_equal(sigs[0]["pubkey"], key["pubkey"], "the signer's key")
            assert_true(sigs[0]["sig"].endswith("01"), "the sighash byte of a dynamic-federation signature")

        # One signer alone leaves the block incomplete, and the node refuses it.
        half = n0.cli("combineblocksigs", proposal, json.dumps(sig0), script)
        assert_equal(half["complete"], False, "one of two signatures")
        assert_true(n0.call("submitblock", half["hex"]) is not None, "an incompletely signed block refused")
        tip = n0.call("getbestblockhash")
        assert_equal(n0.call("getblockcount"), 0, "no block from one signer")

        # Both together sign the block; it becomes both nodes' tip.
        full = n0.cli("combineblocksigs", proposal, json.dumps(sig0 + sig1), script)
        assert_equal(full["complete"], True, "two of two signatures")
        assert_equal(n0.call("submitblock", full["hex"]), None, "the signed block accepted")
        new_tip = n0.call("getbestblockhash")
        assert_true(new_tip != tip, "the tip moved")
        wait_until(lambda: n1.call("getbestblockhash") == new_tip, SYNC_TIMEOUT, "node 1 on the signed block")
        assert_equal(n0.call("getblockcount"), 1, "one signed block")

        # The same proposal again: the node has it; a proposal made before the
        # tip moved is refused before it is tested.
        assert_raises_rpc_error(-25, "already have block",
                                lambda: n0.cli("signblock", full["hex"], script, wallet="signer0"))
        assert_raises_rpc_error(-25, "proposal was not based on our best chain",
                                lambda: n1.cli("signblock", self.stale_proposal(n0, n1, script), script, wallet="signer1"))

        # A second round from node 1's proposal, signed the same way.
        proposal = n1.cli("getnewblockhex")
        sigs = n0.cli("signblock", proposal, script, wallet="signer0") + n1.cli("signblock", proposal, script, wallet="signer1")
        full = n1.cli("combineblocksigs", proposal, json.dumps(sigs), script)
        assert_equal(full["complete"], True, "the second block signed")
        assert_equal(n1.call("submitblock", full["hex"]), None, "the second block accepted")
        wait_until(lambda: n0.call("getblockcount") == 3 and n0.call("getbestblockhash") == n1.call("getbestblockhash"),
                   SYNC_TIMEOUT, "both nodes on the second signed block")

        for node in chain.nodes:
            log = node.log_text()
            for key in keys:
                assert_true(key["wif"] not in log, "node %d's log holds no signer's key" % node.index)

    def stale_proposal(self, n0, n1, script):
        """A proposal on a tip that has since moved: node 0 and node 1 sign a
        block, node 1 keeps a proposal made before it."""
        # A commitment of its own keeps it apart from the block that is signed.
        stale = n1.cli("-named", "getnewblockhex", 'commit_data=["6b6f7276616e65"]')
        fresh = n0.cli("getnewblockhex")
        sigs = n0.cli("signblock", fresh, script, wallet="signer0") + n1.cli("signblock", fresh, script, wallet="signer1")
        signed = n0.cli("combineblocksigs", fresh, json.dumps(sigs), script)
        assert_equal(n0.call("submitblock", signed["hex"]), None, "a block to move the tip")
        tip = n0.call("getbestblockhash")
        wait_until(lambda: n1.call("getbestblockhash") == tip, SYNC_TIMEOUT, "node 1 on the new tip")
        return stale


if __name__ == "__main__":
    run(WalletSignBlockTest)
