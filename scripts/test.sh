#!/usr/bin/env bash
# Builds everything and runs every test suite (native, web, end to end) on a
# virtual display and a private session bus. Ends with "N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" || exit 1
(cd "$root/web" && npm run build --silent) || { echo "web build failed"; echo "0 passed, 1 failed"; exit 1; }
build_dir="$root/build/test"
cmake -S "$root/native" -B "$build_dir" -G Ninja -DORVA_TEST_BUILD=ON >/dev/null || { echo "0 passed, 1 failed"; exit 1; }
ninja -C "$build_dir" || { echo "native build failed"; echo "0 passed, 1 failed"; exit 1; }
export ORVA_BUILD_DIR="$build_dir"
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$root/scripts/run-suites.sh"
