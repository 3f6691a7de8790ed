#!/usr/bin/env bash
# Builds the Windows x86-64 programs with MinGW-w64 and tests them under Wine.
#
#   bash scripts/windows.sh              build, then run every test under Wine
#   bash scripts/windows.sh --build-only build the programs only (for packaging)
#
# GoogleTest (from libgtest-dev's sources) and Little CMS (from Debian's
# source package of the version the Linux build links) are built first with
# the same compiler. The tests run with a Japanese locale, so Wine's ANSI code
# page is 932 as on a Japanese Windows; the program tests run once more with
# the default code page 1252. Last, the demonstration sample goes through the
# Windows and the Linux programs, whose outputs must be the same bytes. Everything lives in build-windows/ (the
# Wine prefix too) and build/; installs what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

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

# Libraries are built from Debian's sources of the versions installed for
# the Linux build, each once per version: a stamp beside its build names the
# version it was built from. The sources are fetched with
# apt's state kept in the build folder (debian_source in setup.sh).
cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTINT_WINDOWS_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2)
needs_build() { [ "$(cat "$deps/$1.version" 2>/dev/null)" != "$(dpkg-query -W -f='${Version}' "$2")" ]; }
built() { dpkg-query -W -f='${Version}' "$2" >"$deps/$1.version"; }
source_of() { debian_source "$deps/apt" "$deps/$1-src" "$2"; }

# Little CMS, for tintcheck. Built as its configure script builds it: -O2,
# without NDEBUG.
if [ -d "$root/check" ] && needs_build lcms2 liblcms2-dev; then
  stage "Little CMS for Windows"
  src=$(source_of lcms2 liblcms2-dev)
  cmake -S "$root/cmake/lcms2" -B "$deps/lcms2" "${cross[@]}" -DLCMS2_SOURCE="$src" >/dev/null
  cmake --build "$deps/lcms2" -j "$jobs" >/dev/null
  cmake --install "$deps/lcms2" >/dev/null
  built lcms2 liblcms2-dev
fi

# Wine, with its prefix in the build folder, made before anything runs in it.
wine=$(dpkg -L wine64 | grep -m1 '/wine64$')
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$build_only" -eq 0 ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
  stage "Wine prefix"
  "$wine" wineboot --init >/dev/null 2>&1
fi

stage "Windows programs"
# A build made for the tests keeps them; one made only for packaging has none.
tests=(-DTINT_BUILD_TESTS=ON)
if [ "$build_only" -eq 1 ]; then
  tests=()
  [ -f "$out/CMakeCache.txt" ] || tests=(-DTINT_BUILD_TESTS=OFF)
fi
cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DTINT_WERROR=ON \
  "${tests[@]}" -DTINT_WINDOWS_DEPS="$prefix" -DTINT_NATIVE_BUILD="$root/build" >/dev/null
cmake --build "$out" -j "$jobs"
[ "$build_only" -eq 1 ] && { stage "done"; exit 0; }

# The Linux programs, for the comparison of outputs.
stage "Linux programs"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$jobs" --target tintfit tintplot tintapply tintsample >/dev/null

# A Japanese locale for Wine, made into the build folder (no system change).
locales="$out/locale"
if [ ! -d "$locales/ja_JP.UTF-8" ]; then
  mkdir -p "$locales"
  localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" 2>/dev/null || [ -d "$locales/ja_JP.UTF-8" ]
fi

stage "Tests under Wine, ANSI code page 932"
LOCPATH="$locales" LC_ALL=ja_JP.UTF-8 ctest --test-dir "$out" -j "$jobs" --output-on-failure
stage "Program tests under Wine, ANSI code page 1252"
LC_ALL=C.UTF-8 ctest --test-dir "$out" -j "$jobs" --output-on-failure -R '^programs'
"$(dirname "$wine")/wineserver" -w || true
stage "done"
