#!/usr/bin/env bash
# Makes the README's picture, docs/images/window.png: the real program on a virtual display,
# mirroring the test cable. Run it again whenever the window changes.
#
#   a private JACK server (dummy backend) with the test rig's cable ("CABLE In 16ch" /
#   "CABLE Out 16ch") and a 440 Hz tone played into it; the program on an Xvfb display of its
#   own; the cable chosen in the drop-down as a user would (open it, Return); once standard
#   output has the capture line and the status panel shows MIRRORING in its green (the console's
#   "Mirroringing …" line is logged just before the status changes), the window is captured.
#   The rig is scripts/lib/rig.sh's.
#
# Usage: scripts/screenshot.sh [output.png]   (default: docs/images/window.png)
# BUILD_DIR names the build folder (default build/). The program ends older copies of itself:
# don't run this while the test suite or another copy of the program runs.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-docs/images/window.png}
build=${BUILD_DIR:-build}

# shellcheck source=scripts/lib/rig.sh
. scripts/lib/rig.sh

scripts/deps.sh
TARGETS="brevanta bv-engine $rig_targets" BUILD_DIR=$build scripts/build.sh

state=$(mktemp -d)
cleanup() {
    rig_cleanup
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
rig_init "$build" "$state"
rig_private_folders

rig_start_server "bvshot-$$" || fail "the JACK server did not start"
rig_start_cable >/dev/null || fail "the test cable did not get ready"
rig_start_tone tone --freq 440 --amp 0.5 >/dev/null || fail "the tone did not get ready"
rig_start_display 1280x800x24 || fail "no display of our own"
rig_start_program "$state/stdout.txt" "$state/stderr.txt" || fail "the program did not start"
window=$rig_window

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1000 ] && [ "$HEIGHT" = 600 ] || fail "the window is $WIDTH x $HEIGHT, not 1000 x 600"
# The drop-down's first entry (the cable) is shown: open it, take it.
rig_mirror_cable || fail "the cable was not chosen"
xdotool mousemove $((X + WIDTH + 100)) $((Y + 10))  # the pointer off the window: no hover in the picture

# The status word's green in the status panel (the right column's top).
mirroring_shown() {
    import -display "$DISPLAY" -window "$window" "$state/window.png" 2>/dev/null || return 1
    local pixels
    pixels=$(convert "$state/window.png" -crop 250x45+740+12 +repage -fuzz 8% -fill white -opaque '#a6e3a1' \
        -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:)
    [ "$pixels" -gt 20 ]
}
rig_until 10 mirroring_shown || fail "the status does not show MIRRORING within 10 s"
grep -q '^Mirror lost: ' "$state/stdout.txt" && fail "the mirror was lost while the picture was taken"

mkdir -p "$(dirname "$target")"
convert "$state/window.png" -strip "PNG24:$target"
echo "Wrote $target ($(identify -format '%w x %h' "$target"), $(du -k "$target" | cut -f1) KiB)"
