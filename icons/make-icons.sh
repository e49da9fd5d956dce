#!/usr/bin/env bash
# Renders icons/ from icons/icon.svg: the three PNGs, icon.ico (16, 24, 32, 48, 64, 256 px,
# 32-bit) and icon.icns. Needs rsvg-convert, ImageMagick and png2icns (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
render() { rsvg-convert -w "$1" -h "$1" icon.svg -o "$2"; }

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
for size in 16 24 32 48 64 256 512; do render "$size" "$tmp/$size.png"; done
/usr/bin/convert "$tmp"/{16,24,32,48,64,256}.png icon.ico
png2icns icon.icns "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" 128x128.png "$tmp/256.png" "$tmp/512.png" >/dev/null
