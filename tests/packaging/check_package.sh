#!/usr/bin/env bash
# Builds the Debian package from this build tree and checks what it would install.
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/lumitra_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/lumitra ./usr/share/applications/lumitra.desktop ./usr/share/icons/hicolor/scalable/apps/lumitra.svg; do
  grep -q " $f\$" <<<"$contents" || { echo "missing from the package: $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6webenginecore6-bin libqt6webenginewidgets6 libqt6svg6; do
  grep -q "$d" <<<"$depends" || { echo "the package does not depend on $d: $depends"; exit 1; }
done
entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/lumitra.desktop)
grep -qx 'Exec=lumitra' <<<"$entry" && grep -qx 'Icon=lumitra' <<<"$entry" && grep -qx 'Type=Application' <<<"$entry" \
  || { echo "bad desktop entry:"; echo "$entry"; exit 1; }
echo "package ok: $(basename "$deb")"
