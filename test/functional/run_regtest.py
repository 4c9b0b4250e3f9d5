#!/usr/bin/env python3
"""contrib/run-regtest.sh: the first run makes the staker's key (owner-only,
printed nowhere) and runs korvaned as the producer of a one-staker
proof-of-stake chain; the command it prints reaches the node, whose block
count rises; Ctrl-C (SIGINT) stops it cleanly; a second run keeps the key."""

import os
import shlex
import signal
import subprocess

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import (SkipTest, TestFailure, assert_equal, assert_in, assert_true, die_with_parent,
                                 file_mode, free_port, read_text, wait_until)


class RunRegtestTest(KorvaneTestFramework):
    def start_script(self, regtest_dir):
        out_path = os.path.join(self.tmpdir, "script%d.txt" % len(self.scripts))
        env = dict(os.environ, REGTEST_SKIP_BUILD="1", BUILD_DIR=self.build_dir, REGTEST_DIR=regtest_dir,
                   REGTEST_PORT=str(free_port()), REGTEST_RPCPORT=str(free_port()))
        out = open(out_path, "wb")
        try:
            process = subprocess.Popen([os.path.join(self.source_dir, "contrib", "run-regtest.sh")], stdout=out,
                                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                                       start_new_session=True, preexec_fn=die_with_parent)
        finally:
            out.close()
        self.scripts.append(process)
        printed = wait_until(lambda: ("korvane-cli" in read_text(out_path) and read_text(out_path)) or
                             (process.poll() is not None and TestFailure("the script ended: " + read_text(out_path))),
                             120, "the script to print the korvane-cli command")
        if isinstance(printed, TestFailure):
            raise printed
        line = [l for l in printed.splitlines() if "korvane-cli" in l][0]
        return process, shlex.split(line.strip()), printed

    def cli_call(self, command):
        result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
        return result.returncode, result.stdout.strip(), result.stderr

    def stop_script(self, process, log_path):
        process.send_signal(signal.SIGINT)
        try:
            code = process.wait(timeout=240)
        except subprocess.TimeoutExpired as e:
            raise TestFailure("the node did not stop on SIGINT") from e
        assert_equal(code, 0, "exit after Ctrl-C")
        assert_true(read_text(log_path).rstrip("\n").endswith("Shutdown: done"), "a whole shutdown after Ctrl-C")

    def run_test(self):
        self.require_daemon()
        self.scripts = []
        try:
            self.check_runs()
        finally:
            for process in self.scripts:
                if process.poll() is None:
                    process.kill()
                    process.wait()

    def check_runs(self):
        regtest_dir = os.path.join(self.tmpdir, "regtest")
        process, command, printed = self.start_script(regtest_dir)
        assert_equal(command[-1], "getblockcount", "the printed command")
        conf = os.path.join(regtest_dir, "node0", "quillon.conf")
        assert_equal(file_mode(conf), 0o600, "the key's file is owner-only")
        key = [l.split("=", 1)[1] for l in read_text(conf).splitlines() if l.startswith("posproducerkey=")]
        assert_equal(len(key), 1, "one producer key")
        assert_true(key[0] not in printed, "the key is not printed")
        log_path = os.path.join(regtest_dir, "node0", "korvaneregpos", "debug.log")

        def answered():
            code, out, err = self.cli_call(command)
            if code == 0:
                return int(out) + 1
            if "Method not found" in err:
                return "missing"
            return None
        first = wait_until(answered, 240, "the node to answer getblockcount")
        if first == "missing":
            self.stop_script(process, log_path)
            raise SkipTest("korvaned does not serve getblockcount yet")
        wait_until(lambda: (answered() or 0) > first + 1, 240, "the block count to rise above %d" % (first - 1))
        self.stop_script(process, log_path)

        # A second run goes on with the same key and chain.
        process, command, printed = self.start_script(regtest_dir)
        assert_in("posproducerkey=" + key[0], read_text(conf), "the key kept")
        assert_true("Making the staker's key" not in printed, "no new key on the second run")
        height = wait_until(answered, 240, "the node to answer again")
        assert_true(height >= first, "the chain kept")
        self.stop_script(process, log_path)


if __name__ == "__main__":
    run(RunRegtestTest)
