#!/usr/bin/env bash
# Builds the Windows x86-64 programs with MinGW-w64 and tests them under Wine.
#
#   bash scripts/windows.sh              build, then run every test under Wine
#   bash scripts/windows.sh --build-only build the programs only (for packaging)
#
# GoogleTest (from libgtest-dev's sources), Little CMS and the image-format
# libraries (zlib, libdeflate, libpng, libtiff, libjpeg-turbo, libwebp; from Debian's
# source packages of the versions the Linux build links) are built first, as
# static libraries, with the same compiler. The tests run with a Japanese locale, so
# Wine's ANSI code page is 932 as on a Japanese Windows; the program tests run
# once more with the default code page 1252. Last, the demonstration sample,
# as BMP files and as PNG, TIFF, JPEG and WebP inputs of 8 and 16 bits, goes
# through the Windows and the Linux programs, whose outputs must be the same
# bytes (tests/same_output_test.sh). Everything lives in build-windows/ (the
# Wine prefix too) and build/; installs what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

build_only=0
[ "${1:-}" = "--build-only" ] && build_only=1

out="$root/build-windows"
deps="$out/deps"
prefix="$deps/prefix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
started=$SECONDS
stage() { echo "== $1 ($((SECONDS - started)) s)" >&2; }
mkdir -p "$deps"

# GoogleTest, from the sources libgtest-dev ships.
if [ "$build_only" -eq 0 ] && [ ! -f "$prefix/lib/libgtest.a" ]; then
  stage "GoogleTest for Windows"
  gtest_src=$(dirname "$(dpkg -L googletest | grep -m1 '/googletest/CMakeLists.txt$')")
  cmake -S "$gtest_src" -B "$deps/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$deps/googletest" -j "$jobs" >/dev/null
  cmake --install "$deps/googletest" >/dev/null
fi

# The libraries below are built from Debian's sources of the versions
# installed for the Linux build, each once per version: a stamp beside its
# build names the version it was built from. The sources are fetched with
# apt's state kept in the build folder (debian_source in setup.sh).
cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTINT_WINDOWS_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2)
needs_build() { [ "$(cat "$deps/$1.version" 2>/dev/null)" != "$(dpkg-query -W -f='${Version}' "$2")" ]; }
built() { dpkg-query -W -f='${Version}' "$2" >"$deps/$1.version"; }
source_of() { debian_source "$deps/apt" "$deps/$1-src" "$2"; }

# Little CMS, for tintcheck. Built as its configure script builds it: -O2,
# without NDEBUG (as are the libraries below, like Debian's).
if needs_build lcms2 liblcms2-dev; then
  stage "Little CMS for Windows"
  src=$(source_of lcms2 liblcms2-dev)
  cmake -S "$root/cmake/lcms2" -B "$deps/lcms2" "${cross[@]}" -DLCMS2_SOURCE="$src" >/dev/null
  cmake --build "$deps/lcms2" -j "$jobs" >/dev/null
  cmake --install "$deps/lcms2" >/dev/null
  built lcms2 liblcms2-dev
fi

# zlib, under libpng and libtiff: the static library alone, installed as
# libz.a as on Linux. UNALIGNED_OK as Debian builds it for amd64, so that
# deflate takes the same path as the Linux library's.
if needs_build zlib zlib1g-dev; then
  stage "zlib for Windows"
  src=$(source_of zlib zlib1g-dev)
  cmake -S "$src" -B "$deps/zlib" "${cross[@]}" -DCMAKE_C_FLAGS=-DUNALIGNED_OK -Wno-deprecated >/dev/null
  cmake --build "$deps/zlib" -j "$jobs" --target zlibstatic >/dev/null
  install -D -m 644 "$deps/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  install -D -m 644 -t "$prefix/include" "$src/zlib.h" "$deps/zlib/zconf.h"
  built zlib zlib1g-dev
fi

# libdeflate, which compresses the strips of TIFF outputs: the static library
# alone, built with its own Makefile (which names it libdeflatestatic.lib for
# MinGW), installed as libdeflate.a as on Linux.
if needs_build libdeflate libdeflate-dev; then
  stage "libdeflate for Windows"
  src=$(source_of libdeflate libdeflate-dev)
  make -C "$src" -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar libdeflatestatic.lib >/dev/null
  install -D -m 644 "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  install -D -m 644 -t "$prefix/include" "$src/libdeflate.h"
  built libdeflate libdeflate-dev
fi

# libpng, static, without its programs and tests.
if needs_build libpng libpng-dev; then
  stage "libpng for Windows"
  src=$(source_of libpng libpng-dev)
  cmake -S "$src" -B "$deps/libpng" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
    -DPNG_TESTS=OFF >/dev/null
  cmake --build "$deps/libpng" -j "$jobs" >/dev/null
  cmake --install "$deps/libpng" >/dev/null
  built libpng libpng-dev
fi

# libtiff, static, with the codecs the programs use: none, LZW, Deflate
# (zlib) and PackBits. No JPEG, old JPEG, LZMA, ZSTD, WebP, JBIG, LERC or
# libdeflate, no other codec, no tools, tests, contributions, documentation
# or C++ interface. Linux's libtiff has them all: which compressions a file
# may have is the programs' decision, made alike on both.
if needs_build libtiff libtiff-dev; then
  stage "libtiff for Windows"
  src=$(source_of libtiff libtiff-dev)
  cmake -S "$src" -B "$deps/libtiff" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dzlib=ON -Dlzw=ON -Dpackbits=ON -Dlibdeflate=OFF -Djpeg=OFF -Dold-jpeg=OFF -Dlzma=OFF -Dzstd=OFF \
    -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dpixarlog=OFF -Dccitt=OFF -Dthunder=OFF -Dnext=OFF -Dlogluv=OFF \
    -Dmdi=OFF >/dev/null
  cmake --build "$deps/libtiff" -j "$jobs" >/dev/null
  cmake --install "$deps/libtiff" >/dev/null
  built libtiff libtiff-dev
fi

# libjpeg-turbo, the libjpeg 6b interface as Debian's libjpeg62-turbo: the
# static library alone (no TurboJPEG, no programs), with its SIMD code (NASM)
# as on Linux. The integer DCTs encode and decode the same bytes with it or
# without; the floating-point DCT only matches Linux's with it.
if needs_build libjpeg libjpeg62-turbo-dev; then
  stage "libjpeg-turbo for Windows"
  src=$(source_of libjpeg libjpeg62-turbo-dev)
  cmake -S "$src" -B "$deps/libjpeg" "${cross[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON >/dev/null
  cmake --build "$deps/libjpeg" -j "$jobs" --target jpeg-static >/dev/null
  install -D -m 644 "$deps/libjpeg/libjpeg.a" "$prefix/lib/libjpeg.a"
  install -D -m 644 -t "$prefix/include" "$deps/libjpeg/jconfig.h" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h"
  built libjpeg libjpeg62-turbo-dev
fi

# libwebp, static: the decoder and encoder, the demuxer and the muxer, with
# its SIMD code as on Linux (chosen as it runs); no programs, no threads
# (the programs use none of libwebp's).
if needs_build libwebp libwebp-dev; then
  stage "libwebp for Windows"
  src=$(source_of libwebp libwebp-dev)
  cmake -S "$src" -B "$deps/libwebp" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
    -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=OFF >/dev/null
  cmake --build "$deps/libwebp" -j "$jobs" >/dev/null
  cmake --install "$deps/libwebp" >/dev/null
  built libwebp libwebp-dev
fi

# Wine, with its prefix in the build folder, made before anything runs in it.
wine=$(dpkg -L wine64 | grep -m1 '/wine64$')
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$build_only" -eq 0 ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
  stage "Wine prefix"
  "$wine" wineboot --init >/dev/null 2>&1
fi

stage "Windows programs"
# A build made for the tests keeps them, and compares its outputs with the
# Linux build's; one made only for packaging has none.
tests=(-DTINT_BUILD_TESTS=ON -DTINT_NATIVE_BUILD="$root/build")
if [ "$build_only" -eq 1 ]; then
  tests=()
  [ -f "$out/CMakeCache.txt" ] || tests=(-DTINT_BUILD_TESTS=OFF)
fi
cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DTINT_WERROR=ON \
  "${tests[@]}" -DTINT_WINDOWS_DEPS="$prefix" >/dev/null
cmake --build "$out" -j "$jobs"
[ "$build_only" -eq 1 ] && { stage "done"; exit 0; }

# The Linux programs, for the comparison of outputs, with the makers of the
# sample and of its PNG, TIFF, JPEG and WebP forms.
stage "Linux programs"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$jobs" --target tintfit tintplot tintapply tintcheck tintexport tintsample \
  format_inputs >/dev/null

# A Japanese locale for Wine, made into the build folder (no system change).
locales="$out/locale"
if [ ! -d "$locales/ja_JP.UTF-8" ]; then
  mkdir -p "$locales"
  localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" 2>/dev/null || [ -d "$locales/ja_JP.UTF-8" ]
fi

# Tests under Wine spend most of their time waiting for the emulator to
# start processes, not computing: four at a time take 40 s where two take
# 100 s on two cores.
wine_jobs=$((jobs * 2))
# A test that fails is run once more before it counts: Wine on a busy
# machine now and then fails to start a process at all ("error 1359", an
# internal error of its own), which no code of ours can cause. A real fault
# fails both times.
stage "Tests under Wine, ANSI code page 932"
LOCPATH="$locales" LC_ALL=ja_JP.UTF-8 ctest --test-dir "$out" -j "$wine_jobs" --output-on-failure --repeat until-pass:2
stage "Program tests under Wine, ANSI code page 1252"
LC_ALL=C.UTF-8 ctest --test-dir "$out" -j "$wine_jobs" --output-on-failure --repeat until-pass:2 -R '^programs'
"$(dirname "$wine")/wineserver" -w || true
stage "done"
