#!/usr/bin/env python3
"""Prints, from ctest reports written with --output-on-failure, the tests
that did not pass and the last lines of what each printed.

The test script runs its suites side by side and prints their reports one
after the other, so a failure can sit far above the end of the run; this
gathers every failure into one short block that the script prints last.

usage: failure_tails.py [--lines N] SUITE=REPORT [SUITE=REPORT ...]
"""

import argparse
import re
import sys

# "12/77 Test #3904: name ....   Passed   13.79 sec" (and the other verdicts).
VERDICT = re.compile(r"^\s*\d+/\d+ Test +#\d+: (\S+) \.*\s*(\*\*\*)?(.*?)\s+[\d.]+ sec\s*$")
START = re.compile(r"^\s*Start +\d+: ")
# A skipped test is no failure; "Not Run" only follows a missing program.
PASSING = ("Passed", "Skipped")
# Lines that say why, wherever they stand in a long output.
REASON = re.compile(r"FAILED|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|Failure$|Expected|Which is:")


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
    parser.add_argument("--lines", type=int, default=40, help="lines of each test's output to show")
    parser.add_argument("reports", nargs="+", metavar="SUITE=REPORT")
    args = parser.parse_args()
    any_failed = False
    for item in args.reports:
        suite, _, path = item.partition("=")
        try:
            with open(path, encoding="utf-8", errors="replace") as report:
                found = failures(report)
        except OSError as error:
            print("== %s: no report (%s)" % (suite, error.strerror))
            any_failed = True
            continue
        for test, outcome, output in found:
            any_failed = True
            reasons = [line for line in output[:-args.lines] if REASON.search(line)]
            if reasons:
                print("== %s: %s (%s), why:" % (suite, test, outcome))
                for line in reasons[:20]:
                    print("   " + line)
            print("== %s: %s (%s), the last %d lines of its output:" % (suite, test, outcome, args.lines))
            for line in output[-args.lines:]:
                print("   " + line)
    return 1 if any_failed else 0


if __name__ == "__main__":
    sys.exit(main())
