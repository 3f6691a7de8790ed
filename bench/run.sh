#!/usr/bin/env bash
# Runs the programs on a large synthetic pair and reports wall time and peak
# memory of each (from /usr/bin/time -v), the fit against its kernel alone,
# the correction against a plain read and write of the same image, and the
# reader's and writer's throughput. Then the Google Benchmark cases.
#   bench/run.sh [WIDTH HEIGHT]      default 4000 3000 (12 megapixels)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev time bc

width=${1:-4000}
height=${2:-3000}
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintfit tintplot tintapply tintsample tintbench tint_benchmarks >/dev/null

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

# timed NAME COMMAND...: median wall seconds and largest peak resident
# kilobytes of five runs (this machine is shared and noisy: one run says little)
timed() {
  local name=$1 run walls=() kb=0 k
  shift
  for run in 1 2 3 4 5; do
    /usr/bin/time -v "$@" 2>time.log >/dev/null
    walls+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' time.log)")
    k=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.log)
    [ "$k" -gt "$kb" ] && kb=$k
  done
  local median
  median=$(printf '%s\n' "${walls[@]}" | sort -g | sed -n 3p)
  printf '%-28s %8.2f s  %8d KB  %6.1f bytes/pixel\n' "$name" "$median" "$kb" "$(echo "$kb * 1024 / $pixels" | bc -l)"
  echo "$median" > last.wall
}

cat "$ref" "$obj" > /dev/null  # page-cache the inputs
echo "== ${width} x ${height} ($pixels pixels), $(nproc) cores, $(uname -m)"
timed tintfit "$build/fit/tintfit" "$ref" "$obj" params.csv
timed tintplot "$build/plot/tintplot" params.csv curve.bmp
timed tintapply "$build/apply/tintapply" "$obj" corrected.bmp params.csv
apply=$(cat last.wall)
timed "readBmp + writeBmp (copy)" "$build/bench/tintbench" copy "$obj" copy.bmp
copy=$(cat last.wall)
# tintfit against its kernel alone: run in turn, seven pairs, so that a change
# in the machine's load falls on both alike; the ratio is the median of the
# pairs' ratios.
ratios=() kernels=()
for run in 1 2 3 4 5 6 7; do
  /usr/bin/time -f '%e' -o fit.wall "$build/fit/tintfit" "$ref" "$obj" params.csv
  kernel=$("$build/bench/tintbench" kernel "$ref" "$obj" | awk '{print $3}')
  kernels+=("$kernel")
  ratios+=("$(echo "$(cat fit.wall) / $kernel" | bc -l)")
  printf '  pair %d: tintfit %s s, kernel %s s\n' "$run" "$(cat fit.wall)" "$kernel"
done
echo "fit kernel alone (median)    $(printf '%s\n' "${kernels[@]}" | sort -g | sed -n 4p) s"
printf 'tintfit / kernel            %.2f (median of the pairs)\n' "$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 4p)"
printf 'tintapply / copy            %.2f\n' "$(echo "$apply / $copy" | bc -l)"
"$build/bench/tintbench" read "$obj"
"$build/bench/tintbench" write "$obj" copy.bmp

echo "== Google Benchmark, 1200 x 900"
"$build/bench/tint_benchmarks" --benchmark_min_time=1
