#!/usr/bin/env python3
"""A data directory whose block files were pruned is refused when the node
starts without -prune ("...go back to unpruned mode...", exit 1), and
starts again with it. The blocks are the chain tool's generated regtest
chain, imported with -loadblock; -fastprune keeps the block files small."""

import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, read_text, wait_until


class PrunedRestartTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        blocks = os.path.join(self.tmpdir, "blocks450.dat")
        code, out, err = self.run_program("korvane-chaintool", "blocks", "-out=" + blocks, "-blocks=450")
        assert_equal(code, 0, "blocks: " + err)
        tip = out.strip()
        node = self.add_node()
        prune = ["-prune=1", "-fastprune"]
        node.start(prune + ["-loadblock=" + blocks])
        self.require_command(node, "pruneblockchain")
        wait_until(lambda: node.call("getbestblockhash") == tip, 300, "the imported tip")
        # As far as the node allows: all but the last 288 blocks.
        node.call("pruneblockchain", node.call("getblockcount"))
        node.stop()
        assert_true(not os.path.exists(os.path.join(node.chain_dir, "blocks", "blk00000.dat")), "the first block file pruned")

        code, err = node.run_to_exit(["-printtoconsole=0"])
        assert_equal(code, 1, "a pruned directory started without -prune")
        assert_in("You need to rebuild the database using -reindex to go back to unpruned mode.", err)
        node.start(prune)
        node.stop()


if __name__ == "__main__":
    run(PrunedRestartTest)
