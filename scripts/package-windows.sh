#!/usr/bin/env bash
# Builds the Windows package dist/Brevanta-windows-x64.zip on this Debian machine.
#
# Third-party source comes from Debian's source archive, checked against its .dsc, and is
# cross-built for x86_64-w64-mingw32 into a cache folder that later runs reuse:
#   Qt 6.4.2 (qt6-base: Core, Gui, Widgets, the Windows platform plugin, PNG and ICO), static;
#   pixman 0.42 (the picture's Lanczos filter), static;
#   PortAudio 19.7.0 (WASAPI, MME, DirectSound, WDM-KS), static.
# The picture's thumbnail tool is built for this machine (build-windows-tool/) and run by the
# Windows build, which embeds what it makes.
# Brevanta.exe is then built against them and linked statically, so it needs only Windows' own
# DLLs, and zipped with our licence, the third-party notices and the licences of what it carries.
#
# The first run takes most of an hour on two cores, nearly all of it Qt; later runs a minute or two.
# BREVANTA_WINDOWS_CACHE names the cache folder (default ~/.cache/brevanta-windows, so fresh
# clones reuse it). Run by hand: it is too long for CI, which runs scripts/test-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${BREVANTA_WINDOWS_CACHE:-$HOME/.cache/brevanta-windows}
prefix=$cache/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
mkdir -p "$cache" "$prefix"
# shellcheck source=scripts/lib/windows-third-party.sh
. scripts/lib/windows-third-party.sh

stage_name=""
stage_start=$(date +%s)
stage() {  # ends the running stage with its time and starts the next
    local now
    now=$(date +%s)
    [ -z "$stage_name" ] || echo "   ($stage_name: $((now - stage_start)) s)"
    stage_name=$1
    stage_start=$now
    [ "$1" = done ] || echo "== $1"
}

stage "Packages"
scripts/deps.sh cmake ninja-build pkg-config meson zip g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools \
    g++ libgl-dev portaudio19-dev libpixman-1-dev

unpack_once() {  # <tarball> <folder>: unpacks into <folder> unless an earlier run did
    [ -f "$2/.unpacked" ] && return 0
    rm -rf "$2"
    mkdir -p "$2"
    tar -xf "$1" -C "$2" --strip-components=1
    touch "$2/.unpacked"
}

stage "PortAudio 19.7.0"
portaudio_for_windows "$cache" "$prefix" "$toolchain"

stage "pixman"
if [ ! -f "$prefix/.pixman" ]; then
    unpack_once "$(debian_orig pixman/bookworm "$cache")" "$cache/pixman-src"
    cat >"$cache/mingw-w64-x86_64.ini" <<'EOF'
[binaries]
c = 'x86_64-w64-mingw32-gcc-posix'
cpp = 'x86_64-w64-mingw32-g++-posix'
ar = 'x86_64-w64-mingw32-ar'
strip = 'x86_64-w64-mingw32-strip'
windres = 'x86_64-w64-mingw32-windres'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
    rm -rf "$cache/pixman-build"
    meson setup --cross-file "$cache/mingw-w64-x86_64.ini" --prefix="$prefix" --libdir=lib --buildtype=release \
        -Ddefault_library=static -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled \
        -Dtimers=false "$cache/pixman-build" "$cache/pixman-src" >/dev/null
    ninja -C "$cache/pixman-build" -j "$jobs" install >/dev/null
    touch "$prefix/.pixman"
fi

stage "Qt 6.4.2"
qt=$cache/qt-6.4.2-mingw-static
if [ ! -f "$qt/.complete" ]; then
    unpack_once "$(debian_orig qt6-base/bookworm "$cache")" "$cache/qt-src"
    # Only what the program uses. Debian's repack drops the third-party tablet code the Windows
    # plugin needs, so tablet events are off; with OpenGL off, dynamic GL must go too
    # (INPUT_opengl=no), or the Windows plugin does not compile. Qt's own host tools come from
    # Debian's Qt of the same version.
    if [ ! -f "$cache/qt-build/build.ninja" ]; then
        cmake -S "$cache/qt-src" -B "$cache/qt-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
            -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
            -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
            -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_freetype=OFF -DFEATURE_tabletevent=OFF \
            -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF \
            -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF >"$cache/qt-configure.log"
    fi
    # Progress every hundred steps; the whole log stays in the cache.
    if ! ninja -C "$cache/qt-build" -j "$jobs" >"$cache/qt-build.log" 2>&1; then
        tail -n 40 "$cache/qt-build.log" >&2
        echo "Qt's build failed; the whole log is $cache/qt-build.log" >&2
        exit 1
    fi
    cmake --install "$cache/qt-build" >/dev/null
    touch "$qt/.complete"
fi

stage "Thumbnail tool (for this machine)"
# The program carries its picture's thumbnail prepared at build time by its own code; a Windows
# build cannot run its own tool here, so the same tool is built for this machine and given to it.
tool_build=$root/build-windows-tool
cmake -S "$root" -B "$tool_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBREVANTA_BUILD_TESTS=OFF -DBREVANTA_BUILD_BENCH=OFF >"$tool_build.configure.log" 2>&1 ||
    { cat "$tool_build.configure.log" >&2; exit 1; }
cmake --build "$tool_build" -j "$jobs" --target prepare_thumbnail

stage "Brevanta.exe"
app_build=$root/build-windows-app
# pkg-config runs on this machine but must find only the Windows builds.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
"$qt/bin/qt-cmake" -S "$root" -B "$app_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DBREVANTA_WINDOWS_PREFIX="$prefix" \
    -DBREVANTA_BUILD_TESTS=OFF -DBREVANTA_BUILD_BENCH=OFF \
    -DBREVANTA_HOST_PREPARE_THUMBNAIL="$tool_build/src/prepare_thumbnail" >"$app_build.configure.log" 2>&1 ||
    { cat "$app_build.configure.log" >&2; exit 1; }
# The program's target brings its audio engine, bv-engine.exe, which the zip carries beside it.
cmake --build "$app_build" -j "$jobs" --target brevanta bv-engine

stage "Zip"
dist=$root/dist
staging=$dist/Brevanta
rm -rf "$staging" "$dist/Brevanta-windows-x64.zip"
mkdir -p "$staging/licenses"
x86_64-w64-mingw32-strip -o "$staging/Brevanta.exe" "$app_build/src/Brevanta.exe"
x86_64-w64-mingw32-strip -o "$staging/bv-engine.exe" "$app_build/src/bv-engine.exe"
# Our licence and the notices for what the executables carry, then the licence texts from the
# third-party sources themselves (Qt's are the LGPL-3.0 and the GPL-3.0 it builds on).
cp LICENSE THIRD-PARTY-NOTICES.md "$staging/"
cp "$cache/qt-src/LICENSES/LGPL-3.0-only.txt" "$staging/licenses/Qt-LGPL-3.0-only.txt"
cp "$cache/qt-src/LICENSES/GPL-3.0-only.txt" "$staging/licenses/Qt-GPL-3.0-only.txt"
cp "$cache/portaudio-src/LICENSE.txt" "$staging/licenses/PortAudio.txt"
cp "$cache/pixman-src/COPYING" "$staging/licenses/pixman.txt"
# Anything but Windows' own DLLs would have to sit beside the .exe: say what it imports.
imports=$(x86_64-w64-mingw32-objdump -p "$staging/Brevanta.exe" "$staging/bv-engine.exe" |
  awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
(cd "$dist" && zip -qr Brevanta-windows-x64.zip Brevanta)
stage done
echo "Wrote dist/Brevanta-windows-x64.zip ($(du -k "$dist/Brevanta-windows-x64.zip" | cut -f1) KiB)."
echo "Brevanta.exe and bv-engine.exe import: $imports"
