#!/usr/bin/env bash
# Builds everything and runs every test suite (native, web, end to end) on a
# virtual display and a private session bus. Ends with "N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export ORVA_CI_START=${ORVA_CI_START:-$(date +%s)}
stage() { echo "== $1 (at $(($(date +%s) - ORVA_CI_START)) s)"; }
stage "installing what the tests need"
"$root/scripts/install-deps.sh" || exit 1
stage "web build"
# The tested page reaches no remote service: every address is a closed loopback port unless a test
# builds its own page against a stand-in. It is named, so the browser checks still tell it apart
# from the site's own 127.0.0.1.
nowhere="http://localhost:9"
ORVA_API_BASE="$nowhere" ORVA_VELMI_BASE="$nowhere" ORVA_MODEL_HOST="$nowhere" ORVA_BANK_LINK_HOST="$nowhere" \
  "$root/scripts/build-page.sh" ||
  { echo "web build failed"; echo "0 passed, 1 failed"; exit 1; }
stage "native builds: tested, release, sanitized"
build_dir="$root/build/test"
cmake -S "$root/native" -B "$build_dir" -G Ninja -DORVA_TEST_BUILD=ON >/dev/null || { echo "0 passed, 1 failed"; exit 1; }
ninja -C "$build_dir" || { echo "native build failed"; echo "0 passed, 1 failed"; exit 1; }
# The program as the README builds it, without the test hooks: code that only tests use must not break it.
release_dir="$root/build/release-check"
cmake -S "$root/native" -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  ninja -C "$release_dir" orva || { echo "release build failed"; echo "0 passed, 1 failed"; exit 1; }
# The unit tests once more with AddressSanitizer and UndefinedBehaviorSanitizer, in a build of their own.
sanitize_dir="$root/build/sanitize"
cmake -S "$root/native" -B "$sanitize_dir" -G Ninja -DORVA_TEST_BUILD=ON -DORVA_SANITIZE=ON >/dev/null ||
  { echo "0 passed, 1 failed"; exit 1; }
ninja -C "$sanitize_dir" || { echo "sanitizer build failed"; echo "0 passed, 1 failed"; exit 1; }
export ORVA_BUILD_DIR="$build_dir" ORVA_SANITIZE_DIR="$sanitize_dir" ORVA_RELEASE_DIR="$release_dir"
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$root/scripts/run-suites.sh"
