#!/usr/bin/env python3
"""A kit chosen with Next and a knob dragged in THE Kiv's editor in Ardour 7.

In a scratch HOME whose instrument folder holds the two demo kits, a session
is made headless (ardour7-lua) with a MIDI track playing THE Kiv on its first
program, DemoKit; Ardour's GUI opens it on a private Xvfb server and THE
Kiv's editor is opened by a double click in the mixer, as a user would (see
ardour_editor_e2e.py). Then, with the pointer (XTest):

  - the "Volume" knob is dragged 250 pixels down (to its low end), then 100
    pixels up: it moves up by half its sweep (knobs are linear, 200 pixels
    for the whole range), read from the knob's picture;
  - the Next button loads the folder's next kit, DemoResonators: the
    instrument label and the pads' names change;
  - the session is saved with Ctrl+S and Ardour is closed. The saved state
    chunk names DemoResonators.qrv, and a new Ardour process that opens the
    saved session (headless) holds the same kit: the chunk it saves again
    names DemoResonators.qrv too.

The editor's captures are kept in the output folder (ardour_kit_before.png,
ardour_kit_next.png). Ardour 7.3 aborts now and then: each Ardour step is
tried up to three times. Exit status: 0 passed, 1 failed, 77 skipped (Ardour
or Xvfb not installed).
"""

import os
import shutil
import sys
import time

import ardour_e2e as e2e
import ardour_editor_e2e as ed

NEXT = (756 + 16, 26 + 9)   # the middle of the Next button (32 x 18)
KNOB_CENTRE = (ed.KNOB[0] + 24, ed.KNOB[1] + 24)  # "Volume", 48 pixels square
LABEL = (532, 5, 690, 20)   # the instrument's name
PADS = (241, 58, 567, 412)  # the pad area, names included
NEXT_KIT = "DemoResonators.qrv"

LUA_RESAVE = r'''
local s = load_session ("%(dir)s", "%(name)s")
assert (s, "the session did not load")
note ("saved", s:save_state ("resaved", false, false, false, false, false))
close_session ()
'''


Failure = e2e.Failure
log = e2e.log


def region_share(a, b, box):
    """The share of pixels of box (left, top, right, bottom) where a channel
    of the two pictures differs by more than 48."""
    left, top, right, bottom = box
    differing = 0
    for y in range(top, bottom):
        for x in range(left, right):
            p, q = a.pixel(x, y), b.pixel(x, y)
            if max(abs(p[i] - q[i]) for i in range(3)) > 48:
                differing += 1
    return differing / float((right - left) * (bottom - top))


def saved_kit(session_file):
    """The instrument file the plug-in's chunk in a session file names, and
    the program attribute Ardour stored with it."""
    program, chunk = e2e.read_chunk(session_file)
    _, name, _ = e2e.chunk_fields(chunk)
    return os.path.basename(name), program


def check_kit(args, root):
    scratch = ed.gui_scratch(args, root, "kit")
    shutil.copyfile(os.path.join(args.demo, NEXT_KIT), os.path.join(scratch.content, NEXT_KIT))
    session = ed.make_session(scratch, args.bundle, scratch.root, automation=False)
    session_file = os.path.join(session, ed.SESSION + ".ardour")
    first, _ = saved_kit(session_file)
    if first != "DemoKit.qrv":
        raise Failure("the new session plays %s, not DemoKit.qrv" % first)
    log("  session made on DemoKit.qrv: %s" % session)

    reference = ed.Png(args.reference)
    strip = ed.Png(os.path.join(args.bundle, "Contents", "Resources", "Kiv_knob_white.png"))
    before_path = os.path.join(args.out, "ardour_kit_before.png")
    knob_path = os.path.join(args.out, "ardour_kit_knob.png")
    next_path = os.path.join(args.out, "ardour_kit_next.png")

    def act(proc, driver, main, editor, plugin, xvfb, work):
        before = ed.capture_demokit(driver, plugin[0], before_path, reference)

        def knob_after_drag(dy):
            time.sleep(0.7)  # no double click (which sets the default)
            driver("drag", plugin[1] + KNOB_CENTRE[0], plugin[2] + KNOB_CENTRE[1], 0, dy)
            time.sleep(1)
            driver("capture", plugin[0], knob_path)
            return ed.knob_value(ed.Png(knob_path), strip)

        start = ed.knob_value(before, strip)
        low = knob_after_drag(250)
        up = knob_after_drag(-100)
        log("  \"Volume\" knob at %.3f, dragged 250 pixels down %.3f, then 100 up %.3f"
            % (start, low, up))
        if low > 0.03 or abs(up - 0.5) > 0.03:
            raise Failure("the knob does not follow a straight drag: %.3f after 250 pixels down, "
                          "%.3f after 100 up (0 and 0.5 expected); see %s" % (low, up, knob_path))

        time.sleep(0.7)
        driver("click", plugin[1] + NEXT[0], plugin[2] + NEXT[1])
        label = pads = 0.0
        end = time.monotonic() + 20
        while time.monotonic() < end:
            time.sleep(0.5)
            driver("capture", plugin[0], next_path)
            shot = ed.Png(next_path)
            label, pads = region_share(shot, before, LABEL), region_share(shot, before, PADS)
            if label > 0.02 and pads > 0.002:
                break
        log("  after Next, %.1f %% of the label's and %.2f %% of the pad area's pixels changed"
            % (100 * label, 100 * pads))
        if label <= 0.02 or pads <= 0.002:
            raise Failure("Next did not change the instrument's label and pad names; see %s" % next_path)

        ed.save_with_ctrl_s(driver, main[0], session_file, proc)

    ed.with_editor(scratch, args, session, "Ardour with Next", act)

    saved, program = saved_kit(session_file)
    log("  saved: the chunk names %s (program %s)" % (saved, program))
    if saved != NEXT_KIT:
        raise Failure("the saved session holds %s, not the kit chosen with Next (%s)" % (saved, NEXT_KIT))

    # A new Ardour process opens the saved session and saves what the
    # plug-in then holds.
    runner = e2e.ArdourRun(scratch, args.bundle, "reopened")
    values = {"dir": session, "name": ed.SESSION, "feed": "none", "take": "none", "length": 0}
    resaved = os.path.join(session, "resaved.ardour")

    def reopen(n):
        if os.path.exists(resaved):
            os.remove(resaved)
        status, out, notes, _, _ = runner.go(n, LUA_RESAVE, values, session_dir=session)
        if notes.get("saved") != [["0"]] or not os.path.exists(resaved):
            raise Failure("the reopened session was not saved again (exit %s, notes %s):\n%s"
                          % (status, notes, out))
        return saved_kit(resaved)

    again, _ = e2e.with_retries("reopening the session", reopen)
    log("  reopened: the plug-in holds %s" % again)
    if again != NEXT_KIT:
        raise Failure("the reopened session plays %s, not %s" % (again, NEXT_KIT))


def main():
    return ed.run_check("kit", check_kit, __doc__.splitlines()[0])


if __name__ == "__main__":
    sys.exit(main())
