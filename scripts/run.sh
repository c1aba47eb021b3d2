#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests and benchmarks: scripts/test.sh
# builds those), and starts the build's program ($BUILD_DIR, else build/), as the desktop entry
# starts an installed one: plainly (its audio engine reaches a PipeWire desktop's sound itself
# where no JACK server answers).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
PROGRAM_ONLY=1 scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is available (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot be shown here;" \
       "start it on a virtual display with: xvfb-run -a ${BUILD_DIR:-build}/src/brevanta" >&2
  exit 1
fi
exec "${BUILD_DIR:-build}/src/brevanta" "$@"
