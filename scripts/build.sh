#!/usr/bin/env bash
# Configures and builds into build/ (tests included unless LUMITRA_BUILD_TESTS=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
      -DLUMITRA_BUILD_TESTS="${LUMITRA_BUILD_TESTS:-ON}" >/dev/null
cmake --build build -j "$(nproc)"
