#!/usr/bin/env python3
"""Prints, from ctest reports written with --output-on-failure, the tests
that did not pass and the last lines of what each printed.

The test script runs its suites side by side and prints their reports one
after the other, so a failure can sit far above the end of the run; this
gathers every failure into one short block that the script prints last.

It prints the end of each failed test's output, then a line for each
failure with the lines that say why under it.

usage: failure_tails.py [--lines N] SUITE=REPORT [SUITE=REPORT ...]
"""

import argparse
import re
import sys

# "12/77 Test #3904: name ....   Passed   13.79 sec", "... name  # GetParam()
# = <bytes> ....***Failed  1.2 sec": the verdict follows the last run of dots.
VERDICT = re.compile(r"^\s*\d+/\d+ Test +#\d+: (\S+).*\.+\s*(\*\*\*)?(.+?)\s+[\d.]+ sec\s*$")
START = re.compile(r"^\s*Start +\d+: ")
# A skipped test is no failure; "Not Run" only follows a missing program.
PASSING = ("Passed", "Skipped")
# Lines that say why, wherever they stand in a long output.
REASON = re.compile(r"FAILED|AssertionError|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|Failure$|Expected|Which is:")


def failures(lines):
    """(test, verdict, its output lines) for each test that did not pass."""
    found = []
    current = None
    for line in lines:
        verdict = VERDICT.match(line)
        if verdict or START.match(line) or line.startswith("Label Time Summary") or \
                re.match(r"^\d+% tests passed", line):
            current = None
        if verdict:
            outcome = verdict.group(3).strip()
            if not any(outcome.startswith(word) for word in PASSING):
                current = (verdict.group(1), outcome, [])
                found.append(current)
            continue
        if current is not None:
            current[2].append(line.rstrip("\n"))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=25, help="lines of each test's output to show")
    parser.add_argument("reports", nargs="+", metavar="SUITE=REPORT")
    args = parser.parse_args()
    summary = []
    for item in args.reports:
        suite, _, path = item.partition("=")
        try:
            with open(path, encoding="utf-8", errors="replace") as report:
                found = failures(report)
        except OSError as error:
            summary.append(("%s: no report (%s)" % (suite, error.strerror), []))
            continue
        for test, outcome, output in found:
            print("== %s: %s (%s), the last %d lines of its output:" % (suite, test, outcome, args.lines))
            for line in output[-args.lines:]:
                print("   " + line)
            summary.append(("%s: %s (%s)" % (suite, test, outcome), [line for line in output if REASON.search(line)][:5]))
    # Last, as the end of a long run is what is read first: each failure
    # in a line, under it the lines that say why.
    for what, reasons in summary:
        print("== failed: " + what)
        for line in reasons:
            print("   " + line)
    return 1 if summary else 0


if __name__ == "__main__":
    sys.exit(main())
