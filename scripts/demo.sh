#!/usr/bin/env bash
# The main job on the built-in sample: makes a reference image and an object
# image seen through a known tint, fits the model, draws its chart, corrects
# the object image and reports how far it was from the reference before and
# after. Installs what is missing on a Debian machine first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintfit tintplot tintapply tintsample >/dev/null

out="$build/sample"
mkdir -p "$out"
cd "$out"
"$build/demo/tintsample" make .
"$build/fit/tintfit" ref.bmp obj.bmp params.csv
"$build/plot/tintplot" params.csv curve.bmp
"$build/apply/tintapply" obj.bmp corrected.bmp params.csv

before=$("$build/demo/tintsample" compare ref.bmp obj.bmp obj.bmp)
after=$("$build/demo/tintsample" compare ref.bmp corrected.bmp obj.bmp)
cat <<REPORT
Sample written to $out:
  ref.bmp        the reference scene
  obj.bmp        the scene through a non-linear tint, one region painted pure green
  params.csv     the fitted model (tintfit)
  curve.bmp      the model's curves (tintplot)
  corrected.bmp  obj.bmp corrected by the model (tintapply)
Mean absolute difference from the reference, per sample on the 0-255 scale,
over the pixels not painted green:
  before correction: $before
  after correction:  $after
REPORT
