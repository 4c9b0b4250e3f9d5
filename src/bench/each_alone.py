#!/usr/bin/env python3
"""Runs every benchmark of bench_korvane alone, in a process of its own, then
each benchmark on a whole node after one that signs in process, and then
all of them in turn, in a few processes, each for a single short pass
(KORVANE_BENCH_SMOKE): a benchmark that reads what another one set up, or
that breaks the one after it, ends its process with an error or a signal
here. Figures are not looked at.

A benchmark on a whole in-process node stops its node once it is done, so
the ones after it find the chain, the arguments and the validation signals
free. A process starts one node, so each process in turn gets one of the
whole-node benchmarks (in list order among the others): the benchmarks
before it run before a node, the ones after it after a node's shutdown.

usage: each_alone.py BENCH_PROGRAM [JOBS]
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time

# The benchmarks that start (or share) a whole in-process node.
WHOLE_NODE = ["FeePolicyRefresh100", "GuiPrepareSend", "GuiBalancePollIdle", "GuiReplaceRecompute", "GuiAssetsRefresh",
              "GuiFreezeReload", "GuiStakingRefresh", "GuiTransferSign16"]
# A benchmark that starts the signing contexts itself before the node does.
SIGNS_FIRST = "GuiSendClick"


def run(program, args, timeout):
    env = dict(os.environ, KORVANE_BENCH_SMOKE="1", QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="bench_alone_") as home:
        # Each run gets a home of its own: the GUI benchmarks write settings.
        env["HOME"] = home
        env["XDG_RUNTIME_DIR"] = home
        started = time.monotonic()
        try:
            done = subprocess.run([program] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as e:
            return None, (e.stdout or b"").decode(errors="replace"), time.monotonic() - started
        return done.returncode, done.stdout.decode(errors="replace"), time.monotonic() - started


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else max(1, min(8, os.cpu_count() or 1))
    listed = subprocess.run([program, "--benchmark_list_tests"], stdout=subprocess.PIPE, check=True,
                            env=dict(os.environ, KORVANE_BENCH_SMOKE="1", QT_QPA_PLATFORM="offscreen"))
    names = [line.strip() for line in listed.stdout.decode().splitlines() if line.strip()]
    if not names:
        print("no benchmark listed", file=sys.stderr)
        return 1

    def base(name):
        return name.split("/")[0]

    def exact(names_):
        return "^(" + "|".join(re.escape(n) for n in names_) + ")$"

    # Every run is one job: each benchmark alone; each benchmark on a whole
    # node after one that signs in process; and all in turn, in a few
    # processes of benchmarks each (every benchmark runs after the ones
    # before it in its slice, and all slices run at once).
    jobs_list = [(name, [name]) for name in names]
    by_base = {base(n): n for n in names}
    if SIGNS_FIRST in by_base:
        jobs_list += [(f"{SIGNS_FIRST} then {w}", [by_base[SIGNS_FIRST], by_base[w]]) for w in WHOLE_NODE if w in by_base]
    rest = [n for n in names if base(n) not in WHOLE_NODE]
    slices = max(1, min(jobs, len(rest)))
    # Dealt out in turn: neighbours in the list come from one file and often
    # share a dear set-up (a wallet of blinded receipts), so dealing spreads
    # the dear ones over the processes.
    sequences = [rest[i::slices] for i in range(slices)]
    # One whole-node benchmark per slice (a second one in a slice would only
    # skip), each at its place in the list: the program runs benchmarks in
    # that order whatever the filter says.
    whole = [n for n in names if base(n) in WHOLE_NODE]
    for i, name in enumerate(whole):
        sequences[i % slices].append(name)
    order = {n: i for i, n in enumerate(names)}
    sequences = [sorted(seq, key=order.__getitem__) for seq in sequences]
    # The sequences take longest: they start first.
    jobs_list = [(f"{len(seq)} benchmarks in one process, {seq[0]} to {seq[-1]}", seq) for seq in sequences] + jobs_list

    def one(job):
        label, selected = job
        return label, run(program, ["--benchmark_min_time=0.001", "--benchmark_filter=" + exact(selected)], timeout=1800)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for label, (code, output, seconds) in pool.map(one, jobs_list):
            ok = code == 0
            print(f"{'ok  ' if ok else 'FAIL'} {seconds:7.1f} s  {label}" + ("" if ok else f"  (exit {code})"), flush=True)
            if not ok:
                failed.append(label)
                print(output[-4000:])

    print(f"{len(jobs_list) - len(failed)} passed, {len(failed)} failed")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
