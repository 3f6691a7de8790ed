#!/usr/bin/env bash
# Times the programs on a large synthetic pair against peers run in the same
# call, and reports their peak memory:
#   - tintfit against the same fit in NumPy (peers/numpy_fit.py), in pairs;
#   - tintapply against cat of the same file (the floor: reading and writing
#     that many bytes) and against the same correction in NumPy
#     (peers/numpy_apply.py), in pairs; its peak at this size and at four
#     times this size;
#   - tintcheck with the error map against tintfit on a noisy pair (a
#     photograph's: nearly every pixel its own pair of colours), in pairs, and
#     both on the pair without noise; its CIEDE2000 against Little CMS's;
#   - tintplot alone;
#   - the reader's and writer's throughput, then the Google Benchmark cases.
# Two commands timed "in pairs" run in turn, A B A B ..., so that a change in
# the machine's load falls on both alike; a ratio is the median of the pairs'
# ratios. Wall time is bash's clock around each run, peak memory the maximum
# resident set size from /usr/bin/time.
#   bench/run.sh [WIDTH HEIGHT]      default 4000 3000 (12 megapixels)
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev time python3-numpy python3-pil

width=${1:-4000}
height=${2:-3000}
pairs_fit=5     # a pair of fits takes seconds: five are enough for a median
pairs_apply=11  # the correction is quick: more pairs, a steadier median
pairs_peer=5    # the NumPy correction takes seconds
build="$root/build"
python=/usr/bin/python3  # Debian's, where python3-numpy and python3-pil are
peers="$root/bench/peers"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintfit tintplot tintapply tintcheck tintsample tintbench tint_benchmarks >/dev/null

data="$build/bench-data"
mkdir -p "$data"
cd "$data"
# make_pair W H: ref-WxH.bmp and obj-WxH.bmp, made once.
make_pair() {
  [ -f "ref-$1x$2.bmp" ] && return 0
  "$build/demo/tintsample" make . "$1" "$2"
  mv ref.bmp "ref-$1x$2.bmp"
  mv obj.bmp "obj-$1x$2.bmp"
}
make_pair "$width" "$height"
make_pair $((2 * width)) $((2 * height))
ref="ref-${width}x${height}.bmp"
obj="obj-${width}x${height}.bmp"
large="obj-$((2 * width))x$((2 * height)).bmp"
pixels=$((width * height))

# --- measuring ---------------------------------------------------------------

source "$root/bench/measure.sh"

peak_line() {  # NAME KB PIXELS
  printf '%-34s %9d KB = %6.1f bytes/pixel\n' "$1 peak" "$2" "$(per_pixel "$2" "$3")"
}

cat "$ref" "$obj" "$large" >/dev/null  # page-cache the inputs
echo "== ${width} x ${height} ($pixels pixels), $(nproc) cores, $(uname -m)"
echo "NumPy $("$python" -c 'import numpy; print(numpy.__version__)'), BLAS $(readlink -f /usr/lib/"$(uname -m)"-linux-gnu/libblas.so.3), LAPACK $(readlink -f /usr/lib/"$(uname -m)"-linux-gnu/liblapack.so.3)"

# --- tintfit -------------------------------------------------------------------
echo "== tintfit against the NumPy fit"
# shellcheck disable=SC2034  # used through paired's name references
numpy_fit=("$python" "$peers/numpy_fit.py" "$ref" "$obj" params-numpy.csv)
# shellcheck disable=SC2034
tintfit=("$build/fit/tintfit" "$ref" "$obj" params.csv)
paired "fit" "$pairs_fit" numpy_fit tintfit
peak_line tintfit "$peak_b" "$pixels"
peak_line numpy_fit "$peak_a" "$pixels"
"$python" - params.csv params-numpy.csv <<'EOF'
import sys
a, b = ([float(x) for line in open(p) for x in line.split(",")[:10]] for p in sys.argv[1:])
print("largest difference between the two parameter files: %.1e" % max(abs(x - y) for x, y in zip(a, b)))
EOF

# --- tintapply -----------------------------------------------------------------
echo "== tintapply against cat of the same file"
# shellcheck disable=SC2034
tintapply=("$build/apply/tintapply" "$obj" corrected.bmp params.csv)
# shellcheck disable=SC2034
cat_copy=(sh -c 'exec cat "$1" >"$2"' sh "$obj" copy.bmp)
paired "correction" "$pairs_apply" tintapply cat_copy
apply_peak=$peak_a
# tintapply flushes its output to the device before it renames it into
# place (a file replaced whole or not at all); cat leaves that to the
# system. A floor that flushes as well, for what remains of the ratio.
echo "== tintapply against cat of the same file followed by a flush of the copy"
# shellcheck disable=SC2034
cat_flush=(sh -c 'cat "$1" >"$2" && exec sync "$2"' sh "$obj" copy.bmp)
paired "correction" "$pairs_apply" tintapply cat_flush
echo "== tintapply against the NumPy correction"
# shellcheck disable=SC2034
numpy_apply=("$python" "$peers/numpy_apply.py" "$obj" corrected-numpy.bmp params.csv)
paired "correction" "$pairs_peer" numpy_apply tintapply
"$python" - corrected.bmp corrected-numpy.bmp <<'EOF'
import sys
import numpy as np
from PIL import Image
a, b = (np.asarray(Image.open(p)) for p in sys.argv[1:])
print("samples that differ between the two corrected images: %d of %d" % ((a != b).sum(), a.size))
EOF
peak_line "tintapply ${width} x ${height}" "$apply_peak" "$pixels"
large_peaks=()
for run in 1 2 3; do
  measure "$build/apply/tintapply" "$large" corrected-large.bmp params.csv
  large_peaks+=("$peak")
done
peak_line "tintapply $((2 * width)) x $((2 * height))" "$(printf '%s\n' "${large_peaks[@]}" | highest)" $((4 * pixels))

# --- tintcheck -----------------------------------------------------------------
# A photograph's pair: the same scene with a camera's noise in each image
# (tintbench noisy), so that nearly every pixel is a pair of colours of its
# own, checked against the model fitted on it; tintfit on the same pair.
echo "== tintcheck with the error map against tintfit on the same noisy pair"
noisy_ref="noisy-ref-${width}x${height}.bmp"
noisy_obj="noisy-obj-${width}x${height}.bmp"
[ -f "$noisy_ref" ] || "$build/bench/tintbench" noisy "$ref" "$noisy_ref" 1
[ -f "$noisy_obj" ] || "$build/bench/tintbench" noisy "$obj" "$noisy_obj" 2
cat "$noisy_ref" "$noisy_obj" >/dev/null
"$build/fit/tintfit" "$noisy_ref" "$noisy_obj" params-noisy.csv
# shellcheck disable=SC2034
tintcheck_noisy=("$build/check/tintcheck" "$noisy_ref" "$noisy_obj" params-noisy.csv errormap-noisy.bmp)
# shellcheck disable=SC2034
tintfit_noisy=("$build/fit/tintfit" "$noisy_ref" "$noisy_obj" params-noisy-refit.csv)
paired "check with the map, noisy pair" 5 tintcheck_noisy tintfit_noisy
peak_line "tintcheck with the map, noisy" "$peak_a" "$pixels"
peak_line "tintfit, noisy" "$peak_b" "$pixels"
"$build/check/tintcheck" "$noisy_ref" "$noisy_obj" params-noisy.csv | sed 's/^/  /'

echo "== tintcheck against tintfit on the pair without noise"
# shellcheck disable=SC2034
tintcheck=("$build/check/tintcheck" "$ref" "$obj" params.csv)
# shellcheck disable=SC2034
tintcheck_map=("$build/check/tintcheck" "$ref" "$obj" params.csv errormap.bmp)
paired "check" 3 tintcheck tintfit
peak_line "tintcheck ${width} x ${height}" "$peak_a" "$pixels"
paired "check with the map" 3 tintcheck_map tintfit
peak_line "tintcheck with the map" "$peak_a" "$pixels"

echo "== tintcheck's CIEDE2000 against Little CMS's, 40 million random pairs"
"$build/bench/tintbench" ciede2000 40000000

# --- tintplot ------------------------------------------------------------------
plot_walls=() plot_peaks=()
for run in 1 2 3 4 5; do
  measure "$build/plot/tintplot" params.csv curve.bmp
  plot_walls+=("$wall")
  plot_peaks+=("$peak")
done
printf 'tintplot: %.3f s (median of 5), peak %d KB\n' "$(printf '%s\n' "${plot_walls[@]}" | median)" \
  "$(printf '%s\n' "${plot_peaks[@]}" | highest)"

# --- the reader and the writer -------------------------------------------------
"$build/bench/tintbench" read "$obj"
"$build/bench/tintbench" write "$obj" copy.bmp

echo "== Google Benchmark, 1200 x 900"
"$build/bench/tint_benchmarks" --benchmark_min_time=1

# --- the other image formats ------------------------------------------------------
bash "$root/bench/formats.sh" "$width" "$height"

# --- tintcheck on a photo-like pair of 20 megapixels and on random colours -------
bash "$root/bench/check.sh"
