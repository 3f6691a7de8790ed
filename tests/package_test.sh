#!/usr/bin/env bash
# The packages in DIST as a user gets them, each one that is there.
#
# The .deb: lintian finds nothing, not even an informational tag (the
# hardening and stripping it checks are among those); its copyright file is in
# Debian's machine-readable format and names every library it depends on
# beyond the C and C++ runtimes. Installed with apt-get, each program is run
# from /usr/bin on a small sample, with the same bytes out as the programs of
# LINUX_BUILD (tintapply also on a 16-bit PNG, a TIFF, a JPEG and a WebP made by
# LINUX_BUILD's tests/format_inputs), and on a missing file; each manual page
# is found by man and rendered without a warning; the README and every page
# of docs/ are installed, compressed, with the pictures they show; then the
# package is purged and leaves nothing.
# Installing needs root (sudo otherwise); CI runs as root.
#
# The zip: its files (the README, docs/ and the manual pages as plain text
# among them); each .exe has the project's version in its version
# resource, no link time stamp and no path of the build; the notices name
# every library linked in; the programs run under Wine on the same sample and
# the same PNG, TIFF, JPEG and WebP inputs, with the same bytes out as the Linux
# ones.
#
#   package_test.sh DIST LINUX_BUILD
set -uo pipefail
dist=$1 build=$2
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
name=tintcal
deb=$(ls "$dist"/${name}_*_amd64.deb 2>/dev/null)
zip=$(ls "$dist"/${name}-*-windows-x86_64.zip 2>/dev/null)
if [ -z "$deb" ] && [ -z "$zip" ]; then
  echo "no $name package in $dist" >&2
  exit 1
fi
work=$(mktemp -d)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && $sudo apt-get purge -y -qq "$name" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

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

programs=(tintfit tintplot tintapply tintcheck tintexport)
outputs=(params.csv curve.bmp curve.svg corrected.bmp errormap.bmp report.txt model.cube model.icc)
read_suffix=$(printf '\x20\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD')

# run_programs DIR RUNNER FIT PLOT APPLY CHECK EXPORT: the sample in DIR
# through the five programs, each started as RUNNER PROGRAM (RUNNER may be
# empty); the device link dated by SOURCE_DATE_EPOCH, so that every run
# writes the same bytes.
run_programs() {
  local dir=$1 runner=$2
  (cd "$dir" && $runner "$3" ref.bmp obj.bmp params.csv && $runner "$4" params.csv curve.bmp &&
    $runner "$4" params.csv curve.svg && $runner "$5" obj.bmp corrected.bmp params.csv &&
    $runner "$6" ref.bmp obj.bmp params.csv errormap.bmp >report-raw.txt &&
    sed 's/\r$//' report-raw.txt >report.txt && $runner "$7" params.csv model.cube 17 &&
    SOURCE_DATE_EPOCH=1700000000 $runner "$7" params.csv model.icc 17) >/dev/null 2>&1
}

# apply_formats DIR RUNNER APPLY: tintapply on the PNG, TIFF, JPEG and WebP
# inputs in DIR, into the other formats.
format_outputs=(corrected-png16.tif corrected-tif.png corrected-jpg.jpg corrected-webp.webp corrected-png16.webp)
apply_formats() {
  local dir=$1 runner=$2 apply=$3
  (cd "$dir" && $runner "$apply" obj-16.png corrected-png16.tif params.csv &&
    $runner "$apply" obj.tif corrected-tif.png params.csv &&
    $runner "$apply" obj.jpg corrected-jpg.jpg params.csv &&
    $runner "$apply" obj.webp corrected-webp.webp params.csv &&
    $runner "$apply" obj-16.png corrected-png16.webp params.csv) >/dev/null 2>&1
}
format_inputs=(obj-16.png obj.tif obj.jpg obj.webp)

# The tested build's outputs, which every packaged program must repeat.
mkdir "$work/linux"
"$build/demo/tintsample" make "$work/linux" 96 64 >/dev/null
run_programs "$work/linux" "" "$build/fit/tintfit" "$build/plot/tintplot" "$build/apply/tintapply" \
  "$build/check/tintcheck" "$build/export/tintexport"
check "the built programs ran on the sample" test -s "$work/linux/report.txt"
"$build/tests/format_inputs" "$work/linux" >/dev/null
apply_formats "$work/linux" "" "$build/apply/tintapply"
check "the built tintapply ran on PNG, TIFF, JPEG and WebP inputs" test -s "$work/linux/corrected-png16.webp"

# ---- the .deb --------------------------------------------------------------
if [ -n "$deb" ]; then
  echo "== $(basename "$deb")"
  lintian_out=$(lintian -I --fail-on error,warning,info "$deb" 2>"$work/lintian.err")
  status=$?
  echo "lintian: ${lintian_out:-no tag}"
  [ "$status" -eq 0 ] || cat "$work/lintian.err" >&2
  check "lintian finds no error, warning or informational tag" test "$status" -eq 0

  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  check "the .deb depends on the C and C++ runtimes" grep -q 'libc6.*libstdc++6\|libstdc++6.*libc6' <<<"$depends"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/$name/copyright >"$work/copyright"
  check "the copyright file is in Debian's machine-readable format" /usr/bin/python3 -c "
import sys
from debian.copyright import Copyright
Copyright(open(sys.argv[1], encoding='utf-8'), strict=True)" "$work/copyright"
  # A library linked without its notice: each dependency beyond the C and C++
  # runtimes must be named in the copyright file.
  for package in $(sed 's/([^)]*)//g; s/|/,/g; s/,/ /g' <<<"$depends"); do
    case "$package" in libc6 | libgcc-s1 | libstdc++6) continue ;; esac
    check "the copyright file names $package, a dependency" grep -q "package $package\$" "$work/copyright"
  done

  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
    echo "$name was installed before the test; it is purged first" >&2
    $sudo apt-get purge -y -qq "$name" >/dev/null
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1
  status=$?
  if [ "$status" -eq 0 ]; then installed=1; else cat "$work/apt.log" >&2; fi
  check "apt-get installs the .deb" test "$status" -eq 0
  for p in "${programs[@]}"; do
    check "$p is installed in /usr/bin" test -x "/usr/bin/$p"
    page="/usr/share/man/man1/$p.1.gz"
    check "man finds the page of $p" test "$(man -w "$p" 2>/dev/null)" = "$page"
    check "man renders $p.1" bash -c "man '$p' 2>/dev/null | grep -q 'SEE ALSO'"
    check "groff finds nothing to warn about in $p.1" \
      bash -c "zcat '$page' | groff -k -man -ww -z -Tutf8 2>&1 | { ! grep .; }"
  done
  for f in copyright changelog.gz README.md.gz; do
    check "/usr/share/doc/$name/$f is installed" test -s "/usr/share/doc/$name/$f"
  done
  check "the installed README is the source's" cmp -s <(zcat "/usr/share/doc/$name/README.md.gz") "$root/README.md"
  for f in "$root"/docs/*.md; do
    installed_page="/usr/share/doc/$name/docs/$(basename "$f").gz"
    check "docs/$(basename "$f") is installed as the source's, compressed" \
      cmp -s <(zcat "$installed_page" 2>/dev/null) "$f"
  done
  for f in "$root"/docs/*.png; do
    check "docs/$(basename "$f") is installed" cmp -s "/usr/share/doc/$name/docs/$(basename "$f")" "$f"
  done
  check "the changelog's latest entry is this version" \
    test "$(dpkg-parsechangelog -l "/usr/share/doc/$name/changelog.gz" -S Version)" = "$(dpkg-deb -f "$deb" Version)"

  mkdir "$work/deb"
  cp "$work/linux/"{ref,obj}.bmp "${format_inputs[@]/#/$work/linux/}" "$work/deb/"
  run_programs "$work/deb" "" /usr/bin/tintfit /usr/bin/tintplot /usr/bin/tintapply /usr/bin/tintcheck \
    /usr/bin/tintexport
  apply_formats "$work/deb" "" /usr/bin/tintapply
  for f in "${outputs[@]}" "${format_outputs[@]}"; do
    check "the installed programs write $f as the built ones do" cmp -s "$work/linux/$f" "$work/deb/$f"
  done
  status=0
  (cd "$work/deb" && /usr/bin/tintapply missing.bmp out.bmp 2>"$work/err") || status=$?
  check "an installed program reports a missing file with status 255" test "$status" -eq 255
  check "... in the Shift_JIS line" test "$(cat "$work/err")" = "missing.bmp$read_suffix"

  $sudo apt-get purge -y -qq "$name" >"$work/apt.log" 2>&1
  status=$?
  [ "$status" -eq 0 ] && installed=0
  check "apt-get purges the package" test "$status" -eq 0
  check "... which dpkg then no longer knows" bash -c "! dpkg-query -W '$name' >/dev/null 2>&1"
  for f in /usr/bin/tintfit /usr/share/man/man1/tintfit.1.gz "/usr/share/doc/$name"; do
    check "... and $f is gone" test ! -e "$f"
  done
fi

# ---- the zip ---------------------------------------------------------------
if [ -n "$zip" ]; then
  echo "== $(basename "$zip")"
  top=$(basename "$zip" .zip)
  version=${top#"$name"-}
  version=${version%-windows-x86_64}
  listing=$(unzip -Z1 "$zip")
  for f in "${programs[@]/%/.exe}" README.md LICENSE THIRD-PARTY-NOTICES.txt; do
    check "the zip holds $f" grep -qE "^$top/(bin/)?$f\$" <<<"$listing"
  done
  unzip -q "$zip" -d "$work/zip"
  for f in "$root"/docs/*.md "$root"/docs/*.png; do
    check "the zip holds docs/$(basename "$f") as in the source" cmp -s "$work/zip/$top/docs/$(basename "$f")" "$f"
  done
  # The manual pages as text: the page's sections, in UTF-8 (the Japanese
  # failure lines among them), without a backspace or escape sequence.
  for p in "${programs[@]}"; do
    text="$work/zip/$top/man/$p.txt"
    check "the zip holds man/$p.txt" grep -q "^SEE ALSO" "$text"
    check "... which is UTF-8 text without overstrikes or escape sequences" \
      bash -c "iconv -f UTF-8 -t UTF-8 '$text' >/dev/null && ! grep -q \$'[\\b\\e]' '$text'"
  done
  exe="$work/zip/$top/bin"
  # The notices each linked library's licence asks the binaries to carry.
  notices="$work/zip/$top/THIRD-PARTY-NOTICES.txt"
  for notice in "built using MinGW-w64 and statically" "(C) 2010 Lockless Inc." \
    "Copyright: 1998-2022 Marti Maria Saguer" "Mozilla Public License Version 2.0" "GCC RUNTIME LIBRARY EXCEPTION" \
    "PNG Reference Library License version 2" "Sam Leffler and Silicon Graphics may not be used" \
    "Copyright (c) 2008-2009, Even Rouault" "based in part on the work of the Independent JPEG Group" \
    "Copyright (C) 1999-2006, MIYASAKA Masaru." "(C) 1995-2022 Jean-loup Gailly and Mark Adler" \
    "Copyright (c) 2010, Google Inc. All rights reserved." "Additional IP Rights Grant (Patents)"; do
    check "the notices carry \"$notice\"" grep -qF "$notice" "$notices"
  done

  for p in "${programs[@]}"; do
    file="$exe/$p.exe"
    # The version resource's strings are UTF-16: each value follows its key.
    strings=$(strings -a -el "$file")
    check "$p.exe has the product version $version" \
      grep -qx "$version" <<<"$(grep -A1 -x ProductVersion <<<"$strings" | tail -1)"
    check "$p.exe has the file name $p.exe" grep -qx "$p.exe" <<<"$(grep -A1 -x OriginalFilename <<<"$strings" | tail -1)"
    # The PE header's time stamp: 4 bytes at 8 past the "PE\0\0" signature,
    # whose offset is at 0x3c.
    pe=$(od -An -tu4 -j60 -N4 "$file" | tr -d ' ')
    stamp=$(od -An -tu4 -j$((pe + 8)) -N4 "$file" | tr -d ' ')
    check "$p.exe has no link time stamp" test "$stamp" -eq 0
    check "$p.exe holds no path of the build" bash -c "! grep -qaF '$root/' '$file'"
  done

  wine=$(dpkg -L wine64 | grep -m1 '/wine64$')
  export WINEPREFIX="$root/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir "$work/windows"
  cp "$work/linux/"{ref,obj}.bmp "${format_inputs[@]/#/$work/linux/}" "$work/windows/"
  run_programs "$work/windows" "$wine" "$exe/tintfit.exe" "$exe/tintplot.exe" "$exe/tintapply.exe" \
    "$exe/tintcheck.exe" "$exe/tintexport.exe"
  apply_formats "$work/windows" "$wine" "$exe/tintapply.exe"
  for f in "${outputs[@]}" "${format_outputs[@]}"; do
    check "the zipped Windows programs write $f as the Linux ones do" cmp -s "$work/linux/$f" "$work/windows/$f"
  done
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
