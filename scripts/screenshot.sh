#!/usr/bin/env bash
# Remakes docs/screenshot.png: the main window after a short search over loopback pages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
source scripts/env.sh
QT_QPA_PLATFORM=offscreen ./build/tests/lumitra_screenshot docs/screenshot.png
echo "docs/screenshot.png"
