"""For the scripts about a node killed before its block index was written
again: payments a wallet makes in a row, a block mined after every few of
them, and the check that the node came back without the later blocks."""

from .rpc import JSONRPCError
from .util import assert_equal

# A listtransactions count that takes in every entry of the wallet: the
# scripts mine a block to the wallet each time they look, so a window of a
# few hundred entries loses the payments under a few hundred blocks.
WHOLE_LISTING = 1000000


def pay_in_blocks(node, wallet, to, rewarded, count, per_block, amount):
    """count payments of amount from wallet to the address to, node mining
    a block (paying a new address of the wallet rewarded) after every
    per_block of them; their txids in order. Payments after the last full
    block stay in the mempool."""
    txids = []
    for i in range(count):
        txids.append(wallet.call("sendtoaddress", to, amount))
        if (i + 1) % per_block == 0:
            node.call("generatetoaddress", 1, rewarded.call("getnewaddress"))
    return txids


def assert_back_at_flush(node, flushed, lost_tip_hash, what):
    """The node stands at its last flush (height flushed) and does not know
    the tip it had before the kill."""
    assert_equal(node.call("getblockcount"), flushed, "%s: the node back at its last flush" % what)
    try:
        node.call("getblockheader", lost_tip_hash)
    except JSONRPCError:
        return
    raise AssertionError("%s: the node still knows the old tip" % what)
