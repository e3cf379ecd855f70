#!/usr/bin/env bash
# Builds the core, its tools and its tests and runs every test twice: in a
# normal build and under AddressSanitizer with UndefinedBehaviorSanitizer;
# then the threaded parts under ThreadSanitizer and the fuzz targets for a
# bounded time. Exits non-zero on any failure. Its cost is kept in docs/build-cost.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build test
jobs="$(nproc)"
status=0

# run_config NAME "TARGETS" "TEST-REGEX" CMAKE-ARGS...: configure, build the
# targets, run the ctest tests that match (all for an empty regex).
run_config() {
  local name="$1" targets="$2" only="$3"; shift 3
  local dir="$root/build/$name"
  echo "=== $name: configure and build"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$jobs" --target $targets
  echo "=== $name: tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 ${only:+-R "$only"}) || status=1
}

# Line tables only (-g1): enough for every stack trace and sanitizer report,
# and a third cheaper to compile than full debug information.
g1=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1")
# Executables linked by lld, one thread each (ninja runs the links side by
# side): under a sanitizer it takes about a third of the CPU time of the
# default linker.
g1+=(-DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld -Wl,--threads=1")

# The benchmarks are built and run by scripts/bench.sh, not here; the test
# sources themselves are compiled at -Og (the libraries they drive at -O2).
run_config normal all "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGC_BUILD_BENCH=OFF -DGC_TEST_FLAGS=-Og "${g1[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_config sanitize all "" -DCMAKE_BUILD_TYPE=Debug -DGC_SANITIZE=ON -DGC_BUILD_BENCH=OFF "${g1[@]}"
# The threaded parts under ThreadSanitizer: the resource queue with its
# stress test, the socket service, the log, the debugger's connection; at
# -O1, which the sanitizer handles as well and compiles a fifth faster.
TSAN_OPTIONS=halt_on_error=1 \
  run_config tsan "res_stress_test res_async_test netio_test log_test dap_server_test" \
  "^(ResStress|ResAsync|Netio|Log|Dap)" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGC_TSAN=ON -DGC_BUILD_BENCH=OFF -DGC_TEST_FLAGS=-Og "${g1[@]}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
# Fuzz targets: clang with libFuzzer, each run for a bounded time by ctest.
run_config fuzz gc_fuzzers "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGC_FUZZ=ON "${g1[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
exit $status
