#!/usr/bin/env bash
# tintcheck with a PNG error map against tintfit on the same pair, in pairs,
# and each one's peak memory per pixel:
#   - a photo-like pair of about 20 megapixels: the synthetic pair of the
#     sample generator with a camera's noise in each image (tintbench noisy),
#     so that, as in a photograph, nearly every pixel is a pair of colours of
#     its own;
#   - a pair of 12 megapixels whose every pixel is its own random colour
#     (tintbench random), the worst case for tintcheck's table of colours.
# tintcheck uses the model tintfit fits on each pair. Pairs run in turn,
# A B A B ..., after one uncounted run of each; a ratio is the median of the
# pairs' ratios.
#   bench/check.sh [WIDTH HEIGHT]      default 5200 3900 (20.3 megapixels)
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" time

width=${1:-5200}
height=${2:-3900}
pairs=5
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintfit tintcheck tintsample tintbench >/dev/null

data="$build/bench-data"
mkdir -p "$data"
cd "$data"
source "$root/bench/measure.sh"

photo_ref="noisy-ref-${width}x${height}.bmp"
photo_obj="noisy-obj-${width}x${height}.bmp"
if [ ! -f "$photo_ref" ] || [ ! -f "$photo_obj" ]; then
  "$build/demo/tintsample" make . "$width" "$height" >/dev/null
  "$build/bench/tintbench" noisy ref.bmp "$photo_ref" 1
  "$build/bench/tintbench" noisy obj.bmp "$photo_obj" 2
  rm -f ref.bmp obj.bmp
fi
[ -f random-ref-4000x3000.bmp ] || "$build/bench/tintbench" random 4000 3000 random-ref-4000x3000.bmp 1
[ -f random-obj-4000x3000.bmp ] || "$build/bench/tintbench" random 4000 3000 random-obj-4000x3000.bmp 2

echo "== $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# versus LABEL REF OBJ PIXELS
versus() {
  local label=$1 ref=$2 obj=$3 pixels=$4
  cat "$ref" "$obj" >/dev/null  # page-cached
  "$build/fit/tintfit" "$ref" "$obj" "params-$label.csv"
  echo "== tintcheck with a PNG map against tintfit, $label pair"
  # shellcheck disable=SC2034  # used through paired's name references
  local check=("$build/check/tintcheck" "$ref" "$obj" "params-$label.csv" "map-$label.png")
  # shellcheck disable=SC2034
  local fit=("$build/fit/tintfit" "$ref" "$obj" "params-$label-again.csv")
  paired "tintcheck / tintfit" "$pairs" check fit
  printf '%-34s %9d KB = %6.1f bytes/pixel\n' "tintcheck peak" "$peak_a" "$(per_pixel "$peak_a" "$pixels")"
  printf '%-34s %9d KB = %6.1f bytes/pixel\n' "tintfit peak" "$peak_b" "$(per_pixel "$peak_b" "$pixels")"
  printf 'the map: %d bytes\n' "$(stat -c %s "map-$label.png")"
}
versus photo-like "$photo_ref" "$photo_obj" $((width * height))
versus random-colour random-ref-4000x3000.bmp random-obj-4000x3000.bmp 12000000
