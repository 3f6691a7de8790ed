#!/usr/bin/env bash
# tintapply on PNG, TIFF and JPEG files:
#   - a photo-like PNG corrected PNG to PNG, in pairs with ImageMagick's plain
#     re-encode of tintapply's output (`convert out.png im.png`): the ratio of
#     the times and of the output sizes; the same TIFF to TIFF (Deflate with
#     the predictor both);
#   - tintapply's peak memory at 12 and 24 megapixels from PNG (8 and 16
#     bits), TIFF in strips and in tiles, and baseline JPEG, each into the
#     same format.
# Pairs run in turn, A B A B ..., after one uncounted run of each; a ratio is
# the median of the pairs' ratios. Wall time is bash's clock, peak memory the
# maximum resident set size from /usr/bin/time.
#   bench/formats.sh [WIDTH HEIGHT]      default 4000 3000 (12 megapixels)
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" time imagemagick

# ImageMagick's own convert, whatever else earlier in PATH has the name.
convert=/usr/bin/convert
width=${1:-4000}
height=${2:-3000}
pairs=7
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintapply >/dev/null
tintapply="$build/apply/tintapply"

data="$build/bench-data"
mkdir -p "$data"
cd "$data"
# photo W H: photo-WxH.png, a plasma fractal (smooth areas, edges and fine
# grain, like a photograph) with a little noise, 8 bits; made once.
photo() {
  [ -f "photo-$1x$2.png" ] && return 0
  "$convert" -seed 7 -size "$1x$2" plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 "photo-$1x$2.png"
}
photo "$width" "$height"
photo $((width * 3 / 2)) $((height * 4 / 3))
small="photo-${width}x${height}.png"
large="photo-$((width * 3 / 2))x$((height * 4 / 3)).png"
printf '%s\n' "9.5e-01,0,0,0,0,0,1e-2,0,0,0," "0,2e-2,0,1.02e+00,0,0,0,0,0,0," "0,0,0,0,0,0,9e-01,3e-02,0,1e-02," >params.csv

source "$root/bench/measure.sh"

echo "== ${width} x ${height}, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $("$convert" -version | head -n 1)"
# against IN OUT: tintapply IN into OUT in pairs with ImageMagick's plain
# re-encode of OUT, and the two outputs' sizes.
against() {
  local in=$1 out=$2 extension=${2##*.}
  "$tintapply" "$in" "$out" params.csv
  # shellcheck disable=SC2034  # used through paired's name references
  local tint=("$tintapply" "$in" "$out" params.csv) im=("$convert" "$out" "im.$extension")
  paired "tintapply / convert" "$pairs" tint im
  local size_tint size_im
  size_tint=$(stat -c %s "$out")
  size_im=$(stat -c %s "im.$extension")
  printf 'output sizes: tintapply %d bytes, convert %d bytes, ratio %.3f (input %d bytes)\n' \
    "$size_tint" "$size_im" "$(awk -v a="$size_tint" -v b="$size_im" 'BEGIN {print a / b}')" "$(stat -c %s "$in")"
}
echo "== PNG to PNG: tintapply in.png out.png against convert out.png im.png"
against "$small" out-tint.png
echo "== TIFF to TIFF: tintapply in.tif out.tif against convert out.tif im.tif"
[ -f "${small%.png}.tif" ] || "$convert" "$small" -compress zip -define tiff:predictor=2 "${small%.png}.tif"
against "${small%.png}.tif" out-tint.tif

echo "== tintapply peak memory, each file into its own format"
for image in "$small" "$large"; do
  stem=${image%.png}
  [ -f "$stem-16.png" ] || "$convert" "$image" -evaluate multiply 1.0001 -depth 16 "$stem-16.png"
  [ -f "$stem-strips.tif" ] || "$convert" "$image" -compress lzw "$stem-strips.tif"
  [ -f "$stem-tiles.tif" ] || "$convert" "$image" -compress zip -define tiff:tile-geometry=256x256 "$stem-tiles.tif"
  [ -f "$stem.jpg" ] || "$convert" "$image" -quality 92 "$stem.jpg"
  pixels=$(identify -format '%w %h' "$image" | awk '{print $1 * $2}')
  for input in "$image" "$stem-16.png" "$stem-strips.tif" "$stem-tiles.tif" "$stem.jpg"; do
    measure "$tintapply" "$input" "corrected.${input##*.}" params.csv
    printf '  %-34s %5.1f MP  %8d KB  %.3f s\n' "$input" "$(awk -v p="$pixels" 'BEGIN {print p / 1e6}')" "$peak" "$wall"
  done
done
