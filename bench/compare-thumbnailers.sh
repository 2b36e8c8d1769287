#!/usr/bin/env bash
# Whole-process comparison: lumetra-thumbnail against vipsthumbnail, GraphicsMagick and
# ImageMagick making the same 900-pixel JPEG (quality 95) of the same files, with hyperfine.
# Then the hostile files: time and peak memory of lumetra-thumbnail (the peers run under a
# 4 GB address-space limit and a 20 s timeout, so a bomb cannot take the machine down).
#
#   bench/compare-thumbnailers.sh [INPUTS] [RUNS]
#
# INPUTS defaults to build/bench-inputs (bench/make-inputs.sh), RUNS to 10. The tool is taken
# from build/ unless LUMETRA_THUMBNAIL names another. Prints a Markdown table of medians.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
inputs=$(cd "${1:-$here/../build/bench-inputs}" && pwd)
runs=${2:-10}
ours=${LUMETRA_THUMBNAIL:-$here/../build/tools/lumetra-thumbnail/lumetra-thumbnail}
size=900
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
IM=convert-im6.q16

# The embedded preview of a RAW file extracted as a peer pipeline would (LibRaw's simple_dcraw
# writes it beside a copy of the file), then shrunk by vipsthumbnail.
raw_peer() {  # FILE
  local copy=$out/$(basename "$1")
  cp "$1" "$copy"
  echo "simple_dcraw -e $copy && vipsthumbnail $copy.thumb.jpg -s $size -o $out/peer.jpg[Q=95]"
}

results=()
for entry in "baseline-12mp.jpg|12 MP baseline JPEG" "progressive-18mp.jpg|17.9 MP progressive JPEG" \
             "raw-preview1024.dng|24 MP DNG, 1024 preview" "raw-fullpreview.dng|24 MP DNG, full-size preview" \
             "photo-2268x1512.png|2268 x 1512 PNG" "photo-12mp.heic|12 MP HEIC"; do
  file=$inputs/${entry%%|*}
  label=${entry#*|}
  [[ -f $file ]] || { echo "skipping $label: $file missing" >&2; continue; }
  names=(ours) commands=("$ours --size $size $file $out/ours.jpg")
  if [[ $file == *.dng ]]; then
    names+=("simple_dcraw+vips") commands+=("$(raw_peer "$file")")
  else
    names+=(vips gm im)
    commands+=("vipsthumbnail $file -s $size -o $out/vips.jpg[Q=95]"
               "gm convert -size $((2 * size))x$((2 * size)) $file -thumbnail ${size}x${size} -quality 95 $out/gm.jpg"
               "$IM -define jpeg:size=$((2 * size))x$((2 * size)) $file -thumbnail ${size}x${size} -quality 95 $out/im.jpg")
  fi
  args=()
  for i in "${!names[@]}"; do
    # A peer that cannot read the format is left out rather than timed failing.
    if bash -c "${commands[$i]}" >/dev/null 2>&1; then
      args+=(-n "${names[$i]}" "${commands[$i]}")
    else
      echo "  ${names[$i]} cannot make a thumbnail of $label" >&2
    fi
  done
  hyperfine --style none --warmup 2 --runs "$runs" --export-json "$out/run.json" "${args[@]}" >/dev/null
  results+=("$(python3 - "$out/run.json" "$label" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["results"]
median = {r["command"]: statistics.median(r["times"]) * 1000 for r in runs}
ours = median.pop("ours")
peers = " · ".join("%s %.0f" % (k, v) for k, v in sorted(median.items(), key=lambda kv: kv[1]))
best = min(median.values()) if median else float("nan")
print("| %s | %.0f | %s | %.2f |" % (sys.argv[2], ours, peers, ours / best))
PY
)")
done

echo
echo "Whole process, longest side $size px, JPEG quality 95; medians of $runs runs in ms."
echo
echo "| input | lumetra-thumbnail | peers | ratio to best peer |"
echo "|---|---|---|---|"
printf '%s\n' "${results[@]}"

echo
echo "Hostile files (lumetra-thumbnail; vipsthumbnail under a 4 GB / 20 s limit):"
echo
echo "| file | ours: exit, s, peak MB | vips: exit, s, peak MB |"
echo "|---|---|---|"
for file in "$inputs"/claims-* "$inputs"/bomb-*; do
  [[ -f $file ]] || continue
  measure() { /usr/bin/time -f "%x, %e, %M" "$@" 2>&1 >/dev/null | tail -1 | awk -F', ' '{printf "%s, %s, %.0f", $1, $2, $3 / 1024}'; }
  mine=$(measure "$ours" --size $size "$file" "$out/h.jpg" || true)
  peer=$(measure timeout 20 prlimit --as=4000000000 vipsthumbnail "$file" -s $size -o "$out/hv.jpg" || true)
  echo "| $(basename "$file") | $mine | $peer |"
done
