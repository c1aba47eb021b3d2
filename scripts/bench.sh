#!/usr/bin/env bash
# Runs every benchmark next to its floor, in the same run, writes each run's raw figures to a
# results folder and prints the Markdown table that bench_table makes from them (figure, runs,
# median with its range, floor, ratio, target, met). This script starts, times and stops
# processes; of the figures' arithmetic it does only a process's CPU time (its threads' scheduler
# times added up, in awk, before and after). A mirror's flagged blocks, the medians, ranges, pairs
# and verdicts are bench_table's (bench/bench_table.cpp), which prints the same table again from
# the folder: `build/bench/bench_table <folder>`.
#
#   scripts/bench.sh                 # builds into build/ (or $BUILD_DIR) first
#   BENCH_RUNS=5 BENCH_LONG_RUNS=3   # runs per short figure / per 60 s glitch take
#   BENCH_GLITCH_RUNS=3              # runs of the 60 s glitch takes (default: BENCH_LONG_RUNS)
#   BENCH_CPU_RUNS=8                 # runs of the 20 s CPU figure (a multiple of 4: the order turns)
#   BENCH_ALSA_RUNS=3                # runs of the ALSA path's 60 s idle and loaded takes
#   BENCH_STARTUP_RUNS=21            # runs of the start-up and memory figures (each takes ~5 s)
#   BENCH_RECOVERY_RUNS=5            # runs of the lost mirror found and back (each takes ~25 s)
#   BENCH_CHOICE_RUNS=5              # runs of a refresh and a choice (each takes ~3 s)
#   BENCH_WAKEUP_RUNS=3              # runs of the wake-ups, 20 s idle and 20 s mirroring (each takes ~45 s)
#   BENCH_SKIP="cpu glitch"          # leave figures out: map picture discovery latency cpu wakeups glitch alsa
#                                    # startup recovery choice
#   BENCH_NO_BUILD=1                 # use the binaries as they are
#   BENCH_ALSA=MS|low|high[+rt|-rt]  # the ALSA rows: this setting instead of the program's; +rt/-rt
#                                    # turns the ALSA callback thread's real-time scheduling on/off
#   BENCH_ALSA_ALSO="NAME=SETTING …" # more mirrors in the ALSA takes, each with a row of its own
#   BENCH_RESULTS=DIR                # where the results folders go (default: bench-results/)
#
# With the defaults it runs for about 20 minutes on 2 cores: 8 runs of the 20 s CPU figure
# (5 min), 3 runs of the 60 s glitch take of 3 clients at once (4 min) and of the ALSA path's idle
# and loaded takes (7 min), 21 runs of the start-up (2 min), 5 runs of a lost mirror found and back
# (1 min), and the other short figures (about 5 min).
#
# It starts its own JACK server (dummy backend, 48 kHz, 256-frame periods, named bvbench-<pid>,
# with real-time scheduling where the system allows it), the test rig's 16-channel cable on it,
# and its own Xvfb display for the CPU, start-up and memory figures. The program ends older copies
# of itself when it starts, and a test checks that none runs: so those figures wait until no
# ctest and no other copy of the program runs (up to 10 minutes; then they are left out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="${BUILD_DIR:-build}"
runs="${BENCH_RUNS:-5}"
long_runs="${BENCH_LONG_RUNS:-3}"
cpu_runs="${BENCH_CPU_RUNS:-8}"
glitch_runs="${BENCH_GLITCH_RUNS:-$long_runs}"
alsa_runs="${BENCH_ALSA_RUNS:-3}"
# A start-up varies by 10-40 ms from run to run on a shared machine, as much as the margins it is
# judged by: it takes more runs than the short figures.
startup_runs="${BENCH_STARTUP_RUNS:-21}"
recovery_runs="${BENCH_RECOVERY_RUNS:-5}"
choice_runs="${BENCH_CHOICE_RUNS:-5}"
wakeup_runs="${BENCH_WAKEUP_RUNS:-3}"
skip=" ${BENCH_SKIP:-} "

if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  BUILD_DIR="$build" scripts/build.sh >&2
fi
bin_bench="$build/bench"
# shellcheck source=scripts/lib/rig.sh
. scripts/lib/rig.sh
work=$(mktemp -d /tmp/bvbench.XXXXXX)
rig_init "$build" "$work"
rig="$rig_jack_rig"
program="$rig_program"
started=()   # pids of what this script started beside the rig's, ended by pid on exit
cleanup() {
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do rig_wait_gone "$pid" 3; done
  rig_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for f in "$bin_bench/audio_bench" "$bin_bench/picture_bench" "$bin_bench/mirror_probe" "$bin_bench/jack_copy_floor" \
         "$bin_bench/lag_meter" "$bin_bench/signal_damage" "$bin_bench/portaudio_copy_floor" "$bin_bench/empty_window" \
         "$bin_bench/portaudio_list" "$bin_bench/window_timer" "$bin_bench/bench_table" "$bin_bench/recovery_timer" "$bin_bench/choice_timer" \
         "$bin_bench/wakeup_meter" "$rig" "$program"; do
  [ -x "$f" ] || { echo "bench: $f is missing (is libbenchmark-dev installed? run scripts/deps.sh)" >&2; exit 1; }
done

say() { echo "bench: $*" >&2; }
wanted() { [[ "$skip" != *" $1 "* ]]; }

# The results folder: "records" holds one line per run of a figure ("<kind> key=value ..."),
# "meta" the run's circumstances, *.csv Google Benchmark's output with every repetition, raw/ the
# clients' own output of each glitch take. See bench/bench_records.h.
settings=""
for v in BENCH_RUNS BENCH_LONG_RUNS BENCH_GLITCH_RUNS BENCH_CPU_RUNS BENCH_ALSA_RUNS BENCH_STARTUP_RUNS \
         BENCH_RECOVERY_RUNS BENCH_CHOICE_RUNS BENCH_WAKEUP_RUNS BENCH_SKIP \
         BENCH_ALSA BENCH_ALSA_ALSO; do
  [ -n "${!v:-}" ] && settings="$settings$v=\"${!v}\" "
done
commit=$(git describe --always --dirty 2>/dev/null || echo "not a git checkout")
results_root="${BENCH_RESULTS:-$root/bench-results}"
results="$results_root/$(date -u '+%Y%m%d-%H%M%S')-${commit// /_}"
mkdir -p "$results/raw"
: > "$results/records"
say "raw figures go to $results"
meta() { echo "$1=$2" >> "$results/meta"; }
rec() { echo "$*" >> "$results/records"; }
meta date "$(date -u '+%Y-%m-%d %H:%M UTC')"
meta commit "$commit"
meta command "${settings}scripts/bench.sh"
meta cores "$(nproc)"
meta cpu "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
meta kernel "$(uname -r)"
meta results "${results#"$root"/}"

# The clients below start through rig_start_ready (scripts/lib/rig.sh): their output goes to
# $work/<tag>.out and .err, and what a command substitution started is ended with rig_stop.

# Scheduler time (ns) of every thread of a process and of its children (the program's audio
# engine): first field of /proc/PID/task/*/schedstat.
sched_ns() {
  local p all=$1
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do all="$all $p"; done
  for p in $all; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{ s += $1 } END { printf "%.0f", s }'
}
# How many threads of a process run SCHED_FIFO.
fifo_threads() {
  local n=0 task
  for task in /proc/"$1"/task/*; do
    chrt -p "${task##*/}" 2>/dev/null | grep -q SCHED_FIFO && n=$((n + 1))
  done
  echo "$n"
}

# Tests (ctest or a test executable run by hand) or another copy of the program are running.
busy() { pgrep -x ctest > /dev/null || pgrep -x brevanta > /dev/null || pgrep -f '/[A-Za-z_]+_tests?( |$)' > /dev/null; }
# wait_quiet FIGURE: waits up to 10 minutes for a machine without them; otherwise records the
# figure as left out and fails.
wait_quiet() {
  local waited=0
  while busy && [ "$waited" -lt 600 ]; do
    [ $((waited % 60)) = 0 ] && say "$1 waits: tests or another copy of the program are running"
    sleep 5; waited=$((waited + 5))
  done
  if busy; then
    say "tests or another copy still run after 10 minutes: $1 figures left out"
    rec skipped figure="$1" reason=busy
    return 1
  fi
  rec quiet figure="$1" waited_s="$waited"
}

# Our own Xvfb display, started once, for the program's figures.
start_display() {
  rig_start_display 1920x1080x24 || exit 1
  export LOCALAPPDATA="$work/appdata"
}

# Starts the program on our display and chooses the first entry of its drop-down as a user does
# (a click of the X test extension on the drop-down opens it, Return takes the entry shown); sets
# program_pid once its "Capturing" line is out.
start_program_mirroring() {
  program_pid=""
  if ! rig_start_program "$work/program.out" "$work/program.err" || ! rig_mirror_cable; then
    say "the program did not start mirroring:"; tail -3 "$work/program.out" >&2
    return 1
  fi
  program_pid=$rig_program_pid
}

# ---- channel mapping, discovery and picture (Google Benchmark) --------------------------------
# Every repetition goes to the CSV (bench_table takes their medians and ranges). A block takes 15
# to 35 ns, so a slower stretch of the machine moves a figure by more than the target's margin:
# each figure's repetitions and its floor's are interleaved in random order, so that such a
# stretch falls on both. Two runs for mapping and discovery: Google Benchmark's CSV writer takes
# its columns from the first figures it writes, and only the discovery figures carry counters.
gbench() {
  local name=$1; shift
  "$@" --benchmark_repetitions="$runs" --benchmark_format=csv > "$results/$name.csv" 2> "$work/$name.err" \
    || { say "$name failed:"; cat "$work/$name.err" >&2; exit 1; }
}
if wanted map; then
  say "channel mapping ($runs repetitions)"
  gbench map "$bin_bench/audio_bench" --benchmark_enable_random_interleaving=true \
    --benchmark_filter='^BM_(map_channels|move_bytes)/'
fi
if wanted discovery; then
  say "discovery ($runs repetitions)"
  gbench discovery "$bin_bench/audio_bench" --benchmark_filter='^BM_discovery/'
fi
if wanted picture; then
  say "picture ($runs repetitions of each, interleaved)"
  gbench picture "$bin_bench/picture_bench" --benchmark_enable_random_interleaving=true
fi

# ---- the JACK figures -----------------------------------------------------------------------
need_jack=0
for f in latency cpu wakeups glitch alsa startup; do wanted $f && need_jack=1; done
meta scheduling "no JACK figures"
if [ $need_jack = 1 ]; then
  # Real-time scheduling where the system allows it, like the tests' servers; the start's line
  # says which the figures below were taken with.
  rig_start_server "bvbench-$$"
  echo "$rig_server_line" >&2
  sed -i '/^scheduling=/d' "$results/meta"
  meta scheduling "${rig_server_line#* with }"
  rig_start_cable > /dev/null
fi

# An ALSA setting: program, low, high or MS, with +rt or -rt for the callback thread's real-time
# scheduling; probe_setting prints mirror_probe's options for it.
probe_setting() {
  local s=$1 rt=program
  case $s in *+rt) rt=on; s=${s%+rt} ;; *-rt) rt=off; s=${s%-rt} ;; esac
  echo "--latency $s --alsa-realtime $rt"
}
alsa_setting="${BENCH_ALSA:-program}"
case $alsa_setting in
  program) meta alsa_setting_name "the program's setting" ;;
  *) meta alsa_setting_name "$alsa_setting asked for" ;;
esac
alsa_conf="$root/tests/support/alsa/asoundrc"
alsa_label="CABLE In 16ch (Virtual Cable)"

# Added latency: one recorder takes the tone itself, the cable's output (a direct connection)
# and what the mirror sends to the speaker; lag_meter finds each one's exact lag behind the tone.
# The mirror runs on PortAudio's JACK host API, then through its ALSA host API (ALSA's jack
# plugin, the test configuration) with the setting the program asks for (or BENCH_ALSA), with the
# low default and with the high default.
# measure_lag PATH PROBE-ARGS...: records the direct and the mirror lag of each run.
measure_lag() {
  local tag=$1; shift
  local i probe port rc try direct mirror
  for i in $(seq 1 "$runs"); do
    probe=$(rig_start_ready probe "$@" --seconds 60)
    port=$(jack_lsp -c system:playback_1 | awk 'NR > 1 { sub(/^ +/, ""); print; exit }')
    # A cycle missed under load breaks the sample-exact comparison: up to three takes.
    for try in 1 2 3; do
      rm -f "$work/lat.wav" "$work/lag.txt"
      rc=0
      "$rig" record --from "bv_bench_noise:out_1,CABLE Out 16ch:out_1,$port" --seconds 1.5 --wav "$work/lat.wav" \
        --name bv_bench_rec > /dev/null 2> "$work/rec.err" || rc=$?
      [ "$rc" = 0 ] && "$bin_bench/lag_meter" "$work/lat.wav" --max-lag 8192 --window 4800 > "$work/lag.txt" || true
      [ -s "$work/lag.txt" ] && ! grep -q ' lag -1$' "$work/lag.txt" && break
    done
    rig_stop "$probe"
    direct=$(awk '$2 == 2 { print $4 }' "$work/lag.txt" 2>/dev/null || true)
    mirror=$(awk '$2 == 3 { print $4 }' "$work/lag.txt" 2>/dev/null || true)
    rec latency path="$tag" run="$i" direct="${direct:-nan}" mirror="${mirror:-nan}" rec_rc="$rc" takes="$try"
  done
}
if wanted latency; then
  say "latency ($runs runs each: JACK, ALSA as asked for, ALSA at the low and at the high default)"
  tone=$(rig_start_tone tone --channels 2 --noise 7 --name bv_bench_noise)
  measure_lag jack "$bin_bench/mirror_probe"
  # shellcheck disable=SC2046  # probe_setting prints separate options
  ALSA_CONFIG_PATH="$alsa_conf" measure_lag alsa "$bin_bench/mirror_probe" --label-prefix "$alsa_label" $(probe_setting "$alsa_setting")
  ALSA_CONFIG_PATH="$alsa_conf" measure_lag alsalow "$bin_bench/mirror_probe" --label-prefix "$alsa_label" --latency low
  ALSA_CONFIG_PATH="$alsa_conf" measure_lag alsahigh "$bin_bench/mirror_probe" --label-prefix "$alsa_label" --latency high
  rig_stop "$tone"
fi
# From here on the cable carries a 1 kHz sine at half scale: -9.03 dBFS.
if wanted cpu || wanted wakeups || wanted glitch || wanted alsa; then
  sine=$(rig_start_tone sine --channels 2 --freq 1000 --amp 0.5 --name bv_bench_sine)
fi

# CPU: every thread's scheduler time over 20 s of steady mirroring: the program itself (its window
# on our display, the entry chosen by a click), the mirror without its window, and the floors: a
# PortAudio duplex stream that only copies, and a bare JACK copy client. How much CPU the same
# client takes moves by a third from one 20 s to the next (the server's timing, which core each
# wake-up lands on), more than the 10 % the target allows; so the four run at once, in the same
# 20 s, all fed by the cable and all playing to the speaker, and the order in which they join the
# server turns from run to run. Where the program and the PortAudio floor sit in that order moves
# their ratio more than anything either does (per-run ratios fell in two groups, 0.84-0.95 and
# 1.15-1.19, with the same code), so the runs come in mirror-image pairs: run i+2 joins the four in
# the order of run i turned by two places, which swaps the program's and the floor's positions
# (bench_table pairs them). The program ends older copies of itself, so this figure waits for a
# quiet machine like the start-up figures.
if wanted cpu && wait_quiet cpu; then
  start_display
  say "CPU over 20 s ($cpu_runs runs of the program, the mirror alone and the two floors at once)"
  clients=(floor pa mirror program)
  for i in $(seq 1 "$cpu_runs"); do
    declare -A cpid=()
    order=()
    for k in 0 1 2 3; do
      who=${clients[$(( (k + i) % 4 ))]}
      order+=("$who")
      case $who in
        floor) cpid[$who]=$(rig_start_ready copy "$bin_bench/jack_copy_floor" --seconds 60) ;;
        pa) cpid[$who]=$(rig_start_ready pacopy "$bin_bench/portaudio_copy_floor" --seconds 60) ;;
        mirror) cpid[$who]=$(rig_start_ready probe "$bin_bench/mirror_probe" --seconds 60) ;;
        program) start_program_mirroring || true; cpid[$who]=$program_pid ;;
      esac
    done
    if [ -z "${cpid[program]}" ]; then
      say "CPU run $i left out: the program did not mirror"
      rec cpu run="$i" left_out=program_did_not_mirror
    else
      sleep 1
      declare -A s0=()
      for who in "${clients[@]}"; do s0[$who]=$(sched_ns "${cpid[$who]}"); done
      sleep 20
      line="cpu run=$i order=$(IFS=,; echo "${order[*]}")"
      for who in "${clients[@]}"; do
        line="$line $who=$(( ($(sched_ns "${cpid[$who]}") - ${s0[$who]}) / 1000000 ))"
      done
      rec "$line"
    fi
    for who in "${clients[@]}"; do if [ -n "${cpid[$who]}" ]; then rig_stop "${cpid[$who]}"; fi; done
  done
fi

# The minute of a glitch take: start_minute LOAD starts the observer client that counts the
# server's xruns and, for LOAD "loaded", stress-ng on every core; end_minute waits for both to end
# (in this shell, whose children they are) and sets xruns to the observer's count.
start_minute() {
  observer=$(rig_start_ready observer "$bin_bench/jack_copy_floor" --observe --seconds 57)
  stress=""
  if [ "$1" = loaded ]; then
    stress-ng --cpu "$(nproc)" --timeout 58s --quiet > /dev/null 2>&1 &
    stress=$!; started+=("$stress")
  fi
}
end_minute() {
  rig_wait_gone "$observer" 15
  [ -z "$stress" ] || wait "$stress" 2>/dev/null || true
  xruns=$(awk '$1 == "xruns" { print $2 }' "$work/observer.out")
}
# The recordings of a take: 55 s each, at 48 kHz.
record_seconds=55
asked_frames=$((record_seconds * 48000))
# record_from NAME PORTS: records PORTS into $work/take.NAME.wav in the background and adds the
# recorder to the caller's recorders (NAME → pid).
record_from() {
  rm -f "$work/take.$1.wav"
  "$rig" record --from "$2" --seconds "$record_seconds" --wav "$work/take.$1.wav" --name "bv_bench_rec_$1" \
    > /dev/null 2> "$work/rec.$1.err" &
  recorders[$1]=$!
}
# wait_recorders_end_minute: waits for the caller's recorders (their exit codes to
# $work/rec.NAME.rc), then ends the minute (sets xruns).
wait_recorders_end_minute() {
  local name rc
  for name in "${!recorders[@]}"; do
    rc=0; wait "${recorders[$name]}" || rc=$?
    echo "$rc" > "$work/rec.$name.rc"
  done
  end_minute
}
# score NAME PID FIELDS...: stops the client PID that wrote $work/NAME.out, keeps its output in the
# results' raw/ folder and records "FIELDS who=NAME" with the minute's xruns, its recording's
# damage (signal_damage: "blocks N damaged M share S frames F channels C"), the recorder's exit
# code and its flagged blocks (bench_table counts them in the client's output; 0 for the copy
# client, which has no flags).
score() {
  local name=$1 pid=$2; shift 2
  local fields="$*" damage
  rig_stop "$pid"
  damage=$("$bin_bench/signal_damage" "$work/take.$name.wav" --freq 1000 --amp 0.5 --skip 1 2>/dev/null) || damage=""
  cp "$work/$name.out" "$results/raw/$(echo "$fields" | tr ' =' '-_')-$name.out" 2>/dev/null || true
  rm -f "$work/take.$name.wav"
  # shellcheck disable=SC2086  # the words of signal_damage's line
  set -- $damage
  rec "$fields who=$name xruns=${xruns:-nan} blocks=${2:-nan} damaged=${6:-nan} frames=${8:-nan} channels=${10:-nan}" \
      "asked_frames=$asked_frames rec_rc=$(cat "$work/rec.$name.rc" 2>/dev/null || echo nan) flagged=$("$bin_bench/bench_table" --flagged-blocks "$work/$name.out")" \
      "${extra_fields[$name]:-}"
}

# Glitches under load on the JACK path: the mirror and two identical bare copy clients copy the
# cable's 1 kHz sine to the speaker for 60 s with every core busy (stress-ng), all at once, in the
# same minute: how many cycles the server misses under load varies from one minute to the next far
# more than the clients differ. The two copy clients show how far two identical clients differ in
# the same minutes. Each one's speaker output is recorded from its own ports while an observer
# client counts the server's xruns; signal_damage counts the recorded 256-frame blocks that are
# not the clean sine. Which one joins the server first turns from run to run.
jack_take() {
  local run=$1 who ports k
  local -A pids=() recorders=() extra_fields=()
  local clients=(copy again mirror) order=()
  for k in 0 1 2; do order+=("${clients[$(( (k + run - 1) % 3 ))]}"); done
  for who in "${order[@]}"; do
    case $who in
      copy|again) pids[$who]=$(rig_start_ready "$who" "$bin_bench/jack_copy_floor" --name "bv_copy_$who" --seconds 60) ;;
      mirror) pids[$who]=$(rig_start_ready mirror "$bin_bench/mirror_probe" --seconds 60) ;;
    esac
  done
  start_minute loaded
  for who in "${clients[@]}"; do
    # The copy clients' ports carry their names; the mirror's are the speaker's other connections.
    ports=$(for p in system:playback_1 system:playback_2; do
              jack_lsp -c "$p" | awk 'NR > 1 { sub(/^ +/, ""); print }' |
                if [ "$who" = mirror ]; then grep -v '^bv_copy_'; else grep "^bv_copy_$who:"; fi | head -1
            done | paste -sd, -)
    [ -n "$ports" ] || { say "no speaker ports of the $who client"; return 1; }
    record_from "$who" "$ports"
  done
  local xruns
  wait_recorders_end_minute
  for who in "${clients[@]}"; do score "$who" "${pids[$who]}" glitch run="$run" load=loaded; done
}
if wanted glitch; then
  if ! command -v stress-ng > /dev/null; then
    say "stress-ng is missing (scripts/deps.sh installs it): glitch figure skipped"
  else
    say "glitches under load ($glitch_runs runs of 60 s of two copy clients and the mirror at once)"
    for i in $(seq 1 "$glitch_runs"); do jack_take "$i"; done
  fi
fi

# The ALSA path's setting over 60 s idle and 60 s loaded, against the high default. How many
# cycles the server misses varies from one loaded minute to the next far more than anything the
# setting changes, so the settings mirror at once, in the same minutes: one mirror asks for what
# the program asks for (or BENCH_ALSA), two others for the high default (and BENCH_ALSA_ALSO adds
# more). Each one's speaker output is recorded from its own ports, and one observer counts the
# server's xruns for all. Where a mirror joins the server's order can matter as much as its
# setting (in the runs that led here, the one started first mostly flagged more), so the order
# turns from run to run; the two high-default mirrors show how far two mirrors of the same
# setting differ in the same minutes. Each mirror's SCHED_FIFO threads are counted mid-take.
# shellcheck disable=SC2206  # BENCH_ALSA_ALSO is a list of words
alsa_mirrors=("ours=$alsa_setting" high=high again=high ${BENCH_ALSA_ALSO:-})
alsa_take() {
  local load=$1 run=$2 who ports k n=${#alsa_mirrors[@]} order=()
  local -A pids=() recorders=() extra_fields=() settings=()
  for k in $(seq 0 $((n - 1))); do
    who=${alsa_mirrors[$k]%%=*}; settings[$who]=${alsa_mirrors[$k]#*=}
    order+=("${alsa_mirrors[$(( (k + run - 1) % n ))]%%=*}")
  done
  for who in "${order[@]}"; do
    # shellcheck disable=SC2046  # probe_setting prints separate options
    pids[$who]=$(ALSA_CONFIG_PATH="$alsa_conf" rig_start_ready "$who" "$bin_bench/mirror_probe" \
      --label-prefix "$alsa_label" $(probe_setting "${settings[$who]}") --seconds 60)
  done
  start_minute "$load"
  for who in "${!settings[@]}"; do
    # ALSA's jack plugin names the playback client after the program and its pid.
    ports=$(jack_lsp | grep -E "^mirror_probe\.P\.${pids[$who]}\.[0-9]+:out_" | paste -sd, -)
    [ -n "$ports" ] || { say "no speaker ports of the $who mirror"; return 1; }
    record_from "$who" "$ports"
  done
  sleep 10
  for who in "${!settings[@]}"; do
    extra_fields[$who]="setting=${settings[$who]} fifo_threads=$(fifo_threads "${pids[$who]}")"
  done
  local xruns
  wait_recorders_end_minute
  for who in "${!settings[@]}"; do score "$who" "${pids[$who]}" alsa run="$run" load="$load"; done
}
if wanted alsa; then
  if ! command -v stress-ng > /dev/null; then
    say "stress-ng is missing (scripts/deps.sh installs it): ALSA glitch figures skipped"
  else
    say "ALSA path, ${alsa_mirrors[*]} at once ($alsa_runs runs of 60 s idle and 60 s loaded)"
    for i in $(seq 1 "$alsa_runs"); do
      for load in idle loaded; do alsa_take "$load" "$i"; done
    done
  fi
fi
# Wake-ups: how often each thread of the program wakes, and its CPU, over 20 s with the window up
# and nothing mirrored (from a second after its start-up prompt) and over 20 s of mirroring the
# cable chosen by a click, beside the copy-only PortAudio stream in the same 20 s. wakeup_meter
# reads each thread's counts in /proc (bench/thread_wakeups.h says what it counts); it measures
# the window's process with its children named bv-engine (its audio engine: none while idle).
# bench_table tells the audio callback's thread from the others. Each run starts the program with
# fresh data folders, so that nothing of a run before is chosen again by itself.
wake_meter() {
  local tag=$1 run=$2 phase=$3 who=$4 kind rest; shift 4
  "$bin_bench/wakeup_meter" --seconds 20 "$@" > "$work/wake.$tag" 2> "$work/wake.$tag.err" || return 1
  while read -r kind rest; do rec "wake_$kind run=$run phase=$phase who=$who $rest"; done < "$work/wake.$tag"
}
if wanted wakeups && wait_quiet wakeups; then
  start_display
  say "wake-ups ($wakeup_runs runs of 20 s idle and 20 s mirroring, the copy-only stream beside the mirror)"
  for i in $(seq 1 "$wakeup_runs"); do
    export LOCALAPPDATA="$work/appdata.wake$i"
    if ! rig_start_program "$work/program.out" "$work/program.err"; then
      say "wake-up run $i left out: the program did not show its prompt"
      rec wake_run run="$i" left_out=no_prompt
      continue
    fi
    pid=$rig_program_pid
    sleep 1
    wake_meter idle "$i" idle program --children bv-engine "$pid" || say "wake-up run $i: the idle meter failed"
    pa=$(rig_start_ready pacopy "$bin_bench/portaudio_copy_floor" --seconds 60) || pa=""
    if [ -n "$pa" ] && rig_mirror_cable; then
      sleep 1
      wake_meter mirroring "$i" mirroring program --children bv-engine "$pid" &
      meter=$!
      wake_meter copy "$i" mirroring copy "$pa" || say "wake-up run $i: the copy stream's meter failed"
      wait "$meter" || say "wake-up run $i: the mirror's meter failed"
      rec wake_run run="$i"
    else
      say "wake-up run $i left out: the program did not mirror or the copy-only stream did not start"
      rec wake_run run="$i" left_out=no_mirror
    fi
    [ -z "$pa" ] || rig_stop "$pa"
    rig_stop "$pid"
  done
fi
[ -n "${sine:-}" ] && rig_stop "$sine"

# ---- start-up and memory (the real program) ---------------------------------------------------
if wanted startup && wait_quiet startup; then
  say "start-up and memory ($startup_runs runs each)"
  start_display
  "$bin_bench/window_timer" -- "$bin_bench/empty_window" > /dev/null 2>&1 || true  # warm the caches
  for i in $(seq 1 "$startup_runs"); do
    "$bin_bench/window_timer" -- "$bin_bench/empty_window" 2> /dev/null > "$work/t.empty" \
      || { say "empty window run $i failed"; rec startup run="$i" failed=empty; continue; }
    "$bin_bench/window_timer" --exit -- "$bin_bench/portaudio_list" 2> /dev/null > "$work/t.list" \
      || { say "PortAudio list run $i failed"; rec startup run="$i" failed=list; continue; }
    "$bin_bench/window_timer" -- "$program" 2> "$work/prog.err" > "$work/t.prog" \
      || { say "program run $i failed:"; tail -3 "$work/prog.err" >&2; rec startup run="$i" failed=program; continue; }
    read -r _ empty_ms _ empty_kb < "$work/t.empty"
    read -r _ list_ms _ _ < "$work/t.list"
    read -r _ program_ms _ program_kb < "$work/t.prog"
    rec startup run="$i" empty_ms="$empty_ms" empty_kb="$empty_kb" list_ms="$list_ms" program_ms="$program_ms" \
      program_kb="$program_kb"
  done
fi

# ---- a lost mirror found and back (the program's window and its engine; a server killed) -----
# The timer starts and kills a JACK server of its own (named bvrecov-<pid>); its window ends
# older copies of the program at start-up, as the program does.
if wanted recovery && wait_quiet recovery; then
  say "a lost mirror found and back ($recovery_runs runs)"
  "$bin_bench/recovery_timer" --server "bvrecov-$$" --state "$work/recovery" --runs "$recovery_runs" \
    2> "$results/raw/recovery.err" > "$work/recovery.out" || say "every run of the recovery timer failed"
  while read -r line; do rec "$line"; done < "$work/recovery.out"
fi

# ---- a refresh and a choice (the program's mirror owner and its engine, no window) ------------
# The timer starts a JACK server of its own (named bvchoice-<pid>); the program's diagnostic lines
# in its output are left out of the records.
if wanted choice && wait_quiet choice; then
  say "a refresh and a choice ($choice_runs runs)"
  "$bin_bench/choice_timer" --server "bvchoice-$$" --state "$work/choice" --runs "$choice_runs" \
    2> "$results/raw/choice.err" > "$work/choice.out" || say "every run of the choice timer failed"
  grep '^choice run=' "$work/choice.out" | while read -r line; do rec "$line"; done
fi

meta finished "$(date -u '+%Y-%m-%d %H:%M UTC')"
say "raw figures: $results (the table again: $bin_bench/bench_table $results)"
"$bin_bench/bench_table" "$results"
