#!/usr/bin/env python3
"""A WAV dropped on a pad of THE Kiv's editor in Ardour 7, then exported.

In a scratch HOME whose product data folder points at the demo kit, a
session is made headless (ardour7-lua) with a MIDI track playing THE Kiv;
Ardour's GUI opens it on a private Xvfb server and THE Kiv's editor is opened
by a double click in the mixer, as a user would (see ardour_editor_e2e.py).
Then:

  - a small XDND source (kiv_xdnd_drop) drops "Drop Tone.wav", a 1 kHz tone
    made here, on pad 1, as a file manager would;
  - the session is saved with Ctrl+S and Ardour is closed;
  - the saved session is opened headless again, a feed in front of the
    instrument strikes pad 1 (host note 0) and the session is exported: the
    note sounds the tone (about 2,000 zero crossings a second), where the
    demo kit's kick sounded before (checked on the same session before the
    drop).

The editor's capture after the drop is kept in the output folder as
ardour_drop.png. Ardour 7.3 aborts now and then: each Ardour step is tried
up to three times. Exit status: 0 passed, 1 failed, 77 skipped (Ardour or
Xvfb not installed).
"""

import math
import os
import struct
import sys
import time

import ardour_e2e as e2e
import ardour_editor_e2e as ed

TONE_HZ = 1000
TONE_NAME = "Drop Tone.wav"

LUA_EXPORT_SAVED = r'''
local s = load_session ("%(dir)s", "%(name)s")
assert (s, "the session did not load")
local route = s:route_by_name ("Kiv")
assert (not route:isnil (), "no track Kiv")
local proc = ARDOUR.LuaAPI.new_luaproc (s, "%(feed)s")
assert (not proc:isnil (), "no feed processor")
assert (route:add_processor_by_index (proc, 0, nil, true) == 0, "the feed was not added")
local feed, inst = find_plugins (route)
note ("active", tostring (feed:active ()), tostring (inst:active ()))
-- The graph takes the new processor in at the next process cycles.
note ("waited", tostring (ARDOUR.LuaAPI.wait_for_process_callback (8, 5000)))
export (s, route, feed)
note ("done")
close_session ()
'''


Failure = e2e.Failure
log = e2e.log


def pad_centre(pad):
    """The middle of the face of pad 1-16 in the editor (bank 1-16 shown):
    four rows of four, pad 1 at the bottom left."""
    m = pad - 1
    return (241 + (4, 86, 169, 251)[m % 4] + 37, 58 + (270, 182, 93, 6)[m // 4] + 32)


def write_tone(path):
    """Half a second of a 1 kHz sine at half scale: 16-bit mono, 48 kHz."""
    frames = e2e.RATE // 2
    pcm = b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * TONE_HZ * i / e2e.RATE)))
                   for i in range(frames))
    fmt = struct.pack("<HHIIHH", 1, 1, e2e.RATE, e2e.RATE * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(pcm)) + pcm
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def crossings_per_second(w, start, seconds):
    """Sign changes of the left channel a second, over seconds from start."""
    end = min(w.frames, start + int(seconds * e2e.RATE))
    count = sum(1 for i in range(start + 1, end) if (w.left[i - 1] < 0) != (w.left[i] < 0))
    return count / ((end - start) / e2e.RATE)


def strike_onsets(w, wav, strikes):
    """Where each strike ((sample, pad), a second or more apart) sounds in
    the export w: its first sample above 0.01, looked for from 0.1 s before
    the strike."""
    onsets = []
    for at, pad in strikes:
        start = at - 4800
        onset = next((i for i in range(start, min(w.frames, start + e2e.RATE)) if w.level(i) > 0.01), None)
        if onset is None:
            raise Failure("pad %d made no sound in the export (%s)" % (pad, wav))
        onsets.append(onset)
    return onsets


def rms(w, start, seconds):
    """The left channel's RMS over seconds from start."""
    end = min(w.frames, start + int(seconds * e2e.RATE))
    return math.sqrt(sum(w.left[i] * w.left[i] for i in range(start, end)) / max(1, end - start))


def export_strikes(scratch, bundle, session, tag, pads):
    """Exports the saved session with the pads struck one after the other,
    a second apart from one second in; returns (the WAV, each strike's
    onset)."""
    events = []
    for k, pad in enumerate(pads):
        at = e2e.LEAD + k * e2e.RATE
        events += [(at, [0x90, pad - 1, 100]), (at + 100, [0x80, pad - 1, 0])]
    feed = "Kiv Feed " + tag
    e2e.install_feed(scratch, feed, events)
    length = e2e.LEAD + (len(pads) - 1) * e2e.RATE + e2e.TAIL
    runner = e2e.ArdourRun(scratch, bundle, tag)
    values = {"dir": session, "name": ed.SESSION, "feed": feed, "take": tag, "length": length}

    def attempt(n):
        status, out, notes, wav, _ = runner.go(n, LUA_EXPORT_SAVED, values, session_dir=session)
        w = e2e.check_export(status, out, notes, wav, length)
        return w, strike_onsets(w, wav, [(e2e.LEAD + k * e2e.RATE, pad) for k, pad in enumerate(pads)])

    return e2e.with_retries("exporting " + tag, attempt)


def export_pad1(scratch, bundle, session, tag):
    """Exports the saved session with pad 1 struck one second in; returns
    (the WAV, the note's onset)."""
    w, onsets = export_strikes(scratch, bundle, session, tag, [1])
    return w, onsets[0]


def drop_file(args, scratch, xvfb, work, plugin, pad, path):
    """Drops a file on a pad of the editor in the plug-in's window, from a
    small XDND source, as a file manager would."""
    x, y = plugin[1] + pad_centre(pad)[0], plugin[2] + pad_centre(pad)[1]
    env = scratch.env(args.bundle)
    env["DISPLAY"] = xvfb.display
    status, out = e2e.run([args.drop, str(x), str(y), path], env, work, timeout=60)
    if status != 0:
        raise Failure("the drop on pad %d at (%d, %d) failed: %s" % (pad, x, y, out.strip()))


def check_drop(args, root):
    scratch = ed.gui_scratch(args, root, "drop")
    session = ed.make_session(scratch, args.bundle, scratch.root)
    session_file = os.path.join(session, ed.SESSION + ".ardour")
    log("  session made: %s" % session)

    before, at = export_pad1(scratch, args.bundle, session, "before")
    kick = crossings_per_second(before, at, 0.2)
    log("  before the drop pad 1 sounds at sample %d, %.0f zero crossings a second" % (at, kick))

    tone = os.path.join(scratch.root, TONE_NAME)
    write_tone(tone)
    reference = ed.Png(args.reference)
    shot_path = os.path.join(args.out, "ardour_drop.png")

    def act(proc, driver, main, editor, plugin, xvfb, work):
        ed.capture_when_drawn(driver, plugin[0], shot_path, reference)
        drop_file(args, scratch, xvfb, work, plugin, 1, tone)
        # The pad shows the file's name at the next idle; keep the picture.
        time.sleep(2)
        driver("capture", plugin[0], shot_path)
        ed.save_with_ctrl_s(driver, main[0], session_file, proc)

    ed.with_editor(scratch, args, session, "Ardour with the drop", act)
    log("  dropped %s on pad 1 and saved; the editor after the drop: %s" % (TONE_NAME, shot_path))

    after, at = export_pad1(scratch, args.bundle, session, "after")
    rate = crossings_per_second(after, at, 0.2)
    log("  after the drop pad 1 sounds at sample %d, %.0f zero crossings a second (the tone: %d)"
        % (at, rate, 2 * TONE_HZ))
    if abs(rate - 2 * TONE_HZ) > 0.05 * 2 * TONE_HZ:
        raise Failure("pad 1 does not play the dropped tone after the export (%.0f zero crossings a "
                      "second, expected about %d)" % (rate, 2 * TONE_HZ))
    if abs(kick - 2 * TONE_HZ) <= 0.05 * 2 * TONE_HZ:
        raise Failure("the kick before the drop already sounded like the tone: the check proves nothing")


def main():
    return ed.run_check("drop", check_drop, __doc__.splitlines()[0], [("--drop", "the kiv_xdnd_drop program")])


if __name__ == "__main__":
    sys.exit(main())
