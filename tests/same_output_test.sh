#!/usr/bin/env bash
# The same inputs through the Linux programs and through the Windows programs
# (under an emulator such as Wine): every output must be the same bytes,
# tintcheck's report included (its lines end in CR LF on Windows, as text
# does there, and are compared without the CR).
#
#   same_output_test.sh LINUX_BUILD WINDOWS_BUILD EMULATOR [ARGS...]
#
# First the demonstration sample's BMP files through the five programs
# (tintplot's chart also as SVG, tintexport's tables as a .cube and as a
# device link dated by SOURCE_DATE_EPOCH). Then
# the sample at 480 × 365 as PNG, TIFF (one with associated alpha), JPEG and
# WebP inputs of 8 and 16 bits
# (made by LINUX_BUILD's tests/format_inputs): from each, tintfit's parameter
# file, tintapply's PNG, TIFF, JPEG and WebP outputs, tintcheck's error map
# (its name in each format in turn) and report; and tintplot's chart in each
# format (at that height the last strip of an 8-bit or a 16-bit RGB TIFF
# output holds a single row). Then inputs of each format with metadata (a camera's EXIF, XMP, a resolution)
# through tintapply into each format.
set -euo pipefail
linux=$(cd "$1" && pwd) windows=$(cd "$2" && pwd)
shift 2
emulator=("$@")

missing=0
for p in fit/tintfit plot/tintplot apply/tintapply check/tintcheck export/tintexport demo/tintsample \
  tests/format_inputs; do
  [ -x "$linux/$p" ] || { echo "not built: $linux/$p" >&2; missing=1; }
done
for p in fit/tintfit plot/tintplot apply/tintapply check/tintcheck export/tintexport; do
  [ -f "$windows/$p.exe" ] || { echo "not built: $windows/$p.exe" >&2; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux/formats" "$work/windows/formats"
"$linux/demo/tintsample" make "$work/linux" >/dev/null
"$linux/demo/tintsample" make "$work/linux/formats" 480 365 >/dev/null
"$linux/tests/format_inputs" "$work/linux/formats"
cp "$work/linux/"*.bmp "$work/windows/"
cp "$work/linux/formats/"* "$work/windows/formats/"

files=()  # the outputs to compare, relative to each side's folder
failed=0

# both DIR STDOUT PROGRAM ARGS...: PROGRAM (tintfit, ...) run with ARGS in
# DIR of each side, its standard output into the file STDOUT unless that is
# "-". A run that fails on either side is a failure.
both() {
  local dir=$1 stdout=$2 program=$3
  shift 3
  local path
  case "$program" in
    tintfit) path=fit/tintfit ;;
    tintplot) path=plot/tintplot ;;
    tintapply) path=apply/tintapply ;;
    tintcheck) path=check/tintcheck ;;
    tintexport) path=export/tintexport ;;
  esac
  if ! (cd "$work/linux/$dir" && if [ "$stdout" = - ]; then "$linux/$path" "$@"; else "$linux/$path" "$@" >"$stdout"; fi); then
    echo "FAILED: $program $* on Linux" >&2
    failed=$((failed + 1))
  fi
  if ! (cd "$work/windows/$dir" &&
    if [ "$stdout" = - ]; then
      "${emulator[@]}" "$windows/$path.exe" "$@"
    else
      "${emulator[@]}" "$windows/$path.exe" "$@" >"$stdout.crlf" && sed 's/\r$//' "$stdout.crlf" >"$stdout"
    fi); then
    echo "FAILED: $program $* on Windows" >&2
    failed=$((failed + 1))
  fi
}

both . - tintfit ref.bmp obj.bmp params.csv
both . - tintplot params.csv curve.bmp
both . - tintapply obj.bmp corrected.bmp params.csv
both . report.txt tintcheck ref.bmp obj.bmp params.csv errormap.bmp
both . - tintplot params.csv curve.svg
both . - tintexport params.csv model.cube
export SOURCE_DATE_EPOCH=1700000000
both . - tintexport params.csv model.icc
unset SOURCE_DATE_EPOCH
files+=(params.csv curve.bmp corrected.bmp errormap.bmp report.txt curve.svg model.cube model.icc)

# Each input as NAME:SUFFIX (the files refSUFFIX and objSUFFIX) and the
# format of its error map.
for input in png:.png:png png16:-16.png:tif tif:.tif:jpg tif16:-16.tif:webp tif16a:-16a.tif:tif jpg:.jpg:tif \
  webp:.webp:png; do
  IFS=: read -r name file map <<<"$input"
  both formats - tintfit "ref$file" "obj$file" "params-$name.csv"
  for output in png tif jpg webp; do
    both formats - tintapply "obj$file" "corrected-$name.$output" "params-$name.csv"
    files+=("formats/corrected-$name.$output")
  done
  both formats "report-$name.txt" tintcheck "ref$file" "obj$file" "params-$name.csv" "errormap-$name.$map"
  files+=("formats/params-$name.csv" "formats/errormap-$name.$map" "formats/report-$name.txt")
done
# Inputs with metadata (EXIF, XMP, resolution) to every output that holds some.
for input in jpg tif png webp; do
  for output in png tif jpg webp; do
    both formats - tintapply "obj-meta.$input" "corrected-meta-$input.$output" params-png.csv
    files+=("formats/corrected-meta-$input.$output")
  done
done
for output in png tif jpg webp; do
  both formats - tintplot params-png.csv "curve.$output"
  files+=("formats/curve.$output")
done

passed=0
for f in "${files[@]}"; do
  if [ ! -f "$work/linux/$f" ] || [ ! -f "$work/windows/$f" ]; then
    echo "FAILED: $f was not written on both sides" >&2
    failed=$((failed + 1))
  elif cmp "$work/linux/$f" "$work/windows/$f"; then
    echo "same bytes: $f ($(stat -c %s "$work/linux/$f") bytes)"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
