#!/usr/bin/env python3
"""A knob drag and a typed envelope value stay on their pad while a groove plays, in Ardour 7.

In a scratch HOME whose product data folder points at the demo kit, a
session is made headless (ardour7-lua) with a MIDI track playing THE Kiv and
a feed in front of it that plays, once the transport rolls: pads 1, 2 and 5
struck once each (at 1, 2.5 and 3.5 s, for the levels below); a groove of
kick, snare and closed hat (pads 1, 2 and 5) from 5 to 12 s; nothing until
18 s; then snare and hat only. Ardour's GUI opens the session on a private
Xvfb server and THE Kiv's editor is opened by a double click in the mixer,
as a user would (see ardour_editor_e2e.py). Pads 2, 5 and 1 are clicked in
turn and the editor captured on each (their "Volume" knob and F.ENV); then
the transport rolls and, with the pointer and keys (XTest):

  - pad 1 is clicked and the "Volume" knob dragged 60 pixels up over 8 s,
    while the feed strikes pads 2 and 5 and the groove plays: each note
    selects the pad it strikes;
  - in the quiet stretch pad 1 is clicked again and the F.ENV sustain field
    double-clicked; "50" is typed while snare and hat strike, and taken
    with Return.

The transport is stopped and pads 2, 5 and 1 are clicked again: pads 2 and
5 show the knob and the envelope they showed before, pad 1 a louder
"Volume" and another envelope. The session is saved with Ctrl+S and exported
headless (its first 4.5 s: the three single strikes), as it was before the
GUI opened too: pads 2 and 5 sound as loud as before, pad 1 louder.

The editor's captures are kept in the output folder (ardour_gesture_pad<n>
_before.png and _after.png). Ardour 7.3 aborts now and then: each Ardour
step is tried up to three times. Exit status: 0 passed, 1 failed, 77 skipped
(Ardour or Xvfb not installed).
"""

import os
import sys
import time

import ardour_drop_e2e as drop
import ardour_e2e as e2e
import ardour_editor_e2e as ed
import ardour_kit_e2e as kit

FEED = "Kiv Groove"
KICK, SNARE, HAT = 1, 2, 5  # pads, struck by notes 0, 1 and 4
# The single strikes (seconds into the session, pad) and the length of the
# export that holds them.
STRIKES = [(1.0, KICK), (2.5, SNARE), (3.5, HAT)]
LEVELS_LENGTH = 4.5
# The groove: kick and snare on the beats (120 per minute), the hat between
# them; (from, to, pads on the beats) in seconds.
GROOVES = [(5.0, 12.0, (KICK, SNARE)), (18.0, 40.0, (SNARE, SNARE))]
# What the pointer and keys do, in seconds after the transport was started:
# each step must begin before its deadline, so that the pad it starts on is
# still selected.
CLICK_PAD1, DRAG, DRAG_SECONDS, DRAG_PIXELS = (0.5, 1.5), (1.2, 2.0), 8.0, 60
CLICK_AGAIN, OPEN_FIELD = (13.5, 16.0), (14.3, 17.0)
TYPED, RETURN = "50", 21.0
SUSTAIN_FIELD = (745, 309)   # the middle of the F.ENV sustain field
ENVELOPE = (630, 262, 818, 318)  # F.ENV's graph and its four fields
CHECKED = (SNARE, HAT, KICK)  # clicked in this order: pad 1 stays selected

Failure = e2e.Failure
log = e2e.log


def feed_events():
    """The feed's events: (session sample, bytes), in order."""
    hits = list(STRIKES)
    for start, end, beats in GROOVES:
        k = 0
        while start + 0.5 * k < end:
            hits += [(start + 0.5 * k, beats[k % 2]), (start + 0.5 * k + 0.25, HAT)]
            k += 1
    events = []
    for at, pad in sorted(hits):
        s = int(round(at * e2e.RATE))
        events += [(s, [0x90, pad - 1, 100]), (s + 100, [0x80, pad - 1, 0])]
    return sorted(events, key=lambda e: e[0])


def export_levels(scratch, bundle, session, tag):
    """Exports the session's first LEVELS_LENGTH seconds headless; answers
    each single strike's level (RMS over 0.1 s from 20 ms after its
    onset)."""
    runner = e2e.ArdourRun(scratch, bundle, tag)
    length = int(LEVELS_LENGTH * e2e.RATE)
    values = {"dir": session, "name": ed.SESSION, "feed": FEED, "take": tag, "length": length}
    strikes = [(int(at * e2e.RATE), pad) for at, pad in STRIKES]

    def attempt(n):
        status, out, notes, wav, _ = runner.go(n, e2e.LUA_REOPEN, values, session_dir=session)
        w = e2e.check_export(status, out, notes, wav, length)
        return [drop.rms(w, at + e2e.RATE // 50, 0.1) for at in drop.strike_onsets(w, wav, strikes)]

    return e2e.with_retries("exporting " + tag, attempt)


def check_gesture(args, root):
    scratch = ed.gui_scratch(args, root, "gesture")
    e2e.install_feed(scratch, FEED, feed_events())
    session = ed.make_session(scratch, args.bundle, scratch.root, automation=False, feed=FEED)
    session_file = os.path.join(session, ed.SESSION + ".ardour")
    log("  session made: %s" % session)
    before_levels = export_levels(scratch, args.bundle, session, "before")

    reference = ed.Png(args.reference)
    strip = ed.Png(os.path.join(args.bundle, "Contents", "Resources", "Kiv_knob_white.png"))

    def shot_path(pad, when):
        return os.path.join(args.out, "ardour_gesture_pad%d_%s.png" % (pad, when))

    def act(proc, driver, main, editor, plugin, xvfb, work):
        ed.capture_demokit(driver, plugin[0], shot_path(KICK, "before"), reference)

        def click_pad(pad):
            x, y = drop.pad_centre(pad)
            driver("click", plugin[1] + x, plugin[2] + y)

        def read_pads(when):
            """Clicks the pads in turn and captures the editor on each;
            answers {pad: picture}."""
            shots = {}
            for pad in CHECKED:
                time.sleep(0.7)  # no double click
                click_pad(pad)
                time.sleep(1)
                driver("capture", plugin[0], shot_path(pad, when))
                shots[pad] = ed.Png(shot_path(pad, when))
            return shots

        before = read_pads("before")
        driver("key", main[0], "space")
        rolled = time.monotonic()

        def at(step, what):
            """Waits for step[0] seconds after the roll; fails past step[1]."""
            now = time.monotonic() - rolled
            if now > step[1]:
                raise Failure("%s came %.1f s after the transport started, later than %.1f s: the "
                              "groove may have selected another pad first" % (what, now, step[1]))
            time.sleep(max(0.0, step[0] - now))

        at(CLICK_PAD1, "the click on pad 1")
        click_pad(KICK)
        at(DRAG, "the drag")
        x, y = kit.KNOB_CENTRE
        driver("drag", plugin[1] + x, plugin[2] + y, 0, -DRAG_PIXELS, int(DRAG_SECONDS * 1000))
        at(CLICK_AGAIN, "the second click on pad 1")
        click_pad(KICK)
        at(OPEN_FIELD, "the double click on the sustain field")
        driver("double-click", plugin[1] + SUSTAIN_FIELD[0], plugin[2] + SUSTAIN_FIELD[1])
        # The typing spans notes on pads 2 and 5.
        for k, key in enumerate(TYPED):
            at((OPEN_FIELD[0] + 1 + k * (RETURN - OPEN_FIELD[0] - 1) / len(TYPED), RETURN), "typing")
            driver("key", plugin[0], key)
        at((RETURN, RETURN + 2), "the Return key")
        driver("key", plugin[0], "Return")
        time.sleep(1)
        driver("key", main[0], "space")
        time.sleep(1)
        after = read_pads("after")
        if proc.poll() is not None:
            raise Failure("Ardour ended (exit %s) while the editor was open" % proc.returncode)
        ed.save_with_ctrl_s(driver, main[0], session_file, proc)
        return before, after

    before, after = ed.with_editor(scratch, args, session, "Ardour with the groove", act)
    after_levels = export_levels(scratch, args.bundle, session, "after")

    wrong = []
    for pad in CHECKED:
        knob = (ed.knob_value(before[pad], strip), ed.knob_value(after[pad], strip))
        envelope = kit.region_share(after[pad], before[pad], ENVELOPE)
        k_level = [p for _, p in STRIKES].index(pad)
        level = after_levels[k_level] / before_levels[k_level] if before_levels[k_level] else float("inf")
        log("  pad %d: \"Volume\" knob %.3f before, %.3f after; %.1f %% of F.ENV changed; level "
            "%.4f before, %.4f after (x %.3f)" % (pad, knob[0], knob[1], 100 * envelope,
                                                  before_levels[k_level], after_levels[k_level], level))
        if pad == KICK:
            # Dragged up by 60 of the knob's 200 pixels; the level goes with
            # the volume.
            moved = (knob[0] + DRAG_PIXELS / 200.0) / knob[0] if knob[0] else float("inf")
            if abs(knob[1] - knob[0] - DRAG_PIXELS / 200.0) > 0.03:
                wrong.append("pad 1's \"Volume\" knob went from %.3f to %.3f, not up by %.2f"
                             % (knob[0], knob[1], DRAG_PIXELS / 200.0))
            if envelope < 0.02:
                wrong.append("pad 1's envelope did not take the typed sustain")
            if abs(level - moved) > 0.05 * moved:
                wrong.append("pad 1 sounds %.3f times as loud as before, not %.3f" % (level, moved))
        else:
            if abs(knob[1] - knob[0]) > 0.03:
                wrong.append("pad %d's \"Volume\" knob went from %.3f to %.3f" % (pad, knob[0], knob[1]))
            if envelope > 0.002:
                wrong.append("pad %d's envelope changed (%.1f %% of F.ENV)" % (pad, 100 * envelope))
            if abs(level - 1) > 0.03:
                wrong.append("pad %d sounds %.3f times as loud as before" % (pad, level))
    if wrong:
        raise Failure("a gesture begun on pad 1 did not stay on pad 1 while notes selected pads 2 and "
                      "5:\n  %s\n(captures: %s)" % ("\n  ".join(wrong), shot_path(KICK, "after")))


def main():
    return ed.run_check("gesture", check_gesture, __doc__.splitlines()[0])


if __name__ == "__main__":
    sys.exit(main())
