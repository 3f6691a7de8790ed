#!/usr/bin/env bash
# Fuzzes each parser with libFuzzer under AddressSanitizer and UBSan.
#   fuzz/run.sh SECONDS       each target for that many seconds
#   fuzz/run.sh --runs N      each target for N executions
# The working corpora grow in build-fuzz/corpus/; anything found is written to
# build-fuzz/artifacts/ and ends the run with a failure. Keep a found input as
# a regression test in tests/crashers/<target>/ once it is mended.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

limit=(-max_total_time=60)
case "${1:-}" in
  --runs) limit=(-runs="${2:?how many runs}") ;;
  "") ;;
  *) limit=(-max_total_time="$1") ;;
esac

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTINT_FUZZ=ON -DTINT_BUILD_TESTS=OFF >/dev/null
targets=(readbmp readparams readpng readtiff readjpeg readwebp)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzzer}" make_seeds >/dev/null

"$build/fuzz/make_seeds" "${targets[@]/#/$build/seeds/}"
mkdir -p "$build/artifacts"
# fuzz TARGET: one target's run; its log in build-fuzz/TARGET.log.
fuzz() {
  local target=$1 corpus="$build/corpus/$1"
  mkdir -p "$corpus"
  local inputs=("$corpus" "$build/seeds/$target")
  [ -d "$root/tests/crashers/$target" ] && inputs+=("$root/tests/crashers/$target")
  "$build/fuzz/${target}_fuzzer" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${inputs[@]}" 2>"$build/$target.log"
}
# One target a core at a time; each is reported in order once it is done.
cores=$(nproc)
for ((first = 0; first < ${#targets[@]}; first += cores)); do
  batch=("${targets[@]:first:cores}")
  pids=()
  for target in "${batch[@]}"; do
    echo "== $target: ${limit[*]}"
    fuzz "$target" &
    pids+=($!)
  done
  for k in "${!batch[@]}"; do
    target=${batch[k]}
    if ! wait "${pids[k]}"; then
      tail -n 40 "$build/$target.log"
      echo "fuzzing $target found a failure; see $build/artifacts/" >&2
      exit 1
    fi
    echo "== $target:"
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/$target.log"
  done
done
