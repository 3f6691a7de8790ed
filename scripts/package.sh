#!/usr/bin/env bash
# Makes the packages under dist/:
#   tint_VERSION_amd64.deb                the programs and manual pages (cpack -G DEB)
#   tint-VERSION-windows-x86_64.zip       the Windows programs, README and licence
# then tests them: the .deb is unpacked into a scratch root (dpkg -x), its
# programs run and its manual pages rendered; the zip's programs run under
# Wine. Builds what is missing (the Windows programs with scripts/windows.sh)
# and installs what it needs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

# Linux: the build folder the test command uses, built whole as cpack wants.
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)

# Windows: the MinGW-w64 build, zipped.
bash "$root/scripts/windows.sh" --build-only >/dev/null
rm -rf "$root/build-windows/packages"
(cd "$root/build-windows" && cpack -G ZIP >/dev/null)

dist="$root/dist"
rm -rf "$dist" && mkdir -p "$dist"
cp "$build"/packages/*.deb "$root"/build-windows/packages/*.zip "$dist/"
ls -l "$dist"
bash "$root/tests/package_test.sh" "$dist" "$build"
