#!/usr/bin/env bash
# Regenerates the game's pictures with ImageMagick. The results are committed.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p sprites backgrounds
# The walls: a bar across the top and one down each side.
convert -size 320x8 xc:'#5f574f' -fill '#83769c' -draw 'rectangle 0,2 319,5' PNG24:sprites/wall_top.png
convert -size 8x232 xc:'#5f574f' -fill '#83769c' -draw 'rectangle 2,0 5,231' PNG24:sprites/wall_side.png
convert -size 48x8 xc:none -fill '#29adff' -draw 'roundrectangle 0,0 47,7 3,3' \
  -fill '#c2c3c7' -draw 'rectangle 4,2 43,3' PNG32:sprites/paddle.png
# A spare paddle for the lives row, with a gap to the next.
convert -size 16x6 xc:none -fill '#29adff' -draw 'roundrectangle 0,0 13,5 2,2' PNG32:sprites/life.png
convert -size 8x8 xc:none -fill '#fff1e8' -draw 'circle 3.5,3.5 3.5,0' PNG32:sprites/ball.png
# One brick a row colour: red, orange, yellow, green.
k=0
for c in '#ff004d' '#ffa300' '#ffec27' '#00e436'; do
  convert -size 32x12 xc:"$c" -fill '#000000' -draw 'line 0,11 31,11' -draw 'line 31,0 31,11' \
    -fill '#ffffff' -draw 'line 0,0 30,0' PNG24:sprites/brick_$k.png
  k=$((k + 1))
done
convert -size 16x16 xc:'#1d2b53' -fill '#20305c' -draw 'rectangle 0,0 7,7' \
  -draw 'rectangle 8,8 15,15' PNG24:backgrounds/night.png
