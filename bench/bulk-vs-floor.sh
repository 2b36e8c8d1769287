#!/usr/bin/env bash
# Bulk throughput of both programs against the least a durable copy must do, in one hyperfine run:
#
#   LumetraAction importing 200 camera JPEGs into a fresh photo library, against each file copied
#   and flushed with one committed SQLite row each (bench/durable-floor.py --library);
#   CopyToLumetra copying the same 200 into an empty shared folder, against each copied and flushed;
#   both programs on one picture, which is their fixed delays (3 s before the editor is opened,
#   then 0.5 s of wind-down) and little else.
#
#   bench/bulk-vs-floor.sh [RUNS]
#
# RUNS defaults to 5. Runs as a file manager starts the programs: no terminal, no display. The
# programs are taken from build/ unless LUMETRA_BUILD names another build folder. Prints the
# machine's load, the table, and each program's goal: 200 pictures within 1.5 x the floor plus
# the fixed delays. Needs hyperfine, python3, and what bench/camera-jpegs.sh needs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-5}
build=${LUMETRA_BUILD:-$here/../build}
action=$build/action/LumetraAction
copy=$build/share/CopyToLumetra
photos=$build/tools/lumetra-photos/lumetra-photos
count=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inputs" "$work/bin"
"$here/camera-jpegs.sh" "$count" "$work/inputs"
one=$work/inputs/IMG_001.JPG
all=$(printf '%s ' "$work"/inputs/*)

# The editor is not there: an opener that answers at once.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
unset DISPLAY WAYLAND_DISPLAY
fresh="rm -rf $work/data $work/tmp $work/floor $work/floor.db* && mkdir -p $work/tmp && $photos access com.lumetra.LumetraAction grant"
quiet() { echo "$* </dev/null >/dev/null 2>&1"; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
hyperfine --runs "$runs" --prepare "$fresh" --export-json "$work/results.json" --export-markdown "$work/results.md" \
  -n "LumetraAction, 1 picture" "$(quiet "$action" "$one")" \
  -n "LumetraAction, $count pictures" "$(quiet "$action" "$all")" \
  -n "floor: copy + fsync + one SQLite insert each, $count" "$here/durable-floor.py $work/floor $all --library $work/floor.db" \
  -n "CopyToLumetra, 1 picture" "$(quiet "$copy" "$one")" \
  -n "CopyToLumetra, $count pictures" "$(quiet "$copy" "$all")" \
  -n "floor: copy + fsync each, $count" "$here/durable-floor.py $work/floor $all" >&2
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/results.md"
python3 - "$work/results.json" "$count" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
count = sys.argv[2]
for program, floor in (("LumetraAction", f"floor: copy + fsync + one SQLite insert each, {count}"),
                       ("CopyToLumetra", f"floor: copy + fsync each, {count}")):
    ours = results[f"{program}, {count} pictures"]
    goal = 1.5 * results[floor] + 3.2
    print(f"{program}: {ours:.2f} s for {count}; goal 1.5 x {results[floor]:.2f} s + 3.2 s = {goal:.2f} s: "
          f"{'met' if ours <= goal else 'missed'}")
PY
