#!/usr/bin/env bash
# Builds the Debian package (a Release build, stripped) and checks what it would install, its
# dependencies, its menu entry and AppStream data, and that lintian finds no error or warning.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
deb=$(bash "$source_dir/scripts/package.sh" "$build/package")
fail() { echo "$*"; exit 1; }

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/lumitra ./usr/share/applications/lumitra.desktop \
         ./usr/share/icons/hicolor/scalable/apps/lumitra.svg \
         ./usr/share/metainfo/com.example.Lumitra.metainfo.xml ./usr/share/man/man1/lumitra.1.gz \
         ./usr/share/doc/lumitra/copyright ./usr/share/doc/lumitra/changelog.gz ./usr/share/doc/lumitra/README.md.gz \
         ./usr/share/lintian/overrides/lumitra ./usr/libexec/lumitra/lumitra-watchd \
         ./usr/lib/systemd/user/lumitra-watch.service; do
  grep -q " $f\$" <<<"$contents" || fail "missing from the package: $f"
done

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6webenginecore6-bin libqt6webenginewidgets6 libqt6svg6 libqt6sql6-sqlite libcurl4 libopencc1.1 libopencc-data libqt6dbus6; do
  grep -q "$d" <<<"$depends" || fail "the package does not depend on $d: $depends"
done
dpkg-deb -f "$deb" Suggests | grep -q apprise || fail "the package does not suggest apprise"
duplicates=$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/ //g' | sort | uniq -d)
[ -z "$duplicates" ] || fail "dependencies listed twice: $duplicates"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
file "$unpacked/usr/bin/lumitra" | grep -q ', stripped' || fail "the program is not stripped"
grep -qx 'ExecStart=/usr/bin/lumitra watch daemon' "$unpacked/usr/lib/systemd/user/lumitra-watch.service" \
  || fail "the service does not run lumitra watch daemon"
entry="$unpacked/usr/share/applications/lumitra.desktop"
grep -qx 'Exec=lumitra' "$entry" && grep -qx 'Icon=lumitra' "$entry" && grep -qx 'Type=Application' "$entry" \
  && grep -qx 'Categories=Network;Utility;' "$entry" || { cat "$entry"; fail "bad desktop entry"; }
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/com.example.Lumitra.metainfo.xml" \
  || fail "AppStream data not valid"
zcat "$unpacked/usr/share/man/man1/lumitra.1.gz" | grep -qF 'new\-only' || fail "the manual page lacks the command line"

# Any error or warning fails, unless overridden (each override says why, in the overrides file).
lintian --fail-on error,warning --display-info "$deb" 2>&1 | grep -v 'running with root privileges'
echo "package ok: $(basename "$deb")"
