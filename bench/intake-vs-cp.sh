#!/usr/bin/env bash
# Intake throughput: the share pipeline staging and previewing 200 camera-sized JPEGs with an import
# step that only reads each staged file (lumetra-demo), against `cp` of the same files. Timed also
# with previews but one picture, and the run's fixed costs, so the difference shows how much of the
# time is staging (the copy) and how much is making previews.
#
#   bench/intake-vs-cp.sh [RUNS]
#
# Needs hyperfine and convert-im6.q16; the program is taken from build/ unless LUMETRA_DEMO names
# another.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-5}
demo=${LUMETRA_DEMO:-$here/../build/tools/lumetra-demo/lumetra-demo}
count=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/camera-jpegs.sh" "$count" "$work/inputs"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

hyperfine --runs "$runs" --export-markdown "$work/results.md" \
  --prepare "rm -rf $work/tmp/*" -n "intake, 1 picture" "$demo $work/inputs/IMG_001.JPG" \
  --prepare "rm -rf $work/tmp/*" -n "intake, $count pictures" "$demo $work/inputs/*" \
  --prepare "rm -rf $work/copies" -n "cp, $count pictures" "mkdir -p $work/copies && cp $work/inputs/* $work/copies/"
cat "$work/results.md"
