#!/usr/bin/env bash
# Builds what the benchmarks need and runs every benchmark folder bench/<name>/
# (its run.sh, or else its run.mjs), on a virtual display and a private session
# bus unless both are already there. Each one's output goes to the terminal and
# to bench/results/<name>-<time>.txt (git-ignored), between two readings of the
# speed probe (bench/reference/probe.mjs). Tests never run this.
#   bench/run.sh                 all benchmarks
#   bench/run.sh startup ipc     only these
#   BENCH_BUILD_DIR              native build directory (default build-bench)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/prelude.sh"
bench_on_display "$@"
export BENCH_BUILD_DIR="$build"
export BENCH_RESULTS_DIR="${BENCH_RESULTS_DIR:-$here/results}"
export ORVA_BIN="${ORVA_BIN:-$BENCH_BUILD_DIR/orva}"
export BENCH_SKIP_BUILD=1
mkdir -p "$BENCH_RESULTS_DIR"

echo "== build"
"$root/scripts/build-page.sh" || { echo "bench: web build failed" >&2; exit 1; }
cmake -S "$root/native" -B "$BENCH_BUILD_DIR" -G Ninja -DORVA_TEST_BUILD=ON >/dev/null || exit 1
# The program and every executable defined under bench/, not the whole tree.
targets=(orva $(ninja -C "$BENCH_BUILD_DIR" -t targets all 2>/dev/null |
  sed -n 's#^bench/[^:]*/\([^/:]*\): CXX_EXECUTABLE_LINKER.*#\1#p' | sort -u))
ninja -C "$BENCH_BUILD_DIR" "${targets[@]}" >/dev/null || { echo "bench: native build failed (${targets[*]})" >&2; exit 1; }

if [[ $# -gt 0 ]]; then names=("$@"); else
  names=()
  for dir in "$here"/*/; do
    name="$(basename "$dir")"
    [[ -f "$dir/run.sh" || -f "$dir/run.mjs" ]] && names+=("$name")
  done
fi

stamp="$(date +%Y%m%dT%H%M%S)"
failed=()
for name in "${names[@]}"; do
  dir="$here/$name"
  if [[ -f "$dir/run.sh" ]]; then cmd=(bash "$dir/run.sh")
  elif [[ -f "$dir/run.mjs" ]]; then cmd=(node "$dir/run.mjs")
  else echo "bench: no benchmark named $name" >&2; failed+=("$name"); continue; fi
  echo "== $name"
  out="$BENCH_RESULTS_DIR/$name-$stamp.txt"
  (cd "$root" && node bench/reference/probe.mjs before && "${cmd[@]}" 2>&1 && node bench/reference/probe.mjs after) |
    { grep --line-buffered -v '^dbus-daemon\|^SpiRegistry' || true; } | tee "$out"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || failed+=("$name")
done

echo "== results in ${BENCH_RESULTS_DIR#$root/}"
if [[ ${#failed[@]} -gt 0 ]]; then echo "bench: failed: ${failed[*]}" >&2; exit 1; fi
