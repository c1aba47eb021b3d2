#!/bin/sh
# Starts or stops the private JACK server the audio tests run against.
#
#   jack_server.sh start <state-dir> [server-name]
#   jack_server.sh stop  <state-dir>
#
# The server uses the dummy backend (no sound card, no real-time privileges needed) at
# 48 kHz with 256-frame periods (the ALSA jack plugin needs at least 256). Clients reach it
# through JACK_DEFAULT_SERVER=<server-name>. The state dir keeps the name, the pid and
# the server's log.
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

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

stop_server() {
    pid=$(cat "$state/pid" 2>/dev/null || true)
    old_name=$(cat "$state/name" 2>/dev/null || echo "$name")
    if alive "$pid" && grep -q jackd "/proc/$pid/cmdline" 2>/dev/null; then
        kill -TERM "$pid"
        i=0
        while alive "$pid" && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
        if alive "$pid"; then
            log "server $old_name (pid $pid) ignored SIGTERM for 5 s; killing it"
            kill -KILL "$pid" 2>/dev/null
            sleep 0.2
            remove_shm "$old_name"
        fi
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
    # Fully detached (own session, no inherited stdout/stderr) so ctest does not wait for it.
    setsid jackd -n "$name" -r -d dummy -r 48000 -p 256 -C 2 -P 2 \
        > "$state/jackd.log" 2>&1 < /dev/null &
    echo $! > "$state/pid"
    pid=$(cat "$state/pid")
    # setsid execs in place unless it has to fork: wait (up to 2 s) for that exec, or for the
    # forking setsid to end; then fall back to looking the server up by name.
    i=0
    while [ $i -lt 200 ] && alive "$pid" && ! grep -q jackd "/proc/$pid/cmdline" 2>/dev/null; do
        sleep 0.01
        i=$((i + 1))
    done
    if ! grep -q jackd "/proc/$pid/cmdline" 2>/dev/null; then
        pid=$(pgrep -n -f "^jackd -n $name " || echo "$pid")
        echo "$pid" > "$state/pid"
    fi
    i=0
    while [ $i -lt 100 ]; do
        if JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1 jack_lsp 2>/dev/null | grep -q '^system:playback_1$'; then
            echo "JACK server '$name' runs (pid $pid)"
            exit 0
        fi
        if ! alive "$pid"; then
            log "jackd exited at once; its log ($state/jackd.log):"
            cat "$state/jackd.log" >&2
            exit 1
        fi
        sleep 0.1
        i=$((i + 1))
    done
    log "server '$name' did not answer within 10 s; its log ($state/jackd.log):"
    cat "$state/jackd.log" >&2
    stop_server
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
