#!/usr/bin/env bash
# The suite again under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer (with a canary that the suppressions must let through), and the pairing fuzz
# target for a bounded time. Every step fails on the first report, and a step that selects no
# test fails as well.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

# Runs a GoogleTest executable (with a --gtest_filter) and fails when it fails or when the
# filter selected no test: GoogleTest itself passes a run of nothing.
gtest_selected() {
  local out rc=0
  out=$(mktemp)
  "$@" 2>&1 | tee "$out" || rc=$?
  if [ "$rc" -eq 0 ] && ! grep -Eq '^\[==========\] [1-9][0-9]* tests? from .* ran\.' "$out"; then
    echo "no test ran: $*" >&2
    rc=1
  fi
  rm -f "$out"
  return "$rc"
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan BUILD_TYPE=Debug scripts/build.sh -DBREVANTA_SANITIZE=ON -DBREVANTA_BUILD_BENCH=OFF
(cd build-asan &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)

echo "== ThreadSanitizer (the tests that hand data between threads)"
BUILD_DIR=build-tsan BUILD_TYPE=Debug \
  TARGETS="gui_tests startup_tests engine_tests window_audio_tests audio_integration_tests jack_rig tsan_canary" \
  scripts/build.sh -DBREVANTA_TSAN=ON -DBREVANTA_BUILD_BENCH=OFF
# history_size=7: the longest history of each thread's accesses TSan keeps. With the default, the
# stack of an access that is not recent enough is lost ("failed to restore the stack"), and then
# no suppression naming a frame of it can match (Qt's event queue, seen about once in 40 loaded
# runs).
export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp history_size=7 halt_on_error=1"

# The canary first: a race inside a call handed over to the window's thread, which the
# suppressions must not hide. It has to stop with TSan's report of that race.
echo "-- canary: a race inside a handed-over console call must be reported"
canary_rc=0
canary_out=$(QT_QPA_PLATFORM=offscreen build-tsan/tests/sanitizers/tsan_canary 2>&1) || canary_rc=$?
# The report must be the planted race: between the handed-over call (which runs RacingConsole's
# log) and the write after the hand-off.
if [ "$canary_rc" -ne 0 ] && grep -q 'WARNING: ThreadSanitizer: data race' <<<"$canary_out" &&
  grep -q 'write_after_handing_over' <<<"$canary_out" &&
  grep -q 'SUMMARY: ThreadSanitizer: data race .*tsan_canary\.cpp:[0-9]* in log' <<<"$canary_out"; then
  grep -E -m2 'WARNING: ThreadSanitizer: data race|SUMMARY: ThreadSanitizer' <<<"$canary_out"
  echo "   reported (status $canary_rc): the suppressions let a race in a handed-over call through"
else
  printf '%s\n' "$canary_out" >&2
  echo "the canary's race was not reported (status $canary_rc): tests/sanitizers/tsan.supp hides races in handed-over console calls" >&2
  exit 1
fi

gtest_selected build-tsan/tests/engine/engine_tests --gtest_filter='StatusFlagReporter.*:EngineServerTest.*'
gtest_selected build-tsan/tests/window_audio/window_audio_tests --gtest_filter='Mirror.*:MirrorLoss.*:EngineHost.*'
QT_QPA_PLATFORM=offscreen gtest_selected build-tsan/tests/ui/gui_tests \
  --gtest_filter='ConsoleLog.LinesFromAnotherThreadArriveInOrder:ConsoleHandOffTest.*:Selector.*'
QT_QPA_PLATFORM=offscreen gtest_selected build-tsan/tests/app/startup_tests --gtest_filter='Startup.*'
# The real mirror: PortAudio's JACK and ALSA streams on the build's private JACK server (CTest
# starts and stops it as the fixture of these cases).
(cd build-tsan && ctest --output-on-failure --no-tests=error --timeout 600 -R '^RealMirror\.')
unset TSAN_OPTIONS

echo "== Fuzzing the pairing rule (30 s) and the engine's messages (30 s)"
# Undefined behaviour stops the run like a crash (-fno-sanitize-recover, halt_on_error): left to
# recover, UBSan only prints its finding and the fuzzer carries on to a pass.
CC=clang CXX=clang++ BUILD_DIR=build-fuzz TARGETS="pairing_fuzz wire_fuzz" scripts/build.sh \
  -DBREVANTA_FUZZ=ON -DBREVANTA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
corpus=$(mktemp -d)
# New inputs go to the scratch corpus; a crash is written to build-fuzz/ and fails the run:
# copy it into tests/fuzz/regressions/ once it is fixed.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-fuzz/tests/fuzz/pairing_fuzz -max_total_time=30 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ "$corpus" tests/fuzz/regressions
rm -rf "$corpus"
# The messages between the window and its audio engine: both parsers and the frame reader.
corpus=$(mktemp -d)
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-fuzz/tests/fuzz/wire_fuzz -max_total_time=30 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ "$corpus" tests/fuzz/wire_regressions
rm -rf "$corpus"
