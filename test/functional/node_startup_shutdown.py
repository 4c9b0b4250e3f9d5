#!/usr/bin/env python3
"""korvaned starts, serves RPC and stops cleanly: the start-up and shutdown
log lines, the PID file and the cookie while it runs and gone after; a
second daemon on the same data directory refused with the first one's
files untouched; -daemon refused; SIGTERM and SIGINT as clean stops that
write the node's state files."""

import os
import signal

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, file_mode, wait_until


def snapshot(paths):
    """Contents and modification times: what "unchanged" means here."""
    result = {}
    for path in paths:
        with open(path, "rb") as f:
            result[path] = (f.read(), os.stat(path).st_mtime_ns)
    return result


class StartupShutdownTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        node = self.add_node()
        # korvane-cli -rpcwait waits through the warm-up and logs in with the
        # cookie. (It starts once the cookie exists: a client that reads no
        # cookie and then reaches the server is refused, not retried.)
        node.start(wait=False)
        wait_until(lambda: os.path.exists(node.cookie_path) or not node.running(), 240, "the cookie")
        code, out, err = self.run_program("korvane-cli", "-datadir=" + node.datadir, "-rpcwait", "-rpcwaittimeout=240", "uptime")
        assert_equal((code, err), (0, ""), "korvane-cli -rpcwait during start-up")
        assert_true(out.strip().isdigit(), "uptime: " + out)
        node.wait_for_rpc()
        log = node.log_text()
        assert_in("* Using 440.0 MiB for in-memory UTXO set (plus up to 286.1 MiB of unused mempool space)\n", log)
        assert_in("init message: Done loading\n", log)
        with open(node.pid_path) as f:
            assert_equal(int(f.read().strip()), node.process.pid, "the PID file names the daemon")
        assert_equal(file_mode(node.cookie_path), 0o600, "the cookie is owner-only")

        # A second daemon on the same directory is refused and leaves the
        # first one's files as they were.
        settings = os.path.join(node.chain_dir, "settings.json")
        watched = [node.pid_path, node.cookie_path, settings]
        before = snapshot(watched)
        code, err = node.run_to_exit(["-printtoconsole=0"])
        assert_equal(code, 1, "a second daemon on a locked directory")
        assert_in("Cannot obtain a lock on data directory", err)
        assert_in("Korvane Raze is probably already running.", err)
        assert_equal(snapshot(watched), before, "the first daemon's PID file, cookie and settings")
        assert_true(node.running(), "the first daemon keeps running")

        other = self.add_node()
        code, err = other.run_to_exit(["-daemon", "-printtoconsole=0"])
        assert_equal(code, 1, "-daemon")
        assert_in("-daemon is not supported on this operating system", err)

        node.stop()
        log = node.log_text()
        assert_true(log.rstrip("\n").endswith("Shutdown: done"), "the last line is the end of the shutdown")
        for path in (node.pid_path, node.cookie_path):
            assert_true(not os.path.exists(path), "%s removed at shutdown" % os.path.basename(path))

        # The signals that ask for a shutdown: a clean stop each time, and
        # the state files written.
        for sig in (signal.SIGTERM, signal.SIGINT):
            node.start()
            done_before = node.log_text().count("Shutdown: done")
            node.send_signal(sig)
            assert_equal(node.wait_for_exit(), 0, "exit after %s" % sig.name)
            node.check_sanitizer()
            assert_equal(node.log_text().count("Shutdown: done"), done_before + 1, "a whole shutdown after %s" % sig.name)
            for name in ("mempool.dat", "banlist.json", "peers.dat", "fee_estimates.dat"):
                assert_true(os.path.exists(os.path.join(node.chain_dir, name)), "%s written after %s" % (name, sig.name))
            assert_true(not os.path.exists(node.cookie_path), "cookie removed after %s" % sig.name)

        # The chain state was flushed: the next start replays nothing.
        node.start()
        assert_true("Replaying blocks" not in node.log_text().split("Shutdown: done")[-1], "no replay after a clean stop")
        node.stop()


if __name__ == "__main__":
    run(StartupShutdownTest)
