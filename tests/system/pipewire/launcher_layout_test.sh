#!/bin/sh
# Which program the desktop entry's launcher starts, from a clone and from an installation: the
# clone's build (build/, or $BUILD_DIR relative to the clone or absolute), also when the launcher
# is reached through a link; the program beside an installed launcher; never a `brevanta` the
# PATH names while one of those exists, and nothing at all from a clone without a build. The
# programs are stand-ins that write down how they were started; a JACK server "answers" (a
# stand-in jack_lsp), so the launcher starts the program directly.
#
#   launcher_layout_test.sh LAUNCHER
set -u
launcher=$1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/bv-launch-layout.XXXXXX")
trap 'rm -rf "$work"' EXIT

# stand_in PATH: a program that writes "PATH ARGS..." to $BV_LAUNCH_LOG.
stand_in() {
    mkdir -p "$(dirname "$1")"
    printf '#!/bin/sh\necho "%s $*" > "$BV_LAUNCH_LOG"\n' "$1" > "$1"
    chmod +x "$1"
}

# The PATH the launcher sees: a `brevanta` that must never start, a JACK server that answers.
mkdir -p "$work/path"
stand_in "$work/path/brevanta"
printf '#!/bin/sh\nexit 0\n' > "$work/path/jack_lsp"
chmod +x "$work/path/jack_lsp"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"

# A clone: the launcher in scripts/, beside build.sh, under the top CMakeLists.txt.
clone=$work/clone
mkdir -p "$clone/scripts"
cp "$launcher" "$clone/scripts/bv-launch"
: > "$clone/scripts/build.sh"
: > "$clone/CMakeLists.txt"
stand_in "$clone/build/src/brevanta"
stand_in "$clone/build-other/src/brevanta"
stand_in "$work/elsewhere/src/brevanta"
mkdir -p "$work/bin"
ln -s "$clone/scripts/bv-launch" "$work/bin/bv-launch"
# An installation: the launcher beside the program.
mkdir -p "$work/usr/bin"
cp "$launcher" "$work/usr/bin/bv-launch"
stand_in "$work/usr/bin/brevanta"
# A clone that has not been built.
mkdir -p "$work/unbuilt/scripts"
cp "$launcher" "$work/unbuilt/scripts/bv-launch"
: > "$work/unbuilt/scripts/build.sh"
: > "$work/unbuilt/CMakeLists.txt"

# case NAME BUILD_DIR LAUNCHER EXPECTED: EXPECTED is the program that must start ("" for none).
case_of() {
    name=$1 build_dir=$2 start=$3 expected=$4
    rm -f "$work/log"
    if [ -n "$build_dir" ]; then
        (cd "$work" && env BUILD_DIR="$build_dir" PATH="$work/path:$PATH" XDG_RUNTIME_DIR="$work/runtime" \
            BV_LAUNCH_LOG="$work/log" sh "$start" --one "two words" > "$work/out" 2>&1)
    else
        (cd "$work" && env -u BUILD_DIR PATH="$work/path:$PATH" XDG_RUNTIME_DIR="$work/runtime" \
            BV_LAUNCH_LOG="$work/log" sh "$start" --one "two words" > "$work/out" 2>&1)
    fi
    status=$?
    started=$(cat "$work/log" 2>/dev/null)
    if [ -n "$expected" ]; then
        [ "$started" = "$expected --one two words" ] ||
            fail "$name: started '${started:-nothing}', not '$expected --one two words' (exit $status: $(cat "$work/out"))"
    else
        [ -z "$started" ] || fail "$name: started '$started'"
        [ "$status" -ne 0 ] || fail "$name: the launcher exited 0 with nothing to start"
        grep -q "scripts/build.sh" "$work/out" || fail "$name: the launcher does not say how to build: $(cat "$work/out")"
    fi
}

case_of "clone" "" "$clone/scripts/bv-launch" "$clone/build/src/brevanta"
case_of "clone, BUILD_DIR relative to it" "build-other" "$clone/scripts/bv-launch" "$clone/build-other/src/brevanta"
case_of "clone, BUILD_DIR absolute" "$work/elsewhere" "$clone/scripts/bv-launch" "$work/elsewhere/src/brevanta"
case_of "clone's launcher through a link" "" "$work/bin/bv-launch" "$clone/build/src/brevanta"
case_of "installation" "" "$work/usr/bin/bv-launch" "$work/usr/bin/brevanta"
case_of "clone without a build" "" "$work/unbuilt/scripts/bv-launch" ""

[ $failures -eq 0 ] && echo "every layout: the launcher starts its own program"
exit $failures
