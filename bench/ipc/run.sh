#!/usr/bin/env bash
# Page <-> program messaging against the bare reference window: no-op command
# round trip and 10,000 native events to a page listener. Prints results, writes
# bench/results/ipc-*.json; tests never run it.
#   bench/ipc/run.sh [--calls 1000] [--batches 15] [--events 10000] [--rounds 7]   build dir: $BENCH_BUILD_DIR (build-bench)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../prelude.sh"
bench_on_display "$@"
bench_build orva reference_view
exec node "$here/run.mjs" --build "$build" "$@"
