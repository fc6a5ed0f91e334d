#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are missing, then the
# web application's npm packages.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm may come from elsewhere on the machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/#nodejs/}"); missing=("${missing[@]/#npm/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | sed '/^$/d'))
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web build's Node.js range is web/package.json's "engines" (Debian 12's
# own nodejs is 18, too old for it).
version_at_least() { # a.b.c >= x.y.z
  local IFS=. i
  local -a a=($1) b=($2)
  for i in 0 1 2; do
    ((${a[i]:-0} > ${b[i]:-0})) && return 0
    ((${a[i]:-0} < ${b[i]:-0})) && return 1
  done
  return 0
}
node_satisfies() { # version, range of "^x.y.z" / ">=x.y.z" joined by "||"
  local alt min
  local -a alts
  IFS='|' read -ra alts <<<"${2//||/|}"
  for alt in "${alts[@]}"; do
    alt="${alt// /}"
    case "$alt" in
      ^*) min="${alt#^}"; [ "${1%%.*}" = "${min%%.*}" ] && version_at_least "$1" "$min" && return 0 ;;
      ">="*) version_at_least "$1" "${alt#>=}" && return 0 ;;
      "") ;;
      *) echo "install-deps: cannot read the Node.js range \"$2\" in web/package.json" >&2; exit 1 ;;
    esac
  done
  return 1
}
node_range="$(sed -n 's/^ *"node": *"\([^"]*\)".*/\1/p' "$root/web/package.json" | head -1)"
node_version="$(node --version 2>/dev/null | sed 's/^v//')"
if [ -z "$node_version" ] || ! node_satisfies "$node_version" "$node_range"; then
  echo "install-deps: the web build needs Node.js $node_range; found ${node_version:-none}." >&2
  echo "  Install Node.js 22 LTS (or 20.19 or newer) from https://nodejs.org/en/download (its Linux" >&2
  echo "  binaries, or its apt repository), make sure 'node --version' shows it first on PATH, then" >&2
  echo "  run this again. Debian 12's own 'apt install nodejs' gives 18, which Vite cannot run on." >&2
  exit 1
fi

cd "$root/web"
# Which install scripts run is package.json's "allowScripts". npm before 11.16 reads no such list:
# there onnxruntime-node (pulled in by transformers.js, unused by the page) would fetch GPU
# binaries from outside the npm registry at install time.
export ONNXRUNTIME_NODE_INSTALL=skip
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
# The web tests open a real SQLite through better-sqlite3's compiled addon: build it again when it
# does not load here (never built, or built for another Node.js).
if ! node -e 'new (require("better-sqlite3"))(":memory:").close()' 2>/dev/null; then
  npm rebuild better-sqlite3
fi
