#!/usr/bin/env bash
# Shows the mirror at work on a machine with no sound hardware and no display:
#   a private JACK server (dummy backend), a virtual cable of our own ("CABLE In 16ch" /
#   "CABLE Out 16ch"), a 440 Hz tone played into the cable, and the program on a virtual
#   display. The cable is chosen in the drop-down, what reaches the speaker ("system") is
#   recorded to a WAV file, and the script says what it heard.
# Usage: scripts/demo.sh [output-folder]   (default: demo-output/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(mkdir -p "${1:-demo-output}" && cd "${1:-demo-output}" && pwd)

scripts/deps.sh
TARGETS="brevanta jack_rig" scripts/build.sh
rig=build/tests/system/jack/jack_rig
program=build/src/brevanta

state=$(mktemp -d)
export JACK_DEFAULT_SERVER="bvdemo-$$"
export JACK_NO_START_SERVER=1
export LOCALAPPDATA="$state/data"
export XDG_RUNTIME_DIR="$state/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  sh tests/support/jack_server.sh stop "$state/jack" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT

wait_ready() {  # <log file>: the rig prints "ready" once its ports are connected
  for _ in $(seq 100); do grep -q '^ready$' "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "demo: $1 never got ready" >&2
  return 1
}

echo "Starting a private JACK server ($JACK_DEFAULT_SERVER, dummy backend, 48 kHz, 256-frame periods)"
sh tests/support/jack_server.sh start "$state/jack" "$JACK_DEFAULT_SERVER" >/dev/null

echo "Starting the virtual cable and a 440 Hz tone played into it"
"$rig" cable --in "CABLE In 16ch" --out "CABLE Out 16ch" --channels 16 >"$state/cable.log" 2>&1 &
pids+=($!)
wait_ready "$state/cable.log"
"$rig" tone --to "CABLE In 16ch" --freq 440 --amp 0.5 >"$state/tone.log" 2>&1 &
pids+=($!)
wait_ready "$state/tone.log"

echo "Starting the program on a virtual display"
display=":$((90 + $$ % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$program" >"$out/program-stdout.txt" 2>"$out/program-stderr.txt" &
pids+=($!)
window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Brevanta - " | head -n 1)

# Choose the first entry of the drop-down (the cable) as a user would: open it, press Return.
eval "$(xdotool getwindowgeometry --shell "$window")"
sleep 1.5   # let the start-up prompt arrive first
xdotool mousemove $((X + 250)) $((Y + 576)) click 1
sleep 0.5
xdotool key Return
for _ in $(seq 50); do grep -q '^Capturing ' "$out/program-stdout.txt" && break; sleep 0.1; done
sleep 0.5

echo "Recording what reaches the speaker for 3 seconds"
"$rig" record --from-system-playback --seconds 3 --wav "$out/speaker.wav" >/dev/null
import -display "$display" -window root "$out/window.png"

echo
echo "The program said:"
sed 's/^/  /' "$out/program-stdout.txt"
echo
echo "Heard at the speaker ($out/speaker.wav):"
"$rig" analyse "$out/speaker.wav" --skip 0.5 | sed 's/^/  /'
echo
echo "A picture of the window: $out/window.png"
