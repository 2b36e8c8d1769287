#!/usr/bin/env bash
# Whole-process comparison: lumetra-split-tone toning a 24-megapixel JPEG (decode, tone, encode),
# against ImageMagick's and GraphicsMagick's closest one-pass colour operations on the same file,
# with hyperfine. Each writes a JPEG at quality 95.
#
#   bench/compare-split-tone.sh [INPUTS] [RUNS]
#
# INPUTS defaults to build/bench-inputs (the picture is made there once from a photograph of
# plasma-workspace-wallpapers), RUNS to 5. The tool is taken from build/ unless SPLIT_TONE names
# another.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
inputs=$(mkdir -p "${1:-$here/../build/bench-inputs}" && cd "${1:-$here/../build/bench-inputs}" && pwd)
runs=${2:-5}
tool=${SPLIT_TONE:-$here/../build/tools/lumetra-split-tone/lumetra-split-tone}
IM=convert-im6.q16

picture=$inputs/split-tone-24mp.jpg
if [[ ! -f $picture ]]; then
  photo=/usr/share/wallpapers/ColdRipple/contents/images/2560x1600.jpg
  [[ -f $photo ]] || { echo "no photograph: install plasma-workspace-wallpapers" >&2; exit 1; }
  $IM "$photo" -resize 6000x4000^ -gravity center -extent 6000x4000 -quality 92 "$picture"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
commands=(
  "$tool --shadows-hue 0.6 --shadows-sat 0.9 --highlights-hue 0.09 --highlights-sat 0.8 $picture $work/lumetra.jpg"
  "$IM $picture -fill 'rgb(40,70,140)' -tint 60 -quality 95 $work/im-tint.jpg"
  "$IM $picture +level-colors 'rgb(20,30,60)','rgb(250,235,210)' -quality 95 $work/im-duotone.jpg"
)
if command -v gm > /dev/null; then
  commands+=("gm convert $picture -modulate 100,130,95 -quality 95 $work/gm-modulate.jpg")
fi
hyperfine --warmup 1 --runs "$runs" "${commands[@]}"
