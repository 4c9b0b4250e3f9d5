#!/usr/bin/env python3
"""The harness's waits for long work and its count of processors.

call_while_working gives a call's result, and its error with the node's
code, however long the node works on it; it fails, naming the call, once
the node stops working (a stopped process: no processor time over the
stall) and once the node ends, and a node that goes on again answers the
next call. A node's liveness check (check_alive) tells an ended process as
ended while another thread's kill() still waits for it (a plain child
stands in for the node there, and the test's thread asks the moment the
kernel says the child has ended). wait_for_rpc(while_working=True) waits out a start-up. The
processors a test may use are its affinity, not the machine's count, and no
more than the ctest slots given in KORVANE_TEST_PROCESSORS."""

import os
import select
import signal
import subprocess
import threading
import time

from test_framework.framework import KorvaneTestFramework, run
from test_framework.node import KorvaneNode
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal, assert_in, assert_true, die_with_parent, usable_processors, wait_until

DESCRIPTOR = ("wpkh(tpubD6NzVbkrYhZ4WaWSyoBvQwbpLkojyoTZPRsgXELWz3Popb3qkjcJyJUGLnL4qHHoQvao8ESaAstxYSnh"
              "yswJ76uZPStJRJCTKvosUCJZL5B/0/*)")
# The stall the waits below are given: the derivation takes several.
STALL = 1.0
# How long a wait over a stopped node may take to fail: the stall, a
# poll, and room for a loaded machine.
FAIL_WITHIN = 60
# Kills of a child while the test's thread asks whether it runs: one in
# which the harness took the ended child for a running one fails the test.
LIVENESS_TRIALS = 30


def process_state(pid):
    """The one-letter state of process pid (R, S, T for stopped ...)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class FrameworkLongCallsTest(KorvaneTestFramework):
    def failure_of(self, call):
        """The TestFailure call raises, within FAIL_WITHIN seconds."""
        outcome = {}

        def attempt():
            try:
                outcome["result"] = call()
            except TestFailure as e:
                outcome["failure"] = str(e)
            except Exception as e:
                outcome["other"] = e
        waiter = threading.Thread(target=attempt, daemon=True)
        waiter.start()
        waiter.join(FAIL_WITHIN)
        assert_true(not waiter.is_alive(), "the wait did not fail within %d s" % FAIL_WITHIN)
        assert_true("failure" in outcome, "the wait did not fail: %r" % outcome)
        return outcome["failure"]

    def liveness_beside_a_wait(self):
        """check_alive() of a process that has ended while kill(), on a
        timer's thread, still waits for it: it fails naming the exit in
        every trial. The test's thread asks as soon as the process's pidfd
        says it has ended, and runs with the timer's on one processor, so
        that the waiting thread has not yet taken in the end."""
        node = KorvaneNode(0, os.path.join(self.tmpdir, "plain"), self.bin_dir)
        saved_affinity = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {min(saved_affinity)})
        try:
            for trial in range(LIVENESS_TRIALS):
                node.process = subprocess.Popen(["sleep", "600"], stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
                ended = os.pidfd_open(node.process.pid)
                try:
                    killer = threading.Timer(0.01, node.kill)
                    killer.start()
                    select.select([ended], [], [])
                    try:
                        node.check_alive()
                        answer = "running"
                    except TestFailure as e:
                        answer = str(e)
                    killer.join()
                finally:
                    os.close(ended)
                assert_in("node 0 exited with -9", answer, "trial %d: check_alive() of a killed process beside kill()'s wait" % trial)
        finally:
            os.sched_setaffinity(0, saved_affinity)
            node.cleanup()

    def run_test(self):
        self.processor_count()
        self.liveness_beside_a_wait()
        self.require_daemon()
        node = self.add_node()
        node.start(wait=False)
        node.wait_for_rpc(while_working=True)
        desc = DESCRIPTOR + "#" + node.call("getdescriptorinfo", DESCRIPTOR)["checksum"]

        # Work that lasts many stalls passes, with its result.
        started = time.monotonic()
        addresses = node.call_while_working("deriveaddresses", desc, [0, 199999], stall=STALL)
        took = time.monotonic() - started
        assert_equal(len(addresses), 200000)
        assert_equal(addresses[199999], node.call("deriveaddresses", desc, [199999, 199999])[0])
        assert_true(took > 3 * STALL, "the derivation took %.1f s, not several stalls" % took)
        print("the derivation of 200,000 addresses: %.1f s" % took)
        # An error keeps the node's code and message.
        try:
            node.call_while_working("loadwallet", "nowhere", stall=STALL)
            raise AssertionError("loadwallet of a wallet that does not exist answered")
        except JSONRPCError as e:
            assert_equal(e.code, -18)

        # A stopped node: the wait fails naming the call, and the node goes
        # on once continued.
        node.send_signal(signal.SIGSTOP)
        wait_until(lambda: process_state(node.process.pid) == "T", 30, "node 0 to stop")
        try:
            failure = self.failure_of(lambda: node.call_while_working("getblockcount", stall=STALL))
        finally:
            node.send_signal(signal.SIGCONT)
        assert_in("node 0 stopped working while waiting for the answer to getblockcount", failure)
        assert_equal(node.call_while_working("getblockcount", stall=STALL), 0)

        # A node that ends: the wait fails with its exit.
        sender = threading.Timer(0.5, node.kill)
        sender.start()
        failure = self.failure_of(lambda: node.call_while_working("deriveaddresses", desc, [0, 999998], stall=STALL))
        sender.join()
        assert_in("node 0 exited", failure)

    def processor_count(self):
        """The test's processors: its affinity, narrowed by the ctest slots."""
        saved_affinity = os.sched_getaffinity(0)
        saved_slots = os.environ.pop("KORVANE_TEST_PROCESSORS", None)
        try:
            assert_equal(self.processors(), len(saved_affinity))
            one = {min(saved_affinity)}
            os.sched_setaffinity(0, one)
            assert_equal((usable_processors(), self.processors()), (1, 1), "on one processor")
            os.sched_setaffinity(0, saved_affinity)
            for slots, expected in (("1", 1), ("2", min(2, len(saved_affinity))), (str(len(saved_affinity) + 5), len(saved_affinity))):
                os.environ["KORVANE_TEST_PROCESSORS"] = slots
                assert_equal(self.processors(), expected, "with %s slots" % slots)
        finally:
            os.sched_setaffinity(0, saved_affinity)
            os.environ.pop("KORVANE_TEST_PROCESSORS", None)
            if saved_slots is not None:
                os.environ["KORVANE_TEST_PROCESSORS"] = saved_slots


if __name__ == "__main__":
    run(FrameworkLongCallsTest)
