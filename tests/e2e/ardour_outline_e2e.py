#!/usr/bin/env python3
"""A file of THE Kiv's browser dragged over a pad and let go over the knobs in Ardour 7: no pad stays outlined.

In a scratch HOME whose product data folder points at the demo kit, a
session is made headless (ardour7-lua) with a MIDI track playing THE Kiv;
Ardour's GUI opens it on a private Xvfb server and THE Kiv's editor is opened
by a double click in the mixer, as a user would (see ardour_editor_e2e.py).
Then, with the pointer (XTest):

  - the browser's DemoKit folder is opened with a click on its icon;
  - its first file is dragged onto pad 1 and held there: pad 1 shows the
    drop outline (its pixels differ from the editor's before the drag);
  - the drag goes on to the "Volume" knob and is let go there: no pad of
    the bank shows an outline any more, and pad 1 keeps its name (nothing
    was dropped).

The editor's captures are kept in the output folder (ardour_outline_held.png
while the drag rests on pad 1, ardour_outline_after.png after the release).
Ardour 7.3 aborts now and then: each Ardour step is tried up to three times.
Exit status: 0 passed, 1 failed, 77 skipped (Ardour or Xvfb not installed).
"""

import os
import sys
import time

import ardour_e2e as e2e
import ardour_editor_e2e as ed
import ardour_kit_e2e as kit

FOLDER_ICON = (58, 113)     # the DemoKit folder's icon, the browser's second row
FIRST_FILE = (90, 129)      # DemoKit's first file once the folder is open
BROWSER = (24, 84, 214, 440)  # the browser's rows
KNOB_CENTRE = (ed.KNOB[0] + 24, ed.KNOB[1] + 24)  # "Volume", 48 pixels square
# The pads of the bank shown: 75 x 84 each, placed in the pad area at
# (241, 58), pad 1 at the bottom left, pad 16 at the top right.
PAD_XS = (4, 86, 169, 251)
PAD_YS = (270, 182, 93, 6)
PAD_SIZE = (75, 84)


Failure = e2e.Failure
log = e2e.log


def pad_box(n):
    """Pad n's face (left, top, right, bottom) in the editor, n from 1 to 16."""
    m = n - 1
    left, top = 241 + PAD_XS[m % 4], 58 + PAD_YS[m // 4]
    return (left, top, left + PAD_SIZE[0], top + PAD_SIZE[1])


def outlined(shot, plain):
    """The pads whose face differs from the plain picture in more than 2 %
    of its pixels (an outline covers about 6 %)."""
    return [n for n in range(1, 17) if kit.region_share(shot, plain, pad_box(n)) > 0.02]


def check_outline(args, root):
    scratch = e2e.Scratch(os.path.join(root, "outline"), args.demo, ["DemoKit.qrv"])
    config = os.path.join(scratch.home, ".config", "ardour7")
    os.makedirs(config, exist_ok=True)
    open(os.path.join(config, ".a7"), "w").close()
    with open(os.path.join(config, "config"), "w") as f:
        f.write(ed.ARDOUR_CONFIG)
    e2e.scan(scratch, args.bundle)
    session = ed.make_session(scratch, args.bundle, scratch.root, automation=False)
    log("  session made: %s" % session)

    reference = ed.Png(args.reference)
    before_path = os.path.join(args.out, "ardour_outline_before.png")
    held_path = os.path.join(args.out, "ardour_outline_held.png")
    after_path = os.path.join(args.out, "ardour_outline_after.png")

    def act(proc, driver, main, editor, plugin, xvfb, work):
        shot = ed.capture_demokit(driver, plugin[0], before_path, reference)
        driver("click", plugin[1] + FOLDER_ICON[0], plugin[2] + FOLDER_ICON[1])
        plain = None
        end = time.monotonic() + 20
        while time.monotonic() < end:
            time.sleep(0.5)
            driver("capture", plugin[0], before_path)
            plain = ed.Png(before_path)
            if kit.region_share(plain, shot, BROWSER) > 0.01:
                break
        if kit.region_share(plain, shot, BROWSER) <= 0.01:
            raise Failure("the DemoKit folder did not open in the browser; see %s" % before_path)
        if outlined(plain, shot):
            raise Failure("pads changed as the folder opened: %s; see %s" % (outlined(plain, shot), before_path))

        pad = pad_box(1)
        over = ((pad[0] + pad[2]) // 2, (pad[1] + pad[3]) // 2)
        driver("drag-via", plugin[1] + FIRST_FILE[0], plugin[2] + FIRST_FILE[1],
               plugin[1] + over[0], plugin[2] + over[1],
               plugin[1] + KNOB_CENTRE[0], plugin[2] + KNOB_CENTRE[1], plugin[0], held_path)
        held = outlined(ed.Png(held_path), plain)
        log("  held over pad 1, outlined: %s" % held)
        if held != [1]:
            raise Failure("pad 1 alone is not outlined while the drag rests on it (outlined: %s); see %s"
                          % (held, held_path))
        left = []
        end = time.monotonic() + 10
        while time.monotonic() < end:
            time.sleep(0.5)
            driver("capture", plugin[0], after_path)
            left = outlined(ed.Png(after_path), plain)
            if not left:
                break
        log("  let go over the knobs, outlined: %s" % left)
        if left:
            raise Failure("pads %s stay outlined after the drag was let go over the knobs; see %s"
                          % (left, after_path))
        if proc.poll() is not None:
            raise Failure("Ardour ended (exit %s) while the editor was open" % proc.returncode)

    ed.with_editor(scratch, args, session, "Ardour with the drag", act)


def main():
    return ed.run_check("outline", check_outline, __doc__.splitlines()[0])


if __name__ == "__main__":
    sys.exit(main())
