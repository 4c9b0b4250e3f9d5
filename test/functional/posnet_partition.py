#!/usr/bin/env python3
"""A partition of four producers (committee 4, quorum 3) into 2 | 2: with
the stand-in parent advancing, so that the escape from a stalled parent
stays out of reach, neither half certifies a block; healed, all four
converge on one tip and the chain moves on."""

import threading

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.util import assert_equal, assert_true, wait_until

HALVES = ([0, 1], [2, 3])


class PartitionTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=4, stakers=4, committee=4)
        nodes = net.add_nodes(range(4), lambda i: [j for j in range(4) if j > i])
        for node in nodes:
            node.start()
        self.require_command(nodes[0], "getblockcount")
        _, height = net.wait_for_one_tip(min_height=3)

        stop = threading.Event()

        def keep_parent_moving():
            while not stop.wait(0.5):
                net.parent.control().mine(1)
        miner = threading.Thread(target=keep_parent_moving, daemon=True)
        miner.start()
        try:
            across = [(i, j) for i in HALVES[0] for j in HALVES[1]]
            net.cut(across)
            wait_until(lambda: all(net.relays[p].connections() == 0 for p in across), 60, "the cut links closed")
            # Let blocks already in flight settle, then hold the heights.
            settled = wait_until(lambda: self.stable(net, nodes), 120, "the heights to settle after the cut")
            # Two halves of two seats each: no quorum, no block, while the
            # parent advances by twenty blocks (every node polls it).
            parent_height = net.parent.control().info()["height"]
            wait_until(lambda: net.parent.control().info()["height"] >= parent_height + 20, 120, "the parent to advance")
            assert_equal(net.heights(), settled, "no block certified by either half")
            tips = net.tips()
            assert_true(tips[0] == tips[1] and tips[2] == tips[3], "each half on one tip")

        finally:
            stop.set()
            miner.join()
        # Healed: the nodes are one network again and the chain moves on.
        net.heal(across)
        net.wait_for_one_tip(min_height=max(settled) + 3)
        for node in nodes:
            node.stop()

    def stable(self, net, nodes):
        """The heights, once they held while the parent advanced by five
        blocks; None when a block arrived meanwhile."""
        first = net.heights(nodes)
        start = net.parent.control().info()["height"]
        wait_until(lambda: net.parent.control().info()["height"] >= start + 5, 60, "the parent to advance")
        return first if net.heights(nodes) == first else None


if __name__ == "__main__":
    run(PartitionTest)
