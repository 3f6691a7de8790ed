#!/usr/bin/env bash
# Runs the programs under valgrind's memcheck on the sample images and
# on files that fail, and fails if memcheck reports any error or leak.
# Installs what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" valgrind

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintfit tintplot tintapply tintcheck tintexport tintsample >/dev/null

work="$build/valgrind"
rm -rf "$work" && mkdir -p "$work" && cd "$work"
"$build/demo/tintsample" make . 96 64
cp "$root/tests/crashers/readbmp/"*.bmp .
printf 'BM too short' > short.bmp
printf '1,2,x,,5\n0.5\n' > odd.csv

failures=0
check() {  # check EXPECTED_STATUS PROGRAM ARGS...
  local want=$1 status=0
  shift
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$build/$1" "${@:2}" 2>valgrind.err || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAILED ($status, wanted $want): $*"
    cat valgrind.err
    failures=$((failures + 1))
  else
    echo "clean: $*"
  fi
}

check 0 fit/tintfit ref.bmp obj.bmp params.csv
check 0 plot/tintplot params.csv curve.bmp
check 0 apply/tintapply obj.bmp corrected.bmp params.csv
check 0 apply/tintapply ref.bmp odd.bmp odd.csv
check 0 plot/tintplot odd.csv odd-curve.bmp
for f in *-columns.bmp *-rows.bmp; do check 0 apply/tintapply "$f" out.bmp params.csv; done
# The other formats, made by tintapply itself, read back; and damaged ones
# (cut short), which the libraries' error paths refuse.
for ext in png tif jpg; do
  check 0 apply/tintapply obj.bmp "obj.$ext" params.csv
  check 0 apply/tintapply "obj.$ext" "again.$ext" params.csv
  check 0 apply/tintapply "obj.$ext" again.bmp params.csv
  head -c $(($(stat -c %s "obj.$ext") / 2)) "obj.$ext" >"cut.$ext"
  check 255 apply/tintapply "cut.$ext" out.png params.csv
  check 255 fit/tintfit ref.bmp "cut.$ext"
done
# An input from a pipe, its bytes kept; a whole-image step beyond the memory
# limit, refused before it takes the memory.
check 0 apply/tintapply <(cat obj.png) piped.png params.csv
TINT_MEMORY_LIMIT=1K check 255 apply/tintapply obj.bmp obj.webp params.csv
check 0 fit/tintfit ref.bmp obj.png params-png.csv
check 0 check/tintcheck ref.bmp obj.tif params.csv
check 0 check/tintcheck ref.bmp obj.bmp params.csv errormap.bmp
check 0 check/tintcheck ref.bmp obj.bmp odd.csv
check 255 check/tintcheck ref.bmp short.bmp params.csv
check 255 check/tintcheck ref.bmp obj.bmp params.csv /no/such/dir/map.bmp
check 255 fit/tintfit missing.bmp obj.bmp
check 255 fit/tintfit ref.bmp short.bmp
check 255 apply/tintapply ref.bmp /no/such/dir/out.bmp params.csv
check 255 plot/tintplot missing.csv
check 0 plot/tintplot odd.csv odd-curve.svg
check 0 export/tintexport params.csv model.cube 9
check 0 export/tintexport odd.csv model.icc 9
check 255 export/tintexport params.csv model.txt
check 255 export/tintexport params.csv model.icc 256
echo "$failures failure(s) under memcheck"
[ "$failures" -eq 0 ]
