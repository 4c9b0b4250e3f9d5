#!/usr/bin/env python3
"""contrib/run-regtest.sh: the first run makes the staker's key (owner-only,
printed nowhere) and runs korvaned as the producer of a one-staker
proof-of-stake chain; the command it prints reaches the node, whose block
count rises; the first run also makes a descriptor wallet through the node,
and the wallet command printed after it answers with the wallet's balance;
Ctrl-C (SIGINT) stops it cleanly; a second run keeps the key and loads the
same wallet without making another."""

import json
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
        self.out_path = out_path
        return process, shlex.split(line.strip()), printed

    def wallet_command(self, process):
        """The wallet command the script prints once the wallet is loaded, and
        everything printed by then."""
        printed = wait_until(lambda: ("getbalance" in read_text(self.out_path) and read_text(self.out_path)) or
                             (process.poll() is not None and TestFailure("the script ended: " + read_text(self.out_path))),
                             300, "the script to print the wallet's command")
        if isinstance(printed, TestFailure):
            raise printed
        lines = [l for l in printed.splitlines() if "korvane-cli" in l]
        assert_equal(len(lines), 2, "two printed commands")
        assert_true(lines[0].strip().endswith("getblockcount"), "the wallet's command comes after getblockcount")
        return shlex.split(lines[1].strip()), printed

    def check_wallet(self, command, base):
        """Runs the printed wallet command; its answer is the wallet's balance.
        Returns the wallet's descriptors and the wallets in its directory."""
        assert_equal(command[-1], "getbalance", "the wallet's command")
        wallet_args = [a for a in command if a.startswith("-rpcwallet=")]
        assert_equal(len(wallet_args), 1, "the command names the wallet")
        code, out, err = self.cli_call(command)
        assert_equal(code, 0, "getbalance answers: " + err)
        balance = json.loads(out)
        code, out, err = self.cli_call(command[:-1] + ["getbalances"])
        assert_equal(code, 0, "getbalances answers: " + err)
        assert_equal(balance, json.loads(out)["mine"]["trusted"], "getbalance is the wallet's trusted balance")
        code, out, err = self.cli_call(command[:-1] + ["listdescriptors"])
        assert_equal(code, 0, "listdescriptors answers: " + err)
        descriptors = json.loads(out)
        assert_true(len(descriptors["descriptors"]) > 0, "a descriptor wallet")
        # The command lists the descriptors in no promised order.
        descriptors["descriptors"].sort(key=lambda d: d["desc"])
        code, out, err = self.cli_call(base + ["listwalletdir"])
        assert_equal(code, 0, "listwalletdir answers: " + err)
        names = sorted(w["name"] for w in json.loads(out)["wallets"])
        return wallet_args[0], descriptors, names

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
        wallet_command, printed = self.wallet_command(process)
        assert_in("Making the descriptor wallet", printed, "the first run makes the wallet")
        wallet_arg, descriptors, names = self.check_wallet(wallet_command, command[:-1])
        assert_equal(names, [wallet_arg.split("=", 1)[1]], "one wallet in the node's wallet directory")
        self.stop_script(process, log_path)

        # A second run goes on with the same key and chain.
        process, command, printed = self.start_script(regtest_dir)
        assert_in("posproducerkey=" + key[0], read_text(conf), "the key kept")
        assert_true("Making the staker's key" not in printed, "no new key on the second run")
        height = wait_until(answered, 240, "the node to answer again")
        assert_true(height >= first, "the chain kept")
        wallet_command, printed = self.wallet_command(process)
        assert_true("Making the descriptor wallet" not in printed, "no new wallet on the second run")
        again_arg, again_descriptors, again_names = self.check_wallet(wallet_command, command[:-1])
        assert_equal(again_arg, wallet_arg, "the same wallet")
        assert_equal(again_descriptors, descriptors, "the same descriptors")
        assert_equal(again_names, names, "no other wallet made")
        self.stop_script(process, log_path)


if __name__ == "__main__":
    run(RunRegtestTest)
