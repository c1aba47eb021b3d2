# shellcheck shell=bash
# The rig the scripts that show, picture and time the program share: a private JACK server
# (tests/support/jack_server.sh), the test rig's cable and tones on it (tests/support/jack_rig,
# built as the target jack_rig), an Xvfb display of their own, the program on it, and the cable
# chosen in its drop-down as a user chooses it. Sourced by scripts/demo.sh, scripts/screenshot.sh
# and scripts/bench.sh; the package test (tests/system/package/) runs it as a command for the
# same click into the installed program's window:
#
#   bash scripts/lib/rig.sh open-drop-down <window id>     (on the display DISPLAY names)
#
# Functions, after `rig_init <build folder> <work folder>`; what they start is ended by
# rig_cleanup, which the sourcing script calls on its way out:
#   rig_start_server <name>        the server; exports JACK_DEFAULT_SERVER, JACK_NO_START_SERVER
#                                  and keeps the start's line in rig_server_line
#   rig_start_ready <tag> <command...>
#                                  starts a client with its output in <work>/<tag>.out and .err,
#                                  waits for its "ready" line and prints its pid
#   rig_start_cable                the 16-channel cable "CABLE In 16ch" / "CABLE Out 16ch"
#   rig_start_tone <tag> <jack_rig tone options...>
#                                  a tone (or noise) played into the cable
#   rig_private_folders            the program's data and runtime folders inside <work>
#   rig_start_display <size>       Xvfb (WxHxD) on a free display number; exports DISPLAY
#   rig_start_program <stdout> <stderr>
#                                  the program on that display, up to its start-up prompt; sets
#                                  rig_program_pid and rig_window
#   rig_mirror_cable               chooses the drop-down's entry shown (the cable) and waits for
#                                  the program's capture of "CABLE Out 16ch"
#   rig_until <seconds> <command...>, rig_wait_line <seconds> <pattern> <file>,
#   rig_wait_gone <pid> [seconds], rig_stop <pid>

rig_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# What the rig itself needs built (the scripts add the program's own targets).
# shellcheck disable=SC2034  # read by the scripts that source this
rig_targets="jack_rig"
# Where the drop-down of the program's 1000 x 600 window is: in the bottom bar, after its
# "MIRROR CHANNEL" label. A click there opens its list, on the entry shown.
rig_drop_down_x=185
rig_drop_down_from_bottom=22

rig_say() { echo "${rig_name:-rig}: $*" >&2; }

rig_init() {
    rig_build=$(cd "$1" && pwd)
    rig_work=$2
    rig_name=${rig_name:-$(basename "$0" .sh)}
    rig_jack_rig=$rig_build/tests/support/jack_rig
    rig_program=$rig_build/src/brevanta
    rig_server_state=""
    rig_xvfb_pid=""
    mkdir -p "$rig_work"
    : >"$rig_work/rig.pids"
}

# What a command substitution starts is no child of the script's shell: its pid goes to a file,
# which rig_cleanup reads.
rig_started() { echo "$1" >>"$rig_work/rig.pids"; }

# until <seconds> <command...>: runs the command every 0.1 s until it succeeds, at most that long.
rig_until() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
    return 1
}
rig_wait_line() { rig_until "$1" grep -qs -- "$2" "$3"; }

# `wait` waits only for the shell's own children: for the others this polls until the process is
# gone (up to S seconds, default 10).
rig_wait_gone() {
    wait "$1" 2>/dev/null || true
    local tries=$((${2:-10} * 20))
    while kill -0 "$1" 2>/dev/null && [ "$tries" -gt 0 ]; do sleep 0.05; tries=$((tries - 1)); done
}
rig_stop() { kill -TERM "$1" 2>/dev/null || true; rig_wait_gone "$1"; }

rig_start_server() {
    rig_server_state=$rig_work/jack
    # shellcheck disable=SC2034  # read by the scripts that source this
    rig_server_line=$(sh "$rig_root/tests/support/jack_server.sh" start "$rig_server_state" "$1") ||
        { rig_say "the JACK server $1 did not start"; return 1; }
    export JACK_DEFAULT_SERVER="$1" JACK_NO_START_SERVER=1
}

rig_start_ready() {
    local tag=$1
    shift
    "$@" >"$rig_work/$tag.out" 2>"$rig_work/$tag.err" &
    local pid=$!
    rig_started "$pid"
    for _ in $(seq 1 300); do
        grep -q '^ready' "$rig_work/$tag.out" 2>/dev/null && { echo "$pid"; return 0; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    rig_say "$tag did not get ready:"
    cat "$rig_work/$tag.err" >&2
    return 1
}
rig_start_cable() { rig_start_ready cable "$rig_jack_rig" cable --in "CABLE In 16ch" --out "CABLE Out 16ch" --channels 16; }
rig_start_tone() {
    local tag=$1
    shift
    rig_start_ready "$tag" "$rig_jack_rig" tone --to "CABLE In 16ch" "$@"
}

rig_private_folders() {
    export LOCALAPPDATA="$rig_work/data"
    export XDG_RUNTIME_DIR="$rig_work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# Xvfb picks a free display number and writes it to the descriptor it is given. Started once.
rig_start_display() {
    [ -z "$rig_xvfb_pid" ] || return 0
    exec 3>"$rig_work/display"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
    rig_xvfb_pid=$!
    exec 3>&-
    rig_until 10 grep -q '[0-9]' "$rig_work/display" || { rig_say "Xvfb did not start"; return 1; }
    DISPLAY=":$(tr -dc 0-9 <"$rig_work/display")"
    export DISPLAY
    rig_until 10 xdpyinfo >/dev/null 2>&1 || { rig_say "the display $DISPLAY does not answer"; return 1; }
    # The program goes onto this display, with Qt's X11 platform.
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

rig_start_program() {
    rig_program_out=$1
    "$rig_program" >"$1" 2>"$2" &
    rig_program_pid=$!
    rig_started "$rig_program_pid"
    rig_window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brevanta - ' 2>/dev/null | head -n 1 || true)
    [ -n "$rig_window" ] || { rig_say "no window titled 'Brevanta - …' within 30 s"; return 1; }
    # The start-up task's prompt comes about a second after the start: choose after it, as a user would.
    rig_wait_line 15 '^Select Output Audio Channel Below\.$' "$1" || { rig_say "no prompt within 15 s"; return 1; }
}

rig_open_drop_down() {
    # shellcheck disable=SC2034  # all set by getwindowgeometry; X, Y and HEIGHT are read
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + rig_drop_down_x)) $((Y + HEIGHT - rig_drop_down_from_bottom)) click 1
}
# The open list is a second visible window of the program's class.
rig_list_open() { [ "$(xdotool search --onlyvisible --class '^brevanta$' 2>/dev/null | wc -l)" -ge 2 ]; }

rig_mirror_cable() {
    rig_open_drop_down "$rig_window"
    rig_until 5 rig_list_open || { rig_say "the drop-down's list did not open"; return 1; }
    xdotool key Return
    rig_wait_line 20 '^Capturing ' "$rig_program_out" || { rig_say "choosing the entry did not start a capture"; return 1; }
    grep -q "^Capturing 'CABLE Out 16ch' " "$rig_program_out" || { rig_say "the first entry is not the test cable"; return 1; }
}

rig_cleanup() {
    [ -n "${rig_work:-}" ] || return 0
    local pid pids=()
    [ -f "$rig_work/rig.pids" ] && mapfile -t pids <"$rig_work/rig.pids"
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do rig_wait_gone "$pid" 3; done
    if [ -n "$rig_xvfb_pid" ]; then rig_stop "$rig_xvfb_pid"; fi
    if [ -n "$rig_server_state" ]; then
        sh "$rig_root/tests/support/jack_server.sh" stop "$rig_server_state" >/dev/null 2>&1 || true
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case "${1:-} $#" in
        "open-drop-down 2") rig_open_drop_down "$2" ;;
        *) echo "usage: $0 open-drop-down <window id>" >&2; exit 2 ;;
    esac
fi
