#!/bin/sh
# Draws icon 128 (an original design: a firmware chip on a blue tile with a
# download arrow) at 256 px and scales it to 48, 32 and 16 px. Needs ImageMagick.
set -eu
cd "$(dirname "$0")"
big=icon128-256.png
convert -size 256x256 xc:none \
  -fill '#1f5fa8' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#2f7fd8' -draw 'roundrectangle 8,8 247,150 40,40' \
  -fill '#1f5fa8' -draw 'rectangle 8,110 247,150' \
  -stroke '#e8eef6' -strokewidth 10 \
  -draw 'line 78,60 78,40' -draw 'line 108,60 108,40' -draw 'line 138,60 138,40' -draw 'line 168,60 168,40' \
  -draw 'line 78,196 78,216' -draw 'line 108,196 108,216' -draw 'line 138,196 138,216' -draw 'line 168,196 168,216' \
  -stroke none -fill '#263238' -draw 'roundrectangle 56,58 200,198 14,14' \
  -fill '#ffc940' -draw 'polygon 104,84 152,84 152,126 178,126 128,176 78,126 104,126' \
  -depth 8 -define png:color-type=6 "$big"
for size in 48 32 16; do
  convert "$big" -filter Lanczos -resize ${size}x${size} -depth 8 -define png:color-type=6 icon128-$size.png
done
