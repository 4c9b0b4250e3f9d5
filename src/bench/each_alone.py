#!/usr/bin/env python3
"""Runs every benchmark of bench_korvane alone, in a process of its own, then
each benchmark on a whole node after one that signs in process, then all of
them in turn, in a few processes, and all of them in list order in one
process, each for a single short pass (KORVANE_BENCH_SMOKE): a benchmark
that reads what another one set up, or that breaks the one after it, ends
its process with an error or a signal, or reports an error instead of a
figure (SkipWithError), here. Every benchmark a run selects must report a
run without an error. Figures are not looked at.

A benchmark on a whole in-process node stops its node once it is done, so
the ones after it find the chain, the arguments and the validation signals
free. A process starts one node, so each process in turn gets one of the
whole-node benchmarks (in list order among the others): the benchmarks
before it run before a node, the ones after it after a node's shutdown.
The process of all benchmarks gets the last one in the list.

A benchmark reports an error when the state it found kept it from its
work (a command answering that the server warms up, a jet refusing its
input, a program that is not built beside it): the run fails then, as it
does on a crash, so that a figure missing never passes unseen.

usage: each_alone.py BENCH_PROGRAM [JOBS]
"""
import concurrent.futures
import json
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
    """(exit code or None on a timeout, output, seconds, the runs the
    program wrote to its JSON report, or None when it wrote none that
    parses)."""
    env = dict(os.environ, KORVANE_BENCH_SMOKE="1", QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="bench_alone_") as home:
        # Each run gets a home of its own: the GUI benchmarks write settings.
        env["HOME"] = home
        env["XDG_RUNTIME_DIR"] = home
        report = os.path.join(home, "report.json")
        args = args + ["--benchmark_out=" + report, "--benchmark_out_format=json"]
        started = time.monotonic()
        try:
            done = subprocess.run([program] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as e:
            return None, (e.stdout or b"").decode(errors="replace"), time.monotonic() - started, None
        seconds = time.monotonic() - started
        try:
            with open(report, encoding="utf-8") as f:
                runs = json.load(f).get("benchmarks")
        except (OSError, ValueError):
            runs = None
        return done.returncode, done.stdout.decode(errors="replace"), seconds, runs if isinstance(runs, list) else None


def faults(code, runs, selected):
    """What went wrong in one run of the program over the benchmarks
    selected: an exit other than 0, a report missing, a benchmark that
    reported an error, or one that reported no run at all."""
    if code is None:
        return ["timed out"]
    found = []
    if code != 0:
        found.append(f"exit {code}")
    if runs is None:
        return found + ["no JSON report"]
    reported = set()
    for r in runs:
        name = r.get("run_name", r.get("name", "?"))
        reported.add(name)
        if r.get("error_occurred"):
            found.append(f"{name} reported an error: {r.get('error_message', '')}")
    found += [f"{name} reported no run" for name in selected if name not in reported]
    return found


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
    # node after one that signs in process; all in turn, in a few processes
    # of benchmarks each (every benchmark runs after the ones before it in
    # its slice, and all slices run at once); and all in list order in one
    # process.
    jobs_list = [(name, [name]) for name in names]
    by_base = {base(n): n for n in names}
    if SIGNS_FIRST in by_base:
        jobs_list += [(f"{SIGNS_FIRST} then {w}", [by_base[SIGNS_FIRST], by_base[w]]) for w in WHOLE_NODE if w in by_base]
    rest = [n for n in names if base(n) not in WHOLE_NODE]
    whole = [n for n in names if base(n) in WHOLE_NODE]
    # At least a slice for each whole-node benchmark: a second one in a
    # process would only skip, and that is an error here.
    slices = max(1, min(max(jobs, len(whole)), len(rest)))
    # Dealt out in turn: neighbours in the list come from one file and often
    # share a dear set-up (a wallet of blinded receipts), so dealing spreads
    # the dear ones over the processes.
    sequences = [rest[i::slices] for i in range(slices)]
    # Each whole-node benchmark at its place in the list: the program runs
    # benchmarks in that order whatever the filter says.
    for i, name in enumerate(whole):
        sequences[i % slices].append(name)
    order = {n: i for i, n in enumerate(names)}
    sequences = [sorted(seq, key=order.__getitem__) for seq in sequences]
    # Every benchmark after all those before it in the list, the last
    # whole-node benchmark after all but the ones listed after it.
    everything = sorted(rest + whole[-1:], key=order.__getitem__)
    # The sequences take longest: they start first.
    jobs_list = ([(f"all {len(everything)} benchmarks in one process", everything)] +
                 [(f"{len(seq)} benchmarks in one process, {seq[0]} to {seq[-1]}", seq) for seq in sequences] + jobs_list)

    def one(job):
        label, selected = job
        code, output, seconds, runs = run(program, ["--benchmark_min_time=0.001", "--benchmark_filter=" + exact(selected)],
                                          timeout=1800)
        return label, output, seconds, faults(code, runs, selected)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for label, output, seconds, found in pool.map(one, jobs_list):
            print(f"{'FAIL' if found else 'ok  '} {seconds:7.1f} s  {label}", flush=True)
            if found:
                failed.append(label)
                for fault in found:
                    print(f"     {fault}")
                print(output[-4000:])

    print(f"{len(jobs_list) - len(failed)} passed, {len(failed)} failed")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
