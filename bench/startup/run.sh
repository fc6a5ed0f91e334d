#!/usr/bin/env bash
# Start-up to first paint of the embedded page against the bare reference
# window, and the time to answer the largest asset. Prints results and writes
# bench/results/startup-*.json; tests never run it.
#   bench/startup/run.sh [--runs 15] [--fetches 15] [--batch 20]    build dir: $BENCH_BUILD_DIR (build-bench)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [[ -z "${DISPLAY:-}" || -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi
build="${BENCH_BUILD_DIR:-$root/build-bench}"
if [[ "${BENCH_SKIP_BUILD:-0}" != 1 ]]; then
  [[ -f "$root/dist/index.html" ]] || (cd "$root/web" && npm run build --silent)
  [[ -f "$build/build.ninja" ]] || cmake -S "$root/native" -B "$build" -G Ninja -DORVA_TEST_BUILD=ON >/dev/null
  ninja -C "$build" orva reference_view asset_bench >/dev/null
fi
exec node "$here/run.mjs" --build "$build" "$@"
