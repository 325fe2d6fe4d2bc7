#!/usr/bin/env python3
"""THE Kiv's editor in a real host: Ardour 7 with its window on Xvfb.

In a scratch HOME whose product data folder points at the demo kit, a
session is made headless (ardour7-lua) with a MIDI track playing THE Kiv and
an automation lane on its "Volume" parameter; then Ardour's GUI opens the
session on a private Xvfb server, the mixer page is shown and a double click
on the instrument in the track's strip opens its editor, as a user would.
The check then:

  - finds the editor window Ardour titled "Kiv: THE Kiv (by Brennick
    Professional) [VST]" and in it the plug-in's own window, 872 x 484 under
    Ardour's toolbar;
  - captures that window (kept in the output folder as ardour_editor.png,
    with Ardour's whole window as ardour_editor_window.png) and compares it
    with the reference picture of the editor in our own host (tolerant: the
    "Volume" knob stands where the automation puts it);
  - reads the "Volume" knob (its picture matched against the frames of its
    strip): stopped at the start, it shows the lane's first value; once the
    transport rolls, the lane moves it to its later value (kept as
    ardour_editor_automated.png).

Ardour 7.3 aborts now and then (see HOSTS.md and ardour_e2e.py): each Ardour
step is tried up to three times. Exit status: 0 passed, 1 failed, 77 skipped
(Ardour or Xvfb not installed).
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import ardour_e2e as e2e

SESSION = "kived"
TRACK = "Kiv"  # the track e2e.LUA_NEW_TRACK makes
EDITOR_TITLE = "%s: %s (by %s) [VST]" % (TRACK, e2e.PLUGIN, e2e.VENDOR)
WIDTH, HEIGHT = 872, 484
VOLUME = 12          # host parameter
AUTOMATION_START = 0.25  # the automation lane's "Volume" at the session's start,
AUTOMATED = 0.875        # two seconds in and after
KNOB = (606, 100)    # the "Volume" knob in the editor (its strip: Kiv_knob_white)
# The instrument in the mixer strip's processor box (pre-fader: dark red).
PROCESSOR_COLOUR = (84, 118, 39, 55, 39, 55)

ARDOUR_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" input-latency="0" output-latency="0"
               input-channels="0" output-channels="0" active="1" use-buffered-io="0" midi-option=""/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
"""

# A lane that moves "Volume" in the first two seconds, then holds it; played
# back.
LUA_AUTOMATION = r'''
local inst = route:nth_plugin (0)
assert (not inst:isnil (), "no instrument on the track")
local al, cl = ARDOUR.LuaAPI.plugin_automation (inst, %(param)d)
cl:add (Temporal.timepos_t (0), %(start)s, false, true)
cl:add (Temporal.timepos_t (48000 * 2), %(value)s, false, true)
cl:add (Temporal.timepos_t (48000 * 60), %(value)s, false, true)
local ac = inst:to_automatable ():automation_control (
  Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, %(param)d), false)
assert (not ac:isnil (), "no automation control")
ac:set_automation_state (ARDOUR.AutoState.Play)
note ("points", cl:size ())
'''

# A feed (installed with e2e.install_feed) in front of the instrument.
LUA_ADD_FEED = r'''
local feed = ARDOUR.LuaAPI.new_luaproc (s, "%(feed)s")
assert (not feed:isnil (), "no feed processor")
assert (route:add_processor_by_index (feed, 0, nil, true) == 0, "the feed was not added")
note ("feed", "added")
'''

# The new track's outputs reach the master bus through Ardour's auto-connect,
# which runs after a process cycle or two: a session saved before it plays
# nothing.
LUA_SAVE_NEW = r'''
note ("waited", tostring (ARDOUR.LuaAPI.wait_for_process_callback (8, 5000)))
note ("connected", tostring (route:output ():nth (0):connected ()))
note ("saved", s:save_state ("", false, false, false, false, false))
close_session ()
'''


Failure = e2e.Failure
log = e2e.log


# --- PNG pictures (8-bit RGB or RGBA, as cairo writes them) ---------------

class Png:
    def __init__(self, path):
        data = open(path, "rb").read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise Failure("%s is not a PNG file" % path)
        at, idat = 8, b""
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            if kind == b"IHDR":
                self.width, self.height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
                if depth != 8 or colour not in (2, 6) or interlace:
                    raise Failure("%s: only 8-bit RGB(A) pictures are read" % path)
                self.channels = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                idat += body
            at += 12 + length
        raw = zlib.decompress(idat)
        stride = self.width * self.channels
        rows, prev, pos = [], bytearray(stride), 0
        bpp = self.channels
        for _ in range(self.height):
            kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
            pos += 1 + stride
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + b) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 0xFF
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            rows.append(line)
            prev = line
        self.rows = rows

    def pixel(self, x, y):
        """(r, g, b, a)"""
        i = x * self.channels
        row = self.rows[y]
        return (row[i], row[i + 1], row[i + 2], row[i + 3] if self.channels == 4 else 255)


def differing_share(a, b):
    """The share of pixels where a channel differs by more than 48."""
    if (a.width, a.height) != (b.width, b.height):
        return 1.0
    differing = 0
    for y in range(a.height):
        for x in range(a.width):
            p, q = a.pixel(x, y), b.pixel(x, y)
            if max(abs(p[i] - q[i]) for i in range(3)) > 48:
                differing += 1
    return differing / float(a.width * a.height)


def knob_value(shot, strip):
    """The value a knob shows in shot at KNOB: its strip's frame whose
    opaque pixels match best, as a share of the sweep (0..1)."""
    size = strip.width
    frames = strip.height // size
    best, best_frame = None, 0
    for f in range(frames):
        err = 0
        for y in range(0, size, 2):
            for x in range(0, size, 2):
                r, g, b, a = strip.pixel(x, f * size + y)
                if a < 255:
                    continue
                p = shot.pixel(KNOB[0] + x, KNOB[1] + y)
                err += abs(p[0] - r) + abs(p[1] - g) + abs(p[2] - b)
        if best is None or err < best:
            best, best_frame = err, f
    return best_frame / float(frames - 1)


# --- Processes ------------------------------------------------------------

class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                                      "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode()

    def stop(self):
        stop_process(self.proc)


def stop_process(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def save_with_ctrl_s(driver, window, session_file, proc):
    """Presses Ctrl+S in Ardour's main window and waits (30 s at most) for
    the session file to be written; Ardour must still be running."""
    stamp = os.path.getmtime(session_file)
    driver("key", window, "ctrl+s")
    end = time.monotonic() + 30
    while os.path.getmtime(session_file) == stamp and time.monotonic() < end:
        time.sleep(0.25)
    if os.path.getmtime(session_file) == stamp:
        raise Failure("Ctrl+S did not save the session")
    if proc.poll() is not None:
        raise Failure("Ardour ended (exit %s) while the editor was open" % proc.returncode)


class Driver:
    def __init__(self, path, env):
        self.path = path
        self.env = env

    def __call__(self, *args, check=True):
        p = subprocess.run([self.path] + [str(a) for a in args], env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        if check and p.returncode != 0:
            raise Failure("kiv_x11_driver %s: %s" % (" ".join(map(str, args)), p.stderr.decode().strip()))
        return p.stdout.decode()

    def windows(self, *args, check=True):
        out = []
        for line in self(*args, check=check).splitlines():
            parts = line.split()
            out.append((int(parts[0]), int(parts[1]), int(parts[2]), int(parts[3]), int(parts[4]),
                        parts[5] == "viewable"))
        return out


# --- The check ------------------------------------------------------------

def gui_scratch(args, root, name):
    """A scratch HOME whose instrument folder holds DemoKit, set up for
    Ardour's GUI (no first-run wizard, no audio set-up dialog), the bundle
    scanned."""
    scratch = e2e.Scratch(os.path.join(root, name), args.demo, ["DemoKit.qrv"])
    config = os.path.join(scratch.home, ".config", "ardour7")
    os.makedirs(config, exist_ok=True)
    open(os.path.join(config, ".a7"), "w").close()
    with open(os.path.join(config, "config"), "w") as f:
        f.write(ARDOUR_CONFIG)
    e2e.scan(scratch, args.bundle)
    return scratch


def make_session(scratch, bundle, root, automation=True, lane=(AUTOMATION_START, AUTOMATED), feed=None):
    """Makes a session headless with a MIDI track playing THE Kiv, saved once
    its outputs are connected; with automation, "Volume" moves as
    LUA_AUTOMATION says, from lane[0] to lane[1]; with a feed (the name of
    an installed feed script), that feed plays in front of the instrument.
    Answers its folder."""
    lua = (e2e.LUA_NOTE + e2e.LUA_NEW_TRACK + (LUA_AUTOMATION if automation else "") +
           (LUA_ADD_FEED if feed else "") + LUA_SAVE_NEW)
    wanted = (["saved 0", "connected true"] + (["points 3"] if automation else []) +
              (["feed added"] if feed else []))

    def attempt(n):
        work = os.path.join(root, "lua-%d" % n)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        folder = os.path.join(work, SESSION)
        results = os.path.join(work, "results.txt")
        script = os.path.join(work, "session.lua")
        with open(script, "w") as f:
            f.write(lua % {"results": results, "dir": folder, "name": SESSION, "rate": e2e.RATE,
                           "plugin": e2e.PLUGIN, "param": VOLUME, "start": repr(lane[0]),
                           "value": repr(lane[1]), "feed": feed})
        status, out = e2e.run(["ardour7-lua", script], scratch.env(bundle), work)
        notes = open(results).read().split("\n") if os.path.exists(results) else []
        if any(w not in notes for w in wanted):
            raise Failure("the session was not made (ardour7-lua exit %s, notes %s):\n%s" % (status, notes, out))
        return folder

    return e2e.with_retries("making the session", attempt)


def open_editor(scratch, bundle, session, driver_path, xvfb, root):
    """Starts Ardour on the session, opens THE Kiv's editor by a double click
    in the mixer; returns (Ardour's process, the driver, the main window,
    the plug-in's window)."""
    env = scratch.env(bundle)
    env["DISPLAY"] = xvfb.display
    driver = Driver(driver_path, env)
    log_path = os.path.join(root, "ardour.log")
    proc = subprocess.Popen(["ardour", "-n", "-a", session], env=env, cwd=root, stdin=subprocess.DEVNULL,
                            stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
    try:
        main = driver.windows("wait-window", "%s - Ardour" % SESSION, 90)[0]
        driver("key", main[0], "alt+m")
        time.sleep(1.5)
        # The instrument's entry in the strip, found by its colour: the
        # lowest such entry (a feed in front of it is listed above it).
        x, y, count = None, None, 0
        end = time.monotonic() + 20
        while time.monotonic() < end:
            found = [[int(v) for v in line.split()] for line in
                     driver("find-colour", main[0], *PROCESSOR_COLOUR, check=False).splitlines()]
            found = [f for f in found if f[2] > 100]
            if found:
                x, y, count = max(found, key=lambda f: f[1])
                break
            time.sleep(0.5)
        if x is None:
            driver("capture", main[0], os.path.join(root, "mixer.png"), check=False)
            raise Failure("no instrument in the mixer strip (see mixer.png)")
        driver("double-click", main[1] + x, main[2] + y)
        editor = driver.windows("wait-window", EDITOR_TITLE, 30)[0]
        # The plug-in's own window: a descendant of the size it asked for.
        plugin = None
        end = time.monotonic() + 20
        while plugin is None and time.monotonic() < end:
            pending = [editor[0]]
            while pending and plugin is None:
                w = pending.pop()
                for c in driver.windows("children", w, check=False):
                    if (c[3], c[4]) == (WIDTH, HEIGHT) and c[5]:
                        plugin = c
                        break
                    pending.append(c[0])
            if plugin is None:
                time.sleep(0.5)
        if plugin is None:
            tree, pending = [], [(editor[0], 0)]
            while pending:
                w, depth = pending.pop()
                for c in driver.windows("children", w, check=False):
                    tree.append("%s%d %d,%d %dx%d%s" % ("  " * depth, c[0], c[1], c[2], c[3], c[4],
                                                        "" if c[5] else " hidden"))
                    pending.append((c[0], depth + 1))
            raise Failure("no %d x %d window in the editor window %s; its windows:\n%s"
                          % (WIDTH, HEIGHT, editor, "\n".join(tree)))
        return proc, driver, main, editor, plugin
    except BaseException:
        stop_process(proc)
        raise


def with_editor(scratch, args, session, what, act):
    """Opens Ardour on session on a private Xvfb server with THE Kiv's editor
    shown (up to three times: Ardour 7.3 aborts now and then) and runs
    act(proc, driver, main, editor, plugin, xvfb, work) while it is open;
    Ardour is stopped after it. Answers what act answers."""
    xvfb = Xvfb()
    try:
        def attempt(n):
            work = os.path.join(scratch.root, "gui-%d" % n)
            os.makedirs(work, exist_ok=True)
            proc, driver, main, editor, plugin = open_editor(scratch, args.bundle, session, args.driver,
                                                            xvfb, work)
            try:
                return act(proc, driver, main, editor, plugin, xvfb, work)
            finally:
                stop_process(proc)

        return e2e.with_retries(what, attempt)
    finally:
        xvfb.stop()


def capture_when_drawn(driver, window, path, reference, limit=0.05, seconds=20):
    """Captures window until it looks like the reference (within limit) or
    time is up; returns (picture, differing share)."""
    end = time.monotonic() + seconds
    while True:
        driver("capture", window, path)
        shot = Png(path)
        share = differing_share(shot, reference)
        if share <= limit or time.monotonic() > end:
            return shot, share
        time.sleep(0.5)


def capture_demokit(driver, window, path, reference):
    """capture_when_drawn of an editor that must show DemoKit as the
    reference does; fails otherwise. Returns the picture."""
    shot, share = capture_when_drawn(driver, window, path, reference)
    if share > 0.05:
        raise Failure("the editor did not show DemoKit as the reference does (%.1f %% differ); "
                      "see %s" % (100 * share, path))
    return shot


def check_editor(args, root):
    scratch = gui_scratch(args, root, "editor")
    session = make_session(scratch, args.bundle, scratch.root)
    log("  session made: %s" % session)
    reference = Png(args.reference)
    strip = Png(os.path.join(args.bundle, "Contents", "Resources", "Kiv_knob_white.png"))
    shot_path = os.path.join(args.out, "ardour_editor.png")
    moved_path = os.path.join(args.out, "ardour_editor_automated.png")
    window_path = os.path.join(args.out, "ardour_editor_window.png")

    def act(proc, driver, main, editor, plugin, xvfb, work):
        log("  editor window %dx%d, the plug-in's window %dx%d at (%d, %d) in it" %
            (editor[3], editor[4], plugin[3], plugin[4], plugin[1] - editor[1], plugin[2] - editor[2]))
        shot, share = capture_when_drawn(driver, plugin[0], shot_path, reference)
        # The whole window as Ardour shows it, its toolbar above the editor.
        driver("capture", editor[0], window_path)
        log("  captured %s: %.2f %% of the pixels differ from the reference" % (shot_path, 100 * share))
        if share > 0.05:
            raise Failure("the editor in Ardour does not look like the reference (%.1f %% differ); "
                          "see %s" % (100 * share, shot_path))
        # Stopped at the start, Ardour plays the lane's first value.
        before = knob_value(shot, strip)
        if abs(before - AUTOMATION_START) > 0.03:
            raise Failure("before the transport rolled, the \"Volume\" knob shows %.3f, the lane "
                          "%.3f (see %s)" % (before, AUTOMATION_START, shot_path))
        # Roll: the lane moves "Volume", and the knob follows.
        driver("key", main[0], "space")
        moved = None
        end = time.monotonic() + 30
        while time.monotonic() < end:
            driver("capture", plugin[0], moved_path)
            moved = knob_value(Png(moved_path), strip)
            if abs(moved - AUTOMATED) <= 0.03:
                break
            time.sleep(0.5)
        log("  \"Volume\" knob at %.3f before the transport rolled, %.3f after (automation %.3f "
            "to %.3f)" % (before, moved, AUTOMATION_START, AUTOMATED))
        if abs(moved - AUTOMATED) > 0.03:
            raise Failure("the automation of \"Volume\" did not move its knob (it shows %.3f, "
                          "expected %.3f; see %s)" % (moved, AUTOMATED, moved_path))
        if proc.poll() is not None:
            raise Failure("Ardour ended (exit %s) while the editor was open" % proc.returncode)

    with_editor(scratch, args, session, "Ardour with the editor", act)


def run_check(name, check, description, programs=()):
    """The command line of a check of the editor in Ardour: the bundle, the
    demo kit, the X driver, more programs ((option, help) pairs), the
    reference picture and the output folder. Skips without Ardour or Xvfb,
    else runs check(args, root) in a scratch folder; answers the exit
    status."""
    parser = argparse.ArgumentParser(description=description)
    paths = [("--bundle", "KivInstrument.vst bundle folder"), ("--demo", "the demo kit folder"),
             ("--driver", "the kiv_x11_driver program")] + list(programs)
    for option, text in paths + [("--reference", "the editor's reference picture"),
                                 ("--out", "where the captures are kept")]:
        parser.add_argument(option, required=True, help=text)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    if e2e.skip_without(("ardour", "ardour7-lua", "Xvfb", "stdbuf")):
        return e2e.SKIP
    for option, _ in paths:
        setattr(args, option[2:], os.path.abspath(getattr(args, option[2:])))
    os.makedirs(args.out, exist_ok=True)
    return e2e.run_in_scratch(name, check, args, "kiv-e2e-%s-" % name)


def main():
    return run_check("editor", check_editor, __doc__.splitlines()[0])


if __name__ == "__main__":
    sys.exit(main())
