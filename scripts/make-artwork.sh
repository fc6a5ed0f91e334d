#!/usr/bin/env bash
# Draws the site's raster artwork from the wordmark's paths in web/public/orva-logo.svg, and the
# program's bundle icons (native/icons/) from the app icon.
# Run by hand when the wordmark changes; the results are committed.
# Needs ImageMagick (convert), icoutils (icotool) and icnsutils (png2icns).
set -euo pipefail
cd "$(dirname "$0")/../web/public"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The four paths of the wordmark, as one MVG drawing in its own 234 x 110 units.
paths=$(grep -o ' d="[^"]*"' orva-logo.svg | sed -E "s/ d=\"([^\"]*)\"/path '\1'/")
wordmark() { # <x> <y> <scale> <colour>
  printf 'push graphic-context\nfill-rule nonzero\nfill %s\ntranslate %s,%s\nscale %s,%s\n%s\npop graphic-context\n' \
    "$4" "$1" "$2" "$3" "$3" "$paths"
}

# App icon: the white wordmark centred on black.
wordmark 192 346 2.75 white >"$tmp/app.mvg"
convert -size 1024x1024 xc:black -draw "$(cat $tmp/app.mvg)" PNG32:orva-app-icon-1024.png
convert orva-app-icon-1024.png -resize 512x512 PNG32:apple-touch-icon.png

# Bundle icons: the app icon at the sizes the packages and installers take. No time chunks, so the
# same artwork gives the same bytes.
icons=../../native/icons
mkdir -p "$icons"
icon() { convert orva-app-icon-1024.png -resize "$1x$1" -define png:exclude-chunk=date,time PNG32:"$2"; }
icon 32 "$icons/32x32.png"
icon 128 "$icons/128x128.png"
icon 256 "$icons/128x128@2x.png"
for size in 16 24 32 48 64 128 256 512 1024; do icon "$size" "$tmp/app-$size.png"; done
# png2icns picks each entry's type from its size; icotool stores PNG, keeping 32-bit colour.
png2icns "$icons/icon.icns" "$tmp"/app-{16,32,48,128,256,512,1024}.png >/dev/null
icotool -c -o "$icons/icon.ico" --raw="$tmp"/app-{16,24,32,48,64,256}.png

# Favicon: the wordmark's ring alone stays legible at 16 pixels.
ring=$(grep -o ' d="[^"]*"' orva-logo.svg | head -1 | sed -E "s/ d=\"([^\"]*)\"/path '\1'/")
printf 'fill-rule nonzero\nfill white\ntranslate 128,128\nscale 2.8,2.8\ntranslate -45,-55\n%s\n' "$ring" >"$tmp/ring.mvg"
convert -size 256x256 xc:black -draw "$(cat $tmp/ring.mvg)" PNG32:"$tmp/icon-256.png"
files=()
for size in 16 24 32 48 64 256; do
  convert "$tmp/icon-256.png" -resize "${size}x${size}" PNG32:"$tmp/icon-$size.png"
  files+=(--raw="$tmp/icon-$size.png") # stored as PNG, keeping 32-bit colour
done
icotool -c -o favicon.ico "${files[@]}"

# Link-preview card: a violet cube of particles, the wordmark, the line and the address.
python3 - >"$tmp/cube.mvg" <<'PY'
import math, random
random.seed(7)
cx, cy, s = 300, 315, 120
ax, ay = math.radians(35), math.radians(-30)
print("fill-rule nonzero")
n = 9
for i in range(n):
    for j in range(n):
        for k in range(n):
            u = [i, j, k]
            if 0 not in u and n - 1 not in u:
                continue  # only the cube's surface
            x, y, z = (c / (n - 1) * 2 - 1 for c in u)
            x, z = x * math.cos(ax) - z * math.sin(ax), x * math.sin(ax) + z * math.cos(ax)
            y, z = y * math.cos(ay) - z * math.sin(ay), y * math.sin(ay) + z * math.cos(ay)
            depth = (z + 1.8) / 3.6
            r = 2.0 + 2.6 * depth
            light = int(120 + 120 * depth)
            px, py = cx + x * s, cy + y * s
            print(f"fill rgba({light // 2 + 60},{light // 3 + 40},{light},{0.35 + 0.6 * depth:.2f})")
            print(f"circle {px:.1f},{py:.1f} {px + r:.1f},{py:.1f}")
PY
wordmark 560 190 1.6 white >"$tmp/card.mvg"
convert -size 1200x630 xc:black -draw "$(cat $tmp/cube.mvg)" -draw "$(cat $tmp/card.mvg)" \
  -fill '#a1a1aa' -font DejaVu-Sans -pointsize 40 -annotate +566+430 'Your AI companion.' \
  -fill '#71717a' -pointsize 20 -kerning 6 -annotate +568+500 'ORVA.APP' \
  PNG32:og-image.png
