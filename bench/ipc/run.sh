#!/usr/bin/env bash
# Page <-> program messaging against the bare reference window: no-op command
# round trip and 10,000 native events to a page listener. Prints results, writes
# bench/results/ipc-*.json; tests never run it.
#   bench/ipc/run.sh [--calls 1000] [--batches 15] [--events 10000] [--rounds 7]   build dir: $BENCH_BUILD_DIR (build-bench)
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
  ninja -C "$build" orva reference_view >/dev/null
fi
exec node "$here/run.mjs" --build "$build" "$@"
