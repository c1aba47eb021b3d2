#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite under sanitizers and the fuzz
# target first, then the regular build's suite (the suite starts its own JACK servers).
# BREVANTA_QUICK=1 skips the sanitizer and fuzz stages. Last, the Windows build of the parts that
# need no Qt runs its tests under Wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if [ "${BREVANTA_QUICK:-0}" != 1 ]; then
  scripts/sanitizers.sh
fi
echo "== Test suite"
scripts/build.sh
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
# The parts that need no Qt, built for Windows and tested under Wine (about 3 minutes from a
# fresh machine). BREVANTA_SKIP_WINDOWS=1 leaves this stage out.
if [ "${BREVANTA_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/test-windows.sh
fi
