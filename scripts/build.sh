#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR) with Ninja. Extra arguments go to cmake's
# configure step; $TARGETS, when set, limits what is built. PROGRAM_ONLY=1 builds the program and
# what it needs at run time (the window's executable and the audio engine it starts), not the
# tests, benchmarks and tools: what scripts/run.sh starts and the Linux package holds. The
# configuration is the same either way, so a full build in the same folder afterwards only builds
# what is still missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
targets="${TARGETS:-}"
[ "${PROGRAM_ONLY:-0}" != 1 ] || targets="brevanta bv-engine"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build_dir" -j "$(nproc)" ${targets:+--target $targets}
