#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
#
# With --sanitize (or CI=true) a second build under AddressSanitizer and
# UndefinedBehaviorSanitizer runs the tests again; tests that need valgrind
# (label "valgrind", or named *constant_time*) are left to the first build,
# as valgrind and the sanitizers do not mix.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
if [ "${CI:-}" = "true" ]; then sanitize=1; fi
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --no-sanitize) sanitize=0 ;;
    *) echo "usage: $0 [--sanitize|--no-sanitize]" >&2; exit 2 ;;
  esac
done

./contrib/install-deps.sh
jobs="$(nproc)"

BUILD_DIR=build ./contrib/build.sh
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 900

if [ "$sanitize" = 1 ]; then
  BUILD_DIR=build-sanitize ./contrib/build.sh -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize -j "$jobs" --output-on-failure --timeout 900 -LE valgrind -E "constant_time"
fi
