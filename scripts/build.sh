#!/usr/bin/env bash
# Builds the web application into dist/ (when its inputs changed) and the program alone into
# build/release (or $1): no unit tests, no benchmarks. Further arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build/release}"
shift || true
"$root/scripts/build-page.sh"
cmake -S "$root/native" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C "$build_dir" orva
