#!/usr/bin/env bash
# Time and peak memory of the programs on pictures past the decode limits:
#
#   bench/hostile-pictures.sh [BUILD]
#
# a 14000 x 14000 PNG of zeros (570 kB of image data) padded by an ignored chunk to 3.2 MB, so
# that its file is as large as such a picture could honestly be, and a genuine 20000 x 12000
# JPEG. Each is previewed with lumetra-thumbnail; the PNG, named .bin so that it would be
# rendered, is shared with CopyToLumetra and LumetraAction, and piped to CopyToLumetra. Every run
# of the two programs includes the editor's fixed 3-second wait. BUILD defaults to build/. Every
# place the programs write is a temporary folder; the editor's opener is a stub.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import struct, sys, zlib
folder = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
w = h = 14000
z = zlib.compressobj(9)
row = b"\x00" * (1 + w * 3)
idat = b"".join(z.compress(row) for _ in range(h)) + z.flush()
head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
tail = chunk(b"IDAT", idat) + chunk(b"IEND", b"")
junk = b"j" * (3_200_000 - len(head) - len(tail) - 12)
open(f"{folder}/bomb.png", "wb").write(head + chunk(b"juNk", junk) + tail)

# Flat grey, one component; one-bit Huffman codes make every 8 x 8 block two bits.
w, h = 20000, 12000
be16 = lambda v: struct.pack(">H", v)
jpeg = b"\xff\xd8" + b"\xff\xdb" + be16(67) + b"\x00" + b"\x01" * 64
jpeg += b"\xff\xc0" + be16(11) + b"\x08" + be16(h) + be16(w) + b"\x01\x01\x11\x00"
for table in (b"\x00", b"\x10"):
    jpeg += b"\xff\xc4" + be16(20) + table + b"\x01" + b"\x00" * 15 + b"\x00"
jpeg += b"\xff\xda" + be16(8) + b"\x01\x01\x00\x00\x3f\x00"
bits = ((w + 7) // 8) * ((h + 7) // 8) * 2
jpeg += b"\x00" * (bits // 8) + (bytes([0xff >> (bits % 8)]) if bits % 8 else b"") + b"\xff\xd9"
open(f"{folder}/huge.jpg", "wb").write(jpeg)
PY
cp "$work/bomb.png" "$work/bomb.bin"

mkdir -p "$work/bin" "$work/data" "$work/cache" "$work/config" "$work/tmp"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
"$build/tools/lumetra-photos/lumetra-photos" access com.lumetra.LumetraAction grant >/dev/null

measure() {  # LABEL COMMAND...
  local label=$1
  shift
  local status=0
  /usr/bin/time -f "%e s %M" -o "$work/time" "$@" >/dev/null 2>"$work/errors" || status=$?
  read -r seconds _ kilobytes < <(tail -n 1 "$work/time")
  printf '%-36s %7s s %8d MB  exit %d  %s\n' "$label" "$seconds" $((kilobytes / 1024)) "$status" \
    "$(grep -m1 -oE 'too large to [a-z]+|not a picture[a-z ]*|no preview' "$work/errors" || true)"
}
measure "lumetra-thumbnail bomb.png" "$build/tools/lumetra-thumbnail/lumetra-thumbnail" \
  "$work/bomb.png" "$work/preview.jpg"
measure "lumetra-thumbnail huge.jpg" "$build/tools/lumetra-thumbnail/lumetra-thumbnail" \
  "$work/huge.jpg" "$work/preview.jpg"
measure "CopyToLumetra bomb.bin" "$build/share/CopyToLumetra" "$work/bomb.bin"
measure "LumetraAction bomb.bin" "$build/action/LumetraAction" "$work/bomb.bin"
measure "CopyToLumetra - < bomb.png" sh -c '"$0" - <"$1"' "$build/share/CopyToLumetra" "$work/bomb.png"
measure "CopyToLumetra huge.jpg" "$build/share/CopyToLumetra" "$work/huge.jpg"
measure "LumetraAction huge.jpg" "$build/action/LumetraAction" "$work/huge.jpg"
echo "shared folder:"
ls -l "$work/data/Lumetra/Group/group.com.lumetra/Documents" | tail -n +2
