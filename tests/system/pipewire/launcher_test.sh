#!/bin/sh
# The desktop entry's start on both kinds of desktop: its Exec line names our launcher, and the
# launcher, started in place of the program with a device lister, lets the audio library reach
# the cable on a desktop running a JACK server and on a PipeWire desktop with pipewire-jack
# (where a plain start reaches nothing).
#
#   launcher_test.sh DESKTOP-FILE LAUNCHER LISTER RIG JACK-SERVER PIPEWIRE-STATE-DIR
set -u
desktop=$1 launcher=$2 lister=$3 rig=$4 jack_server=$5 pw_state=$6
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/bv-launch-test.XXXXXX")
rig_pid=""
trap '[ -n "$rig_pid" ] && kill -TERM "$rig_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "$(basename "$launcher")" ] || fail "the desktop entry starts '$exec_line', not $(basename "$launcher")"

# The launcher finds the program beside itself; here the lister stands in for it.
mkdir -p "$work/runtime-none"
chmod 700 "$work/runtime-none"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR

# A desktop running a JACK server (and no PipeWire): the cable is the rig's.
JACK_DEFAULT_SERVER=$jack_server JACK_NO_START_SERVER=1 "$rig" cable --in "CABLE In 16ch" --out "CABLE Out 16ch" \
    --channels 16 > "$work/rig.out" 2>&1 &
rig_pid=$!
i=0
while ! grep -q '^ready' "$work/rig.out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
grep -q '^ready' "$work/rig.out" || fail "the JACK cable did not start: $(cat "$work/rig.out")"
XDG_RUNTIME_DIR=$work/runtime-none JACK_DEFAULT_SERVER=$jack_server BV_PROGRAM=$lister sh "$launcher" \
    > "$work/jack.txt" 2> /dev/null
grep -q '^JACK Audio Connection Kit: CABLE In 16ch (' "$work/jack.txt" ||
    fail "JACK desktop: the cable is not listed: $(cat "$work/jack.txt")"
kill -TERM "$rig_pid"; wait "$rig_pid" 2>/dev/null; rig_pid=""

# A PipeWire desktop with pipewire-jack and no JACK server: the cable is pw-loopback's.
pw_env="XDG_RUNTIME_DIR=$pw_state/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$pw_state/bus JACK_DEFAULT_SERVER=bv-no-such-server"
env $pw_env "$lister" > "$work/plain.txt" 2> /dev/null
grep -q 'CABLE In 16ch' "$work/plain.txt" && fail "PipeWire desktop: a plain start already lists the cable (the case proves nothing)"
env $pw_env BV_PROGRAM="$lister" sh "$launcher" > "$work/pw.txt" 2> /dev/null
grep -q '^JACK Audio Connection Kit: CABLE In 16ch (' "$work/pw.txt" ||
    fail "PipeWire desktop: the cable is not listed: $(cat "$work/pw.txt")"

[ $failures -eq 0 ] && echo "both desktops: the launcher reaches the cable"
exit $failures
