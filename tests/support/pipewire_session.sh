#!/bin/sh
# Starts or stops the private, headless PipeWire session the PipeWire tests run against.
#
#   pipewire_session.sh start <state-dir> [windows]
#   pipewire_session.sh stop  <state-dir>
#   pipewire_session.sh cable-stop  <state-dir>   # the cable taken away (its process ended)
#   pipewire_session.sh cable-start <state-dir>   # and added again under the same names
#   pipewire_session.sh speaker-stop  <state-dir> # the default sink, Speaker B, taken away
#   pipewire_session.sh speaker-start <state-dir> # and added again, the default once more
#   pipewire_session.sh default-other <state-dir> # Speaker A made the default (Speaker B stays)
#   pipewire_session.sh default-back  <state-dir> # and Speaker B the default again
#       each returns once PipeWire's default metadata names the new default sink
#   pipewire_session.sh manager-restart <state-dir> # WirePlumber ended and started again: its
#       "default" metadata goes and comes back under another id; returns once it names Speaker B
#       the default sink. (A WirePlumber started again may not link the nodes that were there
#       before it: a test that needs links afterwards starts the whole session again.)
#   pipewire_session.sh hear <state-dir> <tones.wav> <out.wav>
#       plays tones.wav (eight channels) into the cable's playback end and records, meanwhile, the
#       monitors of Speaker B (the default) and Speaker A, in that order, into out.wav (4 channels)
#
# Everything lives under <state-dir>: its own runtime folder (XDG_RUNTIME_DIR=<state-dir>/runtime)
# and session bus (<state-dir>/bus), so it never meets the user's own PipeWire. It runs pipewire
# and wireplumber, two null sinks "Speaker A" and "Speaker B" with the second one the default,
# and a virtual cable made with pw-loopback: the sink "CABLE In 16ch" feeding the source
# "CABLE Out 16ch". Clients reach it with
#   XDG_RUNTIME_DIR=<state-dir>/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=<state-dir>/bus
# and JACK clients through pw-jack. The pids are kept in <state-dir>/pids, the logs beside them.
#
# "windows" makes the session the Windows program meets under Wine, whose PulseAudio driver names
# every endpoint after its description: pipewire-pulse serves PulseAudio clients, and the cable
# has eight channels (FL FR FC LFE RL RR SL SR) with the descriptions "CABLE In 16ch (Virtual
# Cable)" and "CABLE Out 16ch (Virtual Cable)" (node names bv_cable_in, bv_cable_out). Eight
# channels, so that WASAPI (which reports them) and MME/DirectSound (which report two) list the
# cable under different labels.
set -u

action=${1:-}
state=${2:-}
profile=${3:-linux}
[ -n "$action" ] && [ -n "$state" ] || { echo "usage: $0 start|stop <state-dir>" >&2; exit 2; }

log() { echo "pipewire_session: $*" >&2; }
alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

stop_session() {
    [ -f "$state/pids" ] || return 0
    # Last started, first stopped; only pids this script wrote down.
    for pid in $(tac "$state/pids"); do
        alive "$pid" && kill -TERM "$pid" 2>/dev/null
    done
    for pid in $(cat "$state/pids"); do
        i=0
        while alive "$pid" && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
        alive "$pid" && { log "pid $pid ignored SIGTERM for 3 s; killing it"; kill -KILL "$pid" 2>/dev/null; }
    done
    rm -f "$state/pids"
}

# run NAME COMMAND...: starts a daemon of the session, detached, and notes its pid.
run() {
    name=$1; shift
    setsid "$@" > "$state/$name.log" 2>&1 < /dev/null &
    echo $! >> "$state/pids"
}

# wait_for WHAT COMMAND...: up to 10 s for the command to succeed.
wait_for() {
    what=$1; shift
    i=0
    while [ $i -lt 100 ]; do
        "$@" > /dev/null 2>&1 && return 0
        sleep 0.1
        i=$((i + 1))
    done
    log "$what did not appear within 10 s; logs:"
    for f in "$state"/*.log; do echo "--- $f" >&2; tail -20 "$f" >&2; done
    return 1
}
fail() { stop_session; exit 1; }

node_exists() { pw-cli ls Node 2>/dev/null | grep -q "node.name = \"$1\""; }
default_sink_is() { pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q "\"name\":\"$1\""; }


# set_default NODE: the configured default sink, as a desktop's sound settings set it; returns
# once WirePlumber has made it the default (PipeWire's metadata says so).
set_default() {
    pw-metadata -n default 0 default.configured.audio.sink "{ \"name\": \"$1\" }" Spa:String:JSON > /dev/null ||
        { log "cannot set the default sink to $1"; return 1; }
    wait_for "$1 as the default sink" default_sink_is "$1"
}

# The session's own environment, for the verbs that act on a running session.
enter_session() {
    export XDG_RUNTIME_DIR="$state/runtime"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$state/bus"
    export XDG_CONFIG_HOME="$state/config" XDG_STATE_HOME="$state/state"
    unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
    profile=$(cat "$state/profile" 2>/dev/null || echo linux)
}

# end_daemon PIDFILE WHAT: ends the daemon whose pid PIDFILE keeps, and forgets it.
end_daemon() {
    pid=$(cat "$1" 2>/dev/null || true)
    alive "$pid" || { log "$2 does not run"; return 1; }
    kill -TERM "$pid"
    i=0
    while alive "$pid" && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
    alive "$pid" && { log "$2 ignored SIGTERM for 3 s"; return 1; }
    grep -v -x "$pid" "$state/pids" > "$state/pids.new"; mv "$state/pids.new" "$state/pids"
    rm -f "$1"
}

default_metadata_exists() { pw-cli ls Metadata 2>/dev/null | grep -q 'metadata.name = "default"'; }

# A null sink: node name, description.
start_sink() {
    pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$1 node.description=$2
        media.class=Audio/Sink object.linger=true audio.position=[ FL FR ] }" > /dev/null
    wait_for "sink $1" node_exists "$1"
}

# The virtual cable; its pid also goes to $state/cable.pid.
start_cable() {
    if [ "$profile" = windows ]; then
        positions='audio.position=[ FL FR FC LFE RL RR SL SR ]'
        run cable pw-loopback --name "bv_cable" --channels 8 \
            --capture-props="media.class=Audio/Sink node.name=bv_cable_in node.description=\"CABLE In 16ch (Virtual Cable)\" $positions" \
            --playback-props="media.class=Audio/Source node.name=bv_cable_out node.description=\"CABLE Out 16ch (Virtual Cable)\" $positions"
        cable_node=bv_cable_out
    else
        run cable pw-loopback --name "bv_cable" --channels 2 \
            --capture-props='media.class=Audio/Sink node.name="CABLE In 16ch" node.description="CABLE In 16ch"' \
            --playback-props='media.class=Audio/Source node.name="CABLE Out 16ch" node.description="CABLE Out 16ch"'
        cable_node="CABLE Out 16ch"
    fi
    tail -n 1 "$state/pids" > "$state/cable.pid"
    wait_for "the cable" node_exists "$cable_node"
}

case "$action" in
start)
    tools="pipewire wireplumber pw-cli pw-metadata pw-loopback pw-jack dbus-daemon"
    [ "$profile" = windows ] && tools="$tools pipewire-pulse pactl"
    for tool in $tools; do
        command -v "$tool" > /dev/null || { log "$tool is missing (scripts/deps.sh installs it)"; exit 1; }
    done
    stop_session  # what an interrupted run of this build left
    rm -rf "$state/runtime"
    mkdir -p "$state/runtime"
    chmod 700 "$state/runtime"
    export XDG_RUNTIME_DIR="$state/runtime"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$state/bus"
    # Nothing of the user's own configuration: only the packages' defaults.
    export XDG_CONFIG_HOME="$state/config" XDG_STATE_HOME="$state/state"
    unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
    rm -f "$state/bus"
    run dbus dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
    wait_for "the session bus" test -S "$state/bus" || fail
    run pipewire pipewire
    wait_for "pipewire" test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail
    run wireplumber wireplumber
    tail -n 1 "$state/pids" > "$state/wireplumber.pid"
    # Two sinks; the one created second becomes the default.
    start_sink bv_speaker_a Speaker-A || fail
    start_sink bv_speaker_b Speaker-B || fail
    if [ "$profile" = windows ]; then
        run pulse pipewire-pulse
        wait_for "pipewire-pulse" pactl info || fail
    fi
    echo "$profile" > "$state/profile"
    start_cable || fail
    set_default bv_speaker_b || fail
    echo "PipeWire session runs in $state (default sink bv_speaker_b)"
    ;;
stop)
    stop_session
    echo "PipeWire session stopped"
    ;;
cable-stop)
    enter_session
    end_daemon "$state/cable.pid" "the cable" || exit 1
    i=0
    while node_exists bv_cable_out || node_exists "CABLE Out 16ch"; do
        [ $i -lt 100 ] || { log "the cable's nodes are still there 10 s after it ended"; exit 1; }
        sleep 0.1; i=$((i + 1))
    done
    echo "the cable is gone"
    ;;
cable-start)
    enter_session
    start_cable || exit 1
    echo "the cable is back"
    ;;
speaker-stop)
    enter_session
    pw-cli destroy bv_speaker_b > /dev/null || { log "cannot remove Speaker B"; exit 1; }
    i=0
    while node_exists bv_speaker_b; do
        [ $i -lt 100 ] || { log "Speaker B is still there 10 s after it was removed"; exit 1; }
        sleep 0.1; i=$((i + 1))
    done
    echo "Speaker B is gone"
    ;;
speaker-start)
    enter_session
    start_sink bv_speaker_b Speaker-B || exit 1
    # The configured default names it: WirePlumber makes it the default again.
    wait_for "the default sink" default_sink_is bv_speaker_b || exit 1
    echo "Speaker B is back, the default"
    ;;
default-other)
    enter_session
    set_default bv_speaker_a || exit 1
    echo "Speaker A is the default"
    ;;
default-back)
    enter_session
    set_default bv_speaker_b || exit 1
    echo "Speaker B is the default again"
    ;;
manager-restart)
    enter_session
    end_daemon "$state/wireplumber.pid" "the session manager" || exit 1
    i=0
    while default_metadata_exists; do
        [ $i -lt 100 ] || { log "the default metadata is still there 10 s after the session manager ended"; exit 1; }
        sleep 0.1; i=$((i + 1))
    done
    run wireplumber wireplumber
    tail -n 1 "$state/pids" > "$state/wireplumber.pid"
    wait_for "the default sink after the session manager's restart" default_sink_is bv_speaker_b || exit 1
    echo "the session manager runs again, Speaker B the default"
    ;;
hear)
    enter_session
    tones=${3:-}; out=${4:-}
    [ -f "$tones" ] && [ -n "$out" ] || { echo "usage: $0 hear <state-dir> <tones.wav> <out.wav>" >&2; exit 2; }
    recorder_name="bv_hear_$$"
    pw-record --target 0 --rate 48000 --format f32 --channels 4 --channel-map AUX0,AUX1,AUX2,AUX3 \
        -P "{ node.name = \"$recorder_name\" }" "$out" > "$state/hear.log" 2>&1 &
    recorder=$!
    wait_for "the recorder" sh -c "pw-link -i | grep -q $recorder_name:input_AUX3" || { kill "$recorder"; exit 1; }
    n=0
    for port in bv_speaker_b:monitor_FL bv_speaker_b:monitor_FR bv_speaker_a:monitor_FL bv_speaker_a:monitor_FR; do
        pw-link "$port" "$recorder_name:input_AUX$n" || { log "cannot link $port to the recorder"; kill "$recorder"; exit 1; }
        n=$((n + 1))
    done
    pw-play --target bv_cable_in --channel-map FL,FR,FC,LFE,RL,RR,SL,SR "$tones"
    played=$?
    kill -INT "$recorder"
    wait "$recorder"
    [ "$played" -eq 0 ] || { log "pw-play failed ($played)"; exit 1; }
    echo "heard into $out"
    ;;
*)
    echo "usage: $0 start|stop|cable-stop|cable-start|speaker-stop|speaker-start|default-other|default-back|manager-restart|hear <state-dir> ..." >&2
    exit 2
    ;;
esac
