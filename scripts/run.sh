#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests and benchmarks: scripts/test.sh
# builds those), and starts it the way the desktop entry does: through scripts/bv-launch, which
# reaches a PipeWire desktop's sound through pw-jack when no JACK server answers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
PROGRAM_ONLY=1 scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is available (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot be shown here;" \
       "start it on a virtual display with: xvfb-run -a scripts/bv-launch" >&2
  exit 1
fi
exec scripts/bv-launch "$@"
