#!/usr/bin/env python3
"""Block download: a new node syncing a proof-of-stake chain from one
source that is SIGKILLed mid-download resumes from another peer and ends
on the same tip and coin set, with nothing lost."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.util import assert_equal, assert_true, wait_until

QUIET = ["-posproducer=0"]


class SyncTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=3, stakers=1, committee=1, anchored=False)
        source, backup = net.add_nodes([0, 1], lambda i: [0] if i == 1 else [])
        source.start()
        self.require_command(source, "getblockcount")
        backup.start()
        wait_until(lambda: source.call("getblockcount") >= 150, 600, "150 blocks")
        # The chain holds still from here: the producer restarts without
        # producing.
        source.stop()
        source.start(QUIET)
        tip, height = net.wait_for_one_tip([source, backup])

        # The newcomer dials the source through a slow relay and the backup
        # through a relay that stays cut until the source is gone.
        late = net.add_nodes([2], lambda i: [0, 1], rate=lambda i, j: 20000 if j == 0 else 0)[0]
        net.cut([(2, 1)])
        late.start()
        wait_until(lambda: 0 < late.call("getblockcount"), 300, "the download to begin")
        partial = late.call("getblockcount")
        assert_true(partial < height, "killed mid-download (at %d of %d)" % (partial, height))
        source.kill()
        net.heal([(2, 1)])
        net.wait_for_one_tip([backup, late], min_height=height, timeout=300)
        assert_equal(late.call("getbestblockhash"), tip, "the same tip")
        if "gettxoutsetinfo" in [l.split(" ")[0] for l in late.call("help").splitlines()]:
            a, b = late.call("gettxoutsetinfo"), backup.call("gettxoutsetinfo")
            assert_equal(a["hash_serialized_2"], b["hash_serialized_2"], "the same coin set")
        late.stop()
        backup.stop()


if __name__ == "__main__":
    run(SyncTest)
