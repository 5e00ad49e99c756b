#!/usr/bin/env bash
# Builds the Debian package from a Release build with Debian's hardening flags, in DIR
# (default build-package/); prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build-package}"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMITRA_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null
(cd "$out" && rm -f lumitra_*.deb && cpack -G DEB >/dev/null)
ls "$(cd "$out" && pwd)"/lumitra_*.deb
