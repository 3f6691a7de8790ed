#!/usr/bin/env bash
# The packages in DIST as a user gets them. The .deb: its dependencies, its
# files unpacked into a scratch root (dpkg -x), each program run from there on
# a small sample and on a missing file, each manual page found by man and
# rendered without a warning. The zip: its files, and its programs run under
# Wine on the same sample, with the same bytes out as the Linux programs.
#
#   package_test.sh DIST LINUX_BUILD
set -uo pipefail
dist=$1 build=$2
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb=$(ls "$dist"/tint_*_amd64.deb)
zip=$(ls "$dist"/tint-*-windows-x86_64.zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what" >&2
    failed=$((failed + 1))
  fi
}

programs=(tintfit tintplot tintapply)
[ -x "$build/check/tintcheck" ] && programs+=(tintcheck)
read_suffix=$(printf '\x20\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD')

# ---- the .deb --------------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
check "the .deb depends on the C and C++ runtimes" grep -q 'libc6.*libstdc++6\|libstdc++6.*libc6' <<<"$depends"
dpkg -x "$deb" "$work/root"
usr="$work/root/usr"
for p in "${programs[@]}"; do
  check "$p is installed" test -x "$usr/bin/$p"
  page="$usr/share/man/man1/$p.1.gz"
  check "$p.1.gz is installed" test -f "$page"
  check "man -l renders $p.1" bash -c "man -l '$page' 2>/dev/null | grep -q 'SYNOPSIS'"
  check "groff finds nothing to warn about in $p.1" \
    bash -c "zcat '$page' | groff -k -man -ww -z -Tutf8 2>&1 | { ! grep .; }"
  check "man finds $p in the installed tree" \
    bash -c "[ \"\$(MANPATH='$usr/share/man' man -w $p)\" = '$page' ]"
done
check "the licence is the package's copyright file" cmp -s "$root/LICENSE" "$usr/share/doc/tint/copyright"

mkdir "$work/linux" "$work/deb"
"$build/demo/tintsample" make "$work/linux" 96 64 >/dev/null
cp "$work/linux/"{ref,obj}.bmp "$work/deb/"
(cd "$work/linux" && "$build/fit/tintfit" && "$build/plot/tintplot" && "$build/apply/tintapply" obj.bmp corrected.bmp)
(cd "$work/deb" && "$usr/bin/tintfit" && "$usr/bin/tintplot" && "$usr/bin/tintapply" obj.bmp corrected.bmp)
for f in params.csv curve.bmp corrected.bmp; do
  check "the installed programs write $f as the built ones do" cmp -s "$work/linux/$f" "$work/deb/$f"
done
status=0
(cd "$work/deb" && "$usr/bin/tintapply" missing.bmp out.bmp 2>"$work/err") || status=$?
check "an installed program reports a missing file with status 255" test "$status" -eq 255
check "... in the Shift_JIS line" test "$(cat "$work/err")" = "missing.bmp$read_suffix"

# ---- the zip ---------------------------------------------------------------
top=$(basename "$zip" .zip)
listing=$(unzip -Z1 "$zip")
for f in "${programs[@]/%/.exe}" README.md LICENSE; do
  check "the zip holds $f" grep -qE "^$top/(bin/)?$f\$" <<<"$listing"
done
unzip -q "$zip" -d "$work/zip"
wine=$(dpkg -L wine64 | grep -m1 '/wine64$')
export WINEPREFIX="$root/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir "$work/windows"
cp "$work/linux/"{ref,obj}.bmp "$work/windows/"
exe="$work/zip/$top/bin"
(cd "$work/windows" && "$wine" "$exe/tintfit.exe" && "$wine" "$exe/tintplot.exe" &&
  "$wine" "$exe/tintapply.exe" obj.bmp corrected.bmp) >/dev/null 2>&1
for f in params.csv curve.bmp corrected.bmp; do
  check "the zipped Windows programs write $f as the Linux ones do" cmp -s "$work/linux/$f" "$work/windows/$f"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
