#!/usr/bin/env bash
# Draws the main program's small icons (toolbar, task-info panel, status bar,
# CPU load steps) with ImageMagick into resources/icons, each at 32 x 32 and
# 16 x 16 pixels. The icons are committed; run this only to change them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/resources/icons
im=/usr/bin/convert
[ -x "$im" ] || im=convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# icon <name> <draw arguments...>: drawn on 32 x 32, scaled down for 16 x 16.
icon() {
  local name=$1
  shift
  "$im" -size 32x32 xc:none "$@" "png32:$tmp/$name-32.png"
  "$im" "$tmp/$name-32.png" -resize 16x16 "png32:$tmp/$name-16.png"
  "$im" "$tmp/$name-16.png" "$tmp/$name-32.png" "$out/$name.ico"
}

ink='#303030'
icon run -fill '#2e9e3e' -stroke '#1b5e25' -strokewidth 2 -draw 'polygon 9,5 27,16 9,27'
icon topmost -stroke "$ink" -strokewidth 3 -draw 'line 16,14 16,30' -fill '#d83030' -stroke '#801818' \
  -strokewidth 2 -draw 'circle 16,10 16,3'
icon pageout -fill '#3070d0' -stroke '#1a3f78' -strokewidth 2 -draw 'polygon 11,3 21,3 21,14 27,14 16,25 5,14 11,14' \
  -fill "$ink" -stroke none -draw 'rectangle 4,27 28,30'
icon pause -fill '#e89020' -stroke '#8a5010' -strokewidth 2 -draw 'rectangle 7,5 13,27' -draw 'rectangle 19,5 25,27'
icon closewindow -fill white -stroke "$ink" -strokewidth 2 -draw 'rectangle 3,5 29,27' -fill '#4070c0' \
  -draw 'rectangle 3,5 29,10' -stroke '#d02020' -strokewidth 3 -draw 'line 11,14 21,24' -draw 'line 21,14 11,24'
icon front -fill '#d0d0d0' -stroke "$ink" -strokewidth 2 -draw 'rectangle 2,2 20,18' -fill white \
  -draw 'rectangle 11,12 30,30' -fill '#3070d0' -draw 'rectangle 11,12 30,17'
icon folder -fill '#e8c040' -stroke '#8a6a10' -strokewidth 2 -draw 'polygon 2,8 12,8 15,11 30,11 30,27 2,27' \
  -fill '#f6dc70' -draw 'polygon 2,14 30,14 30,27 2,27'
icon terminate -fill '#d02020' -stroke '#801010' -strokewidth 2 -draw 'circle 16,16 16,3' -stroke white \
  -strokewidth 4 -draw 'line 10,10 22,22' -draw 'line 22,10 10,22'
icon restart -fill none -stroke '#2e9e3e' -strokewidth 4 -draw 'arc 5,5 27,27 40,320' -fill '#2e9e3e' \
  -stroke '#2e9e3e' -strokewidth 1 -draw 'polygon 19,2 30,8 20,14'
icon properties -fill white -stroke "$ink" -strokewidth 2 -draw 'rectangle 6,3 26,29' -strokewidth 2 \
  -draw 'line 10,10 22,10' -draw 'line 10,15 22,15' -draw 'line 10,20 22,20' -draw 'line 10,25 18,25'
icon loadsentry -fill black -stroke "$ink" -strokewidth 2 -draw 'rectangle 2,4 30,28' -stroke '#30e040' \
  -fill none -draw 'polyline 4,24 10,18 15,21 21,9 28,13'
icon heapsentry -fill '#3070d0' -stroke '#1a3f78' -strokewidth 2 -draw 'rectangle 3,9 29,22' -fill '#e8c040' \
  -stroke none -draw 'rectangle 6,22 8,28' -draw 'rectangle 12,22 14,28' -draw 'rectangle 18,22 20,28' \
  -draw 'rectangle 24,22 26,28' -fill '#90b8f0' -draw 'rectangle 7,12 13,19' -draw 'rectangle 19,12 25,19'
icon options -fill '#909090' -stroke "$ink" -strokewidth 6 -draw 'line 16,2 16,30' -draw 'line 2,16 30,16' \
  -draw 'line 6,6 26,26' -draw 'line 26,6 6,26' -strokewidth 2 -fill '#b0b0b0' -draw 'circle 16,16 16,6' \
  -fill white -draw 'circle 16,16 16,12'
icon web -fill '#4a90e0' -stroke '#1a4f90' -strokewidth 2 -draw 'circle 16,16 16,3' -fill none -stroke white \
  -strokewidth 1.5 -draw 'ellipse 16,16 6,13 0,360' -draw 'line 3,16 29,16' -draw 'line 5,10 27,10' \
  -draw 'line 5,22 27,22'
icon help -fill '#3070d0' -stroke '#1a3f78' -strokewidth 2 -draw 'circle 16,16 16,3' -fill white -stroke none \
  -font DejaVu-Sans-Bold -pointsize 22 -gravity center -annotate +0+1 '?'
icon cpu -fill '#505050' -stroke "$ink" -strokewidth 2 -draw 'rectangle 7,7 25,25' -fill '#30c040' -stroke none \
  -draw 'rectangle 11,11 21,21' -stroke "$ink" -strokewidth 2 -draw 'line 11,2 11,6' -draw 'line 16,2 16,6' \
  -draw 'line 21,2 21,6' -draw 'line 11,26 11,30' -draw 'line 16,26 16,30' -draw 'line 21,26 21,30' \
  -draw 'line 2,11 6,11' -draw 'line 2,16 6,16' -draw 'line 2,21 6,21' -draw 'line 26,11 30,11' \
  -draw 'line 26,16 30,16' -draw 'line 26,21 30,21'
icon memory -fill '#2e8e3e' -stroke '#14501c' -strokewidth 2 -draw 'rectangle 2,9 30,21' -fill '#202020' \
  -stroke none -draw 'rectangle 5,12 9,18' -draw 'rectangle 11,12 15,18' -draw 'rectangle 17,12 21,18' \
  -draw 'rectangle 23,12 27,18' -fill '#e8c040' -draw 'rectangle 4,22 28,26'
icon priority -fill '#d83030' -stroke '#801818' -strokewidth 1 -draw 'polygon 9,2 16,12 2,12' -fill '#3070d0' \
  -stroke '#1a3f78' -draw 'polygon 23,30 16,20 30,20' -stroke "$ink" -strokewidth 3 -draw 'line 9,12 9,28' \
  -draw 'line 23,4 23,20'
icon user -fill '#4a80c8' -stroke '#1a3f78' -strokewidth 2 -draw 'circle 16,10 16,3' \
  -draw 'ellipse 16,30 12,11 180,360'
icon graph -fill white -stroke "$ink" -strokewidth 2 -draw 'rectangle 2,3 30,29' -fill none -stroke '#2e9e3e' \
  -strokewidth 3 -draw 'polyline 5,24 11,16 16,20 22,8 27,12'
icon info -fill '#3070d0' -stroke '#1a3f78' -strokewidth 2 -draw 'circle 16,16 16,3' -fill white -stroke none \
  -draw 'rectangle 14,14 18,25' -draw 'circle 16,9 16,7'
icon notes -fill '#f6e070' -stroke '#8a6a10' -strokewidth 2 -draw 'rectangle 5,3 27,29' -stroke '#8a6a10' \
  -strokewidth 1.5 -draw 'line 9,10 23,10' -draw 'line 9,15 23,15' -draw 'line 9,20 23,20' -draw 'line 9,25 19,25'
icon clock -fill white -stroke "$ink" -strokewidth 2 -draw 'circle 16,16 16,3' -strokewidth 2.5 \
  -draw 'line 16,16 16,8' -draw 'line 16,16 22,19'
icon processes -fill white -stroke "$ink" -strokewidth 2 -draw 'rectangle 3,3 29,29' -stroke '#3070d0' \
  -strokewidth 3 -draw 'line 7,9 25,9' -draw 'line 7,16 25,16' -draw 'line 7,23 25,23'
icon limited -fill '#f0c020' -stroke '#806010' -strokewidth 2 -draw 'polygon 16,2 30,28 2,28' -fill "$ink" \
  -stroke none -draw 'rectangle 14,10 18,20' -draw 'rectangle 14,23 18,26'

# The CPU load in eleven steps: a bar that fills one tenth more with each step.
for step in $(seq 0 10); do
  top=$((29 - step * 26 / 10))
  args=(-fill black -stroke '#606060' -strokewidth 2 -draw 'rectangle 1,1 30,30')
  [ "$step" -gt 0 ] && args+=(-fill '#30e040' -stroke none -draw "rectangle 4,$top 27,28")
  icon "cpuload$step" "${args[@]}"
done
echo "icons written to $out"
