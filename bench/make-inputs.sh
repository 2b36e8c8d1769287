#!/usr/bin/env bash
# Makes the pictures the thumbnail benchmarks read, in DIR (default build/bench-inputs).
#
# There are no camera files on this machine and no network, so the pictures are built from the
# photographs in Debian's plasma-workspace-wallpapers package (real photos, 2560 x 1600): four
# of them tiled 2 x 2 into a 12 MP frame at their own resolution, six tiled 3 x 2 into an 18 MP
# frame, with mild Gaussian noise for sensor grain. They compress like photographs, not like
# synthetic gradients. The HEIC encode takes about half a minute, each DNG about a minute.
#
# Needs: convert-im6.q16, exiv2, heif-enc, python3 (LUMETRA_WITH_BENCH_TOOLS=1
# scripts/install-deps.sh installs them all).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../build/bench-inputs"}
mkdir -p "$out"
cd "$out"
IM=convert-im6.q16
photos=/usr/share/wallpapers
photo() { echo "$photos/$1/contents/images/2560x1600.jpg"; }
for name in Path ColorfulCups EveningGlow OneStandsOut BytheWater FallenLeaf; do
  [[ -f $(photo "$name") ]] || { echo "missing $(photo "$name"): install plasma-workspace-wallpapers" >&2; exit 1; }
done

# A tile: the middle of a photo at its own scale, cropped to WxH.
tile() { $IM "$(photo "$1")" -resize "${2}x${3}^" -gravity center -extent "${2}x${3}" "$4"; }

if [[ ! -f photo-12mp.png ]]; then
  tile Path 2016 1512 t1.png; tile ColorfulCups 2016 1512 t2.png
  tile EveningGlow 2016 1512 t3.png; tile OneStandsOut 2016 1512 t4.png
  $IM \( t1.png t2.png +append \) \( t3.png t4.png +append \) -append \
      -attenuate 0.25 +noise Gaussian photo-12mp.png
  rm -f t?.png
fi
if [[ ! -f photo-18mp.png ]]; then
  i=0
  for name in Path ColorfulCups EveningGlow OneStandsOut BytheWater FallenLeaf; do
    tile "$name" 1728 1728 "s$i.png"; i=$((i + 1))
  done
  $IM \( s0.png s1.png s2.png +append \) \( s3.png s4.png s5.png +append \) -append \
      -attenuate 0.25 +noise Gaussian photo-18mp.png
  rm -f s?.png
fi

# 12 MP baseline JPEG as a camera writes it: q92, 4:2:0, EXIF with a 160 x 120 IFD1 thumbnail.
if [[ ! -f baseline-12mp.jpg ]]; then
  $IM photo-12mp.png -quality 92 -sampling-factor 2x2 -interlace none baseline-12mp.jpg
  $IM photo-12mp.png -resize 160x120 -quality 80 -strip baseline-12mp-thumb.jpg
  exiv2 -M"set Exif.Image.Make BenchCam" -M"set Exif.Image.Model Twelve" \
        -M"set Exif.Image.Orientation 1" -M"set Exif.Photo.DateTimeOriginal 2023:05:01 10:20:30" \
        baseline-12mp.jpg
  exiv2 -it baseline-12mp.jpg
  rm -f baseline-12mp-thumb.jpg
fi
# 17.9 MP progressive JPEG, as exported for the web.
[[ -f progressive-18mp.jpg ]] || $IM photo-18mp.png -quality 90 -interlace JPEG -strip progressive-18mp.jpg
# 2268 x 1512 PNG, 8-bit RGB.
[[ -f photo-2268x1512.png ]] || $IM photo-12mp.png -resize 2268x1512! -strip PNG24:photo-2268x1512.png
# 12 MP HEIC with a 320-pixel thumbnail, as phones write them: one HEVC image.
[[ -f photo-12mp.heic ]] || heif-enc -q 60 -t 320 -o photo-12mp.heic baseline-12mp.jpg >/dev/null
# 24 MP DNGs: one with a 1024-pixel preview, one with a full-size preview like a Canon CR2's.
[[ -f raw-preview1024.dng ]] ||
  python3 "$here/../tests/fixtures/imageio/make_dng.py" photo-18mp.png raw-preview1024.dng \
      --size 6000x4000 --preview 1024
[[ -f raw-fullpreview.dng ]] ||
  python3 "$here/../tests/fixtures/imageio/make_dng.py" photo-18mp.png raw-fullpreview.dng \
      --size 6000x4000 --preview 6000

# Hostile files: lying headers and a decompression bomb (a valid 14000 x 14000 PNG of zeros).
cp "$here/../tests/fixtures/imageio/claims-"* .
[[ -f bomb-14000x14000.png ]] || python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
w = h = 14000
row = b"\x00" * (1 + w * 3)
z = zlib.compressobj(9)
idat = b"".join(z.compress(row) for _ in range(h)) + z.flush()
with open("bomb-14000x14000.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", idat) + chunk(b"IEND", b""))
PY
ls -l "$out"
