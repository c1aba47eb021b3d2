#!/usr/bin/env bash
# Builds the Debian package dist/brevanta_<version>_<architecture>.deb: the program and its audio
# engine (built as scripts/run.sh builds them, in build/ or $BUILD_DIR), the desktop entry, the
# icons, the AppStream description and the copyright file, with the dependencies that
# dpkg-shlibdeps finds. Checks the desktop entry (desktop-file-validate) and the AppStream
# description together with the entry and the icons it names (appstreamcli validate-tree) as
# they are in the package, and prints the package's fields and files. The last line is the
# package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${BUILD_DIR:-build}"

scripts/deps.sh
PROGRAM_ONLY=1 BUILD_DIR="$build" scripts/build.sh
rm -rf "$build/package"
(cd "$build" && cpack -G DEB) > "$build/cpack.log" 2>&1 || { cat "$build/cpack.log" >&2; exit 1; }
debs=("$build"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "cpack made no single .deb:" >&2
  cat "$build/cpack.log" >&2
  exit 1
fi
mkdir -p dist
rm -f dist/brevanta_*.deb
cp "${debs[0]}" dist/
deb="$root/dist/$(basename "${debs[0]}")"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
echo "== desktop-file-validate usr/share/applications/brevanta.desktop"
desktop-file-validate "$tree/usr/share/applications/brevanta.desktop"
echo "   (no findings)"
echo "== appstreamcli validate-tree --no-net (the package's files)"
appstreamcli validate-tree --no-net --explain "$tree"

echo "== $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Installed-Size
dpkg-deb --contents "$deb"
echo "$deb"
