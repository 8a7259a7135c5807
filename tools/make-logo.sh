#!/usr/bin/env bash
# Draws the logo, assets/logo.png: 548 x 263, 8-bit RGBA, on a transparent background.
# Needs ImageMagick and the DejaVu fonts (both installed by tools/setup.sh). The PNG is kept
# in the repository; run this only to change the picture.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/assets/logo.png"
font=$(fc-match -f '%{file}' 'DejaVu Sans Mono:style=Bold')
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A field of glowing points with one bright point circled, as the world looks from afar.
points=""
for point in "92,70,3" "130,40,2" "170,88,2" "420,52,3" "462,96,2" "500,60,2" "60,200,2" \
            "488,206,3" "240,34,2" "330,30,2"; do
    IFS=, read -r x y r <<<"$point"
    points+=" circle $x,$y $((x + r)),$y"
done
convert -size 548x263 xc:none \
    -fill 'rgba(120,200,255,0.9)' -draw "$points" \
    -fill none -stroke 'rgba(120,200,255,0.8)' -strokewidth 3 -draw "circle 274,78 274,52" \
    -stroke none -fill 'rgba(190,235,255,1)' -draw "circle 274,78 274,70" \
    "$tmp/points.png"
convert "$tmp/points.png" \( +clone -blur 0x6 \) -compose screen -composite "$tmp/glow.png"
convert -size 548x263 xc:none -font "$font" -pointsize 78 -gravity north \
    -fill 'rgba(90,170,255,1)' -annotate +0+128 'QUILLMERE' -blur 0x7 "$tmp/halo.png"
convert -size 548x263 xc:none -font "$font" -pointsize 78 -gravity north \
    -fill 'rgba(225,242,255,1)' -annotate +0+128 'QUILLMERE' \
    -pointsize 17 -fill 'rgba(150,185,215,1)' -annotate +0+222 'a shared space of glowing points' \
    "$tmp/text.png"
convert "$tmp/glow.png" "$tmp/halo.png" -compose screen -composite \
    "$tmp/text.png" -compose over -composite -define png:color-type=6 "PNG32:$out"
identify "$out"
