#!/usr/bin/env python3
"""A host value reaches a WAV dropped on the selected pad, in Ardour 7.

In a scratch HOME whose product data folder points at the demo kit, a
session is made headless (ardour7-lua) with a MIDI track playing THE Kiv and
an automation lane that moves its "Volume" from 0.5 to 0.25 in the first
two seconds; Ardour's GUI opens it on a private Xvfb server and THE Kiv's
editor is opened by a double click in the mixer, as a user would (see
ardour_editor_e2e.py). Then:

  - a click on pad 2 selects it;
  - a small XDND source (kiv_xdnd_drop) drops "Drop Tone.wav", a 1 kHz tone
    made here, on pad 3 and then on pad 2, as a file manager would; pad 2 is
    not clicked again;
  - the transport rolls: the lane takes "Volume" to 0.25 (the editor's knob
    shows it), and the session is saved with Ctrl+S (Ardour 7.3 plays a
    lane in Play even while stopped: whenever the plug-in reads otherwise
    than the lane, as after a pad is selected, Ardour sets the lane's value
    again, here on pad 2);
  - the saved session is opened headless again, a feed in front of the
    instrument strikes pad 2 and, a second later, pad 3, and the session is
    exported. Both play the tone; pad 2 at the lane's volume (50 %), pad 3
    at the volume a dropped sample starts with (200 %): a quarter of pad 3's
    level.

The editor's capture after the roll is kept in the output folder as
ardour_dropvalue.png. Ardour 7.3 aborts now and then: each Ardour step is
tried up to three times. Exit status: 0 passed, 1 failed, 77 skipped (Ardour
or Xvfb not installed).
"""

import os
import sys
import time

import ardour_drop_e2e as drop
import ardour_e2e as e2e
import ardour_editor_e2e as ed

LANE = (0.5, 0.25)            # "Volume" at the start and from two seconds on
DROPPED_VOLUME = 200.0        # a dropped sample's volume, in percent
EXPECTED = LANE[1] * 200.0 / DROPPED_VOLUME  # pad 2's level over pad 3's

Failure = e2e.Failure
log = e2e.log


def check_dropvalue(args, root):
    scratch = ed.gui_scratch(args, root, "dropvalue")
    session = ed.make_session(scratch, args.bundle, scratch.root, lane=LANE)
    session_file = os.path.join(session, ed.SESSION + ".ardour")
    log("  session made: %s" % session)

    tone = os.path.join(scratch.root, drop.TONE_NAME)
    drop.write_tone(tone)
    reference = ed.Png(args.reference)
    strip = ed.Png(os.path.join(args.bundle, "Contents", "Resources", "Kiv_knob_white.png"))
    shot_path = os.path.join(args.out, "ardour_dropvalue.png")

    def act(proc, driver, main, editor, plugin, xvfb, work):
        ed.capture_when_drawn(driver, plugin[0], shot_path, reference)
        x, y = drop.pad_centre(2)
        driver("click", plugin[1] + x, plugin[2] + y)
        time.sleep(1)
        drop.drop_file(args, scratch, xvfb, work, plugin, 3, tone)
        drop.drop_file(args, scratch, xvfb, work, plugin, 2, tone)
        time.sleep(2)
        driver("capture", plugin[0], shot_path)
        dropped = ed.knob_value(ed.Png(shot_path), strip)
        # Roll: the lane takes "Volume" to its later value, and the knob
        # follows. The transport is not stopped, so that nothing sets the
        # lane's first value again.
        driver("key", main[0], "space")
        moved = None
        end = time.monotonic() + 30
        while time.monotonic() < end:
            driver("capture", plugin[0], shot_path)
            moved = ed.knob_value(ed.Png(shot_path), strip)
            if abs(moved - LANE[1]) <= 0.03:
                break
            time.sleep(0.5)
        log("  after the drops the \"Volume\" knob shows %.3f; after the roll %.3f (lane %.3f)"
            % (dropped, moved, LANE[1]))
        if abs(moved - LANE[1]) > 0.03:
            raise Failure("the lane did not move the \"Volume\" knob to %.3f (it shows %.3f; see %s)"
                          % (LANE[1], moved, shot_path))
        ed.save_with_ctrl_s(driver, main[0], session_file, proc)

    ed.with_editor(scratch, args, session, "Ardour with the drops", act)
    log("  pad 2 clicked, %s dropped on pads 3 and 2, the lane rolled, the session saved"
        % drop.TONE_NAME)

    w, (at2, at3) = drop.export_strikes(scratch, args.bundle, session, "after", [2, 3])
    rates = [drop.crossings_per_second(w, at, 0.2) for at in (at2, at3)]
    levels = [drop.rms(w, at + e2e.RATE // 50, 0.1) for at in (at2, at3)]
    ratio = levels[0] / levels[1] if levels[1] > 0 else float("inf")
    log("  pad 2 at sample %d: %.0f zero crossings a second, RMS %.4f; pad 3 at sample %d: %.0f, RMS "
        "%.4f; pad 2's level is %.3f of pad 3's (expected %.3f)"
        % (at2, rates[0], levels[0], at3, rates[1], levels[1], ratio, EXPECTED))
    for pad, rate in zip((2, 3), rates):
        if abs(rate - 2 * drop.TONE_HZ) > 0.05 * 2 * drop.TONE_HZ:
            raise Failure("pad %d does not play the dropped tone (%.0f zero crossings a second, "
                          "expected about %d)" % (pad, rate, 2 * drop.TONE_HZ))
    if abs(ratio - EXPECTED) > 0.04:
        raise Failure("pad 2's tone is at %.3f of pad 3's, expected %.3f: the host's \"Volume\" did "
                      "not reach the sample dropped on the selected pad" % (ratio, EXPECTED))


def main():
    return ed.run_check("dropvalue", check_dropvalue, __doc__.splitlines()[0],
                        [("--drop", "the kiv_xdnd_drop program")])


if __name__ == "__main__":
    sys.exit(main())
