#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the product and its tests; any finding fails.
# Too slow for every CI run on two cores (the codec and gtest headers make each file a few
# seconds), so run it before sending a change: scripts/tidy.sh [build-dir] [file-regex].
# Needs clang-tidy (LUMETRA_WITH_LINT=1 scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/tidy}
files=${2:-"$PWD/(platform|common|pipeline|action|share|tools|tests|bench)/"}
if [[ ! -f "$dir/compile_commands.json" ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
exec run-clang-tidy -quiet -p "$dir" -j "$(nproc)" "$files"
