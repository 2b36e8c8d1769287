#!/usr/bin/env bash
# Installs what the build needs, builds the suite three times and runs it each time: plain; with
# AddressSanitizer, UndefinedBehaviorSanitizer and leak checking; with ThreadSanitizer (the tests
# of code that runs on more than one thread). Safe to run again: builds are incremental.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
# End-to-end tests mostly wait on the programs' own fixed delays (about 3.5 s each), so they run
# beside the rest instead of taking a core each.
waiting_jobs=$((jobs * 2))
stage_times=()

timed() {
  local label=$1; shift
  local began=$SECONDS
  "$@"
  stage_times+=("$(printf '%-34s %5d s' "$label" $((SECONDS - began)))")
}

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DLUMETRA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tests() {
  local dir=$1; shift
  ctest --test-dir "$dir" -j "$waiting_jobs" --output-on-failure --timeout 600 "$@"
}

start=$SECONDS
echo "== plain build"
timed "plain: build" build build/ci-plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
timed "plain: tests" run_tests build/ci-plain

echo "== AddressSanitizer + UndefinedBehaviorSanitizer + leak checking"
timed "asan: build" build build/ci-asan -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON
# The OpenCL driver's compiler gives the thread that builds a kernel an alternate signal stack of
# its own, from malloc; the sanitizer would try to unmap that stack as its own when the thread ends.
# The leak check at exit crashes its own tracer now and then ("Tracer caught signal 11") while
# reading the dynamic TLS of libraries the OpenCL driver opened; not intercepting __tls_get_addr
# keeps it out of that path.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:use_sigaltstack=0:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan-suppressions.txt" \
  timed "asan: tests" run_tests build/ci-asan

echo "== ThreadSanitizer (tests of code that runs on several threads)"
# The suites whose code hands work between threads; the rest is single-threaded on the test
# clock and gains nothing from the slower build.
threaded_sources=()
for source in tests/platform/base tests/platform/dispatch tests/platform/extension tests/pipeline \
    tests/common/LockedDictionaryTest.cpp tests/common/PixelSizeCacheTest.cpp tests/common/PHURLAssetTest.cpp \
    tests/platform/ui/UIApplicationTest.cpp tests/platform/ui/UIGraphicsTest.cpp tests/platform/photos/PHPhotoLibraryTest.cpp \
    tests/platform/imageio/codecs/ThreadedRowSinkTest.cpp tests/platform/imageio/codecs/HEVCDecoderPluginTest.cpp \
    tests/platform/foundation/NSURLSessionTest.cpp tests/platform/foundation/NSUserDefaultsTest.cpp \
    tests/common/LXMetricsTest.cpp tests/platform/coreimage/CIColorKernelTest.cpp \
    tests/platform/coreimage/CIContextTest.cpp tests/common/SplitToningFilterTest.cpp tests/action tests/share; do
  if [[ -e "$source" ]]; then threaded_sources+=("$source"); fi
done
# Window tests are left out: GTK's own threads and GLib's allocator are not built for the thread
# sanitizer, which reports them racing with one another where nothing of ours takes part.
threaded_suites=$(grep -rhoE --exclude='*WindowTest.cpp' '^(TEST|TEST_F|TEST_P|TYPED_TEST)\(\w+' "${threaded_sources[@]}" |
  sed 's/.*(//' | sort -u | paste -sd '|')
timed "tsan: build" build build/ci-tsan -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_TSAN=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  timed "tsan: tests" run_tests build/ci-tsan -R "(^|/)($threaded_suites)\\."

printf '%s\n' "${stage_times[@]}"
echo "== all suites passed in $((SECONDS - start)) s"
