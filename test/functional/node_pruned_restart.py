#!/usr/bin/env python3
"""A data directory whose block files were pruned is refused when the node
starts without -prune ("...go back to unpruned mode...", exit 1), and
starts again with it. The blocks come from a one-staker proof-of-stake
chain; -fastprune keeps the block files small."""

import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, read_text, wait_until


class PrunedRestartTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = os.path.join(self.tmpdir, "net")
        code, out, err = self.run_program("korvane-chaintool", "posnet", "-dir=" + net, "-nodes=1", "-slotinterval=1")
        assert_equal(code, 0, "posnet: " + err)
        node = self.add_node(chain=out.strip(), conf=read_text(os.path.join(net, "node0", "quillon.conf")))
        prune = ["-prune=1", "-fastprune"]
        node.start(prune)
        self.require_command(node, "pruneblockchain")
        wait_until(lambda: node.call("getblockcount") >= 450, 600, "450 blocks")
        # As far as the node allows: all but the last 288 blocks.
        node.call("pruneblockchain", node.call("getblockcount"))
        node.stop()
        assert_true(not os.path.exists(os.path.join(node.chain_dir, "blocks", "blk00000.dat")), "the first block file pruned")

        code, err = node.run_to_exit(["-printtoconsole=0", "-posproducer=0"])
        assert_equal(code, 1, "a pruned directory started without -prune")
        assert_in("You need to rebuild the database using -reindex to go back to unpruned mode.", err)
        node.start(prune + ["-posproducer=0"])
        node.stop()


if __name__ == "__main__":
    run(PrunedRestartTest)
