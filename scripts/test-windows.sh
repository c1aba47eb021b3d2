#!/usr/bin/env bash
# Builds the parts of the program that need no Qt for 64-bit Windows (mingw-w64) and runs their
# tests under Wine, with the real PortAudio:
#   1. installs what is missing (mingw-w64 with the posix thread model, Wine, GoogleTest's source);
#   2. fetches PortAudio 19.7.0's upstream tarball through apt's source mechanism with a private
#      apt configuration (the system's is left alone), checks it against the .dsc and builds it
#      static for Windows;
#   3. builds GoogleTest for Windows from /usr/src/googletest;
#   4. builds our parts and their tests into build-windows/ (-Wall -Wextra -Wpedantic -Werror);
#   5. starts a private, headless PipeWire session with pipewire-pulse (two sinks and an
#      eight-channel virtual cable: tests/support/pipewire_session.sh, "windows"), points Wine's
#      audio at it through Wine's PulseAudio driver, runs the tests under Wine in a private
#      prefix, and ends with "N passed, M failed"; it fails when a test failed or none passed.
# Downloads and third-party builds go to $BREVANTA_WINDOWS_CACHE (default .cache/windows/, not in
# git); a second run reuses them. The tests start and end processes named Brevanta.exe: on a
# machine shared with other test runs, name a lock file in BREVANTA_TEST_LOCK and the Wine stage
# runs under flock on it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${BREVANTA_WINDOWS_CACHE:-$root/.cache/windows}
build=${BREVANTA_WINDOWS_BUILD:-$root/build-windows}
prefix=$cache/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
mkdir -p "$cache"
# shellcheck source=scripts/lib/windows-third-party.sh
. scripts/lib/windows-third-party.sh

stage_start=0
stage() { stage_start=$(date +%s); echo "== Windows: $1"; }
stage_done() { echo "   ($(( $(date +%s) - stage_start )) s)"; }

# ---- 1. Tools ---------------------------------------------------------------------------------
stage "tools"
scripts/deps.sh g++-mingw-w64-x86-64-posix wine wine64 libgtest-dev cmake ninja-build ca-certificates \
  pipewire pipewire-bin wireplumber pipewire-pulse pulseaudio-utils dbus
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
stage_done

# ---- 2. PortAudio 19.7.0 ----------------------------------------------------------------------
if [ ! -f "$prefix/lib/libportaudio.a" ] || [ "$(cat "$prefix/.portaudio" 2>/dev/null)" != 19.7.0 ]; then
  stage "PortAudio 19.7.0 (fetch, check, build)"
  portaudio_for_windows "$cache" "$prefix" "$toolchain" "${launcher[@]}"
  stage_done
fi

# ---- 3. GoogleTest ----------------------------------------------------------------------------
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
if [ ! -f "$prefix/lib/libgtest.a" ] || [ "$(cat "$prefix/.googletest" 2>/dev/null)" != "$gtest_version" ]; then
  stage "GoogleTest $gtest_version"
  rm -rf "$cache/googletest-build"
  cmake -S /usr/src/googletest -B "$cache/googletest-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${launcher[@]}" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$cache/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$cache/googletest-build" >/dev/null
  echo "$gtest_version" >"$prefix/.googletest"
  stage_done
fi

# ---- 4. Our Windows parts ---------------------------------------------------------------------
stage "build-windows/"
# Release: without debug information the static test executables build and link markedly faster.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DBREVANTA_WINDOWS_PARTS=ON -DBREVANTA_WINDOWS_PREFIX="$prefix" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
stage_done

# ---- 5. Tests under Wine ----------------------------------------------------------------------
stage "tests under Wine"
export WINEPREFIX=$cache/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Sound: Wine's PulseAudio driver on a PipeWire session of the run's own. It names every endpoint
# after its description, as Windows does ("CABLE Out 16ch (Virtual Cable)"); Wine's ALSA driver
# would call it "In: …". The session ends with the script.
session=$build/pipewire-session
sh tests/support/pipewire_session.sh start "$session" windows
trap 'sh tests/support/pipewire_session.sh stop "$session" >/dev/null' EXIT
export XDG_RUNTIME_DIR=$session/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$session/bus
# The engine's tests take the cable away and add it again through the session's script, which
# they start as a Unix program from under Wine.
export BV_PIPEWIRE_SCRIPT=$root/tests/support/pipewire_session.sh BV_PIPEWIRE_SESSION=$session
unset ALSA_CONFIG_PATH PULSE_SERVER
reports=$build/test-reports
rm -rf "$reports"
mkdir -p "$reports"
lock=()
[ -n "${BREVANTA_TEST_LOCK:-}" ] && lock=(flock "$BREVANTA_TEST_LOCK")
status=0
# One Wine session for the whole run: the server stays up and its background services start
# once, here, with their output going nowhere (started from inside CTest they would hold its
# output pipes open and keep it waiting).
"${lock[@]}" sh -c '
  echo "   (waited $(( $(date +%s) - $2 )) s for the test lock)"
  wineboot -i </dev/null >/dev/null 2>&1
  wine reg add "HKCU\\Software\\Wine\\Drivers" /v Audio /d pulse /f </dev/null >/dev/null 2>&1
  wineserver -w  # everything the prefix start left running has finished
  wineserver -p
  wineboot </dev/null >/dev/null 2>&1  # the services start again here, not inside CTest
  cd "$1" && ctest --output-on-failure --no-tests=error --timeout 300
  rc=$?
  wineserver -k 2>/dev/null
  exit $rc' sh "$build" "$(date +%s)" || status=$?
stage_done

# Every test executable registered in tests/windows/CMakeLists.txt (bv_windows_test) runs above
# and is counted here: new Windows tests need no change to this script.
# The summary adds up the test cases of every executable's report; an executable that wrote no
# report (it crashed or hung) counts as one failure.
passed=0
failed=0
for t in $(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p'); do
  report=$reports/$t.xml
  if [ ! -f "$report" ]; then
    echo "no report from $t"
    failed=$((failed + 1))
    continue
  fi
  head=$(grep -m1 '<testsuites' "$report")
  tests=$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$head")
  failures=$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$head")
  errors=$(sed -n 's/.* errors="\([0-9]*\)".*/\1/p' <<<"$head")
  disabled=$(sed -n 's/.* disabled="\([0-9]*\)".*/\1/p' <<<"$head")
  skipped=$(grep -c '<skipped' "$report" || true)
  passed=$((passed + tests - failures - errors - disabled - skipped))
  failed=$((failed + failures + errors + skipped))
done
echo "$passed passed, $failed failed"
# A stage that ran nothing proves nothing.
if [ "$passed" -eq 0 ]; then
  echo "no Windows test passed: the stage fails" >&2
  exit 1
fi
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
