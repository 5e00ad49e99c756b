#!/usr/bin/env bash
# Remakes the README's pictures: docs/screenshot.png (the main window after two rounds of a
# search over loopback pages), docs/history.png (the history window) and docs/watches.png (the
# watch window).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
source scripts/env.sh
QT_QPA_PLATFORM=offscreen ./build/tests/lumitra_screenshot docs/screenshot.png docs/history.png docs/watches.png
echo "docs/screenshot.png docs/history.png docs/watches.png"
