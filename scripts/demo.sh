#!/usr/bin/env bash
# The main job on the built-in sample: makes a reference image and an object
# image seen through a known tint, fits the model, draws its chart, corrects
# the object image, and checks the model: how far the object image is from the
# reference before and after the correction, with a map of where. Installs
# what is missing on a Debian machine first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintfit tintplot tintapply tintcheck tintsample >/dev/null

out="$build/sample"
mkdir -p "$out"
cd "$out"
"$build/demo/tintsample" make .
"$build/fit/tintfit" ref.bmp obj.bmp params.csv
"$build/plot/tintplot" params.csv curve.bmp
"$build/apply/tintapply" obj.bmp corrected.bmp params.csv

"$build/check/tintcheck" ref.bmp obj.bmp params.csv errormap.bmp > report.txt
cat <<REPORT
Sample written to $out:
  ref.bmp        the reference scene
  obj.bmp        the scene through a non-linear tint, one region painted pure green
  params.csv     the fitted model (tintfit)
  curve.bmp      the model's curves (tintplot)
  corrected.bmp  obj.bmp corrected by the model (tintapply)
  errormap.bmp   where the corrected image still differs (tintcheck): black none,
                 red to yellow to white for CIEDE2000 0 to 10, green left out
  report.txt     the report below (tintcheck)
How far obj.bmp is from the reference before and after the correction, over
the pixels not painted green (CIEDE2000 and CIE 1976 in CIELAB D50; R, G, B
on the 0-255 scale):
REPORT
sed 's/^/  /' report.txt
