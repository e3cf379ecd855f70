#!/usr/bin/env bash
# Builds everything and runs every test twice: in a normal build and under
# AddressSanitizer with UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build test
jobs="$(nproc)"
status=0

# run_config NAME TARGET CMAKE-ARGS...: configure, build TARGET, run ctest.
run_config() {
  local name="$1" target="$2"; shift 2
  local dir="$root/build/$name"
  echo "=== $name: configure and build"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
  echo "=== $name: tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
}

run_config normal all -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_config sanitize all -DCMAKE_BUILD_TYPE=Debug -DGC_SANITIZE=ON -DGC_BUILD_BENCH=OFF
# Fuzz targets: clang with libFuzzer, each run for a bounded time by ctest.
run_config fuzz gc_fuzzers -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGC_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
exit $status
