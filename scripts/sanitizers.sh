#!/usr/bin/env bash
# The suite again under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and the pairing fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan BUILD_TYPE=Debug scripts/build.sh -DBREVANTA_SANITIZE=ON -DBREVANTA_BUILD_BENCH=OFF
(cd build-asan &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== ThreadSanitizer (the tests that hand data between threads)"
BUILD_DIR=build-tsan BUILD_TYPE=Debug TARGETS="gui_tests audio_unit_tests audio_integration_tests jack_rig" \
  scripts/build.sh -DBREVANTA_TSAN=ON -DBREVANTA_BUILD_BENCH=OFF
# history_size=7: the longest history of each thread's accesses TSan keeps. With the default, the
# stack of an access that is not recent enough is lost ("failed to restore the stack"), and then
# no suppression naming a frame of it can match (the console's hand-off, seen about once in 40
# loaded runs).
export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp history_size=7 halt_on_error=1"
build-tsan/tests/unit/audio_unit_tests --gtest_filter='StatusFlagReporter.*:Mirror.*:MirrorLoss.*'
QT_QPA_PLATFORM=offscreen build-tsan/tests/gui/gui_tests \
  --gtest_filter='ConsoleLog.LinesFromAnotherThreadArriveInOrder:Startup.*:Selector.*'
# The real mirror: PortAudio's JACK and ALSA streams on the build's private JACK server (CTest
# starts and stops it as the fixture of these cases).
(cd build-tsan && ctest --output-on-failure --timeout 600 -R '^RealMirror\.')
unset TSAN_OPTIONS

echo "== Fuzzing the pairing rule (30 s)"
CC=clang CXX=clang++ BUILD_DIR=build-fuzz TARGETS=pairing_fuzz scripts/build.sh \
  -DBREVANTA_FUZZ=ON -DBREVANTA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
corpus=$(mktemp -d)
# New inputs go to the scratch corpus; a crash is written to build-fuzz/ and fails the run:
# copy it into tests/fuzz/regressions/ once it is fixed.
ASAN_OPTIONS=detect_leaks=0 build-fuzz/tests/fuzz/pairing_fuzz -max_total_time=30 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ "$corpus" tests/fuzz/regressions
rm -rf "$corpus"
