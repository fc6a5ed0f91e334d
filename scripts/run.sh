#!/usr/bin/env bash
# Installs what is needed, builds everything and starts Orva.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release" -DORVA_TEST_BUILD=OFF
exec "$root/build/release/orva" "$@"
