#!/usr/bin/env bash
# Installs the dependencies, builds in release mode and runs the demo host's tour.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARLO_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)"
QT_QPA_PLATFORM=offscreen ./build/bin/parlo-demo "$@"
