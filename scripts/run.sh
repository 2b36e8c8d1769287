#!/usr/bin/env bash
# Installs what the build needs, builds the programs, and runs LumetraAction on the pictures given.
# Given none, it shares a few sample pictures it makes, so the whole road can be seen at once.
# LUMETRA_PROGRAM=CopyToLumetra runs the other program instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

program=${LUMETRA_PROGRAM:-LumetraAction}
case "$program" in
  LumetraAction) binary="$build/action/LumetraAction" ;;
  CopyToLumetra) binary="$build/share/CopyToLumetra" ;;
  *) echo "LUMETRA_PROGRAM is LumetraAction or CopyToLumetra" >&2; exit 2 ;;
esac

if (($# == 0)); then
  samples="${XDG_CACHE_HOME:-$HOME/.cache}/lumetra-samples"
  mapfile -t pictures < <("$build/tools/lumetra-samples/lumetra-samples" "$samples")
  set -- "${pictures[@]}"
  photos="$build/tools/lumetra-photos/lumetra-photos"
  # Without a terminal the program cannot ask for the photo library. These samples are ours, so a
  # library nobody has decided on yet is opened to them here, as the user would at the prompt.
  if [[ "$program" == LumetraAction && ! -t 0 ]] &&
     "$photos" access com.lumetra.LumetraAction | grep -q "not determined"; then
    "$photos" access com.lumetra.LumetraAction grant >/dev/null
  fi
fi
exec "$binary" "$@"
