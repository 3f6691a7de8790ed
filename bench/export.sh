#!/usr/bin/env bash
# How close tintexport's tables come to tintapply, at the default size (33)
# and the largest (256 for the .cube, 255 for the device link), on the model
# tintfit fits to the demonstration sample (exportaccuracy.cpp says what is
# measured). Takes a few minutes; nothing is timed.
#   bench/export.sh [SIZE...]
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target tintfit tintsample exportaccuracy >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/demo/tintsample" make "$work" >/dev/null
(cd "$work" && "$build/fit/tintfit" ref.bmp obj.bmp params.csv)
"$build/bench/exportaccuracy" "$work/params.csv" "$@"
