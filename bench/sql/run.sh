#!/usr/bin/env bash
# SQL round trip from the program's page against the bare references (page.mjs),
# in-process SQLite included; prints a table. Tests never run it.
#   bench/sql/run.sh [--rounds 9]    build dir: $BENCH_BUILD_DIR (build-bench)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../prelude.sh"
bench_on_display "$@"
bench_build orva reference_view sql_bench
exec node "$here/page.mjs" --build "$build" "$@"
