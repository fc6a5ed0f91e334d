#!/usr/bin/env bash
# Builds the web application into dist/ and the program into build/ (or $1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build/release}"
shift || true
(cd "$root/web" && npm run build --silent)
cmake -S "$root/native" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C "$build_dir"
