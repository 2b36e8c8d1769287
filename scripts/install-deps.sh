#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need. Safe to run again:
# it only calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libsqlite3-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev libwebp-dev libgif-dev
  libheif-dev libde265-dev libraw-dev libexiv2-dev libchafa-dev libglib2.0-dev libgtk-4-dev
  gsettings-desktop-schemas fonts-noto-cjk xvfb xauth libx11-dev libxtst-dev
  gettext xdg-utils
  libcurl4-openssl-dev libssl-dev ca-certificates openssl
  ocl-icd-opencl-dev opencl-c-headers pocl-opencl-icd liblcms2-dev
  # Manual pages, desktop entries and their checks, the launch test, and the Debian package.
  help2man desktop-file-utils libglib2.0-bin dpkg-dev lintian
  # The file managers whose context menus offer the programs, read by tests/packaging over the
  # accessibility bus under Xvfb; GNOME Files' extension runs on its Python bindings.
  nautilus python3-nautilus gir1.2-nautilus-4.0 nemo thunar
  gir1.2-atspi-2.0 at-spi2-core libatk-adaptor dbus-bin xdotool
  # Dolphin's service menus, read and run by KDE's own file-item code (tests/packaging's probe).
  libkf5kio-dev
)
if [[ "${LUMETRA_WITH_BENCH_TOOLS:-0}" == 1 ]]; then
  # Peers for bench/compare-thumbnailers.sh, and photographs for bench/make-inputs.sh.
  packages+=(hyperfine libvips-tools graphicsmagick imagemagick exiv2 libheif-examples libraw-bin
             plasma-workspace-wallpapers)
fi

if [[ "${LUMETRA_WITH_FUZZ:-0}" == 1 ]]; then
  # libFuzzer comes with clang's runtime libraries (fuzz/, -DLUMETRA_FUZZ=ON).
  packages+=(clang libclang-rt-14-dev)
fi

if [[ "${LUMETRA_WITH_LINT:-0}" == 1 ]]; then
  # scripts/tidy.sh, and clang-format for the files a change touches.
  packages+=(clang-tidy clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
