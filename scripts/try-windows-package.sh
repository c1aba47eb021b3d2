#!/usr/bin/env bash
# Tries the Windows package the way a user would, under Wine on a virtual display:
#   unpacks dist/Brevanta-windows-x64.zip (scripts/package-windows.sh) into a fresh folder and a
#   fresh Wine prefix, starts Brevanta.exe, and checks that the window "Brevanta - brevanta.app"
#   appears at 1000 x 600, that the prompt "Select Output Audio Channel Below." follows about a
#   second later, that the icon is written to %LOCALAPPDATA%\Brevanta\BrevantaIcon.ico inside the
#   prefix with the bytes of assets/BrevantaIcon.ico, and that closing the window the way a window
#   manager does (WM_DELETE_WINDOW) ends the program with status 0. A picture of the window is
#   saved to try-windows-output/window.png.
#
# Sound: with no sound card, ALSA's default device is a null one, which Wine's WASAPI offers as
# its default input and output ("In: default", "Out: default"). Wine names every endpoint
# "Out: <device>" or "In: <device>", so a cable's two ends never pair by name under Wine (see the
# README); the drop-down then says no source works, as it would on Windows with no cable.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
zip=$root/dist/Brevanta-windows-x64.zip
out=$root/try-windows-output
[ -f "$zip" ] || { echo "no $zip: run scripts/package-windows.sh first" >&2; exit 1; }

scripts/deps.sh wine wine64 xvfb xdotool imagemagick unzip x11-utils python3

work=$(mktemp -d)
rm -rf "$out"
mkdir -p "$out"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

unzip -q "$zip" -d "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
printf 'pcm.!default { type null }\n' >"$work/alsa.conf"
export ALSA_CONFIG_PATH=$work/alsa.conf
unset LOCALAPPDATA

# The display comes first: Wine's desktop process, started with the prefix, stays on the display
# it found then.
display=":$((200 + $$ % 300))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "the virtual display $display did not come up"

started=$(date +%s)
wineboot -i >/dev/null 2>&1
echo "Fresh Wine prefix in $(( $(date +%s) - started )) s"

(cd "$work/Brevanta" && exec wine Brevanta.exe) >"$out/stdout.txt" 2>"$out/stderr.txt" &
program=$!
pids+=($program)
started=$(date +%s%N)
window=$(timeout 180 xdotool search --sync --onlyvisible --name '^Brevanta - brevanta\.app$' | head -n 1) ||
    fail "no window titled 'Brevanta - brevanta.app' within 180 s"
shown=$(date +%s%N)
echo "Window up $(( (shown - started) / 1000000 )) ms after the start"
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "Window size: ${WIDTH} x ${HEIGHT}"
[ "$WIDTH" = 1000 ] && [ "$HEIGHT" = 600 ] || fail "the window is ${WIDTH} x ${HEIGHT}, not 1000 x 600"

prompt=""
for _ in $(seq 300); do
    grep -q 'Select Output Audio Channel Below\.' "$out/stdout.txt" && { prompt=$(date +%s%N); break; }
    sleep 0.05
done
[ -n "$prompt" ] || fail "no prompt on standard output within 15 s of the window"
echo "Prompt $(( (prompt - shown) / 1000000 )) ms after the window"

icon=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Brevanta/BrevantaIcon.ico' | head -n 1)
[ -n "$icon" ] || fail "no BrevantaIcon.ico under %LOCALAPPDATA%\\Brevanta"
cmp -s "$icon" "$root/assets/BrevantaIcon.ico" || fail "$icon differs from assets/BrevantaIcon.ico"
echo "Icon written: ${icon#"$WINEPREFIX"/}"

sleep 1  # let the console line that follows the prompt be painted before the picture
import -display "$display" -window root "$out/window.png"
echo "Picture of the window: $out/window.png"

# WM_DELETE_WINDOW, as a window manager sends it when the user closes the window.
python3 - "$window" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1])
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
PY
status=""
for _ in $(seq 300); do
    if ! kill -0 "$program" 2>/dev/null; then
        set +e
        wait "$program"
        status=$?
        set -e
        break
    fi
    sleep 0.1
done
[ -n "$status" ] || fail "the program still runs 30 s after its window was closed"
echo "Closed: the program ended with status $status"
[ "$status" = 0 ] || fail "status $status, not 0"

echo
echo "Standard output:"
sed 's/^/  /' "$out/stdout.txt"
echo "All checks passed."
