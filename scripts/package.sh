#!/usr/bin/env bash
# Makes the Debian package build/packages/orva_<version>_amd64.deb and checks it with lintian.
#   bash scripts/package.sh               installs what is needed, builds the page and the program
#                                         (build/release) first
#   bash scripts/package.sh --from DIR    packages the program already built in DIR, building nothing
#   --out DIR                             where the package goes (build/packages)
# Exits non-zero when lintian finds an error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
from="" out="$root/build/packages"
while [ $# -gt 0 ]; do
  case "$1" in
    --from) from="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "package: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$from" ]; then
  from="$root/build/release"
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$from" -DORVA_TEST_BUILD=OFF -DBUILD_TESTING=OFF
fi
program="$from/orva"
[ -x "$program" ] || { echo "package: no program at $program" >&2; exit 1; }
# A test build answers WebDriver and takes its endpoints from the environment: never ship one.
if grep -q '^ORVA_TEST_BUILD:BOOL=ON' "$from/CMakeCache.txt" 2>/dev/null; then
  echo "package: $from is a test build" >&2
  exit 1
fi

linux="$root/packaging/linux"
icons="$root/native/icons"
# The program's own version is the package's.
version="$(sed -n 's/^ *c\.version = "\([^"]*\)";.*/\1/p' "$root/native/src/lib/context.cpp")"
[ -n "$version" ] || { echo "package: cannot find the program's version in native/src/lib/context.cpp" >&2; exit 1; }
logged="$(sed -n '1s/^orva (\([^)]*\)).*/\1/p' "$linux/changelog")"
if [ "$logged" != "$version" ]; then
  echo "package: the program is $version but packaging/linux/changelog begins with ${logged:-nothing}" >&2
  exit 1
fi
arch="$(dpkg --print-architecture)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/orva"
umask 022
install -d "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/share/applications" "$stage/usr/share/doc/orva" \
  "$stage/usr/share/man/man1"
# Stripped as Debian's own packages are; the symbols stay in the build.
strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$stage/usr/bin/orva" "$program"
chmod 0755 "$stage/usr/bin/orva"
install -m 0644 "$linux/orva.desktop" "$stage/usr/share/applications/orva.desktop"
# The bundle icons in the hicolor theme, each where its pixel size and scale belong.
for pair in 32x32:32x32 128x128:128x128 128x128@2x:128x128@2; do
  dir="$stage/usr/share/icons/hicolor/${pair#*:}/apps"
  install -d "$dir"
  install -m 0644 "$icons/${pair%%:*}.png" "$dir/orva.png"
done
install -m 0644 "$linux/copyright" "$stage/usr/share/doc/orva/copyright"
gzip -9n <"$linux/changelog" >"$stage/usr/share/doc/orva/changelog.gz"
node "$root/scripts/third-party-licences.mjs" | gzip -9n >"$stage/usr/share/doc/orva/third-party-licences.gz"
gzip -9n <"$linux/orva.1" >"$stage/usr/share/man/man1/orva.1.gz"
chmod 0644 "$stage"/usr/share/doc/orva/*.gz "$stage/usr/share/man/man1/orva.1.gz"

# Library dependencies as the binary links them; the tray library and libcurl are opened at run
# time (start-up ends without the first, updates and meeting transcripts fail without the second),
# so they are named by hand.
mkdir -p "$work/src/debian"
printf 'Source: orva\n\nPackage: orva\nArchitecture: any\n' >"$work/src/debian/control"
shlibs="$(cd "$work/src" && dpkg-shlibdeps -O -e"$stage/usr/bin/orva" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$shlibs" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
cat >"$stage/DEBIAN/control" <<EOF
Package: orva
Version: $version
Architecture: $arch
Maintainer: Orva Labs <hello@orva.app>
Installed-Size: $size
Depends: $shlibs, libayatana-appindicator3-1, libcurl4
Recommends: xdg-utils, gstreamer1.0-plugins-good
Suggests: xdotool
Section: utils
Priority: optional
Homepage: https://orva.app
Description: voice-first personal companion for the desktop
 Orva listens and answers aloud and on screen, keeps a private memory of
 past conversations, can take the desktop into account and transcribes
 meetings.
EOF

(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"

mkdir -p "$out"
deb="$out/orva_${version}_${arch}.deb"
dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
echo "== lintian"
lintian --fail-on error --display-info "$deb"
