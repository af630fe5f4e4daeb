#!/usr/bin/env python3
"""Independent rendering of the dictation chimes, for the golden values in
platform/voice/tests/voice_chime_test.cpp. Prints, per chime: the sample count,
an FNV-1a 64 checksum over the float32 bit patterns (little-endian), the peak,
the last sample and its value before the release fade, and a few samples."""
import math
import struct

RATE = 48000
N = 12960
PARTIALS = [(1.0, 1.0, 0.075), (3.9, 0.1, 0.015), (2.0, 0.06, 0.04)]
NOTES = {
    "start": [(220.0, 0.0, 0.9), (329.63, 0.085, 1.0)],
    "stop": [(329.63, 0.0, 0.95), (220.0, 0.095, 0.85)],
}
MASK = (1 << 64) - 1


def round_half_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def render(notes):
    buf = [0.0] * N
    x = 7
    for freq, onset, gain in notes:
        s0 = int(round_half_away(onset * RATE))
        if s0 > N - 1:
            continue
        s = 0.0
        j = 0
        while s0 + j < N:
            t = j / RATE
            e = 0.5 - 0.5 * math.cos(t * math.pi / 0.006) if t < 0.006 else 1.0
            tone = 0.0
            for ratio, amp, decay in PARTIALS:
                tone = tone + amp * math.exp(-t / decay) * math.sin(ratio * (freq * 2 * math.pi) * t)
            if t < 0.012:
                x = (x * 6364136223846793005 + 1442695040888963407) & MASK
                w = (x >> 11) * 2.0 ** -53 * 2 - 1
                s = s + (w - s) * 0.08
                tone = tone + (1 - t / 0.012) * (s * 0.35)
            buf[s0 + j] = buf[s0 + j] + e * gain * tone
            j += 1
    alpha = 1 - math.exp(-2 * math.pi * 2600 / 48000)
    assert alpha == 0.28847107173349285, alpha
    for _ in range(2):
        y = 0.0
        for n in range(N):
            y = y + alpha * (buf[n] - y)
            buf[n] = y
    m = max(abs(v) for v in buf)
    scale = 0.184 / m if m > 0 else 0.0
    out = []
    for n in range(N):
        f = 1.0 if n <= 9600 else 0.5 - 0.5 * math.cos((12960 - n) * math.pi / 3360)
        out.append(struct.unpack("<f", struct.pack("<f", f * (buf[n] * scale)))[0])
    return out, buf[N - 1] * scale


def fnv1a64(samples):
    h = 0xCBF29CE484222325
    for v in samples:
        for b in struct.pack("<f", v):
            h ^= b
            h = (h * 0x100000001B3) & MASK
    return h


def bits(v):
    return struct.unpack("<I", struct.pack("<f", v))[0]


if __name__ == "__main__":
    for name, notes in NOTES.items():
        out, unfaded_last = render(notes)
        peak_index = max(range(N), key=lambda n: abs(out[n]))
        print(f"{name}: count {len(out)} fnv1a64 0x{fnv1a64(out):016X}")
        print(f"  first {out[0]!r} peak {abs(out[peak_index])!r} at {peak_index} (0x{bits(abs(out[peak_index])):08X})")
        print(f"  last {out[-1]!r} (0x{bits(out[-1]):08X}) unfaded {unfaded_last!r} ratio {out[-1] / unfaded_last!r}")
        for n in (1, 100, 575, 576, 4080, 4656, 9600, 9601, 12959):
            print(f"  [{n}] {out[n]!r} 0x{bits(out[n]):08X}")
