#!/usr/bin/env bash
# Installs everything Lumitra needs to build, run and test on Debian 12.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-webengine-dev qt6-svg-dev libgl-dev
  qt6-base-private-dev          # the X11 startup id a second launch hands to the window it raises
  libqt6sql6-sqlite libsqlite3-dev # the history database (Qt SQL's SQLite driver, and SQLite itself)
  qt6-translations-l10n         # Qt's own Chinese texts (file dialogs, standard menus)
  libcurl4-openssl-dev          # notifications: HTTP(S) posts and SMTP mail
  libopencc-dev                 # matching traditional and simplified Chinese as one
  libpcre2-dev                  # keyword patterns, matched by PCRE2 directly
  dbus                          # a private session bus for the desktop notifications' tests
  clang libclang-rt-14-dev      # fuzzing with libFuzzer and the sanitizers
  fonts-wqy-microhei            # a CJK font: the interface is Chinese, and pages render fast with it
  xvfb xauth xdotool imagemagick # a virtual display and a screenshot where there is no real one
  dpkg-dev file lintian appstream # building and checking the .deb package
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi
