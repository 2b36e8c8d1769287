#!/usr/bin/env bash
# Makes COUNT camera JPEGs in FOLDER, for the whole-process benchmarks:
#
#   bench/camera-jpegs.sh COUNT FOLDER
#
# Each is a copy of make-inputs' 12 MP photograph as a camera writes it (baseline, q92, 4:2:0, EXIF
# with a 160 x 120 thumbnail), with bytes of its own after the end of the picture, so no two files
# are the same. make-inputs.sh runs first when its pictures are not there (LUMETRA_BENCH_INPUTS,
# by default build/bench-inputs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
count=$1
folder=$2
inputs=${LUMETRA_BENCH_INPUTS:-$here/../build/bench-inputs}
frame=$inputs/baseline-12mp.jpg
[[ -f $frame ]] || "$here/make-inputs.sh" "$inputs" >/dev/null
mkdir -p "$folder"
for i in $(seq -w 1 "$count"); do
  cp "$frame" "$folder/IMG_$i.JPG"
  printf 'picture %s' "$i" >>"$folder/IMG_$i.JPG"
done
echo "inputs: $count x $(stat -c %s "$frame") bytes, $(identify -format "%w x %h" "$frame")" >&2
