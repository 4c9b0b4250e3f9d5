"""An RPC call that runs on a thread of its own while the test goes on:
the waiting commands, long polls, and calls a stop must end."""

import threading

from .util import TestFailure, wait_until


class BackgroundCall:
    """Starts node.rpc(timeout, wallet).call(method, *params) on a thread;
    result() waits for its end and returns the reply or raises what it
    raised."""

    def __init__(self, node, method, *params, timeout=600, wallet=None):
        self.method = method
        self.node_index = node.index
        self._reply = None
        self._error = None
        client = node.rpc(timeout=timeout, wallet=wallet)

        def run():
            try:
                self._reply = client.call(method, *params)
            except Exception as e:  # handed to the test thread by result()
                self._error = e
        self._thread = threading.Thread(target=run, daemon=True)
        self._thread.start()

    def done(self):
        return not self._thread.is_alive()

    def result(self, timeout=120):
        self._thread.join(timeout)
        if self._thread.is_alive():
            raise TestFailure("%s on node %d still running after %ss" % (self.method, self.node_index, timeout))
        if self._error is not None:
            raise self._error
        return self._reply


def wait_for_active_command(node, method, count=1, timeout=60):
    """Until node's getrpcinfo lists method among its running commands at
    least count times: the call reached its handler."""
    def running():
        active = node.call("getrpcinfo")["active_commands"]
        return sum(1 for c in active if c["method"] == method) >= count
    wait_until(running, timeout, "%d %s call(s) running on node %d" % (count, method, node.index))
