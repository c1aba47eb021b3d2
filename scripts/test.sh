#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite under sanitizers and the fuzz
# target first, then the regular build's suite (the suite starts its own JACK servers).
# BREVANTA_QUICK=1 skips the sanitizer and fuzz stages. Last, the Windows build of the parts that
# need no Qt runs its tests under Wine (scripts/test-windows.sh); BREVANTA_SKIP_WINDOWS=1 leaves
# that stage out. Between the two, on its own since it installs into /usr and starts the program,
# the Debian package is made, installed, tried and purged (scripts/test-linux-package.sh; as
# another user than root it is left out). It ends with the list of the stages it ran and how each
# ended.
set -euo pipefail
cd "$(dirname "$0")/.."
# The stages this run ran, with their outcome, and those it left out: printed last, also when a
# stage stops the run.
stages=()
print_stages() {
  echo "== Stages"
  local s
  for s in "${stages[@]}"; do echo "   $s"; done
}
trap print_stages EXIT

scripts/deps.sh
if [ "${BREVANTA_QUICK:-0}" != 1 ]; then
  sanitizers=0
  scripts/sanitizers.sh || sanitizers=$?
  stages+=("sanitizers (AddressSanitizer + UBSan suite, ThreadSanitizer and its canary, fuzzing): $(
    [ "$sanitizers" -eq 0 ] && echo passed || echo "failed (status $sanitizers)")")
  [ "$sanitizers" -eq 0 ] || exit "$sanitizers"
else
  stages+=("sanitizers: left out (BREVANTA_QUICK=1)")
fi
echo "== Test suite"
scripts/build.sh || { stages+=("test suite: the build failed"); exit 1; }
status=0
(cd "${BUILD_DIR:-build}" &&
  ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 300 --output-junit ctest-results.xml) ||
  status=$?
# CTest counts a case that called GTEST_SKIP as skipped (not passed). As root, with every package
# of scripts/deps.sh installed, nothing has a reason to skip: a skip fails the run.
skipped=$(grep -o 'skipped="[0-9]*"' "${BUILD_DIR:-build}/ctest-results.xml" 2>/dev/null | head -n 1 | tr -dc 0-9 || true)
echo "Tests skipped: ${skipped:-unknown}"
if [ "$(id -u)" -eq 0 ] && [ "${skipped:-0}" != 0 ]; then
  echo "a test was skipped although everything it needs is installed" >&2
  [ "$status" -ne 0 ] || status=1
fi
stages+=("test suite: $([ "$status" -eq 0 ] && echo passed || echo "failed (status $status)"), ${skipped:-unknown} skipped")
# The Debian package: after the suite, since it installs the program and starts it.
echo "== Linux package"
package=0
scripts/test-linux-package.sh || package=$?
case $package in
  0) stages+=("Linux package (made, installed, started from the PATH, purged): passed") ;;
  77) stages+=("Linux package: left out (installing it into /usr needs root)") ;;
  *) stages+=("Linux package: failed (status $package)"); status=$package ;;
esac
# The parts that need no Qt, built for Windows and tested under Wine (about 3 minutes from a
# fresh machine).
if [ "${BREVANTA_SKIP_WINDOWS:-0}" != 1 ]; then
  windows=0
  scripts/test-windows.sh || windows=$?
  stages+=("Windows: $([ "$windows" -eq 0 ] && echo passed || echo "failed (status $windows)")")
  [ "$windows" -eq 0 ] || status=$windows
else
  stages+=("Windows: left out (BREVANTA_SKIP_WINDOWS=1)")
fi
exit "$status"
