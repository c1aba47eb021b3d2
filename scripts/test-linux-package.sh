#!/usr/bin/env bash
# The Debian package as a user gets it: makes it (scripts/package-linux.sh, which checks its
# desktop entry and AppStream description), then runs the test that installs it with apt-get,
# starts brevanta from the PATH on a virtual display against a private JACK server, chooses the
# cable in the drop-down, checks that the cable's sound reaches the speaker sample for sample,
# purges the package and checks that none of its files is left (tests/system/package/). The test refuses
# to run where Brevanta is already installed, rather than purge that install.
#
# It installs into /usr: scripts/test.sh runs it on its own, after the regular suite, never beside
# tests that start the program. It needs root; another user's run leaves it out (exit status 77).
# Builds in build/ (or $BUILD_DIR). The test's cable and tone are the rig's jack_rig, and it opens
# the drop-down with the click the other scripts make: it runs scripts/lib/rig.sh for it.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/rig.sh
. scripts/lib/rig.sh
build="${BUILD_DIR:-build}"
if [ "$(id -u)" -ne 0 ]; then
  echo "test-linux-package: left out: installing the package into /usr needs root" >&2
  exit 77
fi
BUILD_DIR="$build" scripts/package-linux.sh
TARGETS="package_tests $rig_targets" BUILD_DIR="$build" scripts/build.sh
cd "$build"
status=0
ctest -C Package -R '^InstalledPackage\.' --no-tests=error --output-on-failure -V --timeout 300 \
  --output-junit package-results.xml || status=$?
# As root nothing has a reason to skip: a skip fails the stage.
skipped=$(grep -o 'skipped="[0-9]*"' package-results.xml 2>/dev/null | head -n 1 | tr -dc 0-9 || true)
if [ "${skipped:-unknown}" != 0 ]; then
  echo "test-linux-package: ${skipped:-an unknown number of} test(s) skipped although it runs as root" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
