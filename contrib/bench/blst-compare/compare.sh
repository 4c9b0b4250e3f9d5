#!/usr/bin/env bash
# Interleaves bench_korvane's BLS signing and verification with the same
# operations of the @chainsafe/blst package (installed once into a scratch
# directory outside the tree) and prints the best of five runs of each, so
# both sides see the same machine load.
#   usage: compare.sh <build dir>   (needs node and npm)
set -euo pipefail
build="${1:?build directory}"
scratch="${BLST_COMPARE_DIR:-/tmp/blst-compare}"
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -d "$scratch/node_modules/@chainsafe/blst" ]; then
  mkdir -p "$scratch"
  (cd "$scratch" && npm install --no-audit --no-fund @chainsafe/blst > /dev/null)
fi
for i in 1 2 3 4 5; do
  "$build/bin/bench_korvane" --benchmark_filter='BlsSign$|BlsVerifySignature$' --benchmark_min_time=0.3 2>/dev/null |
    awk '/^Bls/ {print $1, $2}'
  NODE_PATH="$scratch/node_modules" node "$here/blst_bench.js" | awk '{print $1, $2}'
done | awk '{ if (!($1 in m) || $2 < m[$1]) m[$1] = $2 } END { for (k in m) printf "%-34s %8.1f us\n", k, m[k] }' | sort
