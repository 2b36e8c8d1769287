#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ (clang, ASan + UBSan) in build/fuzz and runs each for
# MINUTES (default 2), at most FUZZ_JOBS (default 6) at a time, then prints a table of what each
# did and found. Not part of CI.
#   scripts/fuzz.sh [MINUTES]        FUZZ_TARGETS=REGEX picks targets by name
# A single allocation over 512 MB counts as out of memory: no input of at most 16 KB needs it.
# Each target's corpus grows in build/fuzz/corpus/<target> from run to run, seeded from
# fuzz/corpus and tests/fixtures; findings are kept in build/fuzz/findings/<target>/.
set -euo pipefail

minutes=${1:-2}
[[ "$minutes" =~ ^[0-9]+$ && "$minutes" -gt 0 ]] || { echo "usage: $0 [MINUTES]" >&2; exit 2; }
jobs=${FUZZ_JOBS:-6}
((jobs > $(nproc))) && jobs=$(nproc)
filter=${FUZZ_TARGETS:-.}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1; then
  LUMETRA_WITH_FUZZ=1 "$root/scripts/install-deps.sh"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMETRA_FUZZ=ON -DLUMETRA_TESTS=OFF >/dev/null
targets=$(cd "$build" && ninja -t targets all | sed -n 's|^fuzz/\([a-z_]*_fuzzer\): .*|\1|p' \
  | sort -u | grep -E "$filter" || true)
[[ -n "$targets" ]] || { echo "no target matches $filter" >&2; exit 2; }
# shellcheck disable=SC2086
cmake --build "$build" -j 8 --target $targets

# Seeds: a target's own folder, the folder of the reader it shares, and for pictures the small
# fixtures of the tests.
seedsOf() {
  local target=${1%_fuzzer}
  case "$target" in
    image_source*)
      echo "$root/fuzz/corpus/image_source"
      find "$root/tests/fixtures" -type f -size -16k \
        \( -name '*.jpg' -o -name '*.png' -o -name '*.gif' -o -name '*.webp' -o -name '*.tif' \
           -o -name '*.heic' -o -name '*.dng' \) ;;
    property_list_file) echo "$root/fuzz/corpus/property_list" ;;
    *) [[ -d "$root/fuzz/corpus/$target" ]] && echo "$root/fuzz/corpus/$target" ;;
  esac
}

runs="$build/runs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$runs"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:handle_abort=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run() {
  local target=$1
  local corpus="$build/corpus/$target" findings="$build/findings/$target" seeds=()
  mkdir -p "$corpus" "$findings" "$runs/$target.tmp"
  local seed
  while IFS= read -r seed; do
    if [[ -d "$seed" ]]; then
      seeds+=("$seed")
    else
      mkdir -p "$runs/$target.seeds" && cp "$seed" "$runs/$target.seeds/"
    fi
  done < <(seedsOf "$target")
  [[ -d "$runs/$target.seeds" ]] && seeds+=("$runs/$target.seeds")
  # New findings only: those of earlier runs stay where they were.
  touch "$runs/$target.start"
  TMPDIR="$runs/$target.tmp" "$build/fuzz/$target" -max_total_time=$((minutes * 60)) \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=16384 -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$runs/$target.log" 2>&1 || true
  rm -rf "$runs/$target.tmp"
}

echo "Fuzzing $(wc -w <<<"$targets") targets for $minutes min each, $jobs at a time; logs in $runs"
for target in $targets; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run "$target" &
done
wait

printf '\n%-30s %7s %12s %8s %9s  %s\n' target minutes executions cov features findings
found=0
for target in $targets; do
  log="$runs/$target.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [[ -n "$executions" ]] || executions=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  [[ -n "$seconds" ]] && ran=$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s / 60 }') || ran="-"
  new=$(find "$build/findings/$target" -type f -newer "$runs/$target.start" \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  if [[ -n "$new" ]]; then
    found=1
    printf '%-30s %7s %12s %8s %9s  %s\n' "$target" "$ran" "${executions:-?}" "${cov:-?}" \
      "${ft:-?}" "$(wc -l <<<"$new") (see $log)"
    sed 's/^/    /' <<<"$new"
  else
    printf '%-30s %7s %12s %8s %9s  %s\n' "$target" "$ran" "${executions:-?}" "${cov:-?}" \
      "${ft:-?}" none
  fi
done
cat <<'NOTE'

Coverage and features count our own code only. The codecs under the image source are Debian's
prebuilt libraries (libjpeg-turbo, libpng, libtiff, libwebp, giflib, libheif, libde265, LibRaw,
Exiv2): the fuzzer is not guided inside them, and AddressSanitizer sees their faults only where
they call the C library (memcpy, free …), not their own loads and stores.
NOTE
exit $found
