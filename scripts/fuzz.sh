#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded time.
#   FUZZ_SECONDS     time per target (default 20)
#   FUZZ_BUILD_DIR   build directory (default build-fuzz)
#   FUZZ_STANDALONE  1: configure native/fuzz alone instead of the whole program
# Exits non-zero when a target finds a crash; the reproducer is left in the build directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
cxx=$(command -v clang++-16 || command -v clang++ || true)
cc=$(command -v clang-16 || command -v clang || true)
if [[ -z "$cxx" || -z "$cc" ]]; then
  echo "fuzz: clang not found (apt-get install clang-16 libclang-rt-16-dev)" >&2
  exit 1
fi

if [[ "${FUZZ_STANDALONE:-0}" == 1 ]]; then
  source_dir=$root/native/fuzz
  target_dir=$build
else
  source_dir=$root/native
  target_dir=$build/fuzz
fi
cmake -S "$source_dir" -B "$build" -G Ninja -DORVA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
ninja -C "$build" fuzz_all

status=0
for target in $(find "$target_dir" -maxdepth 2 -type f -executable -name 'fuzz_*' | sort); do
  name=$(basename "$target")
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  if [[ -d "$root/native/fuzz/seeds/$name" ]]; then cp -n "$root/native/fuzz/seeds/$name"/* "$corpus"/ 2>/dev/null || true; fi
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$build" && "$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$corpus" 2>"$build/$name.log"); then
    echo "fuzz: $name FAILED (see $build/$name.log)" >&2
    tail -40 "$build/$name.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$build/$name.log" | sed "s/^/fuzz: $name /" || true
  fi
done
exit $status
