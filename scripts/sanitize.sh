#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan (any finding aborts) and
# runs the whole test suite, the programs included. This build uses the
# scalar forms alone (TINT_SIMD=OFF), so they are tested too: the same tests
# that hold the SIMD forms of the test command to the same bits. It is made
# with Clang (warnings as errors), the test command with GCC, so every test
# builds and passes with both compilers. Then the tests of the
# fit's and the check's threads under ThreadSanitizer. Installs what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

build="$root/build-sanitize"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINT_SANITIZE=ON -DTINT_SIMD=OFF \
  -DTINT_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure

# The fit, the check and the PNG and TIFF writers share their work out over
# threads: their tests under ThreadSanitizer.
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINT_TSAN=ON -DTINT_WERROR=ON >/dev/null
cmake --build "$tsan" -j "$(nproc)" --target threads_test fit_test compare_test statistics_test labtable_test apply_test \
  png_idat_test tiff_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$tsan/tests/threads_test"
"$tsan/tests/fit_test"
"$tsan/tests/compare_test"
"$tsan/tests/statistics_test"
"$tsan/tests/labtable_test"
"$tsan/tests/png_idat_test"
"$tsan/tests/tiff_test" --gtest_filter=TiffWrites.*
# The correction's threads, on images of several blocks (every colour once
# is the same code on a larger image, and slow under this sanitizer).
"$tsan/tests/apply_test" --gtest_filter=-*EveryColour*
