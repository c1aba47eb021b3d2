#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite under sanitizers and the fuzz
# target first, then the regular build's suite (the suite starts its own JACK servers).
# BREVANTA_QUICK=1 skips the sanitizer and fuzz stages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if [ "${BREVANTA_QUICK:-0}" != 1 ]; then
  scripts/sanitizers.sh
fi
echo "== Test suite"
scripts/build.sh
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" --timeout 300
