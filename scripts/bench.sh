#!/usr/bin/env bash
# Runs every benchmark next to its floor, measured in the same run, and prints one Markdown table
# (figure, floor, ratio, target, met). Every figure is the median of several runs.
#
#   scripts/bench.sh                 # builds into build/ (or $BUILD_DIR) first
#   BENCH_RUNS=5 BENCH_LONG_RUNS=3   # runs per short figure / per 60 s glitch take
#   BENCH_GLITCH_RUNS=3              # runs of the 60 s glitch takes (default: BENCH_LONG_RUNS)
#   BENCH_CPU_RUNS=8                 # runs of the 20 s CPU figure (a multiple of 4: the order turns)
#   BENCH_ALSA_RUNS=3                # runs of the ALSA path's 60 s idle and loaded takes
#   BENCH_STARTUP_RUNS=21            # runs of the start-up and memory figures (each takes ~5 s)
#   BENCH_SKIP="cpu glitch"          # leave figures out: map picture discovery latency cpu glitch alsa startup
#   BENCH_NO_BUILD=1                 # use the binaries as they are
#   BENCH_ALSA=MS|low                # the ALSA rows: this suggested latency instead of the program's
#
# With the defaults it runs for about 20 minutes on 2 cores: 8 runs of the 20 s CPU figure
# (5 min), 3 runs of the 60 s glitch take of 2 clients at once (4 min) and of the ALSA path's idle
# and loaded takes (7 min), 21 runs of the start-up (2 min), and the other short figures (about 5 min).
#
# It starts its own JACK server (dummy backend, 48 kHz, 256-frame periods, named bvbench-<pid>),
# the test rig's 16-channel cable on it, and its own Xvfb display for the start-up and memory
# figures. The program ends older copies of itself when it starts, and a test checks that none
# runs: so the start-up figures wait until no ctest and no other copy of the program runs.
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
# judged by: its median takes more runs than the short figures'.
startup_runs="${BENCH_STARTUP_RUNS:-21}"
skip=" ${BENCH_SKIP:-} "

if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  BUILD_DIR="$build" scripts/build.sh >&2
fi
bin_bench="$build/bench"
rig="$build/tests/jack/jack_rig"
program="$root/$build/src/brevanta"
for f in "$bin_bench/audio_bench" "$bin_bench/picture_bench" "$bin_bench/mirror_probe" "$bin_bench/jack_copy_floor" \
         "$bin_bench/lag_meter" "$bin_bench/signal_damage" "$bin_bench/portaudio_copy_floor" "$bin_bench/empty_window" "$bin_bench/portaudio_list" "$bin_bench/window_timer" \
         "$rig" "$program"; do
  [ -x "$f" ] || { echo "bench: $f is missing (is libbenchmark-dev installed? run scripts/deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/bvbench.XXXXXX)
started=()   # pids of what this script started, ended by pid on exit
xvfb_pid=""
jack_state="$work/jack"
cleanup() {
  for f in "$work/program.pids" "$work/ready.pids"; do [ -f "$f" ] && started+=($(cat "$f")); done
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait_gone "$pid" 3; done
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null || true
  sh tests/support/jack_server.sh stop "$jack_state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { echo "bench: $*" >&2; }
wanted() { [[ "$skip" != *" $1 "* ]]; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", ($1) }"; }
yesno() { case $1 in *nan*) echo "**no**"; return ;; esac; if awk "BEGIN { exit !($1) }"; then echo yes; else echo "**no**"; fi; }

# Starts a command in the background with its output in $work/<tag>.out; waits for its "ready".
start_ready() {
  local tag=$1; shift
  "$@" > "$work/$tag.out" 2> "$work/$tag.err" &
  local pid=$!
  echo "$pid" >> "$work/ready.pids"  # run in a command substitution: cleanup reads them from here
  for _ in $(seq 1 300); do
    grep -q '^ready' "$work/$tag.out" 2>/dev/null && { echo "$pid"; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  say "$tag did not get ready:"; cat "$work/$tag.err" >&2
  return 1
}
# start_ready runs in a command substitution, so what it starts is no child of this shell and
# `wait` cannot wait for it: these poll until the process is gone (up to S seconds, default 10).
wait_gone() {
  wait "$1" 2>/dev/null || true
  local tries=$(( ${2:-10} * 20 ))
  while kill -0 "$1" 2>/dev/null && [ "$tries" -gt 0 ]; do sleep 0.05; tries=$((tries - 1)); done
}
stop_pid() { kill -TERM "$1" 2>/dev/null || true; wait_gone "$1"; }
# Scheduler time (ns) of every thread of a process: first field of /proc/PID/task/*/schedstat.
sched_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }

# Tests (ctest or a test executable run by hand) or another copy of the program are running.
busy() { pgrep -x ctest > /dev/null || pgrep -x brevanta > /dev/null || pgrep -f '/[A-Za-z_]+_tests?( |$)' > /dev/null; }

# Our own Xvfb display, started once, for the program's figures.
start_display() {
  [ -n "$xvfb_pid" ] && return 0
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { say "Xvfb did not start"; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
  export LOCALAPPDATA="$work/appdata"
  unset QT_QPA_PLATFORM
}

# Starts the program on our display and chooses the first entry of its drop-down as a user does
# (two clicks of the X test extension on the drop-down: open, choose the entry shown); prints its
# pid once its "Capturing" line is out.
start_program_mirroring() {
  "$program" > "$work/program.out" 2> "$work/program.err" &
  local pid=$!
  echo "$pid" >> "$work/program.pids"  # started in a subshell: cleanup reads them from here
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Brevanta - ' 2>/dev/null | head -1)
  [ -n "$window" ] || { say "the program's window did not show"; return 1; }
  # Wait for the start-up task's prompt: the list is filled and the window is idle.
  for _ in $(seq 1 100); do grep -q 'Select Output Audio Channel Below.' "$work/program.out" && break; sleep 0.1; done
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The drop-down sits at the bottom left, after its 'MIRROR CHANNEL' label.
  for _ in 1 2; do
    xdotool mousemove $((X + 185)) $((Y + HEIGHT - 22)) click 1
    sleep 0.5
  done
  for _ in $(seq 1 50); do
    grep -q "^Capturing 'CABLE Out 16ch'" "$work/program.out" && { echo "$pid"; return 0; }
    sleep 0.1
  done
  say "the program did not start mirroring:"; tail -3 "$work/program.out" >&2
  return 1
}

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 |"); say "${rows[-1]}"; }

# ---- channel mapping and discovery (Google Benchmark) ----------------------------------------
# CSV columns: name,iterations,real_time,cpu_time,time_unit,...; medians of the repetitions.
if wanted map || wanted discovery; then
  say "channel mapping and discovery ($runs repetitions)"
  # Two runs: Google Benchmark's CSV writer takes its columns from the first figures it writes,
  # and only the discovery figures carry counters. A block takes 15 to 35 ns, so a slower stretch
  # of the machine moves a figure by more than the target's margin: the mappings' and their
  # floors' repetitions are interleaved in random order, so that such a stretch falls on both.
  "$bin_bench/audio_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_filter='^BM_(map_channels|move_bytes)/' --benchmark_format=csv > "$work/map.csv" 2> "$work/map.err" \
    || { say "audio_bench (mapping) failed:"; cat "$work/map.err" >&2; exit 1; }
  "$bin_bench/audio_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_filter='^BM_discovery/' --benchmark_format=csv > "$work/discovery.csv" 2> "$work/discovery.err" \
    || { say "audio_bench (discovery) failed:"; cat "$work/discovery.err" >&2; exit 1; }
  agg() { cat "$work/map.csv" "$work/discovery.csv" | awk -F, -v n="$1" '$1 ~ ("^\"" n "(/repeats:[0-9]+)?_median\"$") { print $4 }'; }
  frames=256
  if wanted map; then
    # Both sides are capped at 2 channels, so these are all the mappings there are.
    for pair in "2 2" "1 2" "2 1"; do
      set -- $pair
      t=$(agg "BM_map_channels/in:$1/out:$2"); f=$(agg "BM_move_bytes/in:$1/out:$2")
      t_ns=$(calc "$t / $frames" 3); f_ns=$(calc "$f / $frames" 3); ratio=$(calc "$t / $f")
      row "channel mapping $1→$2, ns/frame" "$t_ns" "moving the same bytes ($1 ch read, $2 written): $f_ns" "$ratio" "≤ 1.5" "$(yesno "$ratio <= 1.5")"
    done
  fi
  if wanted discovery; then
    d10=$(agg "BM_discovery/devices:10"); d100=$(agg "BM_discovery/devices:100"); d1000=$(agg "BM_discovery/devices:1000")
    # The entries each scan offered and the cables in its catalogue (a quarter of the devices are
    # cable ends): columns of the CSV named by its header.
    counter() { awk -F, -v n="$1" -v c="$2" 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); if ($i == c) col = i } }
      $1 ~ ("^\"" n "(/repeats:[0-9]+)?_median\"$") { print $col }' "$work/discovery.csv"; }
    found=""; all_found=1
    for n in 10 100 1000; do
      e=$(counter "BM_discovery/devices:$n" entries); c=$(counter "BM_discovery/devices:$n" cables)
      found="$found${found:+ / }$(calc "$e" 0) of $(calc "$c" 0)"
      awk "BEGIN { exit !($e == $c && $c > 0) }" || all_found=0
    done
    # Growth exponent between 100 and 1,000 devices (2 = devices²); checked against 2.1 to leave
    # room for timing noise.
    exp=$(calc "log($d1000 / $d100) / log(10)")
    row "discovery, ms, 10 / 100 / 1,000 devices (entries found of cables)" \
      "$(calc "$d10" 3) / $(calc "$d100" 2) / $(calc "$d1000" 1) ($found)" "—" \
      "growth exponent $exp (100→1,000)" "every cable found; exponent ≤ 2.1; ≤ 50 ms at 1,000" \
      "$(yesno "$all_found == 1 && $exp <= 2.1 && $d1000 <= 50")"
  fi
fi

# ---- picture --------------------------------------------------------------------------------
if wanted picture; then
  say "picture ($runs repetitions of each)"
  "$bin_bench/picture_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv > "$work/picture.csv" 2> "$work/picture.err" \
    || { say "picture_bench failed:"; cat "$work/picture.err" >&2; exit 1; }
  # Column 3 is the wall time, column 4 the whole process's CPU time (the work runs on threads).
  pagg() { awk -F, -v n="$1" -v col="$2" '$1 ~ ("^\"" n "(/[a-z_:0-9]+)*_median\"$") { print $col }' "$work/picture.csv"; }
  dec=$(pagg BM_DecodeDefaultPicture 3); all=$(pagg BM_PrepareDefaultThumbnail 3)
  dec_cpu=$(pagg BM_DecodeDefaultPicture 4); all_cpu=$(pagg BM_PrepareDefaultThumbnail 4)
  extra=$(calc "$all - $dec" 1)
  row "picture: decode + Lanczos thumbnail + PNG encode, ms wall (process CPU)" \
    "$(calc "$all" 1) ($(calc "$all_cpu" 1)); thumbnail + encode $extra" \
    "decode alone: $(calc "$dec" 1) ($(calc "$dec_cpu" 1))" "$(calc "$all / $dec")" "thumbnail + encode ≤ 40 ms wall" "$(yesno "$extra <= 40")"
fi

# ---- the JACK figures -----------------------------------------------------------------------
need_jack=0
for f in latency cpu glitch alsa startup; do wanted $f && need_jack=1; done
if [ $need_jack = 1 ]; then
  server="bvbench-$$"
  # Real-time scheduling where the system allows it, like the tests' servers; the start's line
  # says which the figures below were taken with.
  sh tests/support/jack_server.sh start "$jack_state" "$server" >&2
  export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1
  cable=$(start_ready cable "$rig" cable --in "CABLE In 16ch" --out "CABLE Out 16ch" --channels 16)
fi

# Added latency: one recorder takes the tone itself, the cable's output (a direct connection)
# and what the mirror sends to the speaker; lag_meter finds each one's exact lag behind the tone.
# The mirror runs on PortAudio's JACK host API, then through its ALSA host API (ALSA's jack
# plugin, the test configuration) with the latency the program asks for, with the low default
# and with the high default.
# BENCH_ALSA=MS (or low) puts that suggested latency in place of the program's, to try others.
alsa_setting="${BENCH_ALSA:-program}"
case $alsa_setting in
  program) alsa_setting_name="the program's setting" ;;
  low) alsa_setting_name="the low default" ;;
  *) alsa_setting_name="$alsa_setting ms asked for" ;;
esac
alsa_conf="$root/tests/support/alsa/asoundrc"
alsa_label="CABLE In 16ch (Virtual Cable)"
# measure_lag TAG PROBE-ARGS...: appends the direct and the mirror lag of each run to $work/lat.TAG.*
measure_lag() {
  local tag=$1; shift
  : > "$work/lat.$tag.direct"; : > "$work/lat.$tag.mirror"
  for i in $(seq 1 "$runs"); do
    probe=$(start_ready probe "$@" --seconds 60)
    port=$(jack_lsp -c system:playback_1 | awk 'NR > 1 { sub(/^ +/, ""); print; exit }')
    # A cycle missed under load breaks the sample-exact comparison: up to three takes.
    for _ in 1 2 3; do
      "$rig" record --from "bv_bench_noise:out_1,CABLE Out 16ch:out_1,$port" --seconds 1.5 --wav "$work/lat.wav" \
        --name bv_bench_rec > /dev/null 2> "$work/rec.err" || true
      "$bin_bench/lag_meter" "$work/lat.wav" --max-lag 8192 --window 4800 > "$work/lag.txt" || true
      grep -q ' lag -1$' "$work/lag.txt" || [ ! -s "$work/lag.txt" ] || break
    done
    stop_pid "$probe"
    awk '$2 == 2 { print $4 }' "$work/lag.txt" >> "$work/lat.$tag.direct"
    awk '$2 == 3 { print $4 }' "$work/lag.txt" >> "$work/lat.$tag.mirror"
  done
}
if wanted latency; then
  say "latency ($runs runs each: JACK, ALSA as asked for, ALSA at the low and at the high default)"
  tone=$(start_ready tone "$rig" tone --to "CABLE In 16ch" --channels 2 --noise 7 --name bv_bench_noise)
  measure_lag jack "$bin_bench/mirror_probe"
  ALSA_CONFIG_PATH="$alsa_conf" measure_lag alsa "$bin_bench/mirror_probe" --label-prefix "$alsa_label" --latency "$alsa_setting"
  ALSA_CONFIG_PATH="$alsa_conf" measure_lag alsalow "$bin_bench/mirror_probe" --label-prefix "$alsa_label" --latency low
  ALSA_CONFIG_PATH="$alsa_conf" measure_lag alsahigh "$bin_bench/mirror_probe" --label-prefix "$alsa_label" --latency high
  stop_pid "$tone"
  direct=$(median < "$work/lat.jack.direct"); mirror=$(median < "$work/lat.jack.mirror")
  added=$(calc "$mirror - $direct" 0)
  row "added latency of the mirror on JACK, frames (tone → recorder)" "$mirror" "direct connection: $direct" \
    "+$added frames" "+ 0 frames" "$(yesno "$direct >= 0 && $mirror >= 0 && $added <= 0")"
  a_direct=$(median < "$work/lat.alsa.direct"); a_mirror=$(median < "$work/lat.alsa.mirror")
  l_direct=$(median < "$work/lat.alsalow.direct"); l_mirror=$(median < "$work/lat.alsalow.mirror")
  h_direct=$(median < "$work/lat.alsahigh.direct"); h_mirror=$(median < "$work/lat.alsahigh.mirror")
  a_added=$(calc "$a_mirror - $a_direct" 0); h_added=$(calc "$h_mirror - $h_direct" 0)
  l_added=$(calc "$l_mirror - $l_direct" 0)
  row "added latency through the ALSA path (jack plugin, 256-frame periods), frames: $alsa_setting_name" \
    "+$a_added" "low default: +$l_added; high default: +$h_added" \
    "$(calc "$a_added / 256" 1) periods against $(calc "$l_added / 256" 1) and $(calc "$h_added / 256" 1)" \
    "≤ +512 (2 periods)" "$(yesno "$a_mirror >= 0 && $a_direct >= 0 && $a_added <= 512")"
fi
# From here on the cable carries a 1 kHz sine at half scale: -9.03 dBFS.
if wanted cpu || wanted glitch || wanted alsa; then
  sine=$(start_ready sine "$rig" tone --to "CABLE In 16ch" --channels 2 --freq 1000 --amp 0.5 --name bv_bench_sine)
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
# the order of run i turned by two places, which swaps the program's and the floor's positions.
# The ratio is the median over the pairs of each pair's ratio (the program's time in both runs over
# the floor's). The program ends older copies of itself, so this figure waits like the start-up
# figures.
if wanted cpu; then
  for _ in $(seq 1 120); do busy || break; say "waiting: tests or another copy of the program are running"; sleep 5; done
  start_display
  say "CPU over 20 s ($cpu_runs runs of the program, the mirror alone and the two floors at once)"
  clients=(floor pa mirror program)
  for who in "${clients[@]}" ratio runs; do : > "$work/cpu.$who"; done
  for i in $(seq 1 "$cpu_runs"); do
    declare -A cpid=()
    for k in 0 1 2 3; do
      who=${clients[$(( (k + i) % 4 ))]}
      case $who in
        floor) cpid[$who]=$(start_ready copy "$bin_bench/jack_copy_floor" --seconds 60) ;;
        pa) cpid[$who]=$(start_ready pacopy "$bin_bench/portaudio_copy_floor" --seconds 60) ;;
        mirror) cpid[$who]=$(start_ready probe "$bin_bench/mirror_probe" --seconds 60) ;;
        program) cpid[$who]=$(start_program_mirroring) || cpid[$who]="" ;;
      esac
    done
    if [ -z "${cpid[program]}" ]; then
      say "CPU run $i left out: the program did not mirror"
    else
      sleep 1
      declare -A s0=()
      for who in "${clients[@]}"; do s0[$who]=$(sched_ns "${cpid[$who]}"); done
      sleep 20
      for who in "${clients[@]}"; do
        echo "$(( ($(sched_ns "${cpid[$who]}") - ${s0[$who]}) / 1000000 ))" >> "$work/cpu.$who"
      done
      echo "$i $(tail -1 "$work/cpu.program") $(tail -1 "$work/cpu.pa")" >> "$work/cpu.runs"
    fi
    for who in "${clients[@]}"; do if [ -n "${cpid[$who]}" ]; then stop_pid "${cpid[$who]}"; fi; done
  done
  floor=$(median < "$work/cpu.floor"); mirror=$(median < "$work/cpu.mirror"); pa=$(median < "$work/cpu.pa")
  prog=$(median < "$work/cpu.program")
  # With four clients the pairs are (1,3) (2,4) (5,7) (6,8) ...; a pair with a run left out is
  # left out.
  awk -v n="${#clients[@]}" '{ prog[$1] = $2; pa[$1] = $3 }
       END { h = n / 2; for (i in prog) if ((i - 1) % n < h && (i + h) in prog && pa[i] + pa[i + h] > 0)
               printf "%.3f\n", (prog[i] + prog[i + h]) / (pa[i] + pa[i + h]) }' "$work/cpu.runs" > "$work/cpu.ratio"
  runs_ratios=$(awk '$3 > 0 { printf "%.3f\n", $2 / $3 }' "$work/cpu.runs" | sort -g | paste -sd' ' -)
  ratio=$(median < "$work/cpu.ratio")
  row "CPU while mirroring 48 kHz stereo, 256-frame periods, ms per 20 s, all four at once: the program (its window up)" "$prog" \
    "PortAudio copy-only stream: $pa; bare JACK copy client: $floor; the mirror without its window: $mirror" \
    "$(calc "$ratio") × PortAudio's (median of $(wc -l < "$work/cpu.ratio") mirror-image pairs' ratios: $(sort -g "$work/cpu.ratio" | paste -sd' ' -); single runs: $runs_ratios)" \
    "≤ 1.1 × PortAudio's" "$(yesno "$ratio <= 1.1")"
fi

# The minute of a glitch take: start_minute LOAD starts the observer client that counts the
# server's xruns and, for LOAD "loaded", stress-ng on every core; end_minute waits for both to end
# (in this shell, whose children they are) and sets xruns to the observer's count.
start_minute() {
  observer=$(start_ready observer "$bin_bench/jack_copy_floor" --observe --seconds 57)
  stress=""
  if [ "$1" = loaded ]; then
    stress-ng --cpu "$(nproc)" --timeout 58s --quiet > /dev/null 2>&1 &
    stress=$!; started+=("$stress")
  fi
}
end_minute() {
  wait_gone "$observer" 15
  [ -z "$stress" ] || wait "$stress" 2>/dev/null || true
  xruns=$(awk '$1 == "xruns" { print $2 }' "$work/observer.out")
}

# The JACK path's glitch take: the bare copy client and the mirror copy the cable's 1 kHz sine to
# the speaker for 60 s with every core busy (stress-ng), both at once, in the same minute: how many
# cycles the server misses under load varies from one minute to the next far more than the two
# clients differ. Each one's speaker output is recorded from its own ports while an observer
# client counts the server's xruns; signal_damage counts the recorded 256-frame blocks that are
# not the clean sine. Which one joins the server first turns from run to run.
# jack_take RUN appends "xruns damaged-share flagged-blocks" to $work/take.{floor,mirror}.
jack_take() {
  local run=$1 who ports recorders=() order=(floor mirror)
  local -A pids
  [ $((run % 2)) = 1 ] || order=(mirror floor)
  for who in "${order[@]}"; do
    case $who in
      floor) pids[$who]=$(start_ready floor "$bin_bench/jack_copy_floor" --seconds 60) ;;
      mirror) pids[$who]=$(start_ready mirror "$bin_bench/mirror_probe" --seconds 60) ;;
    esac
  done
  start_minute loaded
  for who in floor mirror; do
    # The copy client's ports carry its name; the mirror's are the speaker's other connections.
    ports=$(for p in system:playback_1 system:playback_2; do
              jack_lsp -c "$p" | awk 'NR > 1 { sub(/^ +/, ""); print }' |
                if [ "$who" = floor ]; then grep '^bv_copy_floor:'; else grep -v '^bv_copy_floor:'; fi | head -1
            done | paste -sd, -)
    [ -n "$ports" ] || { say "no speaker ports of the $who client"; return 1; }
    record_from "$who" "$ports"
  done
  local xruns
  wait_recorders_end_minute
  for who in floor mirror; do score "$who" "${pids[$who]}" "$work/take.$who"; done
}
# record_from NAME PORTS: records PORTS for 55 s into $work/take.NAME.wav in the background and
# adds the recorder to the caller's recorders.
record_from() {
  "$rig" record --from "$2" --seconds 55 --wav "$work/take.$1.wav" --name "bv_bench_rec_$1" \
    > /dev/null 2> "$work/rec.$1.err" &
  recorders+=($!)
}
# wait_recorders_end_minute: waits for the caller's recorders, then ends the minute (sets xruns).
wait_recorders_end_minute() {
  local pid
  for pid in "${recorders[@]}"; do wait "$pid" || true; done
  end_minute
}
# score NAME PID TAKEFILE: stops the client PID that wrote $work/NAME.out and appends
# "xruns damaged-share flagged-blocks" of its recording to TAKEFILE, with the minute's xruns that
# wait_recorders_end_minute left in the caller's xruns.
score() {
  local damaged flagged
  stop_pid "$2"
  damaged=$("$bin_bench/signal_damage" "$work/take.$1.wav" --freq 1000 --amp 0.5 --skip 1 | awk '{ print $6 }')
  flagged=$(flagged_blocks "$work/$1.out")
  echo "${xruns:-nan} ${damaged:-nan} ${flagged:-0}" >> "$3"
}
# The mirror's flagged blocks in its output file: per status line the largest per-flag count (one
# xrun flags a block on both sides); 0 for the copy client, which has no flags.
flagged_blocks() {
  { grep '^Stream status:' "$1" 2>/dev/null || true; } | awk '{ m = 0; while (match($0, /\(([0-9]+) block/)) {
      n = substr($0, RSTART + 1, RLENGTH - 7) + 0; if (n > m) m = n; $0 = substr($0, RSTART + RLENGTH) }
      s += m } END { print s + 0 }'
}
# col TAG N: the median of column N of a take file.
col() { awk -v n="$2" '{ print $n }' "$work/take.$1" | median; }
# runs_of TAG N: column N of each run of a take file, in the order run.
runs_of() { awk -v n="$2" '{ print $n }' "$work/take.$1" | paste -sd' ' -; }
pct() { calc "100 * $1" 2; }

# Glitches under load on the JACK path: the mirror against the bare copy client, like with like,
# in the same minutes.
if wanted glitch; then
  if ! command -v stress-ng > /dev/null; then
    say "stress-ng is missing (scripts/deps.sh installs it): glitch figure skipped"
  else
    say "glitches under load ($glitch_runs runs of 60 s of the copy client and the mirror at once)"
    : > "$work/take.floor"; : > "$work/take.mirror"
    for i in $(seq 1 "$glitch_runs"); do jack_take "$i"; done
    row "mirroring 60 s with all cores loaded (JACK path), the copy client and the mirror at once: server xruns; damaged share of the speaker's signal" \
      "$(col mirror 1) xruns; $(pct "$(col mirror 2)") % damaged" \
      "copy client: $(col floor 1) xruns; $(pct "$(col floor 2)") % damaged" \
      "$(calc "$(col mirror 2) - $(col floor 2)" 4) share more" "damaged share ≤ copy client's" \
      "$(yesno "$(col mirror 2) <= $(col floor 2)")"
  fi
fi

# The ALSA path's setting over 60 s idle and 60 s loaded, against the high default. How many
# cycles the server misses varies from one loaded minute to the next far more than anything the
# setting changes, so the settings mirror at once, in the same minutes: one mirror asks for what
# the program asks for (or BENCH_ALSA), two others for the high default. Each one's speaker
# output is recorded from its own ports, and one observer counts the server's xruns for all.
# Where a mirror joins the server's order can matter as much as its setting (in the runs that led
# here, the one started first mostly flagged more), so the order turns from run to run; the two
# high-default mirrors show how far two mirrors of the same setting differ in the same minutes.
# The setting passes when its flagged blocks over all runs are no more than those of one of the
# high-default mirrors.
# The figure judged is the mirror's own flagged blocks: the damaged share of what the speaker got
# also counts the cycles the server itself missed, which damage every mirror's sound alike.
# alsa_take LOAD RUN appends "xruns damaged-share flagged-blocks" to $work/take.{ours,high,again}.LOAD.
alsa_take() {
  local load=$1 run=$2 setting ports k recorders=() order=()
  local -A pids latency=([ours]="$alsa_setting" [high]=high [again]=high)
  local settings=(ours high again)
  for k in 0 1 2; do order+=("${settings[$(( (k + run - 1) % 3 ))]}"); done
  for setting in "${order[@]}"; do
    pids[$setting]=$(ALSA_CONFIG_PATH="$alsa_conf" start_ready "$setting" "$bin_bench/mirror_probe" \
      --label-prefix "$alsa_label" --latency "${latency[$setting]}" --seconds 60)
  done
  start_minute "$load"
  for setting in "${settings[@]}"; do
    # ALSA's jack plugin names the playback client after the program and its pid.
    ports=$(jack_lsp | grep -E "^mirror_probe\.P\.${pids[$setting]}\.[0-9]+:out_" | paste -sd, -)
    [ -n "$ports" ] || { say "no speaker ports of the $setting mirror"; return 1; }
    record_from "$setting" "$ports"
  done
  local xruns
  wait_recorders_end_minute
  for setting in "${settings[@]}"; do score "$setting" "${pids[$setting]}" "$work/take.$setting.$load"; done
}
# total TAG N: the sum of column N over the runs of a take file.
total() { awk -v n="$2" '{ s += $n } END { print s + 0 }' "$work/take.$1"; }
if wanted alsa; then
  if ! command -v stress-ng > /dev/null; then
    say "stress-ng is missing (scripts/deps.sh installs it): ALSA glitch figures skipped"
  else
    say "ALSA path, the setting asked for and the high default twice, at once ($alsa_runs runs of 60 s idle and 60 s loaded)"
    for t in ours high again; do : > "$work/take.$t.idle"; : > "$work/take.$t.loaded"; done
    for i in $(seq 1 "$alsa_runs"); do
      for load in idle loaded; do alsa_take "$load" "$i"; done
    done
    for load in idle loaded; do
      o=$(total ours.$load 3); h=$(total high.$load 3); a=$(total again.$load 3)
      row "ALSA path, $alsa_runs × 60 s $load, three mirrors at once: flagged blocks in all runs (each run's); median damaged share; median server xruns; $alsa_setting_name" \
        "$o ($(runs_of ours.$load 3)); $(pct "$(col ours.$load 2)") %; $(col ours.$load 1)" \
        "high default: $h ($(runs_of high.$load 3)); $(pct "$(col high.$load 2)") %; again: $a ($(runs_of again.$load 3)); $(pct "$(col again.$load 2)") %" \
        "$(calc "$o - ($h > $a ? $h : $a)" 0) blocks more than the higher, $(calc "$o - ($h < $a ? $h : $a)" 0) than the lower" \
        "flagged blocks ≤ a high-default mirror's" "$(yesno "$o <= $h || $o <= $a")"
    done
  fi
fi
[ -n "${sine:-}" ] && stop_pid "$sine"

# ---- start-up and memory (the real program) ---------------------------------------------------
if wanted startup; then
  for _ in $(seq 1 120); do
    busy || break
    say "waiting: tests or another copy of the program are running"
    sleep 5
  done
  if busy; then
    say "tests or another copy still run after 10 minutes: start-up figures skipped"
  else
    say "start-up and memory ($startup_runs runs each)"
    start_display
    : > "$work/st.empty"; : > "$work/st.list"; : > "$work/st.prog"; : > "$work/mem.empty"; : > "$work/mem.prog"
    "$bin_bench/window_timer" -- "$bin_bench/empty_window" > /dev/null 2>&1 || true  # warm the caches
    for i in $(seq 1 "$startup_runs"); do
      "$bin_bench/window_timer" -- "$bin_bench/empty_window" 2> /dev/null > "$work/t.txt" || { say "empty window run $i failed"; continue; }
      awk '{ print $2 > "'"$work/st.empty"'.new"; print $4 > "'"$work/mem.empty"'.new" }' "$work/t.txt"
      cat "$work/st.empty.new" >> "$work/st.empty"; cat "$work/mem.empty.new" >> "$work/mem.empty"
      "$bin_bench/window_timer" --exit -- "$bin_bench/portaudio_list" 2> /dev/null > "$work/t.txt" || { say "PortAudio list run $i failed"; continue; }
      awk '{ print $2 }' "$work/t.txt" >> "$work/st.list"
      "$bin_bench/window_timer" -- "$program" 2> "$work/prog.err" > "$work/t.txt" || { say "program run $i failed:"; tail -3 "$work/prog.err" >&2; continue; }
      awk '{ print $2 > "'"$work/st.prog"'.new"; print $4 > "'"$work/mem.prog"'.new" }' "$work/t.txt"
      cat "$work/st.prog.new" >> "$work/st.prog"; cat "$work/mem.prog.new" >> "$work/mem.prog"
    done
    a=$(median < "$work/st.empty"); b=$(median < "$work/st.list"); p=$(median < "$work/st.prog")
    larger=$(calc "$a > $b ? $a : $b" 1)
    row "start-up to the window mapped with its list filled, ms" "$(calc "$p" 1)" \
      "(a) empty window $(calc "$a" 1); (b) PortAudio list $(calc "$b" 1)" \
      "$(calc "$p / $larger") × larger; $(calc "$p / ($a + $b)") × (a)+(b)" "≤ 1.2 × larger, ≤ (a)+(b)" \
      "$(yesno "$p <= 1.2 * $larger && $p <= $a + $b")"
    me=$(median < "$work/mem.empty"); mp=$(median < "$work/mem.prog")
    extra=$(calc "($mp - $me) / 1024" 1)
    row "private memory 2 s after the window shows, MB" "$(calc "$mp / 1024" 1)" "empty window: $(calc "$me / 1024" 1)" \
      "+$extra MB" "≤ floor + 20 MB" "$(yesno "$extra <= 20")"
  fi
fi

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
settings=""
for v in BENCH_RUNS BENCH_LONG_RUNS BENCH_GLITCH_RUNS BENCH_CPU_RUNS BENCH_ALSA_RUNS BENCH_STARTUP_RUNS BENCH_SKIP BENCH_ALSA; do
  [ -n "${!v:-}" ] && settings="$settings$v=\"${!v}\" "
done
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') with \`${settings}scripts/bench.sh\` on $(nproc) cores (\`nproc\`), ${cpu_model:-unknown CPU} (/proc/cpuinfo), Linux $(uname -r); medians of $runs runs ($startup_runs of the start-up and memory figures, $cpu_runs of the 20 s CPU figures, $glitch_runs of the 60 s glitch takes)."
echo
echo "| figure | value | floor (same run) | ratio | target | met |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
