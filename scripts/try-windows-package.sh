#!/usr/bin/env bash
# Tries the Windows package the way a user would, under Wine, and checks what the user would see
# and hear. Run scripts/package-windows.sh first; this takes about two minutes.
#
#   0. The zip carries the project's LICENSE and THIRD-PARTY-NOTICES.md and the licence texts of
#      what is built into the program (licenses/).
#   1. Brevanta.exe carries the window icon (assets/BrevantaIcon.ico) as its icon resource and a
#      version resource with the product name and the project's version (read with icoutils'
#      wrestool), and the picture's thumbnail prepared at build time as a Qt resource.
#   2. A private, headless PipeWire session with pipewire-pulse (tests/support/pipewire_session.sh,
#      "windows"): two sinks, Speaker-A and Speaker-B (the default), and an eight-channel virtual
#      cable, "CABLE In 16ch (Virtual Cable)" feeding "CABLE Out 16ch (Virtual Cable)". A fresh
#      Wine prefix talks to it through Wine's PulseAudio driver and shows its programs in a
#      1280 x 800 virtual desktop, as a Windows screen.
#   3. Brevanta.exe from the unpacked zip: its window "Brevanta - brevanta.app" is 1000 x 600 and
#      centred; the prompt follows; the icon is written to %LOCALAPPDATA%\Brevanta.
#   4. Driven with the mouse and keyboard: choosing the WASAPI entry "CABLE In 16ch (Virtual
#      Cable) (8ch)" prints the capture line at 48000 Hz and shows MIRRORING (the status word's
#      colour in a picture; the console's "Mirroringing …" line is in the same picture); a two-tone signal played into the cable's front channels (440 Hz left, 660 Hz
#      right) reaches the default sink at the cable's level with each tone in its own channel
#      (the other 40 dB down or more) and nothing reaches the other sink. The same through the
#      MME entry "CABLE In 16ch (Virtual Cable) (2ch)" (44100 Hz). Stop shows STOPPED and the
#      tones no longer reach any sink. The time from the cable to the default sink is printed
#      (a direct link in the sound server takes none).
#   5. The cable's removal (its sound-server process ended) under a running WASAPI mirror is
#      reported: "Mirror lost: …" on standard output and the status ERROR. The cable is added
#      again under the same names: with no action of the user's the program captures it again,
#      shows MIRRORING, and the tones reach the default sink again, each in its own channel.
#      The audio engine killed (SIGKILL, as in a crash) under the running mirror: "Mirror lost:
#      the audio engine ended", and the mirror comes back by itself with a fresh engine.
#   6. A cable created while the program runs is listed by ⟳ (the refresh button, found in the
#      window's picture: every ⟳ lists through an audio engine started for it). Stopped, the cable
#      taken away, ⟳: a fresh engine lists and the drop-down offers nothing. The cable created
#      again: the drop-down still offers nothing until ⟳, which lists it and, the entry shown no
#      longer being offered, mirrors its first entry at once; the WASAPI entry chosen then, the
#      tones reach the default sink at the cable's level, each in its own channel, nothing the other.
#   7. The Windows default output changed under the running WASAPI mirror, as Wine's own settings
#      change it: DefaultOutput of HKCU\Software\Wine\Drivers\winepulse.drv set to Speaker-A's
#      endpoint id ({0.0.0.00000000}.{GUID}, its key under MMDevices\Audio\Render found by its
#      name). Within 2 s standard output says "The default speaker changed; mirroring … through a
#      fresh audio engine" and a fresh engine captures the cable for 'Speaker-A' (the console's
#      "Default speaker changed: now mirroring … to Speaker-A" is in the picture), the status stays
#      MIRRORING, and the tones reach Speaker-A, each in its own channel, nothing Speaker-B. The
#      value deleted again: the same back to Wine's own endpoint, 'PulseAudio' (Speaker-B).
#   8. A newer copy started beside it ends it, and its audio engine (bv-engine.exe) goes with it:
#      one engine runs afterwards, the newer copy's.
#   9. Closing the window (WM_CLOSE, what its close button sends) ends the program with status 0.
# The program's standard output, the recording and pictures of each step go to try-windows-output/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
zip=$root/dist/Brevanta-windows-x64.zip
out=$root/try-windows-output
title='Brevanta - brevanta.app'
[ -f "$zip" ] || { echo "no $zip: run scripts/package-windows.sh first" >&2; exit 1; }

scripts/deps.sh wine wine64 xvfb xdotool imagemagick unzip x11-utils python3 icoutils g++ g++-mingw-w64-x86-64-posix \
  pipewire pipewire-bin wireplumber pipewire-pulse pulseaudio-utils dbus

work=$(mktemp -d)
rm -rf "$out"
mkdir -p "$out"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    sh tests/support/pipewire_session.sh stop "$work/sound" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    [ -f "$out/stdout.txt" ] && { echo "Standard output so far:" >&2; sed 's/^/  /' "$out/stdout.txt" >&2; }
    exit 1
}
step() { echo "== $*"; }

unzip -q "$zip" -d "$work"
exe=$work/Brevanta/Brevanta.exe
# The licences travel with what they cover: ours, the notices, and the texts they point to.
for f in LICENSE THIRD-PARTY-NOTICES.md licenses/Qt-LGPL-3.0-only.txt licenses/Qt-GPL-3.0-only.txt \
         licenses/PortAudio.txt licenses/pixman.txt; do
    [ -s "$work/Brevanta/$f" ] || fail "the zip has no $f"
done
cmp -s "$work/Brevanta/LICENSE" LICENSE && cmp -s "$work/Brevanta/THIRD-PARTY-NOTICES.md" THIRD-PARTY-NOTICES.md ||
    fail "the zip's LICENSE or THIRD-PARTY-NOTICES.md differs from the project's"
echo "Licences in the zip: LICENSE, THIRD-PARTY-NOTICES.md and the texts in licenses/"

# ---- 1. Resources -------------------------------------------------------------------------------
step "Resources of Brevanta.exe"
version=$(sed -n 's/^project(Brevanta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
wrestool -x -t 14 "$exe" >"$work/icon.ico" 2>/dev/null || fail "Brevanta.exe has no icon group resource"
# wrestool rebuilds the .ico from the resource; windres pads the last image with zero bytes.
python3 - "$work/icon.ico" assets/BrevantaIcon.ico <<'PY' || fail "the icon resource is not assets/BrevantaIcon.ico"
import sys
got, want = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
sys.exit(0 if got[:len(want)] == want and not any(got[len(want):]) else 1)
PY
echo "Icon resource: the images of assets/BrevantaIcon.ico ($(icotool -l "$work/icon.ico" | wc -l) sizes)"
wrestool -x --raw -t 16 "$exe" >"$work/version.bin" 2>/dev/null || fail "Brevanta.exe has no version resource"
python3 - "$work/version.bin" "$version" <<'PY' || fail "the version resource does not say Brevanta $version"
import sys
words = [w for w in open(sys.argv[1], "rb").read().decode("utf-16le", "replace").split("\0") if w]
def value(key):
    for i, w in enumerate(words):
        if w.endswith(key) and i + 1 < len(words):
            return words[i + 1]
found = {k: value(k) for k in ("ProductName", "FileDescription", "FileVersion", "ProductVersion", "OriginalFilename")}
for k, v in found.items():
    print(f"  {k}: {v}")
sys.exit(0 if found["ProductName"] == "Brevanta" and found["FileVersion"] == sys.argv[2]
         and found["ProductVersion"] == sys.argv[2] and found["OriginalFilename"] == "Brevanta.exe"
         and found["FileDescription"] else 1)
PY
# The audio engine beside it: a program without a console (subsystem 2, Windows GUI), whose
# version resource names it as Brevanta's audio engine.
engine=$work/Brevanta/bv-engine.exe
[ -f "$engine" ] || fail "the zip has no bv-engine.exe beside Brevanta.exe"
# (grep reads all of it: with pipefail, grep -q ending early would fail the pipe on SIGPIPE.)
x86_64-w64-mingw32-objdump -p "$engine" | grep '^Subsystem.*(Windows GUI)' >/dev/null ||
  fail "bv-engine.exe is a console program: a console window would open for it"
wrestool -x --raw -t 16 "$engine" >"$work/engine-version.bin" 2>/dev/null || fail "bv-engine.exe has no version resource"
python3 - "$work/engine-version.bin" <<'PY' || fail "bv-engine.exe's version resource does not name Brevanta's audio engine"
import sys
words = [w for w in open(sys.argv[1], "rb").read().decode("utf-16le", "replace").split("\0") if w]
# Each key follows its entry's length, value length and type words: the key ends the word.
found = {k: words[i + 1] for i, w in enumerate(words[:-1]) for k in ("FileDescription", "ProductName", "OriginalFilename")
         if w.endswith(k)}
print("  bv-engine.exe: " + ", ".join(f"{k} {v}" for k, v in found.items()))
sys.exit(0 if found.get("FileDescription") == "Brevanta audio engine" and found.get("OriginalFilename") == "bv-engine.exe" else 1)
PY
# The picture's thumbnail prepared at build time (Qt's resource names are UTF-16, big-endian):
# without it the program would make the thumbnail at every start.
python3 - "$exe" <<'PY' || fail "Brevanta.exe does not carry the prepared thumbnail (:/prepared/mirror_thumbnail.png)"
import sys
exe = open(sys.argv[1], "rb").read()
sys.exit(0 if all(n.encode("utf-16-be") in exe for n in ("prepared", "mirror_thumbnail.png")) else 1)
PY
echo "Qt resource :/prepared/mirror_thumbnail.png: present"

# ---- 2. Sound server, display, Wine -------------------------------------------------------------
step "PipeWire session, virtual display, fresh Wine prefix"
sh tests/support/pipewire_session.sh start "$work/sound" windows
export XDG_RUNTIME_DIR=$work/sound/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$work/sound/bus
unset ALSA_CONFIG_PATH PULSE_SERVER LOCALAPPDATA
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The display comes first: Wine's desktop process, started with the prefix, stays on the display
# it found then.
display=":$((200 + $$ % 300))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "the virtual display $display did not come up"

started=$(date +%s)
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x800 /f >/dev/null 2>&1
wineserver -w
echo "Fresh Wine prefix in $(( $(date +%s) - started )) s (PulseAudio driver, 1280 x 800 virtual desktop)"

# A small Windows helper reports the window's place as Windows sees it, and closes it.
x86_64-w64-mingw32-gcc-posix -O2 -o "$work/wine_window.exe" tools/wine_window.c
window_rect() { wine "$work/wine_window.exe" rect "$title" 2>/dev/null | tr -d '\r'; }

# ---- 3. The window ------------------------------------------------------------------------------
step "Start"
(cd "$work/Brevanta" && exec wine Brevanta.exe) >"$out/stdout.txt" 2>"$out/stderr.txt" &
program=$!
pids+=($program)
started=$(date +%s%N)
rect=""
for _ in $(seq 360); do
    rect=$(window_rect) && [ -n "$rect" ] && break
    sleep 0.5
done
[ -n "$rect" ] || fail "no window titled '$title' within 180 s"
echo "Window up $(( ($(date +%s%N) - started) / 1000000 )) ms after the start: $rect"
read -r _ fl ft fr fb _ cx cy cw ch _ sw sh <<<"$rect"
[ "$cw" = 1000 ] && [ "$ch" = 600 ] || fail "the window's inside is $cw x $ch, not 1000 x 600"
want_x=$((sw / 2 - 500))
want_y=$((sh / 2 - 300))
[ "$fl" = "$want_x" ] && [ "$ft" = "$want_y" ] ||
    fail "the window sits at ($fl, $ft) on the $sw x $sh screen, not centred at ($want_x, $want_y)"
echo "Centred: frame at ($fl, $ft) on the $sw x $sh screen, inside at ($cx, $cy)"

wait_for_line() {  # <count> <extended regex> <seconds>: until stdout has that many matching lines
    for _ in $(seq $(( $3 * 20 ))); do
        [ "$(grep -cE "$2" "$out/stdout.txt" || true)" -ge "$1" ] && return 0
        sleep 0.05
    done
    fail "no '$2' on standard output within $3 s"
}
wait_for_line 1 'Select Output Audio Channel Below\.' 15
echo "Prompt $(( ($(date +%s%N) - started) / 1000000 )) ms after the start"

icon=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Brevanta/BrevantaIcon.ico' | head -n 1)
[ -n "$icon" ] || fail "no BrevantaIcon.ico under %LOCALAPPDATA%\\Brevanta"
cmp -s "$icon" "$root/assets/BrevantaIcon.ico" || fail "$icon differs from assets/BrevantaIcon.ico"
echo "Icon written: ${icon#"$WINEPREFIX"/}"

desktop=$(xdotool search --name 'Wine desktop' | head -n 1)
[ -n "$desktop" ] || fail "no Wine desktop window on the display"
picture() { import -display "$display" -window root "$out/$1.png"; }
# Pixels of a status word's colour in the status panel (the inside's top right corner).
status_pixels() {
    convert "$out/$1.png" -crop "250x45+$((cx + 740))+$((cy + 12))" +repage -fuzz 8% -fill white -opaque "$2" \
        -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:
}
click() { xdotool mousemove --window "$desktop" $((cx + $1)) $((cy + $2)) click 1; }
picture window
# The bottom bar, along its middle row (y 578 inside): the drop-down is the stretch of its
# background colour (#11111b) and the refresh button, left of the stretch before Stop, the
# stretch of the buttons' (#181825). Found in the picture: their widths follow the font.
bar_stretch() {  # <picture> <colour>: "<width> <left>" of that colour's pixels in the row
    convert "$out/$1.png" -crop "760x1+$cx+$((cy + 578))" +repage -fuzz 1% -fill white -opaque "$2" \
        -fill black +opaque white -bordercolor black -border 1 -trim -format '%w %X' info: 2>/dev/null
}
read -r refresh_w refresh_left <<<"$(bar_stretch window '#181825')"
read -r entry_w entry_left <<<"$(bar_stretch window '#11111b')"
refresh_x=$((refresh_left - 1 + refresh_w / 2))
[ "$refresh_w" -ge 8 ] && [ "$refresh_w" -le 80 ] && [ "$entry_w" -ge 100 ] &&
    [ "$refresh_left" -gt $((entry_left + entry_w)) ] ||
    fail "no refresh button right of the drop-down in the bottom bar (picture: $out/window.png)"
echo "Refresh button at x $refresh_x inside ($refresh_w px wide), the drop-down ${entry_w} px wide from x $((entry_left - 1))"
# Pixels of the text colour (#cdd6f4) in the drop-down: none while it offers no entry.
entry_pixels() {
    convert "$out/$1.png" -crop "$((entry_w - 24))x14+$((cx + entry_left - 1 + 2))+$((cy + 571))" +repage -fuzz 12% \
        -fill white -opaque '#cdd6f4' -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:
}
[ "$(entry_pixels window)" -gt 20 ] || fail "the drop-down shows no entry at the start (picture: $out/window.png)"

# ---- 4. Mirroring, heard ------------------------------------------------------------------------
step "Mirror through the WASAPI and MME entries, then Stop"
# The tones and their judgement: the tests' own analyser (tests/support/tone_check.cpp), built
# for this machine.
g++ -std=c++20 -O2 -I tests -o "$work/tone_check" tests/support/tone_check.cpp
"$work/tone_check" make "$work/tones.wav"
# Records the cable, the default sink and the other sink, left and right each, on one clock into
# $out/<name>.wav until the recorder ($recorder) is sent SIGINT. The default sink is Speaker-B
# (bv_speaker_b) unless the second and third arguments name the default and the other sink.
start_recorder() {
    local default=${2:-bv_speaker_b} other=${3:-bv_speaker_a}
    pw-record --target 0 --rate 48000 --format f32 --channels 6 --channel-map AUX0,AUX1,AUX2,AUX3,AUX4,AUX5 \
        -P "{ node.name = \"bv_try_$1\" }" "$out/$1.wav" &
    recorder=$!
    pids+=($recorder)
    for _ in $(seq 100); do pw-link -i | grep "bv_try_$1:input_AUX5" >/dev/null && break; sleep 0.1; done
    local n=0 port
    for port in bv_cable_in:monitor_FL bv_cable_in:monitor_FR "$default:monitor_FL" "$default:monitor_FR" \
                "$other:monitor_FL" "$other:monitor_FR"; do
        pw-link "$port" "bv_try_$1:input_AUX$n" || fail "cannot link $port to the recorder"
        n=$((n + 1))
    done
}
start_recorder recording
play() { pw-play --target bv_cable_in --channel-map FL,FR,FC,LFE,RL,RR,SL,SR "$work/tones.wav"; }

# Waits until the status panel shows a word's colour: $1 picture name, $2 colour, $3 what.
wait_for_status() {
    for _ in $(seq 50); do
        picture "$1"
        [ "$(status_pixels "$1" "$2")" -gt 20 ] && return 0
        sleep 0.2
    done
    fail "the status does not show $3 within 10 s (picture: $out/$1.png)"
}

captures=0
choose() {  # <label> <rate> <picture>: opens the drop-down, types the entry's label, takes it with Enter
    click 240 578
    sleep 0.5  # the list opens
    xdotool type --delay 10 "$1"
    xdotool key Return
    captures=$((captures + 1))
    wait_for_line "$captures" '^Capturing ' 20
    local line
    line=$(grep -E '^Capturing ' "$out/stdout.txt" | tail -n 1)
    grep -q "^Capturing 'CABLE Out 16ch (Virtual Cable)' .* @ $2 Hz" <<<"$line" ||
        fail "choosing '$1' did not capture the cable's recording end at $2 Hz: $line"
    echo "  $line"
    # The console's "Mirroringing …" line and the status word come together, after the stream started.
    wait_for_status "$3" '#a6e3a1' "MIRRORING (green)"
    echo "  the status shows MIRRORING (picture: $3.png)"
}

choose "CABLE In 16ch (Virtual Cable) (8ch)" 48000 mirroring-wasapi
play
choose "CABLE In 16ch (Virtual Cable) (2ch)" 44100 mirroring-mme
play

click 923 578  # Stop Mirroring
wait_for_status stopped '#f9e2af' "STOPPED (yellow) after Stop"
echo "  Stop: the status shows STOPPED (picture: stopped.png)"
play
kill -INT "$recorder"
wait "$recorder" || true

step "What the sinks heard"
"$work/tone_check" check "$out/recording.wav" mirrored mirrored silent ||
    fail "the sound did not go where it should (recording: $out/recording.wav)"

# ---- 5. The cable taken away under a running mirror ---------------------------------------------
step "The cable taken away while the WASAPI entry mirrors"
choose "CABLE In 16ch (Virtual Cable) (8ch)" 48000 mirroring-again
taken=$(date +%s%N)
sh tests/support/pipewire_session.sh cable-stop "$work/sound" >/dev/null || fail "the cable could not be taken away"
lost=""
for _ in $(seq 200); do
    lost=$(grep -m1 '^Mirror lost: ' "$out/stdout.txt" || true)
    [ -n "$lost" ] && break
    sleep 0.05
done
[ -n "$lost" ] || fail "no 'Mirror lost: …' line within 10 s of the cable's removal"
echo "  $(( ($(date +%s%N) - taken) / 1000000 )) ms after the removal: $lost"
wait_for_status lost '#f38ba8' "ERROR (red) after the loss"
echo "  the status shows ERROR (picture: lost.png)"

step "The cable added again: the mirror comes back by itself"
sh tests/support/pipewire_session.sh cable-start "$work/sound" >/dev/null || fail "the cable could not be added again"
back=$(date +%s%N)
captures=$((captures + 1))
wait_for_line "$captures" '^Capturing ' 30
echo "  $(( ($(date +%s%N) - back) / 1000000 )) ms after the cable was back: $(grep -E '^Capturing ' "$out/stdout.txt" | tail -n 1)"
wait_for_status back '#a6e3a1' "MIRRORING (green) after the cable's return"
echo "  the status shows MIRRORING (picture: back.png)"
start_recorder recording-again
play
kill -INT "$recorder"
wait "$recorder" || true
"$work/tone_check" check "$out/recording-again.wav" mirrored ||
    fail "the sound did not come back to the default sink (recording: $out/recording-again.wav)"

step "The audio engine killed under the mirror: the mirror comes back by itself"
# Running, and not a zombie that nobody has reaped yet.
runs() { [ -r "/proc/$1/stat" ] && ! sed -n 's/^.*) \(.\).*/\1/p' "/proc/$1/stat" | grep '^[ZX]$' >/dev/null; }
# This user's audio engines that run (an ended one may stay a zombie: its parent, Wine's, is gone).
engine_pids() { local p; for p in $(pgrep -u "$(id -u)" -f 'bv-engine\.exe'); do runs "$p" && echo "$p"; done; }
engines() { engine_pids | wc -l; }
[ "$(engines)" = 1 ] || fail "$(engines) audio engines run under the mirror, not 1"
losses=$(grep -c '^Mirror lost: ' "$out/stdout.txt" || true)
kill -KILL "$(engine_pids)"
killed=$(date +%s%N)
wait_for_line $((losses + 1)) '^Mirror lost: ' 10
lost=$(grep '^Mirror lost: ' "$out/stdout.txt" | tail -n 1 | tr -d '\r')  # Wine's lines end in CR LF
echo "  $(( ($(date +%s%N) - killed) / 1000000 )) ms after the kill: $lost"
[ "$lost" = "Mirror lost: the audio engine ended" ] || fail "the killed engine was reported as: $lost"
captures=$((captures + 1))
wait_for_line "$captures" '^Capturing ' 30
echo "  $(( ($(date +%s%N) - killed) / 1000000 )) ms after the kill: $(grep -E '^Capturing ' "$out/stdout.txt" | tail -n 1)"
wait_for_status engine-back '#a6e3a1' "MIRRORING (green) after the engine was replaced"
echo "  the status shows MIRRORING (picture: engine-back.png)"

# ---- 6. A cable created while the program runs, listed by ⟳ -----------------------------------
step "Stop, the cable taken away, ⟳: the drop-down offers nothing"
# Stopped first: a stopped mirror waits for nothing, so only ⟳ can bring the cable into the list.
click 923 578  # Stop Mirroring
wait_for_status stopped-again '#f9e2af' "STOPPED (yellow) after Stop"
sh tests/support/pipewire_session.sh cable-stop "$work/sound" >/dev/null || fail "the cable could not be taken away"
# Waits until the drop-down shows no entry ($2 none) or one ($2 some): $1 picture name.
wait_for_entry() {
    local n
    for _ in $(seq 50); do
        picture "$1"
        n=$(entry_pixels "$1")
        if [ "$2" = none ]; then [ "$n" -eq 0 ] && return 0; else [ "$n" -gt 20 ] && return 0; fi
        sleep 0.2
    done
    fail "the drop-down does not show $2 entry within 10 s (picture: $out/$1.png)"
}
# Every ⟳ lists through an audio engine started for it (in place of the idle one).
refresh_listed() {  # <engines before>: until an engine runs that is not one of them
    local fresh=""
    for _ in $(seq 200); do
        fresh=$(engine_pids | grep -vxF "${1:-none}" || true)
        [ -n "$fresh" ] && return 0
        sleep 0.05
    done
    fail "no fresh audio engine within 10 s of ⟳"
}
before=$(engine_pids)
click "$refresh_x" 578
refresh_listed "$before"
wait_for_entry refresh-away none
echo "  ⟳ listed through a fresh audio engine; the drop-down offers nothing (picture: refresh-away.png)"

step "The cable created again, ⟳: the drop-down offers it, and the WASAPI entry mirrors it"
sh tests/support/pipewire_session.sh cable-start "$work/sound" >/dev/null || fail "the cable could not be created again"
picture cable-back
[ "$(entry_pixels cable-back)" -eq 0 ] || fail "the drop-down shows an entry before ⟳ (picture: $out/cable-back.png)"
before=$(engine_pids)
click "$refresh_x" 578
pressed=$(date +%s%N)
refresh_listed "$before"
# The entry it showed (none) is not offered: the first entry of the new list is shown and
# mirrored at once.
captures=$((captures + 1))
wait_for_line "$captures" '^Capturing ' 20
line=$(grep -E '^Capturing ' "$out/stdout.txt" | tail -n 1 | tr -d '\r')
grep -q "^Capturing 'CABLE Out 16ch (Virtual Cable)' " <<<"$line" || fail "after ⟳ the program did not capture the cable: $line"
echo "  $(( ($(date +%s%N) - pressed) / 1000000 )) ms after ⟳, its first entry: $line"
wait_for_entry refresh-back some
wait_for_status refresh-first '#a6e3a1' "MIRRORING (green) after ⟳"
choose "CABLE In 16ch (Virtual Cable) (8ch)" 48000 refresh-wasapi
start_recorder recording-refresh
play
kill -INT "$recorder"
wait "$recorder" || true
"$work/tone_check" check "$out/recording-refresh.wav" mirrored ||
    fail "the cable listed by ⟳ was not heard at the default sink (recording: $out/recording-refresh.wav)"

# ---- 7. The default speaker changed under the mirror --------------------------------------------
step "The Windows default output set to Speaker-A under the WASAPI mirror: the mirror follows it"
# Set as Wine's own settings set it: DefaultOutput of winepulse.drv names the endpoint by its id,
# {0.0.0.00000000}.{GUID} with GUID its key under MMDevices\Audio\Render, found by the name its
# properties hold.
drivers='HKCU\Software\Wine\Drivers\winepulse.drv'
endpoint_of() {  # <name>: the id of the render endpoint of that name
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\MMDevices\Audio\Render' /s 2>/dev/null |
        tr -d '\r' | awk -v name="$1" '
            /^HKEY_/ { key = $0; next }
            index($0, "{A45C254E-DF1C-4EFD-8020-67D146A850E0},2") && /REG_SZ/ {
                value = $0; sub(/.*REG_SZ[ \t]+/, "", value)
                if (value == name && found == "") { n = split(key, part, "[\\\\]"); found = part[n - 1] }
            }
            END { if (found != "") print "{0.0.0.00000000}." found }'  # read to the end: an early exit would fail the pipe on SIGPIPE
}
speaker_a=$(endpoint_of Speaker-A)
[ -n "$speaker_a" ] || fail "no render endpoint named Speaker-A in the registry"
echo "  Speaker-A's endpoint: $speaker_a"
# Changes the value and waits for the mirror to follow: $1 what is done ("set" or "delete"),
# $2 the speaker the new "Capturing" line names, $3 picture name.
follows=0
follow() {
    follows=$((follows + 1))
    if [ "$1" = set ]; then
        wine reg add "$drivers" /v DefaultOutput /d "$speaker_a" /f >/dev/null 2>&1 || fail "could not set DefaultOutput"
    else
        wine reg delete "$drivers" /v DefaultOutput /f >/dev/null 2>&1 || fail "could not delete DefaultOutput"
    fi
    local changed line took
    changed=$(date +%s%N)  # reg has returned: the value is changed
    wait_for_line "$follows" '^The default speaker changed; mirroring CABLE In 16ch \(Virtual Cable\) \(8ch\) through a fresh audio engine' 5
    took=$(( ($(date +%s%N) - changed) / 1000000 ))
    echo "  $took ms after the change: $(grep '^The default speaker changed; ' "$out/stdout.txt" | tail -n 1 | tr -d '\r')"
    [ "$took" -le 2000 ] || fail "the change was noticed $took ms after it was made, not within 2 s"
    captures=$((captures + 1))
    wait_for_line "$captures" '^Capturing ' 10
    took=$(( ($(date +%s%N) - changed) / 1000000 ))
    line=$(grep -E '^Capturing ' "$out/stdout.txt" | tail -n 1 | tr -d '\r')
    echo "  $took ms after the change: $line"
    [ "$took" -le 2000 ] || fail "the mirror moved $took ms after the change, not within 2 s"
    grep -q "^Capturing 'CABLE Out 16ch (Virtual Cable)' .* -> default speaker '$2' .* @ 48000 Hz" <<<"$line" ||
        fail "after the change the mirror did not capture the cable for '$2' at 48000 Hz: $line"
    # The console's "Default speaker changed: now mirroring … to …" line is in the picture.
    wait_for_status "$3" '#a6e3a1' "MIRRORING (green) after the default speaker changed"
    echo "  the status shows MIRRORING (picture: $3.png)"
}
start_recorder recording-speaker-a bv_speaker_a bv_speaker_b
follow set Speaker-A speaker-a
play
kill -INT "$recorder"
wait "$recorder" || true
"$work/tone_check" check "$out/recording-speaker-a.wav" mirrored ||
    fail "the tones did not move to Speaker-A (recording: $out/recording-speaker-a.wav)"

step "The value deleted again: the mirror follows back to Wine's own endpoint (Speaker-B)"
start_recorder recording-speaker-b
follow delete PulseAudio speaker-b
wine reg query "$drivers" /v DefaultOutput >/dev/null 2>&1 && fail "DefaultOutput is still set"
play
kill -INT "$recorder"
wait "$recorder" || true
"$work/tone_check" check "$out/recording-speaker-b.wav" mirrored ||
    fail "the tones did not move back to Speaker-B (recording: $out/recording-speaker-b.wav)"

# ---- 8. A newer copy ----------------------------------------------------------------------------
step "A newer copy ends this one, and its engine goes with it"
[ "$(engines)" = 1 ] || fail "$(engines) audio engines run before the newer copy, not 1"
old_engine=$(engine_pids)
(cd "$work/Brevanta" && exec wine Brevanta.exe) >"$out/stdout-newer.txt" 2>"$out/stderr-newer.txt" &
newer=$!
pids+=($newer)
for _ in $(seq 600); do kill -0 "$program" 2>/dev/null || break; sleep 0.05; done
kill -0 "$program" 2>/dev/null && fail "the older copy still runs 30 s after the newer one started"
ended=$(date +%s%N)
for _ in $(seq 20); do runs "$old_engine" || break; sleep 0.05; done
runs "$old_engine" && fail "the older copy's audio engine still runs 1 s after the copy ended"
echo "  the older copy ended, and its engine $(( ($(date +%s%N) - ended) / 1000000 )) ms later or sooner"
wait "$program" 2>/dev/null || true
program=$newer
out_stdout=$out/stdout-newer.txt
for _ in $(seq 600); do grep -q 'Select Output Audio Channel Below\.' "$out_stdout" && break; sleep 0.05; done
grep -q 'Select Output Audio Channel Below\.' "$out_stdout" || fail "the newer copy gave no prompt within 30 s"
[ "$(engines)" = 1 ] || fail "$(engines) audio engines run beside the newer copy, not 1: $(pgrep -u "$(id -u)" -af 'bv-engine\.exe')"
echo "  the newer copy runs with its own engine"

# ---- 9. Close -----------------------------------------------------------------------------------
step "Close"
wine "$work/wine_window.exe" close "$title" >/dev/null 2>&1 || fail "could not send WM_CLOSE to the window"
status=""
for _ in $(seq 300); do
    if ! kill -0 "$program" 2>/dev/null; then
        set +e
        wait "$program"
        status=$?
        set -e
        break
    fi
    sleep 0.1
done
[ -n "$status" ] || fail "the program still runs 30 s after its window was closed"
echo "Closed: the program ended with status $status"
[ "$status" = 0 ] || fail "status $status, not 0"

echo
echo "Standard output:"
sed 's/^/  /' "$out/stdout.txt"
echo "All checks passed. Output, recording and pictures: $out"
