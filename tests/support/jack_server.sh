#!/bin/sh
# Starts or stops the private JACK server the audio tests run against.
#
#   jack_server.sh start <state-dir> [server-name]
#   jack_server.sh stop  <state-dir>
#
# The server uses the dummy backend (no sound card needed) at 48 kHz with 256-frame periods (the
# ALSA jack plugin needs at least 256). It runs with real-time scheduling (-R, SCHED_FIFO at
# priority 70; its clients' process threads follow it) when the system allows it, probed with
# `chrt -f 10 true`: a server without it misses cycles whenever anything else runs. Elsewhere it
# runs without (-r), and the start says so. Clients reach it through
# JACK_DEFAULT_SERVER=<server-name>. The state dir keeps the name, the pid and the server's log.
#
# JACK keeps its servers in a shared registry with room for eight. A server does not always free
# its entry when it exits (a killed one never does), and the entry stays taken until a server of
# the same name starts; when all eight are taken no server can start ("Too many servers already
# active"). So a stop that leaves the entry behind starts and stops a server of that name once
# more, which frees it, and a start that finds the registry full frees the entries of our own
# dead servers (names beginning "bv") the same way.
set -u

action=${1:-}
state=${2:-}
name=${3:-bvtest}
[ -n "$action" ] && [ -n "$state" ] || { echo "usage: $0 start|stop <state-dir> [server-name]" >&2; exit 2; }

log() { echo "jack_server: $*" >&2; }

# Last-resort cleanup of what a killed server leaves in /dev/shm (only its own files).
remove_shm() {
    for f in /dev/shm/jack_"$1"_* /dev/shm/jack_sem.*_"$1"_*; do
        [ -e "$f" ] && rm -f "$f"
    done
    return 0
}

# Whether a process runs: one that has exited but waits to be reaped (a zombie) does not.
running() {
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] || return 1
    ! sed -n 's/^.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null | grep -q '^[ZX]$'
}

is_jackd() { grep -q jackd "/proc/$1/cmdline" 2>/dev/null; }

answers() { JACK_DEFAULT_SERVER="$1" JACK_NO_START_SERVER=1 jack_lsp 2>/dev/null | grep -q '^system:playback_1$'; }

registry=/dev/shm/jack-shm-registry
registered_names() {
    [ -r "$registry" ] || return 0
    tr -c '[:print:]' '\n' < "$registry" | sed -n "s/^jack-$(id -u):\(.*\):\$/\1/p"
}

# The scheduling every server of this script gets (see the head of the script).
if chrt -f 10 true 2>/dev/null; then
    scheduling="-R -P 70"
    scheduling_text="real-time scheduling (SCHED_FIFO, priority 70)"
else
    scheduling="-r"
    scheduling_text="no real-time scheduling (-r): this system refuses it (chrt -f 10 true failed)"
fi

# fifo_threads <pid>: how many threads of the process run SCHED_FIFO.
fifo_threads() {
    n=0
    for task in /proc/"$1"/task/*; do
        chrt -p "${task##*/}" 2>/dev/null | grep -q SCHED_FIFO && n=$((n + 1))
    done
    echo $n
}

# launch <name> <log>: starts a server and waits until it answers. Sets launched_pid. Returns 0
# when it answers, 1 when it exited at once, 2 when it did not answer within 10 s (it is stopped).
launch() {
    # Fully detached (own session, no inherited stdout/stderr) so ctest does not wait for it.
    # shellcheck disable=SC2086  # $scheduling is one or more options
    setsid jackd -n "$1" $scheduling -d dummy -r 48000 -p 256 -C 2 -P 2 > "$2" 2>&1 < /dev/null &
    launched_pid=$!
    # setsid execs in place unless it has to fork: wait (up to 2 s) for that exec, or for the
    # forking setsid to end; then fall back to looking the server up by name.
    i=0
    while [ $i -lt 200 ] && running "$launched_pid" && ! is_jackd "$launched_pid"; do
        sleep 0.01
        i=$((i + 1))
    done
    is_jackd "$launched_pid" || launched_pid=$(pgrep -n -f "^jackd -n $1 " || echo "$launched_pid")
    i=0
    while [ $i -lt 100 ]; do
        answers "$1" && return 0
        running "$launched_pid" || return 1
        sleep 0.1
        i=$((i + 1))
    done
    terminate "$launched_pid" "$1" no-reclaim
    return 2
}

# terminate <pid> <name> [no-reclaim]: SIGTERM, SIGKILL after 5 s; returns once the process is
# reaped (the machine's init may take a few seconds), since until then JACK counts the name as
# taken. If the registry still holds the name then, a server of that name is started and
# stopped to free it (not with no-reclaim).
terminate() {
    if running "$1"; then
        kill -TERM "$1"
        i=0
        while running "$1" && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
        if running "$1"; then
            log "server $2 (pid $1) ignored SIGTERM for 5 s; killing it"
            kill -KILL "$1" 2>/dev/null
            remove_shm "$2"
        fi
    fi
    i=0
    while [ -e "/proc/$1" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
    if [ -e "/proc/$1" ]; then
        log "server $2 (pid $1) was not reaped within 20 s; JACK counts its name as taken until it is"
        return 1
    fi
    [ "${3:-}" != no-reclaim ] && registered_names | grep -qxF "$2" && free_entry "$2" "the stopped server"
    return 0
}

# free_entry <name> <what>: a server of that name takes the entry over and frees it on exit.
free_entry() {
    entry_log=$(mktemp)
    if launch "$1" "$entry_log"; then
        terminate "$launched_pid" "$1" no-reclaim
        if registered_names | grep -qxF "$1"; then
            log "the registry entry of $2 $1 stays taken"
        else
            log "freed the registry entry of $2 $1"
        fi
    fi
    rm -f "$entry_log"
}

# Frees the registry entries of our own servers that no longer run.
reclaim_dead_servers() {
    for dead in $(registered_names | grep '^bv[A-Za-z0-9_.-]*$' | sort -u); do
        answers "$dead" || free_entry "$dead" "the dead server"
    done
}

stop_server() {
    pid=$(cat "$state/pid" 2>/dev/null || true)
    old_name=$(cat "$state/name" 2>/dev/null || echo "$name")
    if running "$pid" && is_jackd "$pid"; then
        terminate "$pid" "$old_name"
    fi
    rm -f "$state/pid"
}

case "$action" in
start)
    mkdir -p "$state"
    stop_server  # a server left over from an interrupted run of this build
    if JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1; then
        log "a JACK server named '$name' already runs and is not ours; refusing to share it"
        exit 1
    fi
    remove_shm "$name"
    echo "$name" > "$state/name"
    launch "$name" "$state/jackd.log"
    result=$?
    if [ $result -eq 1 ] && grep -q "Too many servers already active" "$state/jackd.log"; then
        log "JACK's registry of servers is full; freeing the entries of our servers that no longer run"
        reclaim_dead_servers
        launch "$name" "$state/jackd.log"
        result=$?
    fi
    echo "$launched_pid" > "$state/pid"
    case $result in
    0)
        echo "JACK server '$name' runs (pid $launched_pid) with $scheduling_text"
        if [ "$scheduling" != -r ] && [ "$(fifo_threads "$launched_pid")" -eq 0 ]; then
            log "jackd was asked for real-time scheduling but none of its threads runs SCHED_FIFO; its log ($state/jackd.log):"
            cat "$state/jackd.log" >&2
        fi
        exit 0
        ;;
    1) log "jackd exited at once; its log ($state/jackd.log):" ;;
    *) log "server '$name' did not answer within 10 s; its log ($state/jackd.log):" ;;
    esac
    cat "$state/jackd.log" >&2
    rm -f "$state/pid"
    exit 1
    ;;
stop)
    stop_server
    echo "JACK server stopped"
    ;;
*)
    echo "usage: $0 start|stop <state-dir> [server-name]" >&2
    exit 2
    ;;
esac
