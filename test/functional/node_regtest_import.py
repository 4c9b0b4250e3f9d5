#!/usr/bin/env python3
"""A regtest data directory of N real blocks (keys, spends, a block of
2,000 inputs) made by importing the chain tool's block file with
-loadblock; the tip and coin set survive a restart, and SIGTERM while the
import runs leaves a directory the next start continues from."""

import os
import signal

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_true, wait_until


class RegtestImportTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        blocks = os.path.join(self.tmpdir, "blocks300.dat")
        code, out, err = self.run_program("korvane-chaintool", "blocks", "-out=" + blocks, "-blocks=300")
        assert_equal(code, 0, "blocks: " + err)
        tip = out.strip()

        node = self.add_node()
        node.start(["-loadblock=" + blocks])
        self.require_command(node, "getbestblockhash")
        wait_until(lambda: node.call("getbestblockhash") == tip, 300, "the imported tip")
        assert_equal(node.call("getblockcount"), 300, "height")
        coins = node.call("gettxoutsetinfo") if self.serves(node, "gettxoutsetinfo") else None
        node.stop()

        node.start()
        assert_equal(node.call("getbestblockhash"), tip, "the tip after a restart")
        if coins is not None:
            assert_equal(node.call("gettxoutsetinfo")["hash_serialized_2"], coins["hash_serialized_2"], "the coin set")
        node.stop()

        # Interrupted import: a clean stop part way, then the rest.
        other = self.add_node()
        offset = len(other.log_text())
        other.start(["-loadblock=" + blocks], wait=False)
        other.wait_for_log("Importing blocks file", start=offset)
        other.send_signal(signal.SIGTERM)
        # A stop asked for before "Done loading" ends a start that did not
        # finish (exit 1); after it, a run that did (exit 0). Either way the
        # shutdown runs whole.
        code = other.wait_for_exit()
        assert_true(code in (0, 1), "exit after SIGTERM during the import: %d" % code)
        assert_true(other.log_text().rstrip("\n").endswith("Shutdown: done"), "a whole shutdown")
        other.start(["-loadblock=" + blocks])
        wait_until(lambda: other.call("getbestblockhash") == tip, 300, "the imported tip after the interruption")
        other.stop()

    def serves(self, node, method):
        return any(line.split(" ")[0] == method for line in node.call("help").splitlines())


if __name__ == "__main__":
    run(RegtestImportTest)
