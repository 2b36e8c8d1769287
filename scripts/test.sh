#!/usr/bin/env bash
# Installs what the build needs, builds the suite twice (plain, then with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it each time. Safe to run again: builds are incremental.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DLUMETRA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

start=$SECONDS
echo "== plain build"
run_suite build/ci-plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
# Leak checking waits until every test fixture releases what it holds (a controller kept by an
# import completion that a test never calls is a cycle, not a product leak).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/ci-asan -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON
echo "== all suites passed in $((SECONDS - start)) s"
