#!/usr/bin/env bash
# SQL round-trip benchmark, in-process side; prints a table. Tests never run it.
#   bench/sql/run.sh [build-dir] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build-bench}"
rounds="${2:-15}"
cmake -S "$here/../../native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" sql_bench >/dev/null
"$build/bench/sql/sql_bench" "$rounds"
