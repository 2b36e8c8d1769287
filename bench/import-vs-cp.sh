#!/usr/bin/env bash
# Import throughput: LumetraAction importing 200 camera-sized JPEGs (12 MP) into a fresh photo
# library, against the least any import must do: `cp` of the same files plus one committed
# SQLite insert each (write-ahead log, full sync, one transaction per row, one sqlite3 process).
#
#   bench/import-vs-cp.sh [RUNS]
#
# RUNS defaults to 5. The program is taken from build/ unless LUMETRA_ACTION names another, and
# lumetra-photos likewise (LUMETRA_PHOTOS). Each run of the program ends with its fixed wait
# before opening the editor (3 s, then 0.5 s of wind-down), so one picture is timed as well: the
# difference is the import itself. Needs hyperfine, sqlite3 and convert-im6.q16.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-5}
action=${LUMETRA_ACTION:-$here/../build/action/LumetraAction}
photos=${LUMETRA_PHOTOS:-$here/../build/tools/lumetra-photos/lumetra-photos}
count=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inputs" "$work/bin"

"$here/camera-jpegs.sh" "$count" "$work/inputs"

# The editor is not there: an opener that answers at once.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
fresh_library="rm -rf $work/data $work/tmp && mkdir -p $work/tmp && $photos access com.lumetra.LumetraAction grant"

{
  echo "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
  echo "CREATE TABLE asset (id INTEGER PRIMARY KEY, file_name TEXT NOT NULL UNIQUE, file_size INTEGER NOT NULL);"
  for f in "$work"/inputs/*; do
    echo "INSERT INTO asset (file_name, file_size) VALUES ('$(basename "$f")', $(stat -c %s "$f"));"
  done
} >"$work/inserts.sql"
baseline="mkdir -p $work/copies && for f in $work/inputs/*; do cp \"\$f\" $work/copies/; done && sqlite3 $work/copies.db <$work/inserts.sql >/dev/null"
# The same with each copy flushed to disk, as the library does before it names a file.
durable="mkdir -p $work/copies && for f in $work/inputs/*; do cp \"\$f\" $work/copies/ && sync $work/copies/\$(basename \"\$f\"); done && sqlite3 $work/copies.db <$work/inserts.sql >/dev/null"

hyperfine --runs "$runs" --export-markdown "$work/results.md" \
  --prepare "$fresh_library" -n "LumetraAction, 1 picture" "$action $work/inputs/IMG_001.JPG" \
  --prepare "$fresh_library" -n "LumetraAction, $count pictures" "$action $work/inputs/*" \
  --prepare "rm -rf $work/copies $work/copies.db*" -n "cp + one SQLite insert each, $count" "$baseline" \
  --prepare "rm -rf $work/copies $work/copies.db*" -n "cp + sync + one SQLite insert each, $count" "$durable"
cat "$work/results.md"
