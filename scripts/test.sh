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
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 300 --output-junit ctest-results.xml || status=$?
# CTest counts a case that called GTEST_SKIP as skipped (not passed). As root, with every package
# of scripts/deps.sh installed, nothing has a reason to skip: a skip fails the run.
skipped=$(grep -o 'skipped="[0-9]*"' ctest-results.xml 2>/dev/null | head -n 1 | tr -dc 0-9 || true)
echo "Tests skipped: ${skipped:-unknown}"
if [ "$(id -u)" -eq 0 ] && [ "${skipped:-0}" != 0 ]; then
  echo "a test was skipped although everything it needs is installed" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
