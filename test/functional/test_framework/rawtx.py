"""A confidential custom chain for the raw-transaction scripts: nodes that
connect to node 0, blocks from generatetoaddress, the genesis free coin,
test keys from the chain tool, and waits for transaction states."""

import json
import os

from .rpc import JSONRPCError
from .util import SkipTest, TestFailure, assert_equal, wait_until

CHAIN = "korvanetx"
FREE_COINS = 2100000000000000  # base units in the genesis block's OP_TRUE output
COIN = 100000000
SYNC_TIMEOUT = 120


def amount(atoms):
    """Base units as the JSON amount the commands read (8 decimals)."""
    return float("%d.%08d" % divmod(atoms, COIN))


def atoms_of(value):
    return int(round(value * COIN))


class ConfidentialChain:
    """Nodes of one confidential custom chain (the chain's options in a file
    of its own, which the chain tool reads too). Node i > 0 dials node 0;
    txindex lists the nodes that keep the transaction index."""

    def __init__(self, test, nodes=2, txindex=(0,), chain_options=()):
        self.test = test
        lines = ["chain=%s" % CHAIN, "", "[%s]" % CHAIN, "initialfreecoins=%d" % FREE_COINS, "validateanchor=0"]
        lines.extend(chain_options)
        self.conf_text = "\n".join(lines) + "\n"
        self.conf_path = os.path.join(test.tmpdir, "chain.conf")
        with open(self.conf_path, "w") as f:
            f.write(self.conf_text)
        self.nodes = []
        for i in range(nodes):
            extra = ["listen=1", "debug=rpc"]
            if i in txindex:
                extra.append("txindex=1")
            if i > 0:
                extra.append("connect=127.0.0.1:%d" % self.nodes[0].p2p_port)
            self.nodes.append(test.add_node(chain=CHAIN, conf=self.conf_text, extra_conf=extra))
        self.genesis = self.tool_json("genesis")
        self.miner_address = self.new_keys(1)[0]["address"]

    # ---- the chain tool ----------------------------------------------------

    def tool(self, command, *args, input_text=None):
        code, out, err = self.test.run_program("korvane-chaintool", command, "-conf=" + self.conf_path, *args,
                                               input_text=input_text)
        if code != 0:
            raise TestFailure("korvane-chaintool %s: %s" % (command, err.strip()))
        return out

    def tool_json(self, command, *args):
        return json.loads(self.tool(command, *args))

    def new_keys(self, count):
        """Fresh test keys: wif, pubkey, xonly, address, confidential_address,
        blinding_pubkey, scriptPubKey."""
        return self.tool_json("key", "-count=%d" % count)

    def sign_psbt(self, psbt, wifs):
        """The PSBT signed with the keys (the chain tool's signer)."""
        return self.tool("signpsbt", input_text="\n".join([psbt] + list(wifs)) + "\n").strip()

    def free_coin(self):
        """The genesis block's free coin: {txid, vout, amount (atoms), scriptPubKey}."""
        coins = [o for o in self.genesis["outputs"] if o["optrue"] and o["value"]]
        assert_equal(len(coins), 1, "one free coin in the genesis block")
        coin = coins[0]
        return {"txid": coin["txid"], "vout": coin["n"], "amount": coin["value"], "scriptPubKey": coin["script"]}

    # ---- nodes and blocks --------------------------------------------------

    def start(self):
        """Starts every node, leaves initial block download on node 0 with one
        block and waits until every node has it."""
        for node in self.nodes:
            node.start()
        require_commands(self.nodes[0], "generatetoaddress")
        self.wait_for_peers()
        self.mine(1)

    def wait_for_peers(self):
        if len(self.nodes) < 2:
            return
        wait_until(lambda: self.nodes[0].call("getconnectioncount") >= len(self.nodes) - 1, SYNC_TIMEOUT,
                   "every node connected to node 0")

    def mine(self, count=1, node=None):
        node = node or self.nodes[0]
        hashes = node.call("generatetoaddress", count, self.miner_address)
        assert_equal(len(hashes), count, "blocks generated")
        self.wait_for_tip(hashes[-1])
        return hashes

    def wait_for_tip(self, block_hash):
        def synced():
            return all(n.call("getbestblockhash") == block_hash for n in self.nodes)
        wait_until(synced, SYNC_TIMEOUT, "block %s as the tip of every node" % block_hash)

    def wait_for_mempool(self, txid, nodes=None):
        nodes = nodes or self.nodes
        for node in nodes:
            wait_until(lambda: txid in node.call("getrawmempool"), SYNC_TIMEOUT,
                       "transaction %s in node %d's mempool" % (txid, node.index))

    def mine_transaction(self, txid):
        """Waits until every node holds txid, mines one block and returns its
        hash once the block is every node's tip and txid is in it."""
        self.wait_for_mempool(txid)
        block_hash = self.mine(1)[0]
        block = self.nodes[0].call("getblock", block_hash)
        if txid not in block["tx"]:
            raise TestFailure("transaction %s not in the block %s mined for it" % (txid, block_hash))
        for node in self.nodes:
            wait_until(lambda: txid not in node.call("getrawmempool"), SYNC_TIMEOUT,
                       "transaction %s out of node %d's mempool" % (txid, node.index))
        return block_hash


def require_commands(node, *methods):
    """Skips unless the node serves every method (called without arguments:
    a served command answers with its usage, a missing one with -32601)."""
    for method in methods:
        try:
            node.call(method)
        except JSONRPCError as e:
            if e.code == -32601:
                raise SkipTest("korvaned lacks the %s command" % method)
