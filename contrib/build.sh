#!/usr/bin/env bash
# Configures and builds the tree in ./build (or $BUILD_DIR) with Ninja and
# ccache, with JOBS parallel jobs (default: the number of processors). Extra
# arguments go to cmake's configure step. BUILD_TARGETS, when set, names the
# targets to build (separated by spaces) instead of all of them. The build
# itself makes ccache treat the source root as its base directory, so any
# clone shares the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Room for both builds the test script makes (normal and sanitizer): ccache's
# own default of 5 GB evicts one while the other builds.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# Qt's resource compiler stores each file's modification time in the
# generated source; the translations are made during the build, so every
# build would compile a different source. A fixed time keeps the source the
# same from build to build, for the compiler cache (nothing reads the times).
export QT_RCC_SOURCE_DATE_OVERRIDE="${QT_RCC_SOURCE_DATE_OVERRIDE:-1}"
cmake -S . -B "$BUILD_DIR" -G Ninja "$@"
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}"
