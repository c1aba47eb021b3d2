#!/usr/bin/env python3
"""The sound side of scripts/try-windows-package.sh, standard library only.

  two_tones.py make <file.wav>
      8 channels (FL FR FC LFE RL RR SL SR), 48 kHz, 16 bit: 440 Hz on FL and 660 Hz on FR at
      half scale, silence elsewhere. 3 s of steady tones, a 350 ms pause, then 10 bursts (150 ms
      on, 350 ms off) whose starts time the path.

  two_tones.py check <recording.wav> <phase>...
      The recording holds six channels on one clock: the cable's playback end (what was played
      into it), the default sink and the other sink, left and right each. Every stretch in which
      the cable carried sound is one phase, in order; each phase is "mirrored" (the tones must
      reach the default sink, each in its own channel at the cable's level, nothing the other
      sink) or "silent" (nothing reaches either sink). Prints the figures, exits 1 when a check
      fails.
"""
import math
import statistics
import struct
import sys
import wave

RATE = 48000
AMPLITUDE = 0.5
LEFT, RIGHT = 440.0, 660.0
STEADY = 3.0
BURSTS, BURST_ON, BURST_OFF = 10, 0.15, 0.35
BURSTS_FROM = STEADY + BURST_OFF  # the bursts begin after a pause


def make(path):
    frames = []
    total = int(RATE * (BURSTS_FROM + BURSTS * (BURST_ON + BURST_OFF)))
    for n in range(total):
        t = n / RATE
        on = t < STEADY or (t >= BURSTS_FROM and (t - BURSTS_FROM) % (BURST_ON + BURST_OFF) < BURST_ON)
        if on:
            phase = t if t < STEADY else (t - BURSTS_FROM) % (BURST_ON + BURST_OFF)
            l = int(32767 * AMPLITUDE * math.sin(2 * math.pi * LEFT * phase))
            r = int(32767 * AMPLITUDE * math.sin(2 * math.pi * RIGHT * phase))
        else:
            l = r = 0
        frames.append(struct.pack("<8h", l, r, 0, 0, 0, 0, 0, 0))
    with wave.open(path, "wb") as out:
        out.setnchannels(8)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(frames))


def read_recording(path):
    """Channels of a WAV file as lists of floats: 32-bit float or 16-bit PCM, plain or extensible."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        chunk = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = chunk
        elif tag == b"data":
            body = chunk if size != 0xFFFFFFFF and size else data[pos + 8:]
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        sys.exit(f"{path}: no fmt or data chunk")
    kind, channels, rate = struct.unpack("<HHI", fmt[:8])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if kind == 0xFFFE:
        kind = struct.unpack("<H", fmt[24:26])[0]
    if rate != RATE:
        sys.exit(f"{path}: {rate} Hz, not {RATE}")
    if kind == 3 and bits == 32:
        count = len(body) // 4
        samples = struct.unpack(f"<{count}f", body[:count * 4])
    elif kind == 1 and bits == 16:
        count = len(body) // 2
        samples = [s / 32768 for s in struct.unpack(f"<{count}h", body[:count * 2])]
    else:
        sys.exit(f"{path}: format {kind}, {bits} bits: not read here")
    frames = len(samples) // channels
    return [list(samples[c:frames * channels:channels]) for c in range(channels)]


def tone_db(samples, freq):
    """Level of one frequency (Goertzel), in dBFS as an RMS sine reads."""
    if not samples:
        return -math.inf
    coefficient = 2 * math.cos(2 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = max(s1 * s1 + s2 * s2 - coefficient * s1 * s2, 0.0)
    amplitude = 2 * math.sqrt(power) / len(samples)
    return 20 * math.log10(amplitude / math.sqrt(2)) if amplitude > 0 else -math.inf


def rms_db(samples):
    if not samples:
        return -math.inf
    rms = math.sqrt(sum(x * x for x in samples) / len(samples))
    return 20 * math.log10(rms) if rms > 0 else -math.inf


def phases(cable, threshold=0.02, gap=0.7):
    """(start, end) frames of each stretch in which the cable carried sound."""
    found, start, last = [], None, None
    for n, x in enumerate(cable):
        if abs(x) > threshold:
            if start is None:
                start = n
            elif n - last > gap * RATE:
                found.append((start, last + 1))
                start = n
            last = n
    if start is not None:
        found.append((start, last + 1))
    return found


def onsets(samples, begin, end, threshold=0.05, quiet=0.1):
    """Frames where sound starts after at least `quiet` seconds of silence (counted from `begin`)."""
    found, last = [], begin
    for n in range(begin, end):
        if abs(samples[n]) > threshold:
            if n - last > quiet * RATE:
                found.append(n)
            last = n
    return found


def check(path, kinds):
    cable_l, cable_r, speaker_l, speaker_r, other_l, other_r = read_recording(path)[:6]
    stretches = phases(cable_l)
    ok = True

    def fail(text):
        nonlocal ok
        ok = False
        print(f"  FAILED: {text}")

    print(f"{len(stretches)} stretches of sound in the cable; expected {len(kinds)} ({', '.join(kinds)})")
    if len(stretches) != len(kinds):
        return False
    window = RATE // 10
    for number, ((begin, end), kind) in enumerate(zip(stretches, kinds), 1):
        steady = (begin + RATE // 2, begin + int(STEADY * RATE) - RATE // 4)
        print(f"phase {number} ({kind}): {begin / RATE:.2f}-{end / RATE:.2f} s of the recording")
        other = max(rms_db(other_l[begin:end]), rms_db(other_r[begin:end]))
        if kind == "silent":
            speaker = max(rms_db(speaker_l[begin:end + RATE // 2]), rms_db(speaker_r[begin:end + RATE // 2]))
            print(f"  default sink {speaker:.1f} dBFS, other sink {other:.1f} dBFS")
            if speaker > -60:
                fail("sound at the default sink")
            if other > -60:
                fail("sound at the other sink")
            continue
        # In 100 ms windows (whole cycles of both tones), the best window judges level and
        # channels; windows more than 1 dB below it had a gap. The cable's own windows are judged
        # alike: a gap there is the sound server's, not the mirror's.
        def judged(left, right):
            windows = []
            for w in range(steady[0], steady[1] - window, window):
                l, r = left[w:w + window], right[w:w + window]
                windows.append((tone_db(l, LEFT), tone_db(l, RIGHT), tone_db(r, RIGHT), tone_db(r, LEFT)))
            best = max(windows, key=lambda x: x[0] + x[2])
            gaps = sum(1 for x in windows if x[0] < best[0] - 1 or x[2] < best[2] - 1)
            return best, gaps, len(windows)

        played, cable_gaps, _ = judged(cable_l, cable_r)
        best, gaps, count = judged(speaker_l, speaker_r)
        print(f"  left 440 Hz {best[0]:.2f} dBFS (cable {played[0]:.2f}), 660 Hz {best[0] - best[1]:.1f} dB below; "
              f"right 660 Hz {best[2]:.2f} dBFS (cable {played[2]:.2f}), 440 Hz {best[2] - best[3]:.1f} dB below; "
              f"other sink {other:.1f} dBFS; windows with a gap: {gaps} of {count} (the cable's own: {cable_gaps})")
        played = (played[0], played[2])
        if abs(best[0] - played[0]) > 1 or abs(best[2] - played[1]) > 1:
            fail("the default sink's level is not the cable's (within 1 dB)")
        if best[0] - best[1] < 40 or best[2] - best[3] < 40:
            fail("the tones are less than 40 dB apart between the channels")
        if other > -60:
            fail("sound at the other sink")
        bursts_from = begin + int(STEADY * RATE)  # the pause before the bursts
        sent = onsets(cable_l, bursts_from, end)
        heard = onsets(speaker_l, bursts_from, min(end + RATE // 2, len(speaker_l)))
        lags = []
        for s in sent:
            after = [h for h in heard if s <= h < s + int(BURST_OFF * RATE)]
            if after:
                lags.append((after[0] - s) * 1000 / RATE)
        if lags:
            print(f"  added latency against the cable: median {statistics.median(lags):.1f} ms, "
                  f"{min(lags):.1f}-{max(lags):.1f} ms over {len(lags)} of {len(sent)} bursts")
        else:
            fail("no burst reached the default sink")
    return ok


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "check":
        sys.exit(0 if check(sys.argv[2], sys.argv[3:]) else 1)
    else:
        sys.exit(__doc__)
