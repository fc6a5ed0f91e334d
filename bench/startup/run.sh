#!/usr/bin/env bash
# Start-up to first paint of the embedded page against the bare reference
# window, and the time to answer the largest asset. Prints results and writes
# bench/results/startup-*.json; tests never run it.
#   bench/startup/run.sh [--runs 15] [--fetches 15] [--batch 20]    build dir: $BENCH_BUILD_DIR (build-bench)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../prelude.sh"
bench_on_display "$@"
bench_build orva reference_view asset_bench
exec node "$here/run.mjs" --build "$build" "$@"
