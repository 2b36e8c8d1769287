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
# The codecs whose Debian sources build small and plainly are rebuilt from them with the
# fuzzer's coverage and the sanitizers, as shared libraries of the same names and versions that
# the fuzz programs load in place of the system's (FUZZ_CODECS=system keeps the system's).
codecs="$build/codecs"
prefix="$codecs/prefix"
flags="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
sourceOf() {  # PACKAGE BINARY-PACKAGE → the unpacked Debian source of the version installed
  local apt=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$codecs/apt/parts"
             -o "Dir::State::Lists=$codecs/apt/lists")
  local version
  version=$(dpkg-query -W -f='${source:Version}' "$2") || return 1
  if [[ ! -d "$codecs/apt/lists/partial" ]]; then
    mkdir -p "$codecs/apt/parts" "$codecs/apt/lists/partial"
    # Debian's own archives, for sources only, without touching the system's lists.
    sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources | sort -u | while read -r uri; do
      suites=$(awk -v u="$uri" '/^URIs:/ { on = $2 == u } on && /^Suites:/ { $1 = ""; print; exit }' \
        /etc/apt/sources.list.d/debian.sources)
      printf 'Types: deb-src\nURIs: %s\nSuites:%s\nComponents: main\nSigned-By: %s\n\n' "$uri" \
        "$suites" /usr/share/keyrings/debian-archive-keyring.gpg
    done >"$codecs/apt/parts/debian-sources.sources"
    apt-get "${apt[@]}" update -qq >&2
  fi
  mkdir -p "$codecs/src"
  # The archive keeps the newest of a release's versions only: the same library with later
  # fixes stands in for the one installed when that one is gone.
  (cd "$codecs/src" && rm -rf "$1" "$1"_* &&
     { apt-get "${apt[@]}" source -qq --download-only "$1=$version" ||
       apt-get "${apt[@]}" source -qq --download-only "$1"; } >/dev/null 2>&1 &&
     dpkg-source -x ./"$1"_*.dsc "$1" >/dev/null) || return 1
  echo "$codecs/src/$1"
}
buildCodec() {  # PACKAGE BINARY-PACKAGE: built and installed into $prefix once per version
  local stamp
  stamp="$prefix/.built-$1-$(dpkg-query -W -f='${source:Version}' "$2")" || return 1
  [[ -f "$stamp" ]] && return 0
  local src
  src=$(sourceOf "$1" "$2") || { echo "  no source of $1 to be had" >&2; return 1; }
  echo "Building $1 from Debian's sources, instrumented"
  (
    cd "$src"
    export CC=clang CFLAGS="$flags"
    case "$1" in
      libjpeg-turbo)
        # Without SIMD, so that the fuzzer sees the C paths of the decoder.
        cmake -S . -B b -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX="$prefix" \
          -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DENABLE_STATIC=OFF -DWITH_SIMD=OFF \
          -DWITH_TURBOJPEG=OFF && ninja -C b -j 8 install ;;
      libpng1.6)
        ./configure --prefix="$prefix" --disable-static -q && make -j 8 install ;;
      giflib)
        make -j 8 CFLAGS="$flags -fPIC" libgif.so && mkdir -p "$prefix/include" "$prefix/lib" &&
          cp gif_lib.h "$prefix/include/" && cp -P libgif.so* "$prefix/lib/" ;;
      libwebp)
        ./configure --prefix="$prefix" --disable-static --enable-libwebpdemux --disable-gl \
          --disable-sdl --disable-png --disable-jpeg --disable-tiff --disable-gif --disable-wic -q &&
          make -j 8 install ;;
      tiff)
        # JPEG and deflate compression only: the other codecs it can use stay out.
        cmake -S . -B b -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX="$prefix" \
          -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -Dtiff-tools=OFF -Dtiff-tests=OFF \
          -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dtiff-cxx=OFF -Djbig=OFF -Dlerc=OFF -Dzstd=OFF \
          -Dlzma=OFF -Dwebp=OFF -Dlibdeflate=OFF -DJPEG_INCLUDE_DIR="$prefix/include" \
          -DJPEG_LIBRARY="$prefix/lib/libjpeg.so" && ninja -C b -j 8 install ;;
    esac
  ) >"$codecs/$1.log" 2>&1 || { echo "  failed, see $codecs/$1.log" >&2; return 1; }
  touch "$stamp"
}
instrumented=()
codecOptions=()
if [[ "${FUZZ_CODECS:-debian-sources}" != system ]]; then
  for pair in libjpeg-turbo:libjpeg62-turbo libpng1.6:libpng16-16 giflib:libgif7 \
      libwebp:libwebp7 tiff:libtiff6; do
    buildCodec "${pair%%:*}" "${pair#*:}" && instrumented+=("${pair%%:*}")
  done
fi
# The build finds each library by the path given here, the system's when it is not one of those
# rebuilt.
libraryOption() {  # PACKAGE CACHE-VARIABLE FILE
  if [[ " ${instrumented[*]} " == *" $1 "* ]]; then
    codecOptions+=("-D$2=$prefix/lib/$3")
  else
    codecOptions+=("-U$2")
  fi
}
libraryOption libjpeg-turbo pkgcfg_lib_CODECS_jpeg libjpeg.so
libraryOption libjpeg-turbo pkgcfg_lib_TESTING_CODECS_jpeg libjpeg.so
libraryOption libpng1.6 pkgcfg_lib_CODECS_png16 libpng16.so
libraryOption libpng1.6 pkgcfg_lib_TESTING_CODECS_png16 libpng16.so
libraryOption tiff pkgcfg_lib_CODECS_tiff libtiff.so
libraryOption libwebp pkgcfg_lib_CODECS_webp libwebp.so
libraryOption libwebp pkgcfg_lib_CODECS_webpdemux libwebpdemux.so
libraryOption giflib GIF_LIBRARY libgif.so
if [[ " ${instrumented[*]} " == *" giflib "* ]]; then
  codecOptions+=("-DGIF_INCLUDE_DIR=$prefix/include")
else
  codecOptions+=(-UGIF_INCLUDE_DIR)
fi
# pkg-config answers with the rebuilt libraries' headers and flags where there are some.
if ((${#instrumented[@]})); then
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMETRA_FUZZ=ON -DLUMETRA_TESTS=OFF -UCODECS_* -UTESTING_CODECS_* "${codecOptions[@]}" >/dev/null
targets=$(cd "$build" && ninja -t targets all | sed -n 's|^fuzz/\([a-z_]*_fuzzer\): .*|\1|p' \
  | sort -u | grep -E "$filter" || true)
[[ -n "$targets" ]] || { echo "no target matches $filter" >&2; exit 2; }
# shellcheck disable=SC2086
cmake --build "$build" -j 8 --target $targets >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log" >&2; echo "build failed, see $build/build.log" >&2; exit 1; }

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
echo
echo "Instrumented codecs, rebuilt from Debian's sources: ${instrumented[*]:-none}."
echo "Debian's prebuilt libraries, uninstrumented: libheif, libde265, LibRaw, Exiv2$(
  for package in libjpeg-turbo libpng1.6 giflib libwebp tiff; do
    [[ " ${instrumented[*]} " == *" $package "* ]] || printf ', %s' "$package"
  done). Coverage"
echo "and features do not count their code, the fuzzer is not guided inside them, and"
echo "AddressSanitizer sees their faults only where they call the C library (memcpy, free ...)."
exit $found
