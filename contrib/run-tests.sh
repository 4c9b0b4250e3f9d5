#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./contrib/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
./contrib/build.sh
ctest --test-dir "$BUILD_DIR" -j "$(nproc)" --output-on-failure --timeout 900
