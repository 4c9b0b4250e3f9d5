#!/usr/bin/env python3
"""korvane-cli as a program: its usage and version texts, its output forms
and exit codes against a real JSON-RPC server (the stand-in parent daemon),
warm-up with and without -rpcwait, the password from standard input, and
the texts when no server listens."""

import os
import time

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, free_port


class CliProgramTest(KorvaneTestFramework):
    def cli(self, *args, input_text=None):
        base = ["-datadir=" + self.datadir, "-regtest", "-rpcuser=korvane"]
        return self.run_program("korvane-cli", *(base + list(args)), input_text=input_text)

    def run_test(self):
        self.datadir = os.path.join(self.tmpdir, "cli")
        os.makedirs(self.datadir)

        code, out, err = self.run_program("korvane-cli")
        assert_equal(code, 1, "no arguments")
        assert_true(out.startswith("Korvane Raze RPC client version v"), "version line first: " + out[:80])
        assert_in("\nUsage:  korvane-cli [options] <command> [params]  Send command to Korvane Raze\n", out)
        assert_in("  -rpcwait\n", out)
        assert_equal(err, "Error: too few parameters\n", "no arguments")

        code, out, err = self.run_program("korvane-cli", "-version")
        assert_equal(code, 0, "-version")
        assert_true(out.startswith("Korvane Raze RPC client version v") and "Usage:" not in out, "-version text")

        code, _, err = self.run_program("korvane-cli", "-datadir=" + os.path.join(self.tmpdir, "none"), "getblockcount")
        assert_equal((code, err), (1, 'Error: Specified data directory "%s" does not exist.\n' % os.path.join(self.tmpdir, "none")))

        # Nothing listens: the transient failure, with and without waiting.
        port = free_port()
        expected = ("error: timeout on transient error: Could not connect to the server 127.0.0.1:%d\n\n"
                    "Make sure the daemon server is running and that you are connecting to the correct RPC port.\n" % port)
        code, out, err = self.cli("-rpcport=%d" % port, "-rpcpassword=x", "getblockcount")
        assert_equal((code, out, err), (1, "", expected), "no server")
        began = time.monotonic()
        code, out, err = self.cli("-rpcport=%d" % port, "-rpcpassword=x", "-rpcwait", "-rpcwaittimeout=1", "getblockcount")
        assert_equal((code, err), (1, expected), "no server, waiting")
        assert_true(time.monotonic() - began >= 1, "-rpcwaittimeout waited")

        parent = self.start_fake_parent(blocks=10)
        at = ["-rpcport=%d" % parent.port, "-rpcpassword=standin"]

        code, out, err = self.cli(*at, "getblockhash", "0")
        assert_equal((code, err), (0, ""), "string result")
        assert_equal(len(out), 65, "a hash printed without quotes: %r" % out)
        code, out, _ = self.cli(*at, "getblockchaininfo")
        assert_equal(code, 0)
        assert_in('\n  "blocks": 9,\n', out, "objects printed indented")

        # An RPC error exits with the code's absolute value; the shell sees
        # its low byte (32601 is status 89).
        code, out, err = self.cli(*at, "nosuchcommand")
        assert_equal((code, out, err), (89, "", "error code: -32601\nerror message:\nMethod not found\n"), "-32601")
        code, _, err = self.cli(*at, "getblockhash", "999")
        assert_equal((code, err), (8, "error code: -8\nerror message:\nBlock height out of range\n"))

        # Warm-up: an error without -rpcwait, polled through with it.
        parent.control().warmup(1)
        code, _, err = self.cli(*at, "getblockcount")
        assert_equal((code, err), (28, "error code: -28\nerror message:\nLoading block index...\n"), "warm-up")
        parent.control().warmup(2)
        code, out, _ = self.cli(*at, "-rpcwait", "getblockcount")
        assert_equal((code, out), (0, "9\n"), "warm-up waited out")

        # The password from standard input (first line), extra arguments
        # after it.
        code, out, err = self.cli("-rpcport=%d" % parent.port, "-stdinrpcpass", "-stdin", "getblockhash",
                                  input_text="standin\n0\n")
        assert_equal((code, len(out)), (0, 65), "password and argument from standard input: " + err)

        # The parent goes down and comes back on the same port.
        parent.control().down()
        code, _, err = self.cli(*at, "getblockcount")
        assert_equal(code, 1, "parent down")
        assert_in("Could not connect to the server 127.0.0.1:%d" % parent.port, err)
        parent.control().up()
        parent.control().mine(2)
        code, out, _ = self.cli(*at, "getblockcount")
        assert_equal((code, out), (0, "11\n"), "parent up again")
        reorg = parent.control().reorg(2, 4)
        assert_equal(reorg["height"], 13, "reorg height")
        code, out, _ = self.cli(*at, "getblockhash", "10")
        assert_true(out.strip() != reorg["replaced"] and code == 0, "the replaced block left the best chain")


if __name__ == "__main__":
    run(CliProgramTest)
