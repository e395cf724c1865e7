#!/usr/bin/env bash
# Installs the dependencies, builds everything (modules, tests, the demo host
# and the benchmarks) with AddressSanitizer and UndefinedBehaviorSanitizer,
# builds everything once more, optimised, with clang++, which holds the code
# to standard C++17 where GCC is lenient, and runs every test exactly once in
# each build, the demo host's smoke test included: the sanitizer build finds
# memory faults, the optimised one the tests that pass only at the sanitizer's
# pace. The benchmarks are built, not run. The clang build also compiles the
# fuzz targets, which are run by hand (README).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARLO_SANITIZE=ON \
  -DPARLO_BUILD_TESTS=ON -DPARLO_BUILD_BENCH=ON -DPARLO_BUILD_DEMO=ON
cmake --build build-tests --parallel "$jobs"
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPARLO_FUZZ=ON
cmake --build build-clang --parallel "$jobs"

# The second build's tests run even when the first's fail, so one run shows
# every failure.
status=0
for build in build-tests build-clang; do
  echo "== tests in $build"
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" --timeout 600) || status=1
done
exit "$status"
