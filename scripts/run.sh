#!/usr/bin/env bash
# Installs what is needed, builds the program (the page only when it changed) and starts Orva.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release" -DORVA_TEST_BUILD=OFF -DBUILD_TESTING=OFF
exec "$root/build/release/orva" "$@"
