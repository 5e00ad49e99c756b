#!/usr/bin/env bash
# Installs what is needed, builds and starts Lumitra. Without a display it starts the program
# on a virtual one, saves a screenshot of the main window and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
LUMITRA_BUILD_TESTS=OFF bash scripts/build.sh
source scripts/env.sh

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/lumitra
fi

echo "No display: starting Lumitra on a virtual X display (Xvfb)."
shot="$(pwd)/build/lumitra-startup.png"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  ./build/lumitra & pid=$!
  id=$(timeout 60 xdotool search --sync --onlyvisible --name "Lumitra" | head -n 1)
  sleep 3
  import -window "$id" "$1"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$shot"
echo "Screenshot of the main window after start-up: $shot"
echo "(With a display, the same command keeps the program open.)"
