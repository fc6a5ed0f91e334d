#!/usr/bin/env bash
# Builds the web application into dist/, unless dist/ already holds the build of the same sources,
# lock file and build-time settings: a stamp in build/ records them with the index page they gave.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stamp="$root/build/page.stamp"

# What the build reads: the addresses vite.config.ts takes from the environment (set or unset
# differ there), Vite's own VITE_* values and .env files, the sources and the locked packages.
inputs() {
  cd "$root/web"
  local name
  for name in $(grep -o 'process\.env\.[A-Z_]*' vite.config.ts | sed 's/^process\.env\.//' | sort -u); do
    if [ -n "${!name+set}" ]; then echo "$name=${!name}"; else echo "$name unset"; fi
  done
  env | grep '^VITE_' | sort || true
  shopt -s nullglob
  find index.html vite.config.ts package.json package-lock.json tsconfig*.json .env* public src \
    -type f ! -name '*.test.*' -print0 | sort -z | xargs -0 sha256sum
}
# The stamp's line: the inputs, then the index page now in dist/ (which names every hashed asset).
stamp_line() {
  local page=none
  [ -f "$root/dist/index.html" ] && page="$(sha256sum <"$root/dist/index.html" | cut -d' ' -f1)"
  echo "$want $page"
}

want="$(inputs | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ -f "$root/dist/index.html" ] && [ "$(cat "$stamp")" = "$(stamp_line)" ]; then
  exit 0
fi
rm -f "$stamp"
(cd "$root/web" && npm run build --silent)
mkdir -p "$(dirname "$stamp")"
stamp_line >"$stamp"
