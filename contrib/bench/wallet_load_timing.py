#!/usr/bin/env python3
"""Times loadwallet of a saved wallet over JSON-RPC (median of --repeat runs).

Copies a data directory kept by wallet_growth.py --keep (its "node"
directory) to a temporary place, starts korvaned on regtest there with
-wallet=NAME (ports on 127.0.0.1 only), and times unloadwallet NAME
followed by a timed loadwallet NAME, --repeat times. With --perf, the last
loadwallet is recorded by `perf record` into --perf-out.

Run by a person on a quiet machine, not by CI:
    contrib/bench/wallet_load_timing.py --builddir build --datadir /tmp/korvane_growth_x/node
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wallet_growth  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--builddir", default="build")
    parser.add_argument("--datadir", required=True, help="a data directory kept by wallet_growth.py")
    parser.add_argument("--wallet", default="grow")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--perf", action="store_true", help="record the last load with perf")
    parser.add_argument("--perf-out", default="loadwallet.perf")
    args = parser.parse_args()
    bin_dir = os.path.join(os.path.abspath(args.builddir), "bin")
    tmp = tempfile.mkdtemp(prefix="korvane_loadtiming_")
    copy = os.path.join(tmp, "node")
    # Block and chain state files end in .log too: only the node's own log stays behind.
    shutil.copytree(args.datadir, copy, ignore=shutil.ignore_patterns("debug.log", "stdout.txt", ".cookie", "*.pid"))
    node = wallet_growth.Node(bin_dir, copy)
    times = []
    try:
        node.start(["-wallet=" + args.wallet, "-logtimemicros=1"])
        node.call("getwalletinfo", wallet=args.wallet)
        for i in range(args.repeat):
            node.call("unloadwallet", args.wallet)
            recorder = None
            if args.perf and i == args.repeat - 1:
                recorder = subprocess.Popen(["perf", "record", "-F", "1000", "--call-graph", "dwarf,16384", "-o", args.perf_out,
                                             "-p", str(node.process.pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1.0)
            t0 = time.perf_counter()
            node.call("loadwallet", args.wallet)
            times.append(time.perf_counter() - t0)
            if recorder:
                recorder.send_signal(2)
                recorder.wait()
    finally:
        if node.process is not None:
            node.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("loadwallet: %s s; median %.3f s" % (" ".join("%.3f" % t for t in times), statistics.median(times)))


if __name__ == "__main__":
    main()
