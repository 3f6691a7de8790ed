#!/usr/bin/env bash
# Makes the packages under dist/, then tests them (tests/package_test.sh):
#   tintcal_VERSION_amd64.deb             the programs, manual pages and documentation
#   tintcal-VERSION-windows-x86_64.zip    the Windows programs, README, licence and notices
#
#   bash scripts/package.sh          both
#   bash scripts/package.sh --deb    the .deb alone (needs neither MinGW nor Wine)
#   bash scripts/package.sh --zip    the zip alone
#
# The .deb is built in build-deb/ with the distribution's compiler and linker
# flags (dpkg-buildflags, all hardening on) over the project's Release flags;
# the zip from the Windows build (scripts/windows.sh --build-only). Both are
# tested against the programs of build/, the build the test suite runs, which
# is built here when it is missing. Installs what it needs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"

make_deb=1 make_zip=1
case "${1:-}" in
  "") ;;
  --deb) make_zip=0 ;;
  --zip) make_deb=0 ;;
  *)
    echo "usage: bash scripts/package.sh [--deb | --zip]" >&2
    exit 2
    ;;
esac

# lintian checks the .deb and python3-debian reads its copyright file.
needed=("${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}")
[ "$make_deb" -eq 1 ] && needed+=(lintian python3-debian)
[ "$make_zip" -eq 1 ] && needed+=("${WINDOWS_PACKAGES[@]}")
ensure_packages "${needed[@]}"
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
started=$SECONDS
stage() { echo "== $1 ($((SECONDS - started)) s)" >&2; }

# The tested programs, and the makers of the sample and of its PNG, TIFF and
# JPEG forms, whose outputs the packaged programs must reproduce.
stage "Linux programs (build/)"
build="$root/build"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target tintfit tintplot tintapply tintcheck tintexport tintsample format_inputs \
  >/dev/null

dist="$root/dist"
rm -rf "$dist" && mkdir -p "$dist"

if [ "$make_deb" -eq 1 ]; then
  # Debian's flags as its packages are built with them: hardening (stack
  # protector, fortified libc calls, read-only relocations bound at start-up)
  # and build paths mapped; -O3 and NDEBUG of the Release flags, which come
  # after them, stay, so the code is the tested build's.
  stage "Debian package (build-deb/)"
  deb_build="$root/build-deb"
  flags() { (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
  cmake -S "$root" -B "$deb_build" -DCMAKE_BUILD_TYPE=Release -DTINT_BUILD_TESTS=OFF -DTINT_DEBIAN_PACKAGE=ON \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
  # What the package holds, and nothing else of the project (cpack builds no
  # more: the install does not depend on "all" here).
  cmake --build "$deb_build" -j "$jobs" --target tintfit tintplot tintapply tintcheck tintexport manpages debian_docs \
    >/dev/null
  rm -rf "$deb_build/packages"
  # The files' times are the latest changelog entry's, not the build's.
  (cd "$deb_build" &&
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Timestamp) cpack -G DEB >/dev/null)
  cp "$deb_build"/packages/*.deb "$dist/"
fi

if [ "$make_zip" -eq 1 ]; then
  stage "Windows zip (build-windows/)"
  bash "$root/scripts/windows.sh" --build-only >/dev/null
  rm -rf "$root/build-windows/packages"
  (cd "$root/build-windows" && cpack -G ZIP >/dev/null)
  cp "$root"/build-windows/packages/*.zip "$dist/"
fi

ls -l "$dist"
stage "Tests of the packages"
bash "$root/tests/package_test.sh" "$dist" "$build"
stage "done"
