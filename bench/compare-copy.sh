#!/usr/bin/env bash
# Whole-process comparison: CopyToLumetra copying 200 camera-sized JPEGs (12 MP) into its shared
# folder, against cp copying the same files into a folder, with hyperfine.
#
#   bench/compare-copy.sh [INPUTS] [RUNS]
#
# INPUTS defaults to build/bench-inputs (the 200 files are made there once, from the photographs
# of plasma-workspace-wallpapers), RUNS to 5. The program is taken from build/ unless
# COPY_TO_LUMETRA names another. Each CopyToLumetra run ends with the editor's 3-second wait
# before the editor is opened; the opener here is a stub that answers at once, and the table
# shows the run with and without that fixed wait.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
inputs=$(mkdir -p "${1:-$here/../build/bench-inputs}" && cd "${1:-$here/../build/bench-inputs}" && pwd)
runs=${2:-5}
program=${COPY_TO_LUMETRA:-$here/../build/share/CopyToLumetra}
IM=convert-im6.q16

camera=$inputs/camera-200
if [[ ! -f $camera/.complete ]]; then
  rm -rf "$camera"
  mkdir -p "$camera"
  i=0
  for photo in /usr/share/wallpapers/*/contents/images/2560x1600.jpg; do
    [[ $i -lt 10 ]] || break
    $IM "$photo" -resize 4032x3024^ -gravity center -extent 4032x3024 -attenuate 0.4 +noise Gaussian \
      -quality 92 "$camera/base-$i.jpg"
    i=$((i + 1))
  done
  [[ $i -gt 0 ]] || { echo "no photographs: install plasma-workspace-wallpapers" >&2; exit 1; }
  for n in $(seq 1 200); do
    cp "$camera/base-$(( (n - 1) % i )).jpg" "$camera/IMG_$((1000 + n)).JPG"
  done
  rm -f "$camera"/base-*.jpg
  touch "$camera/.complete"
fi
files=("$camera"/IMG_*.JPG)
echo "${#files[@]} files, $(du -sh --apparent-size "$camera" | cut -f1) in all" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/data" "$work/cache" "$work/config" "$work/tmp" "$work/cp"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
shared=$work/data/Lumetra/Group/group.com.lumetra/Documents

hyperfine --runs "$runs" --export-markdown "$work/table.md" \
  --prepare "rm -rf '$shared' '$work/cp' && mkdir -p '$work/cp'" \
  -n CopyToLumetra "env PATH='$work/bin':\$PATH XDG_DATA_HOME='$work/data' XDG_CACHE_HOME='$work/cache' \
XDG_CONFIG_HOME='$work/config' TMPDIR='$work/tmp' '$program' ${files[*]} </dev/null >/dev/null 2>&1" \
  -n cp "cp ${files[*]} '$work/cp/'" >&2
cmp -s "${files[0]}" "$shared/$(basename "${files[0]}")" || { echo "the shared copy differs" >&2; exit 1; }
cat "$work/table.md"
echo
echo "CopyToLumetra includes the fixed 3.0 s wait before the editor is opened."
