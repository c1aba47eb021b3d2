#!/usr/bin/env bash
# Makes the README's picture, docs/images/window.png: the real program on a virtual display,
# mirroring the test cable. Run it again whenever the window changes.
#
#   a private JACK server (dummy backend) with the test rig's cable ("CABLE In 16ch" /
#   "CABLE Out 16ch") and a 440 Hz tone played into it; the program on an Xvfb display of its
#   own; the cable chosen in the drop-down as a user would (open it, Return); once standard
#   output has the capture line and the status panel shows MIRRORING in its green (the console's
#   "Mirroringing …" line is logged just before the status changes), the window is captured.
#
# Usage: scripts/screenshot.sh [output.png]   (default: docs/images/window.png)
# BUILD_DIR names the build folder (default build/). The program ends older copies of itself:
# don't run this while the test suite or another copy of the program runs.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-docs/images/window.png}
build=${BUILD_DIR:-build}

scripts/deps.sh
TARGETS="brevanta bv-engine jack_rig" BUILD_DIR=$build scripts/build.sh
rig=$build/tests/system/jack/jack_rig
program=$build/src/brevanta

state=$(mktemp -d)
export JACK_DEFAULT_SERVER="bvshot-$$"
export JACK_NO_START_SERVER=1
export LOCALAPPDATA="$state/data"
export XDG_RUNTIME_DIR="$state/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    sh tests/support/jack_server.sh stop "$state/jack" >/dev/null 2>&1 || true
    rm -rf "$state"
}
trap cleanup EXIT
fail() {
    echo "screenshot: $*" >&2
    if [ -f "$state/stdout.txt" ]; then
        echo "The program's standard output:" >&2
        sed 's/^/  /' "$state/stdout.txt" >&2
    fi
    exit 1
}
# until <seconds> <command...>: runs the command every 0.1 s until it succeeds, at most that long.
until_true() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
    return 1
}

sh tests/support/jack_server.sh start "$state/jack" "$JACK_DEFAULT_SERVER" >/dev/null
"$rig" cable --in "CABLE In 16ch" --out "CABLE Out 16ch" --channels 16 >"$state/cable.log" 2>&1 &
pids+=($!)
until_true 10 grep -q '^ready$' "$state/cable.log" || fail "the test cable did not get ready"
"$rig" tone --to "CABLE In 16ch" --freq 440 --amp 0.5 >"$state/tone.log" 2>&1 &
pids+=($!)
until_true 10 grep -q '^ready$' "$state/tone.log" || fail "the tone did not get ready"

# A display of our own: Xvfb picks a free number and writes it to the descriptor it is given.
exec 3>"$state/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
until_true 10 grep -q '[0-9]' "$state/display" || fail "Xvfb did not start"
export DISPLAY=":$(tr -dc 0-9 <"$state/display")"
until_true 10 xdpyinfo >/dev/null 2>&1 || fail "the display $DISPLAY does not answer"

"$program" >"$state/stdout.txt" 2>"$state/stderr.txt" &
pids+=($!)
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brevanta - ' | head -n 1)
[ -n "$window" ] || fail "no window titled 'Brevanta - …' within 30 s"
# The start-up task's prompt comes about a second after the start: choose after it, as a user would.
until_true 15 grep -q '^Select Output Audio Channel Below\.$' "$state/stdout.txt" || fail "no prompt within 15 s"

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1000 ] && [ "$HEIGHT" = 600 ] || fail "the window is $WIDTH x $HEIGHT, not 1000 x 600"
# The drop-down sits in the bottom bar; the first entry (the cable) is shown: open it, take it.
xdotool mousemove $((X + 250)) $((Y + 576)) click 1
# The open list is a second visible window of the program's class.
list_open() { [ "$(xdotool search --onlyvisible --class '^brevanta$' 2>/dev/null | wc -l)" -ge 2 ]; }
until_true 5 list_open || fail "the drop-down's list did not open"
xdotool key Return
until_true 20 grep -q '^Capturing ' "$state/stdout.txt" || fail "choosing the entry did not start a capture"
grep -q "^Capturing 'CABLE Out 16ch' " "$state/stdout.txt" || fail "the first entry is not the test cable"
xdotool mousemove $((X + WIDTH + 100)) $((Y + 10))  # the pointer off the window: no hover in the picture

# The status word's green in the status panel (the right column's top).
mirroring_shown() {
    import -display "$DISPLAY" -window "$window" "$state/window.png" 2>/dev/null || return 1
    local pixels
    pixels=$(convert "$state/window.png" -crop 250x45+740+12 +repage -fuzz 8% -fill white -opaque '#a6e3a1' \
        -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:)
    [ "$pixels" -gt 20 ]
}
until_true 10 mirroring_shown || fail "the status does not show MIRRORING within 10 s"
grep -q '^Mirror lost: ' "$state/stdout.txt" && fail "the mirror was lost while the picture was taken"

mkdir -p "$(dirname "$target")"
convert "$state/window.png" -strip "PNG24:$target"
echo "Wrote $target ($(identify -format '%w x %h' "$target"), $(du -k "$target" | cut -f1) KiB)"
