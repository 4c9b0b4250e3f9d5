#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
#
# With --sanitize (or CI=true) a second build under AddressSanitizer and
# UndefinedBehaviorSanitizer, with assertions checked, runs the tests again;
# tests that need valgrind (label "valgrind", or named *constant_time*) are
# left to the first build, as valgrind and the sanitizers do not mix. That
# build compiles only what its tests run (the target korvane_tested).
#
# With --werror (CI's entry .ci/run passes it) the first build treats every
# compiler warning as an error, so that no new warning comes in.
#
# JOBS (default: the number of processors) sets the parallel compile jobs and
# the parallel tests alike.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
werror=OFF
if [ "${CI:-}" = "true" ]; then sanitize=1; fi
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --no-sanitize) sanitize=0 ;;
    --werror) werror=ON ;;
    *) echo "usage: $0 [--sanitize|--no-sanitize] [--werror]" >&2; exit 2 ;;
  esac
done

./contrib/install-deps.sh
export JOBS="${JOBS:-$(nproc)}"

step() { echo "== [$(date -u +%H:%M:%S), ${SECONDS}s] $*"; }
# The room left on the disks the run writes to: the builds and the
# functional folders take about 15 GB here, the unit tests' folders in the
# temporary folder up to about 1 GB at a time. Printed at the start and
# again beside any failure, where a full disk is the first thing to rule out.
disk_room() {
  local tmp="${TMPDIR:-/tmp}"
  echo "free: $(df -Ph . | awk 'NR==2 {print $4}') in $PWD, $(df -Ph "$tmp" | awk 'NR==2 {print $4}') in $tmp"
}
step "disk: $(disk_room)"

# A failing suite does not stop the other one: one run reports every failure.
# Each suite's report is kept, to be gone through again at the end.
failed=()
reports=()

# A suite that ran in the background (name, process, report): waits for
# it, prints its report whole and counts it.
finish_suite() {
  local ok=1
  wait "$2" || ok=0
  step "$1 (their report)"
  cat "$3"
  [ "$ok" = 1 ] || failed+=("$1")
  reports+=("$1=$3")
}

# Every configuration the build offers must configure: the switches that
# leave parts out are checked here by configuring alone, in a scratch folder.
scratch="$(mktemp -d)"
trap 'jobs -p | xargs -r kill 2>/dev/null; rm -rf "$scratch"' EXIT
for switches in "-DKORVANE_BUILD_TESTS=OFF" "-DKORVANE_BUILD_BENCH=OFF" \
                "-DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF"; do
  step "configure check: $switches"
  # shellcheck disable=SC2086 # the switches are separate words
  if ! cmake -S . -B "$scratch/build" -G Ninja $switches > "$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log" >&2
    echo "error: the build does not configure with $switches" >&2
    exit 1
  fi
  rm -rf "$scratch/build"
done

step "build"
BUILD_DIR=build ./contrib/build.sh -DKORVANE_WERROR="$werror"
# The normal build's functional scripts make their folders outside the build
# tree, twelve folders deep (a user's clone may lie that deep, and nothing
# in a test may depend on where its folder lies); the sanitizer build's keep
# the default place in their build tree, so both places are tried on every
# run. The folder is beside the build trees (ignored by git like them),
# away from the machine's shared temporary folder, whose clean-ups could
# remove it under a running node; it is emptied first and removed when
# every suite passes (a failed script's folders stay for a look).
functional_root="$PWD/build-functional-tmp"
functional_tmpdir="$functional_root/d01/d02/d03/d04/d05/d06/d07/d08/d09/d10/d11/d12"
rm -rf "$functional_root"
mkdir -p "$functional_tmpdir"
# The functional scripts run real nodes on wall-clock timing (block slots,
# retry timers): they run after the unit tests, instead of beside them,
# and mostly wait, so up to eight run at a time.
FUNCTIONAL_JOBS=$(( JOBS < 8 ? JOBS : 8 ))
step "tests"
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 900 -LE functional 2>&1 | tee "$scratch/tests.log" ||
  failed+=("tests")
reports+=("tests=$scratch/tests.log")

if [ "$sanitize" = 1 ]; then
  # The sanitizer build, and then its unit tests, run while the functional
  # scripts wait on their nodes: at the lowest priority, so that a script's
  # node is never held back by them. The sanitizer's functional scripts
  # follow the normal ones, still beside those unit tests. Each suite's
  # report is printed whole once it ends.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  step "functional tests (in $functional_tmpdir), beside the sanitizer build and its unit tests"
  functional_log="$scratch/functional.log"
  KORVANE_TEST_TMPDIR="$functional_tmpdir" \
    ctest --test-dir build -j "$FUNCTIONAL_JOBS" --output-on-failure --timeout 900 -L functional > "$functional_log" 2>&1 &
  functional_pid=$!
  step "sanitizer build"
  build_ok=1
  BUILD_DIR=build-sanitize BUILD_TARGETS=korvane_tested nice -n 19 ./contrib/build.sh -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_BENCH=OFF ||
    build_ok=0
  if [ "$build_ok" = 1 ]; then
    step "sanitizer tests, beside the functional tests"
    sanitizer_log="$scratch/sanitizer.log"
    nice -n 19 ctest --test-dir build-sanitize -j "$JOBS" --output-on-failure --timeout 900 -LE "valgrind|functional" -E "constant_time" \
      > "$sanitizer_log" 2>&1 &
    sanitizer_pid=$!
  fi
  finish_suite "functional tests" "$functional_pid" "$functional_log"
  if [ "$build_ok" = 0 ]; then
    failed+=("sanitizer build")
  else
    step "sanitizer functional tests, beside the sanitizer tests"
    ctest --test-dir build-sanitize -j "$FUNCTIONAL_JOBS" --output-on-failure --timeout 900 -L functional 2>&1 |
      tee "$scratch/sanitizer-functional.log" || failed+=("sanitizer functional tests")
    reports+=("sanitizer functional tests=$scratch/sanitizer-functional.log")
    finish_suite "sanitizer tests" "$sanitizer_pid" "$sanitizer_log"
  fi
else
  step "functional tests (in $functional_tmpdir)"
  KORVANE_TEST_TMPDIR="$functional_tmpdir" ctest --test-dir build -j "$FUNCTIONAL_JOBS" --output-on-failure --timeout 900 -L functional 2>&1 |
    tee "$scratch/functional.log" || failed+=("functional tests")
  reports+=("functional tests=$scratch/functional.log")
fi

if [ ${#failed[@]} -gt 0 ]; then
  # The suites' reports run to thousands of lines: every failure again, last.
  step "what failed ($(disk_room))"
  python3 contrib/devtools/failure_tails.py "${reports[@]}" || true
  step "failed: ${failed[*]}"
  exit 1
fi
rm -rf "$functional_root"
step "done"
