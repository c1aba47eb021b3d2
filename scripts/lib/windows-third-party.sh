# Sourced by the Windows scripts (test-windows.sh, package-windows.sh): third-party source from
# Debian's archive, checked, and PortAudio built for Windows.
#
#   debian_orig <package>=<version> | <package>/<suite>  <cache>
#       prints the path of the package's upstream tarball, checked against its .dsc
#   portaudio_for_windows <cache> <prefix> <toolchain> [cmake arguments...]
#       builds PortAudio 19.7.0 static into <prefix> unless it is there already
#
# apt reads a sources file of our own (one deb-src entry: the same mirror and keyring as the
# system's Debian entry, the suites bookworm and sid) and keeps its lists and cache inside
# <cache>/apt: the system's apt configuration is left alone. apt checks what it downloads
# against the signed index; the sha256 is checked here once more against the .dsc, so a
# tarball left behind by an interrupted run is never used unchecked.

debian_orig() {
    local spec=$1 cache=$2
    local package=${spec%%[=/]*}
    local apt=$cache/apt download=$cache/download
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$download"
    : >"$apt/sources.list"
    cat >"$apt/sources.list.d/debian-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    local -a opts=(-qq -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                   -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    local dsc file sum line
    fetch() {
        [ -n "$(find "$apt/lists" -maxdepth 1 -name '*Sources*' -print -quit)" ] || apt-get "${opts[@]}" update >&2
        # The Debian packaging tarball may be missing from the mirror; only the .dsc and the
        # upstream tarball are needed, so the outcome is judged by what arrived.
        (cd "$download" && apt-get "${opts[@]}" source --download-only "$spec" >"$download/apt-source.log" 2>&1) || true
    }
    dsc=$(find "$download" -maxdepth 1 -name "${package}_*.dsc" | sort | tail -n 1)
    [ -n "$dsc" ] || { fetch; dsc=$(find "$download" -maxdepth 1 -name "${package}_*.dsc" | sort | tail -n 1); }
    if [ -z "$dsc" ]; then
        echo "could not download the source package $spec:" >&2
        cat "$download/apt-source.log" >&2 || true
        return 1
    fi
    line=$(awk '/^Checksums-Sha256:/ {s=1; next} /^[^ ]/ {s=0} s && $3 ~ /\.orig\.tar\./ {print $1, $3; exit}' "$dsc")
    read -r sum file <<<"$line"
    [ -n "$file" ] || { echo "$dsc names no upstream tarball" >&2; return 1; }
    [ -f "$download/$file" ] || fetch
    if [ ! -f "$download/$file" ]; then
        echo "$file did not arrive:" >&2
        cat "$download/apt-source.log" >&2 || true
        return 1
    fi
    if [ "$(sha256sum "$download/$file" | cut -d' ' -f1)" != "$sum" ]; then
        echo "checksum mismatch for $file: $(basename "$dsc") says $sum; the file is removed" >&2
        rm -f "$download/$file"
        return 1
    fi
    echo "   $file: sha256 $sum matches $(basename "$dsc")" >&2
    echo "$download/$file"
}

portaudio_for_windows() {
    local cache=$1 prefix=$2 toolchain=$3
    shift 3
    local version=19.7.0
    if [ -f "$prefix/lib/libportaudio.a" ] && [ "$(cat "$prefix/.portaudio" 2>/dev/null)" = "$version" ]; then
        return 0
    fi
    local tarball
    tarball=$(debian_orig "portaudio19=$version-1" "$cache") || return 1
    rm -rf "$cache/portaudio-src" "$cache/portaudio-build"
    mkdir -p "$cache/portaudio-src"
    tar -xzf "$tarball" -C "$cache/portaudio-src" --strip-components=1
    cmake -S "$cache/portaudio-src" -B "$cache/portaudio-build" -G Ninja -Wno-dev -Wno-deprecated \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" \
        -DPA_BUILD_SHARED=OFF -DPA_USE_WASAPI=ON -DPA_USE_WMME=ON -DPA_USE_DS=ON -DPA_USE_WDMKS=ON >/dev/null
    cmake --build "$cache/portaudio-build" -j "$(nproc)" >/dev/null
    cmake --install "$cache/portaudio-build" >/dev/null
    echo "$version" >"$prefix/.portaudio"
}
