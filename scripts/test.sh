#!/usr/bin/env bash
# Installs what is needed, builds and runs every test headless (Qt's offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
source scripts/env.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --timeout 600 "$@")
# A short run of every fuzz target (bash scripts/fuzz.sh SECONDS runs them longer).
bash scripts/fuzz.sh 20
