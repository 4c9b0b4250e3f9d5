#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the daemon.
set -euo pipefail
cd "$(dirname "$0")/.."
./contrib/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
./contrib/build.sh
exec "$BUILD_DIR/bin/korvaned" -version
