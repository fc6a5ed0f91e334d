#!/usr/bin/env bash
# Meeting-capture benchmarks: CPU per capture stream over its first 10 s (beside
# parecord on the same source) and peak memory of a 10-minute capture against
# a speech stand-in that answers in 5 s. Prints results; tests never run it.
#   bench/meeting/run.sh [build-dir] [cpu-seconds] [memory-seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build-bench}"
cpu_s="${2:-10}"
mem_s="${3:-600}"
if [[ ! -x "$build/bench/meeting/meeting_bench" ]]; then
  cmake -S "$here/../../native" -B "$build" -G Ninja -DORVA_TEST_BUILD=ON >/dev/null
  ninja -C "$build" meeting_bench
fi
bin="$(find "$build" -name meeting_bench -type f -perm -u+x | head -n1)"
echo "== CPU per capture stream from the start, ${cpu_s} s"
"$bin" cpu "$cpu_s" | grep -v '^\['
echo "== peak memory, ${mem_s} s against a 5 s stand-in"
"$bin" memory "$mem_s" | grep -v '^\['
