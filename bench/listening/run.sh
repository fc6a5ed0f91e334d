#!/usr/bin/env bash
# End of speech to the transcription upload on the wire, in the real program
# with a private PulseAudio daemon's virtual microphone. Prints results, writes
# bench/results/listening-*.json; tests never run it.
#   bench/listening/run.sh [--utterances 20] [--warmup 2]   build dir: $BENCH_BUILD_DIR (build-bench)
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
  ninja -C "$build" orva >/dev/null
fi
ORVA_BIN="${ORVA_BIN:-$build/orva}" exec node "$here/run.mjs" "$@"
