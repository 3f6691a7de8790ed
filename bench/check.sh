#!/usr/bin/env bash
# tintcheck against tintfit on the same large synthetic pair, in the same
# run: wall time and peak resident memory of each, and their ratio. The two
# are run in turn, three pairs, so a change in the machine's load falls on
# both alike; the ratio is the median of the pairs' ratios.
#   bench/check.sh [WIDTH HEIGHT]      default 4000 3000 (12 megapixels)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" time bc

width=${1:-4000}
height=${2:-3000}
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintfit tintcheck tintsample >/dev/null

data="$build/bench-data"
mkdir -p "$data"
cd "$data"
[ -f "ref-${width}x${height}.bmp" ] || {
  "$build/demo/tintsample" make . "$width" "$height"
  mv ref.bmp "ref-${width}x${height}.bmp"
  mv obj.bmp "obj-${width}x${height}.bmp"
}
ref="ref-${width}x${height}.bmp"
obj="obj-${width}x${height}.bmp"
pixels=$((width * height))

# run NAME COMMAND...: prints the wall seconds and peak kilobytes of one run
run() {
  /usr/bin/time -f '%e %M' -o check.time "$@" >/dev/null
  cat check.time
}

cat "$ref" "$obj" > /dev/null  # page-cache the inputs
"$build/fit/tintfit" "$ref" "$obj" params.csv
echo "== ${width} x ${height} ($pixels pixels), $(nproc) cores, $(uname -m)"
ratios=() mapRatios=() fitPeak=0 checkPeak=0 mapPeak=0
for pair in 1 2 3; do
  read -r fitWall kb < <(run "$build/fit/tintfit" "$ref" "$obj" params.csv)
  [ "$kb" -gt "$fitPeak" ] && fitPeak=$kb
  read -r checkWall kb < <(run "$build/check/tintcheck" "$ref" "$obj" params.csv)
  [ "$kb" -gt "$checkPeak" ] && checkPeak=$kb
  read -r mapWall kb < <(run "$build/check/tintcheck" "$ref" "$obj" params.csv errormap.bmp)
  [ "$kb" -gt "$mapPeak" ] && mapPeak=$kb
  ratios+=("$(echo "$checkWall / $fitWall" | bc -l)")
  mapRatios+=("$(echo "$mapWall / $fitWall" | bc -l)")
  printf '  pair %d: tintfit %s s, tintcheck %s s, with the map %s s\n' "$pair" "$fitWall" "$checkWall" "$mapWall"
done
perPixel() { echo "$1 * 1024 / $pixels" | bc -l; }
printf 'peak tintfit                  %8d KB  %6.1f bytes/pixel\n' "$fitPeak" "$(perPixel "$fitPeak")"
printf 'peak tintcheck                %8d KB  %6.1f bytes/pixel\n' "$checkPeak" "$(perPixel "$checkPeak")"
printf 'peak tintcheck with the map   %8d KB  %6.1f bytes/pixel\n' "$mapPeak" "$(perPixel "$mapPeak")"
printf 'tintcheck / tintfit           %.2f (median of the pairs)\n' "$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 2p)"
printf 'with the map / tintfit        %.2f (median of the pairs)\n' "$(printf '%s\n' "${mapRatios[@]}" | sort -g | sed -n 2p)"
