#!/usr/bin/env python3
"""Liveness of a ten-staker network (committee 7, quorum 5, anchored to the
stand-in parent) whose links delay every chunk by 50 +- 20 ms, under the
faults a committee meets:

- a 5 | 5 cut during which one half holds a quorum of the next height's
  committee and certifies its block, while the other half backs its own
  proposals of that height. Healed, the other half adopts the certified
  block; its members, whose share lock is on a block that did not become
  the tip, may not work on the next height until the parent chain shows a
  stall (its anchor three heights on and its median time past moved by the
  escaping-stall gap). When that keeps the next height's committee below
  the quorum, the escape (the parent moving on) ends the wait;
- the committee of a height losing three of its seven members (their nodes
  SIGKILLed): the chain stops there until the parent chain's median time
  past has moved by the gap (short on this chain), then an escaping-stall
  block with fewer signers than the quorum is made and the chain goes on;
  the killed nodes, restarted, catch up to the tip and log no error for a
  template of their own.

A member whose last shares went to a block that did not become the tip
holds them back at the next height until the parent shows a stall; with a
parent that stands still, delayed links alone can leave enough members
holding to stop the chain. So the parent keeps moving (a block of GAP
seconds every 0.3 s) whenever the test needs the chain to go on, and stands
still only while a case needs a height to stall.

Every wait is for a state (a tip, a height, a log line) and bounded. CI runs
ten nodes; POSNET_LIVENESS_NODES=16 runs the same cases on sixteen."""

import contextlib
import os
import threading

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.util import TestFailure, assert_equal, assert_true, wait_until

NODES = int(os.environ.get("POSNET_LIVENESS_NODES", "10"))
COMMITTEE = 7
QUORUM = 5
GAP = 60            # -posescapestallmtpgap, seconds of parent median time past
DELAY = (0.05, 0.02)
WAIT = 240


class LivenessTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=NODES, stakers=NODES, committee=COMMITTEE)
        self.net = net
        # Every pair linked once (node i dials the next half of the ring),
        # so that any half of a cut stays connected within itself.
        def dials(i):
            ahead = [(j, (j - i) % NODES) for j in range(NODES)]
            return [j for j, d in ahead if 0 < d < NODES - d or (d == NODES - d and i < j)]
        nodes = net.add_nodes(range(NODES), dials,
                              delay=lambda i, j: DELAY, extra_conf=["posescapestallmtpgap=%d" % GAP])
        for node in nodes:
            node.start()
        self.require_command(nodes[0], "getposslot")
        with self.parent_moving():
            net.wait_for_one_tip(min_height=3, timeout=WAIT)

        self.cut_case()
        self.kill_case()
        for node in nodes:
            node.stop()

    # ---- helpers -----------------------------------------------------------

    def node(self, i):
        return self.net.by_position[i]

    def log_offsets(self, positions):
        return {i: len(self.node(i).log_text()) for i in positions}

    def logged_since(self, i, offsets, needle):
        return needle in self.node(i).log_text()[offsets[i]:]

    def header(self, i, height):
        n = self.node(i)
        return n.call("getblockheader", n.call("getblockhash", height))

    @contextlib.contextmanager
    def parent_moving(self):
        """While the block runs, the parent chain grows by a block GAP
        seconds later every 0.3 s: every hold on a lost block ends and
        every stalled committee escapes soon."""
        stop = threading.Event()

        def mine():
            while not stop.wait(0.3):
                self.net.parent.control().mine(1, GAP)
        miner = threading.Thread(target=mine, daemon=True)
        miner.start()
        try:
            yield
        finally:
            stop.set()
            miner.join()

    def settle(self, positions):
        """The nodes off the network on a block whose anchor rose three or
        more parent heights (and GAP seconds of median time past) over its
        parent's, with the parent standing still: a proposal of the next
        height, anchored to the same parent block, lifts every share lock
        on a lost block of the tip's height (the parent showed a stall)
        while it escapes nothing (its anchor does not rise over the tip's).
        Returns the tip's height."""
        control = self.net.parent.control()
        for attempt in range(10):
            top = control.mine(12, GAP)
            wait_until(lambda: all(self.header(i, self.node(i).call("getblockcount"))["anchorheight"] == top
                                   for i in positions), WAIT, "a block anchored to the parent's new tip %d" % top)
            h = self.freeze(positions)
            if self.header(positions[0], h)["anchorheight"] >= self.header(positions[0], h - 1)["anchorheight"] + 3:
                return h
            self.unfreeze(positions)  # a second block followed the jump: again
        raise TestFailure("the nodes never stood on the first block after a jump of the parent")

    def freeze(self, positions):
        """Every node of positions off the network, all on one tip (no block
        can be certified by one seat alone while the parent stands still);
        returns that tip's height."""
        for attempt in range(10):
            self.net.wait_for_one_tip([self.node(i) for i in positions], timeout=WAIT)
            for i in positions:
                self.node(i).call("setnetworkactive", False)
            wait_until(lambda: all(self.node(i).call("getconnectioncount") == 0 for i in positions), 60,
                       "every link of the frozen nodes closed")
            tips = set(self.net.tips([self.node(i) for i in positions]))
            if len(tips) == 1:
                return self.node(positions[0]).call("getblockcount")
            # A block arrived at some nodes only: connect again and retry.
            self.unfreeze(positions)
        raise TestFailure("the nodes never stood on one tip while off the network")

    def unfreeze(self, positions):
        for i in positions:
            self.node(i).call("setnetworkactive", True)

    def committee_of_next(self, positions, height):
        """The positions whose key holds a seat of height's committee."""
        members = []
        for i in positions:
            slot = self.node(i).call("getposslot")
            assert_equal(slot["height"], height, "node %d's next height" % i)
            if any(k["committee"] for k in slot["keys"]):
                members.append(i)
        return members

    def escape(self, positions, height, offsets):
        """The parent chain moves on: twelve blocks whose times are GAP
        seconds apart, so that a block anchored to its tip is three or more
        heights above any earlier anchor and its median time past GAP or
        more later. Then a block at height comes on every node of
        positions, anchored three or more parent heights above its parent."""
        self.net.parent.control().mine(12, GAP)
        self.net.wait_for_one_tip([self.node(i) for i in positions], min_height=height, timeout=WAIT)
        before = self.header(positions[0], height - 1)
        block = self.header(positions[0], height)
        assert_true(block["anchorheight"] >= before["anchorheight"] + 3,
                    "the block at %d escapes on the parent's evidence (anchor %d after %d)" %
                    (height, block["anchorheight"], before["anchorheight"]))
        return block

    # ---- a cut during which one half certifies -----------------------------

    def cut_case(self):
        net = self.net
        everyone = list(range(NODES))
        h = self.settle(everyone)
        members = self.committee_of_next(everyone, h + 1)
        assert_equal(len(members), COMMITTEE, "seats of the committee at %d" % (h + 1))
        half_a = members[:QUORUM]
        half_b = [i for i in everyone if i not in half_a]
        across = [p for p in net.relays if (p[0] in half_a) != (p[1] in half_a)]
        net.cut(across)
        offsets = self.log_offsets(everyone)
        self.unfreeze(everyone)

        # Half A holds a quorum: it certifies the next block. Half B (two
        # seats) backs its own proposals, which never gather a quorum: a
        # whole round schedule passes there without a certificate.
        _, a_height = net.wait_for_one_tip([self.node(i) for i in half_a], min_height=h + 1, timeout=WAIT)
        wait_until(lambda: any(self.logged_since(i, offsets, "no certificate at height %d after" % (h + 1)) for i in half_b),
                   WAIT, "a round schedule of height %d passing without a certificate in the half without a quorum" % (h + 1))
        assert_equal(set(net.heights([self.node(i) for i in half_b])), {h}, "no block in the half without a quorum")
        certified = self.header(half_a[0], h + 1)

        # Healed: the other half adopts the certified block.
        net.heal(across)
        offsets = self.log_offsets(everyone)
        wait_until(lambda: all(self.node(i).call("getblockcount") >= h + 1 for i in everyone) and
                   len({self.node(i).call("getblockhash", h + 1) for i in everyone}) == 1,
                   WAIT, "every node on the certified block at %d" % (h + 1))
        assert_equal(self.node(half_b[0]).call("getblockhash", h + 1), certified["hash"], "the certified block kept")

        # The next height: the members of half B that backed a block of
        # height h + 1 other than the tip hold their shares until the parent
        # shows a stall. Either the others make a quorum anyway, or a whole
        # round schedule passes without a certificate and the escape ends
        # the wait.
        def next_or_stalled():
            if all(self.node(i).call("getblockcount") >= h + 2 for i in everyone):
                return "block"
            if any(self.logged_since(i, offsets, "no certificate at height %d after" % (h + 2)) for i in everyone):
                return "stalled"
            return None
        outcome = wait_until(next_or_stalled, WAIT, "a block at %d or a round schedule of it without a certificate" % (h + 2))
        if outcome == "stalled" and min(net.heights()) < h + 2:
            block = self.escape(everyone, h + 2, offsets)
            print("cut: height %d stalled on the share locks of the healed half; the escape made block %s" %
                  (h + 2, block["hash"]))
        else:
            print("cut: height %d found a quorum of members without a conflicting share lock" % (h + 2))
        with self.parent_moving():
            net.wait_for_one_tip(min_height=h + 3, timeout=WAIT)

    # ---- a committee losing three members ----------------------------------

    def kill_case(self):
        net = self.net
        everyone = list(range(NODES))
        h = self.settle(everyone)  # no escape at h + 1 before the parent moves
        members = self.committee_of_next(everyone, h + 1)
        victims = members[:COMMITTEE - QUORUM + 1]
        alive = [i for i in everyone if i not in victims]
        for i in victims:
            self.node(i).kill()
        offsets = self.log_offsets(alive)
        self.unfreeze(alive)

        # Four seats alive, one short of the quorum: a whole round schedule
        # of the height passes without a certificate, and the height holds.
        wait_until(lambda: any(self.logged_since(i, offsets, "no certificate at height %d after" % (h + 1)) for i in alive),
                   WAIT, "a round schedule of height %d passing without a certificate" % (h + 1))
        assert_equal(set(net.heights([self.node(i) for i in alive])), {h}, "no block while the committee is short")

        # The parent's median time past moves on by the gap: an escaping
        # stall block with fewer signers than the quorum.
        block = self.escape(alive, h + 1, offsets)
        assert_true(block["poscountersigs"] < QUORUM,
                    "the escaping-stall block has %d signers, fewer than the quorum" % block["poscountersigs"])

        # The chain goes on (each further stalled height escapes as the
        # parent keeps moving). Restarted, the killed nodes catch up; none
        # builds a template on an old tip or logs its refusal as an error.
        restart_offsets = {}
        with self.parent_moving():
            net.wait_for_one_tip([self.node(i) for i in alive], min_height=h + 3, timeout=WAIT)
            for i in victims:
                restart_offsets[i] = len(self.node(i).log_text())
                self.node(i).start()
            _, height = net.wait_for_one_tip(min_height=h + 3, timeout=WAIT)
            net.wait_for_one_tip(min_height=height + 1, timeout=WAIT)
        for i in victims:
            text = self.node(i).log_text()[restart_offsets[i]:]
            for needle in ("bad-posvrf-invalid", "ERROR: ConnectBlock"):
                assert_true(needle not in text, "node %d after its restart logged %r" % (i, needle))


if __name__ == "__main__":
    run(LivenessTest)
