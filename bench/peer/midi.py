#!/usr/bin/env python3
"""MIDI files for the speed race.

  midi.py sparse OUT.mid        every 8th note on all 16 pads (notes 36-51),
                                30 s at 120 BPM: 1,920 notes, none stolen
  midi.py split IN.mid OUTDIR   one file per note number of IN.mid, named
                                note-NN.mid, each with IN's tempo and timing
                                and only that note's events

Format 0, 480 ticks per quarter, channel 10, as the peer kit's own files."""
import random
import struct
import sys
import os

PPQ = 480
EIGHTH = PPQ // 2
NOTES = list(range(36, 52))


def vlq(n):
    b = [n & 0x7F]
    n >>= 7
    while n:
        b.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(b)


def write(path, ppq, events, end_tick):
    """events: (tick, bytes) in order; the file ends at end_tick."""
    trk = bytearray()
    last = 0
    for tick, data in events:
        trk += vlq(tick - last) + data
        last = tick
    trk += vlq(max(0, end_tick - last)) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ppq))
        f.write(b"MTrk" + struct.pack(">I", len(trk)) + trk)


def sparse(path):
    random.seed(13)
    steps = 15 * 8  # 15 bars of 8th notes: 30 s at 120 BPM
    events = [(0, b"\xff\x51\x03" + (500000).to_bytes(3, "big")),
              (0, b"\xff\x58\x04\x04\x02\x18\x08")]
    hits = []
    for s in range(steps):
        for n in NOTES:
            t, v = s * EIGHTH, random.randint(40, 127)
            hits.append((t, 1, bytes([0x99, n, v])))
            hits.append((t + 60, 0, bytes([0x89, n, 0])))
    hits.sort(key=lambda e: (e[0], e[1]))
    events += [(t, b) for t, _, b in hits]
    write(path, PPQ, events, steps * EIGHTH)
    print(path, "notes:", steps * len(NOTES))


def read(path):
    """A format 0 or 1 file's events merged: (ppq, [(tick, bytes)], end tick)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"MThd":
        raise SystemExit(f"{path}: not a standard MIDI file")
    size, fmt, tracks, ppq = struct.unpack(">IHHH", data[4:14])
    if fmt > 1 or ppq & 0x8000:
        raise SystemExit(f"{path}: format {fmt} or SMPTE timing is not handled")
    at, events, end = 8 + size, [], 0
    for _ in range(tracks):
        if data[at:at + 4] != b"MTrk":
            raise SystemExit(f"{path}: track chunk missing")
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        i, stop, tick, status = at + 8, at + 8 + length, 0, 0
        if stop > len(data):
            raise SystemExit(f"{path}: track runs past the end")

        def number():
            nonlocal i
            n = 0
            while True:
                b = data[i]
                i += 1
                n = (n << 7) | (b & 0x7F)
                if not b & 0x80:
                    return n
        while i < stop:
            tick += number()
            if data[i] & 0x80:
                status = data[i]
                i += 1
            start = i
            if status == 0xFF:
                kind = data[i]
                i += 1
                n = number()
                i += n
                if kind != 0x2F:
                    events.append((tick, bytes([0xFF, kind]) + vlq(n) + data[i - n:i]))
            elif status in (0xF0, 0xF7):
                n = number()
                i += n
            else:
                n = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                i += n
                events.append((tick, bytes([status]) + data[start:i]))
        end = max(end, tick)
        at = stop
    events.sort(key=lambda e: e[0])
    return ppq, events, end


def split(path, folder):
    ppq, events, end = read(path)
    os.makedirs(folder, exist_ok=True)
    notes = sorted({b[1] for _, b in events if b[0] & 0xF0 in (0x80, 0x90)})
    for note in notes:
        mine = [(t, b) for t, b in events
                if b[0] == 0xFF or (b[0] & 0xF0 in (0x80, 0x90, 0xA0) and b[1] == note)]
        write(os.path.join(folder, f"note-{note:02d}.mid"), ppq, mine, end)
    print(len(notes))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "sparse":
        sparse(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "split":
        split(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
