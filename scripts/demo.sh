#!/usr/bin/env bash
# Shows the mirror at work on a machine with no sound hardware and no display:
#   a private JACK server (dummy backend), a virtual cable of our own ("CABLE In 16ch" /
#   "CABLE Out 16ch"), a 440 Hz tone played into the cable, and the program on a virtual
#   display. The cable is chosen in the drop-down, what reaches the speaker ("system") is
#   recorded to a WAV file, and the script says what it heard. The rig is scripts/lib/rig.sh's.
# Usage: scripts/demo.sh [output-folder]   (default: demo-output/)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-demo-output}" && cd "${1:-demo-output}" && pwd)
# shellcheck source=scripts/lib/rig.sh
. scripts/lib/rig.sh

scripts/deps.sh
TARGETS="brevanta bv-engine $rig_targets" scripts/build.sh

state=$(mktemp -d)
cleanup() {
  rig_cleanup
  rm -rf "$state"
}
trap cleanup EXIT
rig_init build "$state"
rig_private_folders

echo "Starting a private JACK server (bvdemo-$$, dummy backend, 48 kHz, 256-frame periods)"
rig_start_server "bvdemo-$$"

echo "Starting the virtual cable and a 440 Hz tone played into it"
rig_start_cable >/dev/null
rig_start_tone tone --freq 440 --amp 0.5 >/dev/null

echo "Starting the program on a virtual display"
rig_start_display 1280x800x24
rig_start_program "$out/program-stdout.txt" "$out/program-stderr.txt"
# Choose the first entry of the drop-down (the cable) as a user would: open it, press Return.
rig_mirror_cable
sleep 0.5   # the mirror's first blocks reach the speaker

echo "Recording what reaches the speaker for 3 seconds"
"$rig_jack_rig" record --from-system-playback --seconds 3 --wav "$out/speaker.wav" >/dev/null
import -display "$DISPLAY" -window root "$out/window.png"

echo
echo "The program said:"
sed 's/^/  /' "$out/program-stdout.txt"
echo
echo "Heard at the speaker ($out/speaker.wav):"
"$rig_jack_rig" analyse "$out/speaker.wav" --skip 0.5 | sed 's/^/  /'
echo
echo "A picture of the window: $out/window.png"
