#!/usr/bin/env bash
# End of speech to the transcription upload on the wire, in the real program
# with a private PulseAudio daemon's virtual microphone. Prints results, writes
# bench/results/listening-*.json; tests never run it.
#   bench/listening/run.sh [--utterances 20] [--warmup 2]   build dir: $BENCH_BUILD_DIR (build-bench)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../prelude.sh"
bench_on_display "$@"
bench_build orva
ORVA_BIN="${ORVA_BIN:-$build/orva}" exec node "$here/run.mjs" "$@"
