#!/usr/bin/env python3
"""korvane-chaintool: per-node configuration files of a proof-of-stake test
network (owner-only, never overwritten, the producer key on no output),
the genesis free coins of that chain, and an OP_TRUE spend of them."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, file_mode, read_text


class ChainToolTest(KorvaneTestFramework):
    def run_test(self):
        net = os.path.join(self.tmpdir, "net")
        code, out, err = self.run_program("korvane-chaintool", "posnet", "-dir=" + net, "-nodes=4", "-stakers=3",
                                          "-committee=3", "-parentport=4321", "-freecoins=2100000000000000")
        assert_equal((code, out, err), (0, "korvaneposnet\n", ""), "posnet")
        keys = []
        for i in range(4):
            conf = os.path.join(net, "node%d" % i, "quillon.conf")
            assert_equal(file_mode(conf), 0o600, "node%d's configuration is owner-only" % i)
            assert_equal(file_mode(os.path.dirname(conf)), 0o700, "node%d's directory is owner-only" % i)
            text = read_text(conf)
            assert_equal(text.count("staker="), 3, "every staker in every file")
            assert_in("poscommitteesize=3\n", text)
            assert_in("mainchainrpcport=4321\n", text)
            key_lines = [line for line in text.splitlines() if line.startswith("posproducerkey=")]
            assert_equal(len(key_lines), 1 if i < 3 else 0, "node%d's producer key" % i)
            keys.extend(line.split("=", 1)[1] for line in key_lines)
        assert_equal(len(set(keys)), 3, "a fresh key per staker")
        for key in keys:
            assert_true(key not in out and key not in err, "a key never reaches the output")

        # Never overwritten.
        code, _, err = self.run_program("korvane-chaintool", "posnet", "-dir=" + net, "-nodes=1")
        assert_equal(code, 1, "posnet over an existing network")
        assert_in("it may exist already", err)
        assert_in(keys[0], read_text(os.path.join(net, "node0", "quillon.conf")), "the first key kept")

        conf = os.path.join(net, "node3", "quillon.conf")
        code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + conf)
        assert_equal(code, 0, "genesis: " + err)
        genesis = json.loads(out)
        free = [o for o in genesis["outputs"] if o["optrue"]]
        assert_equal([o["value"] for o in free], [2100000000000000], "the free coins")

        coin = free[0]
        code, out, err = self.run_program("korvane-chaintool", "spend", "-conf=" + conf, "-bare", "-outputs=3",
                                          "-prevout=%s:%d" % (coin["txid"], coin["n"]), "-amount=%d" % coin["value"])
        assert_equal(code, 0, "spend: " + err)
        spend = json.loads(out)
        assert_equal(len(spend["txid"]), 64)
        # The input names the coin's txid in its byte order on the wire.
        assert_in(bytes.fromhex(coin["txid"])[::-1].hex(), spend["hex"], "the coin spent")
        code, _, err = self.run_program("korvane-chaintool", "spend", "-conf=" + conf, "-prevout=nothex:0", "-amount=5")
        assert_equal((code, err), (1, "Error: -prevout must be <txid>:<n>\n"))


if __name__ == "__main__":
    run(ChainToolTest)
