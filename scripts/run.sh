#!/usr/bin/env bash
# Installs what the build needs, builds the programs, and runs the main job on the pictures given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" >/dev/null
exec "$root/build/release/tools/lumetra-demo/lumetra-demo" "$@"
