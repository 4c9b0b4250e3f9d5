#!/usr/bin/env python3
"""SIGKILL at every start-up stage ("init message:" lines, also under
-reindex, and inside the reindex's block import) and during shutdown: the
next plain start comes back to the same tip and the same coin set as a
clean run; a reindex cut short resumes by itself. A one-staker
proof-of-stake chain makes the blocks; production is off while the tip is
compared."""

import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import SkipTest, assert_equal, assert_true, read_text, wait_until

QUIET = ["-posproducer=0"]
# Lines of the block import under -reindex, as further points to kill at.
REINDEX_POINTS = ["Reindexing block file blk00000.dat", "Reindexing finished"]


class KillRestartTest(KorvaneTestFramework):
    def state(self, node):
        state = {"count": node.call("getblockcount"), "best": node.call("getbestblockhash")}
        if self.has_txoutsetinfo:
            info = node.call("gettxoutsetinfo")
            state["coins"] = {k: info.get(k) for k in ("height", "bestblock", "txouts", "hash_serialized_2", "total_amount")}
        return state

    def settled_state(self, node, offset):
        """The state once the block import (a reindex included) is over."""
        node.wait_for_log("loadblk thread exit", start=offset)
        return self.state(node)

    def check_same(self, node, expected, what):
        """The next plain start (no -reindex: a reindex cut short resumes by
        itself) comes back to the expected state."""
        offset = len(node.log_text())
        node.start(QUIET)
        state = self.settled_state(node, offset)
        assert_equal(state, expected, what)
        node.stop()

    def run_test(self):
        self.require_daemon()
        net = os.path.join(self.tmpdir, "net")
        code, out, err = self.run_program("korvane-chaintool", "posnet", "-dir=" + net, "-nodes=1", "-slotinterval=1")
        assert_equal(code, 0, "posnet: " + err)
        chain = out.strip()
        node = self.add_node(chain=chain, conf=read_text(os.path.join(net, "node0", "quillon.conf")))

        node.start()
        self.require_command(node, "getblockcount")
        self.has_txoutsetinfo = True
        try:
            self.require_command(node, "gettxoutsetinfo")
        except SkipTest:
            self.has_txoutsetinfo = False
        wait_until(lambda: node.call("getblockcount") >= 12, 240, "a dozen blocks")
        node.stop()

        offset = len(node.log_text())
        node.start(QUIET)
        expected = self.settled_state(node, offset)
        node.stop()
        log = node.log_text()
        run_log = log[log.rfind("Korvane Raze version"):]
        stages = []
        for line in run_log.splitlines():
            at = line.find("init message: ")
            if at >= 0 and line[at:] not in stages:
                stages.append(line[at:])
        assert_true(len(stages) >= 3, "start-up stages found: %r" % stages)

        # Under -reindex also inside the block import itself.
        for extra, points in (([], stages), (["-reindex"], stages + REINDEX_POINTS)):
            for point in points:
                offset = len(node.log_text())
                node.start(QUIET + extra, wait=False)
                node.wait_for_log(point, start=offset)
                node.kill()
                self.check_same(node, expected, "after SIGKILL at %r %s" % (point, " ".join(extra)))

        # During shutdown.
        node.start(QUIET)
        offset = len(node.log_text())
        node.call("stop")
        node.wait_for_log("Shutdown: In progress...", start=offset)
        node.kill()
        self.check_same(node, expected, "after SIGKILL in shutdown")


if __name__ == "__main__":
    run(KillRestartTest)
