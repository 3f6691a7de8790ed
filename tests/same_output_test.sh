#!/usr/bin/env bash
# The demonstration sample through the Linux programs and through the Windows
# programs (under an emulator such as Wine): the parameter file, the chart and
# the corrected image must be the same bytes, and so must tintcheck's error
# map and report (whose lines end in CR LF on Windows, as text does there).
#
#   same_output_test.sh LINUX_BUILD WINDOWS_BUILD EMULATOR [ARGS...]
set -euo pipefail
linux=$1 windows=$2
shift 2
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
"$linux/demo/tintsample" make "$work/linux"
cp "$work/linux/ref.bmp" "$work/linux/obj.bmp" "$work/windows/"

(cd "$work/linux" &&
  "$linux/fit/tintfit" ref.bmp obj.bmp params.csv &&
  "$linux/plot/tintplot" params.csv curve.bmp &&
  "$linux/apply/tintapply" obj.bmp corrected.bmp params.csv)
(cd "$work/windows" &&
  "${emulator[@]}" "$windows/fit/tintfit.exe" ref.bmp obj.bmp params.csv &&
  "${emulator[@]}" "$windows/plot/tintplot.exe" params.csv curve.bmp &&
  "${emulator[@]}" "$windows/apply/tintapply.exe" obj.bmp corrected.bmp params.csv)

files=(params.csv curve.bmp corrected.bmp)
if [ -x "$linux/check/tintcheck" ] && [ -f "$windows/check/tintcheck.exe" ]; then
  (cd "$work/linux" && "$linux/check/tintcheck" ref.bmp obj.bmp params.csv errormap.bmp >report.txt)
  (cd "$work/windows" &&
    "${emulator[@]}" "$windows/check/tintcheck.exe" ref.bmp obj.bmp params.csv errormap.bmp >report-crlf.txt &&
    sed 's/\r$//' report-crlf.txt >report.txt)
  files+=(errormap.bmp report.txt)
fi

passed=0 failed=0
for f in "${files[@]}"; do
  if cmp "$work/linux/$f" "$work/windows/$f"; then
    echo "same bytes: $f ($(stat -c %s "$work/linux/$f") bytes)"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
