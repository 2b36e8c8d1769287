#!/usr/bin/env bash
# Makes COUNT camera-sized JPEGs (12 MP) in FOLDER, for the whole-process benchmarks:
#
#   bench/camera-jpegs.sh COUNT FOLDER
#
# One photograph-like frame (a real photo when the wallpapers are installed), then each file a copy
# with bytes of its own after the end of the picture, so no two files are the same.
set -euo pipefail
count=$1
folder=$2
mkdir -p "$folder"
frame=$(mktemp --suffix=.jpg)
trap 'rm -f "$frame"' EXIT
wallpaper=/usr/share/wallpapers/Path/contents/images/2560x1600.jpg
if [[ -f $wallpaper ]]; then
  convert-im6.q16 "$wallpaper" -resize 4000x3000^ -gravity center -extent 4000x3000 \
    -attenuate 0.3 +noise Gaussian -quality 92 "$frame"
else
  convert-im6.q16 -size 4000x3000 plasma:fractal -attenuate 0.3 +noise Gaussian -quality 92 "$frame"
fi
for i in $(seq -w 1 "$count"); do
  cp "$frame" "$folder/IMG_$i.JPG"
  printf 'picture %s' "$i" >>"$folder/IMG_$i.JPG"
done
echo "inputs: $count x $(stat -c %s "$frame") bytes, 4000 x 3000" >&2
