#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the suite starts its own JACK server).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" --timeout 300
