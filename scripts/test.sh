#!/usr/bin/env bash
# Installs the dependencies, builds everything (modules, tests, the demo host
# and the benchmarks) with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test exactly once, the demo host's smoke tests included. The
# benchmarks are built, not run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARLO_SANITIZE=ON \
  -DPARLO_BUILD_TESTS=ON -DPARLO_BUILD_BENCH=ON -DPARLO_BUILD_DEMO=ON
cmake --build build-tests --parallel "$jobs"
cd build-tests
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" --timeout 600
