#!/usr/bin/env bash
# SQL round-trip benchmark; prints a table. Tests never run it. With a display and a
# built program (test build) it runs the page side against the bare references
# (page.mjs), else the in-process side alone.
#   bench/sql/run.sh [build-dir] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-${BENCH_BUILD_DIR:-$here/../../build-bench}}"
rounds="${2:-15}"
cmake -S "$here/../../native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" sql_bench >/dev/null
if [[ -n "${DISPLAY:-}" && -x "$build/orva" && -x "$build/bench/reference/reference_view" ]]; then
  exec node "$here/page.mjs" --build "$build" --rounds "$rounds"
fi
"$build/bench/sql/sql_bench" "$rounds"
