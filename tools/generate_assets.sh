#!/bin/sh
# Rebuilds the artwork under assets/ (mirror.png, BrevantaIcon.ico, icons/*.png).
# The output is reproducible: running this twice gives the same bytes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-assets"
cmake -S "$root/tools" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2
"$build/asset_generator" "$root/assets"
