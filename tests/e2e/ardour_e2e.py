#!/usr/bin/env python3
"""THE Kiv in a real host: Ardour 7, headless.

Each check runs in a scratch HOME whose product data folder points at the demo
kit (effect slots left empty, so nothing but the instrument shapes the sound):

  scan     Ardour's VST scanner finds the bundle and records "THE Kiv" by
           "Brennick Professional": an instrument, 2 outputs, 1 MIDI input.
  groove   the demo groove played through the plug-in on a MIDI track and
           exported with the "WAV @ session-rate" preset; the WAV has the
           session's form and length, sounds where kivhost's render of the
           same file sounds, and every note starts on the sample kivhost
           starts it on.
  clicks   a click track (the closed hat at known samples): each onset in
           Ardour's export on the same sample as in kivhost's render.
  reopen   a session saved with the plug-in on program 1 and a host parameter
           moved is reopened in a new Ardour process: the plug-in gets its
           program, parameters and pads back through its state chunk, and the
           chunk Ardour stored plays the same in kivhost.

Ardour has no headless way to put MIDI on a track, so a MIDI file becomes a Lua
DSP processor in front of the instrument that emits the file's events at
their session samples. Ardour 7.3 aborts in about one run in four (mostly while
tearing the session down): a run is judged by what it wrote (its result
notes, the session file, the WAV), never by its exit status, and each Ardour
step is tried up to three times; so is an export that came out damaged or
with dropouts (see dropouts()).

Onsets are compared to the sample by where they are, not by their level: the
plug-in's first 10 ms of a note can come out at another level with another
host block size, so Ardour's export is lined up with kivhost's render by the
signs of the samples after each onset (a level change keeps them), and the
best alignment must be the same sample.

Exit status: 0 passed, 1 failed, 77 skipped (Ardour not installed).
"""

import argparse
import array
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from fractions import Fraction

SKIP = 77
RATE = 48000
# Ardour runs a track ahead of the transport by its playback latency and
# starts an export with a pre-roll of that length in which the transport
# does not roll; the files' events are placed one second in, clear of it.
LEAD = RATE
TAIL = 2 * RATE
EXPORT_PRESET = "75969a1c-3133-4694-864b-a1fa50e43348"  # "WAV @ session-rate", 16-bit
PLUGIN = "THE Kiv"
VENDOR = "Brennick Professional"
TRIES = 3
RUN_TIMEOUT = 240
# Largest magnitude of Ardour's dither on silence, in 16-bit steps.
DITHER = 2

SCANNER = "/usr/lib/ardour7/ardour-vst-scanner"


class Failure(Exception):
    pass


def log(*args):
    print(*args, flush=True)


def skip_without(programs):
    """Says why a test of the editor in Ardour is skipped and answers True
    when one of the programs it needs, or Ardour's plug-in scanner, is
    missing."""
    missing = [p for p in programs if shutil.which(p) is None]
    if missing or not os.access(SCANNER, os.X_OK):
        print("SKIPPED: %s missing; install the Debian packages 'ardour' and 'xvfb' to run this test"
              % ", ".join(missing or [SCANNER]))
        return True
    return False


def run_in_scratch(name, check, args, prefix):
    """Runs check(args, root) in a new scratch folder and logs how it went;
    the folder is kept when it fails or with --keep. Answers the exit
    status."""
    root = tempfile.mkdtemp(prefix=prefix)
    start = time.monotonic()
    log("[ RUN  ] %s" % name)
    try:
        check(args, root)
        log("[  OK  ] %s (%.1f s)" % (name, time.monotonic() - start))
        status = 0
    except Failure as e:
        log("[FAILED] %s (%.1f s)\n%s" % (name, time.monotonic() - start, e))
        status = 1
    if status or args.keep:
        log("scratch folder kept: %s" % root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return status


# --- Standard MIDI files -------------------------------------------------

def read_vlq(data, at):
    value = 0
    for _ in range(4):
        if at >= len(data):
            raise Failure("MIDI file: variable-length number runs past its track")
        b = data[at]
        at += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, at
    raise Failure("MIDI file: variable-length number longer than four bytes")


def midi_events(path, rate):
    """The file's channel events as (sample, bytes), in playing order: the
    sample is the event's time rounded to the nearest (halves away from
    zero), tempo changes followed exactly. Program changes are left out and a
    note-on of velocity 0 becomes a note-off, as kivhost plays them."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd" or len(data) < 14:
        raise Failure("%s: not a standard MIDI file" % path)
    hlen = struct.unpack(">I", data[4:8])[0]
    fmt, ntracks, division = struct.unpack(">HHH", data[8:14])
    if division & 0x8000:
        raise Failure("%s: SMPTE timing is not supported" % path)
    at = 8 + hlen
    events = []  # (tick, track, index, bytes)
    tempos = []  # (tick, microseconds per quarter)
    for track in range(ntracks):
        if data[at:at + 4] != b"MTrk":
            raise Failure("%s: track %d missing" % (path, track))
        tlen = struct.unpack(">I", data[at + 4:at + 8])[0]
        end = at + 8 + tlen
        if end > len(data):
            raise Failure("%s: track %d cut short" % (path, track))
        p = at + 8
        tick = 0
        status = 0
        index = 0
        while p < end:
            delta, p = read_vlq(data, p)
            tick += delta
            b = data[p]
            if b == 0xFF:
                kind = data[p + 1]
                length, q = read_vlq(data, p + 2)
                if kind == 0x51 and length == 3:
                    tempos.append((tick, int.from_bytes(data[q:q + 3], "big")))
                p = q + length
                if kind == 0x2F:
                    break
                continue
            if b in (0xF0, 0xF7):
                length, q = read_vlq(data, p + 1)
                p = q + length
                continue
            if b & 0x80:
                status = b
                p += 1
            elif not status:
                raise Failure("%s: running status without a status byte" % path)
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            body = list(data[p:p + size])
            p += size
            kind = status & 0xF0
            if kind == 0xC0:
                continue
            if kind == 0x90 and body[1] == 0:
                msg = [0x80 | (status & 0x0F), body[0], 0]
            else:
                msg = [status] + body
            events.append((tick, track, index, msg))
            index += 1
        at = end
    tempos.sort(key=lambda t: t[0])

    def seconds(tick):
        total = Fraction(0)
        last_tick, tempo = 0, 500000
        for t, us in tempos:
            if t >= tick:
                break
            total += Fraction(t - last_tick) * tempo / (1000000 * division)
            last_tick, tempo = t, us
        return total + Fraction(tick - last_tick) * tempo / (1000000 * division)

    def nearest(x):
        whole = x.numerator // x.denominator
        return whole + 1 if x - whole >= Fraction(1, 2) else whole

    events.sort(key=lambda e: (e[0], e[1], e[2]))
    return [(nearest(seconds(tick) * rate), msg) for tick, _, _, msg in events]


def write_clicks(path, samples, note, velocity, rate):
    """A one-track file in which one tick is one sample at rate: a note-on
    and its note-off 100 samples later at each sample given (note: one
    note, or a list of notes struck together)."""
    tpq = 480
    tempo = tpq * 1000000 // rate  # microseconds per quarter
    assert tempo * rate == tpq * 1000000
    notes = list(note) if isinstance(note, (list, tuple)) else [note]
    timeline = []
    for s in samples:
        for n in notes:
            timeline.append((s, [0x90, n, velocity]))
            timeline.append((s + 100, [0x80, n, 0]))
    timeline.sort(key=lambda e: e[0])
    body = bytearray(b"\x00\xFF\x51\x03" + tempo.to_bytes(3, "big"))
    now = 0
    for s, msg in timeline:
        delta = s - now
        now = s
        vlq = [delta & 0x7F]
        delta >>= 7
        while delta:
            vlq.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        body += bytes(vlq) + bytes(msg)
    body += b"\x00\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, tpq))
        f.write(b"MTrk" + struct.pack(">I", len(body)) + body)


# --- WAV files -----------------------------------------------------------

class Wav:
    def __init__(self, path):
        data = open(path, "rb").read()
        if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            raise Failure("%s: not a WAV file" % path)
        at = 12
        fmt = None
        samples = None
        while at + 8 <= len(data):
            cid = data[at:at + 4]
            size = struct.unpack("<I", data[at + 4:at + 8])[0]
            body = data[at + 8:at + 8 + size]
            if cid == b"fmt ":
                fmt = struct.unpack("<HHIIHH", body[:16])
            elif cid == b"data":
                samples = body
            at += 8 + size + (size & 1)
        if fmt is None or samples is None:
            raise Failure("%s: no format or no data" % path)
        self.format, self.channels, self.rate, _, _, self.bits = fmt
        if self.format == 0xFFFE and len(samples):
            self.format = 1  # extensible: the sub-format follows; PCM here
        if self.channels != 2:
            raise Failure("%s: %d channels, expected 2" % (path, self.channels))
        if self.format == 3 and self.bits == 32:
            a = array.array("f")
            a.frombytes(samples[:len(samples) // 8 * 8])
            scale = 1.0
        elif self.format == 1 and self.bits == 16:
            a = array.array("h")
            a.frombytes(samples[:len(samples) // 4 * 4])
            scale = 1.0 / 32768.0
        else:
            raise Failure("%s: format %d with %d bits is not read here" % (path, self.format, self.bits))
        if sys.byteorder != "little":
            a.byteswap()
        self.left = [x * scale for x in a[0::2]]
        self.right = [x * scale for x in a[1::2]]
        self.frames = len(self.left)

    def level(self, i):
        return max(abs(self.left[i]), abs(self.right[i]))


STEP16 = 1.0 / 32768.0


def onsets(w, threshold, quiet):
    """Samples at which the level first exceeds threshold after at least
    quiet samples at or below it."""
    found = []
    last_loud = -quiet - 1
    for i in range(w.frames):
        if w.level(i) > threshold:
            if i - last_loud > quiet:
                found.append(i)
            last_loud = i
    return found


def sign_lag(a, k, a_at, k_at, span, max_lag, floor):
    """How a's samples from a_at line up with k's from k_at: for each lag
    the share of k's samples louder than floor whose sign a has at that lag.
    A gain ramp in one render (see the report of the sample-accuracy check)
    changes levels, not signs, so the true alignment keeps every sign."""
    scores = {}
    for lag in range(-max_lag, max_lag + 1):
        agree = total = 0
        for ch in (0, 1):
            ka = k.left if ch == 0 else k.right
            aa = a.left if ch == 0 else a.right
            for j in range(span):
                ki = k_at + j
                ai = a_at + j + lag
                if ki >= len(ka) or ai < 0 or ai >= len(aa):
                    continue
                kv = ka[ki]
                if abs(kv) <= floor:
                    continue
                total += 1
                if (aa[ai] > 0) == (kv > 0):
                    agree += 1
        scores[lag] = agree / total if total else 0.0
    return scores


def best_lag(scores):
    ranked = sorted(scores.items(), key=lambda kv: -kv[1])
    return ranked[0][0], ranked[0][1], ranked[1][1]


# --- Ardour --------------------------------------------------------------

class Scratch:
    """A scratch HOME with the product data folder pointing at a copy of the
    demo content (the samples linked, not copied)."""

    def __init__(self, root, demo, programs):
        self.root = root
        self.home = os.path.join(root, "home")
        self.content = os.path.join(root, "content")
        product = os.path.join(self.home, ".local", "share", "Brennick", "RPD", "TheKiv")
        os.makedirs(os.path.join(product, "Effects", "x64"))
        os.makedirs(self.content)
        os.makedirs(os.path.join(self.home, ".config", "ardour7", "scripts"))
        for name in programs:
            shutil.copyfile(os.path.join(demo, "DemoKit.qrv"), os.path.join(self.content, name))
        os.symlink(os.path.join(demo, "Samples"), os.path.join(self.content, "Samples"))
        with open(os.path.join(product, "TheKiv.txt"), "w") as f:
            f.write(os.path.join(self.content, "Samples") + "\n")

    def env(self, bundle):
        env = dict(os.environ)
        for var in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            env.pop(var, None)
        env["HOME"] = self.home
        env["LXVST_PATH"] = os.path.join(bundle, "Contents", "x86_64-linux")
        env["LD_LIBRARY_PATH"] = "/usr/lib/ardour7"
        return env


def run(cmd, env, cwd, timeout=RUN_TIMEOUT):
    """Runs a command; returns (exit status or None on time-out, output)."""
    try:
        p = subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        out = p.stdout.decode("utf-8", "replace")
        status = p.returncode
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace") + "\n(timed out)"
        status = None
    return status, out


class Stats:
    retries = 0


def with_retries(what, attempt):
    """Runs attempt() up to TRIES times; it returns a result or raises
    Failure with Ardour's output. The last failure is reported whole."""
    for n in range(1, TRIES + 1):
        try:
            return attempt(n)
        except Failure as e:
            if n == TRIES:
                raise Failure("%s failed %d times; the last time:\n%s" % (what, TRIES, e))
            Stats.retries += 1
            log("  %s: try %d failed (%s); trying again" % (what, n, str(e).splitlines()[0]))


def scan(scratch, bundle):
    so = os.path.join(bundle, "Contents", "x86_64-linux", "KivInstrument.so")
    cache = os.path.join(scratch.home, ".cache", "ardour7", "vst")

    def attempt(_):
        status, out = run([SCANNER, "-f", so], scratch.env(bundle), scratch.root, timeout=60)
        files = [f for f in os.listdir(cache) if f.endswith(".v2i")] if os.path.isdir(cache) else []
        if "Found Plugin" not in out or len(files) != 1:
            raise Failure("scanner (exit %s) found no plug-in:\n%s" % (status, out))
        return out, os.path.join(cache, files[0])

    return with_retries("VST scan", attempt)


FEED_TEMPLATE = r'''ardour {
  ["type"] = "dsp",
  name = "%(name)s",
  category = "Utility",
  license = "MIT",
  author = "THE Kiv tests",
  description = [[Plays the events of a MIDI file at fixed session samples.]]
}

-- Session sample of each event and its bytes, in playing order.
local at = { %(at)s }
local bytes = { %(bytes)s }

function dsp_ioconfig ()
  return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

-- The track's playback latency: the track processes that far ahead of the
-- transport, so a cycle's first sample is the transport's plus this.
function dsp_params ()
  return { { ["type"] = "input", name = "Latency", min = 0, max = 1048576, default = 0, integer = true } }
end

local nxt = 1
local expected = nil

function dsp_run (_, _, n_samples)
  if not Session:transport_rolling () then
    expected = nil
    return
  end
  local pos = Session:transport_sample () + math.floor (CtrlPorts:array ()[1] + 0.5)
  if pos ~= expected then
    -- The first cycle after a start or a locate: find the next event.
    local lo, hi = 1, #at + 1
    while lo < hi do
      local mid = (lo + hi) // 2
      if at[mid] < pos then lo = mid + 1 else hi = mid end
    end
    nxt = lo
  end
  expected = pos + n_samples
  local n = 1
  while nxt <= #at and at[nxt] < pos + n_samples do
    -- Event times are 1-based offsets into the cycle.
    midiout[n] = { time = at[nxt] - pos + 1, data = bytes[nxt] }
    n = n + 1
    nxt = nxt + 1
  end
end
'''


def install_feed(scratch, name, events):
    """Writes the DSP script that plays events ((sample, bytes), in order)."""
    text = FEED_TEMPLATE % {
        "name": name,
        "at": ", ".join(str(s) for s, _ in events),
        "bytes": ", ".join("{ %s }" % ", ".join(str(b) for b in msg) for _, msg in events),
    }
    safe = "".join(c if c.isalnum() else "_" for c in name.lower())
    with open(os.path.join(scratch.home, ".config", "ardour7", "scripts", safe + ".lua"), "w") as f:
        f.write(text)


# note (...) appends one line of words to the results file.
LUA_NOTE = r'''
local results = "%(results)s"
local function note (...)
  local f = io.open (results, "a")
  f:write (table.concat ({ ... }, " "), "\n")
  f:close ()
end
'''

LUA_COMMON = LUA_NOTE + r'''
local function find_plugins (route)
  local feed, inst, feed_at, inst_at
  for i = 0, 64 do
    local p = route:nth_processor (i)
    if p:isnil () then break end
    if p:display_name () == "%(feed)s" then feed, feed_at = p, i end
    if p:display_name () == "%(plugin)s" then inst, inst_at = p, i end
  end
  assert (feed and inst, "the feed or the instrument is missing from the track")
  assert (feed_at < inst_at, "the feed is not in front of the instrument")
  return feed, inst
end
local function export (s, route, feed)
  -- The track's latency may differ from one engine start to the next.
  local latency = route:playback_latency (true)
  ARDOUR.LuaAPI.set_processor_param (feed, 0, latency)
  note ("latency", latency)
  local e = s:simple_export ()
  e:set_folder ("%(out)s")
  e:set_name ("%(take)s")
  e:set_range (0, %(length)d)
  note ("preset", tostring (e:set_preset ("%(preset)s")))
  note ("export", tostring (e:run_export ()))
end
'''

# A new session with one MIDI track "Kiv" playing the plug-in: s, info,
# route.
LUA_NEW_TRACK = r'''
local s = create_session ("%(dir)s", "%(name)s", %(rate)d)
assert (s, "no session")
local info = ARDOUR.LuaAPI.new_plugin_info ("%(plugin)s", ARDOUR.PluginType.LXVST)
assert (not info:isnil (), "Ardour does not know the plug-in")
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
  ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "Kiv",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert (tracks:size () == 1, "no MIDI track")
local route = tracks:front ()
'''

LUA_CREATE = LUA_NEW_TRACK + r'''
local proc = ARDOUR.LuaAPI.new_luaproc (s, "%(feed)s")
assert (not proc:isnil (), "no feed processor")
assert (route:add_processor_by_index (proc, 0, nil, true) == 0, "the feed was not added")
local feed, inst = find_plugins (route)
local plugin = inst:to_insert ():plugin (0)
note ("plugin", plugin:name (), plugin:parameter_count ())
%(setup)s
note ("saved", s:save_state ("", false, false, false, false, false))
export (s, route, feed)
note ("done")
close_session ()
'''

LUA_SETUP_PROGRAM = r'''
local chosen = nil
for p in info:get_presets (false):iter () do
  note ("program-preset", p.uri, p.label)
  if string.match (p.uri, ":0*%(program)d$") then chosen = p end
end
assert (chosen, "no preset for program %(program)d")
assert (plugin:load_preset (chosen), "the program did not load")
note ("program", plugin:last_preset ().uri, plugin:last_preset ().label)
ARDOUR.LuaAPI.set_processor_param (inst, %(param)d, %(value)s)
-- The plug-in applies a parameter in its next process call; a user saves
-- later than that.
note ("waited", tostring (ARDOUR.LuaAPI.wait_for_process_callback (8, 5000)))
'''

LUA_REOPEN = r'''
local s = load_session ("%(dir)s", "%(name)s")
assert (s, "the session did not load")
local route = s:route_by_name ("Kiv")
assert (not route:isnil (), "no track Kiv")
local feed, inst = find_plugins (route)
for i = 0, 15 do
  note ("param", i, string.format ("%%.6f", ARDOUR.LuaAPI.get_processor_param (inst, i)))
end
export (s, route, feed)
note ("saved", s:save_state ("resaved", false, false, false, false, false))
note ("done")
close_session ()
'''


class ArdourRun:
    """One ardour7-lua run of a generated session script in a fresh folder."""

    def __init__(self, scratch, bundle, tag):
        self.scratch = scratch
        self.bundle = bundle
        self.tag = tag

    def go(self, n, body, values, session_dir=None, keep_session=False):
        work = os.path.join(self.scratch.root, "%s-%d" % (self.tag, n))
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        results = os.path.join(work, "results.txt")
        out_dir = os.path.join(work, "out")
        values = dict(values)
        values.update({"results": results, "out": out_dir, "preset": EXPORT_PRESET,
                       "plugin": PLUGIN, "rate": RATE})
        if session_dir is None:
            values["dir"] = os.path.join(work, "session")
        script = os.path.join(work, "run.lua")
        with open(script, "w") as f:
            f.write(LUA_COMMON % values + body % values)
        start = time.monotonic()
        status, out = run(["stdbuf", "-oL", "-eL", "ardour7-lua", script],
                          self.scratch.env(self.bundle), work)
        notes = {}
        if os.path.exists(results):
            for line in open(results):
                parts = line.split()
                if parts:
                    notes.setdefault(parts[0], []).append(parts[1:])
        self.elapsed = time.monotonic() - start
        return status, out, notes, os.path.join(out_dir, values["take"] + ".wav"), work


def check_export(status, out, notes, wav_path, length):
    """The export said it succeeded and wrote a WAV of the session's form
    and length; returns it read."""
    def fail(why):
        raise Failure("%s (ardour7-lua exit %s); its output:\n%s" % (why, status, out))
    if notes.get("export") != [["true"]]:
        fail("the export did not report success (notes: %s)" % notes)
    if not os.path.exists(wav_path):
        fail("no exported WAV at %s" % wav_path)
    w = Wav(wav_path)
    if (w.format, w.bits, w.rate) != (1, 16, RATE):
        fail("exported WAV is format %d, %d bits, %d Hz; expected 16-bit PCM at %d Hz"
             % (w.format, w.bits, w.rate, RATE))
    if w.frames != length:
        fail("exported WAV has %d frames, expected %d" % (w.frames, length))
    # The material here peaks well below full scale. Now and then Ardour's
    # export comes out damaged (seen: one channel at full scale every 2048
    # frames, and no dither), along with its heap corruption; such a run is
    # tried again.
    full = [i for i in range(w.frames) if w.level(i) >= 32767 * STEP16]
    if full:
        fail("exported WAV is damaged: %d frames at full scale, the first at %s"
             % (len(full), full[:8]))
    return w


def render_kivhost(kivhost, bundle, scratch, midi, out, extra=()):
    status, text = run([kivhost, bundle, "--midi", midi, "--out", out, "--rate", str(RATE),
                        "--block", "100", "--float", "--tail", "2"] + list(extra),
                       scratch.env(bundle), scratch.root, timeout=120)
    if status != 0:
        raise Failure("kivhost failed (exit %s):\n%s" % (status, text))
    return Wav(out), text


def export_midi(ctx, scratch, tag, midi, setup="", setup_values=None, judge=None):
    """Creates a session playing midi through the plug-in and exports it;
    returns (wav, events, the run's notes, the successful run's folder).
    judge(wav, folder), when given, raises Failure for an export that is to
    be tried again."""
    events = [(s + LEAD, msg) for s, msg in midi_events(midi, RATE)]
    if not events:
        raise Failure("%s has no events" % midi)
    feed = "Kiv Feed " + tag
    install_feed(scratch, feed, events)
    length = events[-1][0] + TAIL
    runner = ArdourRun(scratch, ctx.bundle, tag)
    values = {"name": "kiv", "feed": feed, "take": tag, "length": length}
    values.update(setup_values or {})

    def attempt(n):
        status, out, notes, wav, work = runner.go(n, LUA_CREATE.replace("%(setup)s", setup), values)
        w = check_export(status, out, notes, wav, length)
        if notes.get("saved") != [["0"]]:
            raise Failure("the session was not saved (notes: %s); output:\n%s" % (notes, out))
        log("  Ardour run %s-%d: %.1f s, exit %s, track latency %s" %
            (tag, n, runner.elapsed, status, notes.get("latency")))
        if judge:
            judge(w, work)
        return w, notes, work

    w, notes, work = with_retries("Ardour session " + tag, attempt)
    return w, events, notes, work


# --- The checks ----------------------------------------------------------

def check_scan(ctx):
    scratch = Scratch(ctx.scratch("scan"), ctx.demo, ["DemoKit.qrv"])
    out, path = scan(scratch, ctx.bundle)
    info = ET.parse(path).getroot().find("VST2Info")
    if info is None:
        raise Failure("%s has no VST2Info:\n%s" % (path, open(path).read()))
    want = {"name": PLUGIN, "creator": VENDOR, "category": "Instrument", "is_instrument": "1",
            "n_outputs": "2", "n_midi_inputs": "1", "n_midi_outputs": "0",
            "can_process_replace": "1"}
    wrong = {k: (info.get(k), v) for k, v in want.items() if info.get(k) != v}
    if wrong:
        raise Failure("the scanner's record differs (found, expected): %s\n%s" % (wrong, open(path).read()))
    log("  scanner: %s by %s, %s, outputs %s, MIDI inputs %s" % (
        info.get("name"), info.get("creator"), info.get("category"), info.get("n_outputs"),
        info.get("n_midi_inputs")))


def compare_onsets(ardour, kiv, starts, label):
    """Every onset of kivhost's render at starts (its samples) lines up
    with Ardour's export LEAD samples later: the sign pattern of the
    following 10 ms matches at lag 0 and at no other lag nearby."""
    bad = []
    decisive = 0
    for s in starts:
        scores = sign_lag(ardour, kiv, s + LEAD, s, RATE // 100, 8, 64 * STEP16)
        lag, best, runner_up = best_lag(scores)
        if best - runner_up < 0.1:
            continue  # too smooth to tell one sample from the next
        decisive += 1
        # Not every sign need agree: the first 10 ms of a note can differ
        # with the host's block size (see check_groove).
        if lag != 0:
            bad.append((s, lag, round(best, 3), round(scores[0], 3)))
    if bad:
        raise Failure("%s: onsets not on kivhost's samples (sample, best lag, its score, "
                      "score at lag 0): %s" % (label, bad))
    if decisive < max(1, len(starts) // 2):
        raise Failure("%s: only %d of %d onsets could be placed to the sample"
                      % (label, decisive, len(starts)))
    return decisive


def check_clicks(ctx):
    scratch = Scratch(ctx.scratch("clicks"), ctx.demo, ["DemoKit.qrv"])
    scan(scratch, ctx.bundle)
    # The closed hat (pad 5, struck by note 4): noise from its first sample,
    # gone after 0.15 s. Times spread over Ardour's cycles.
    hits = [0, 13001, 26511, 40333, 53999, 68000, 81024, 95007, 108211, 121601]
    starts = [h + RATE // 2 for h in hits]
    midi = os.path.join(scratch.root, "clicks.mid")
    write_clicks(midi, starts, 4, 127, RATE)
    kiv, _ = render_kivhost(ctx.kivhost, ctx.bundle, scratch, midi, os.path.join(scratch.root, "clicks.wav"))
    ardour, events, _, _ = export_midi(ctx, scratch, "clicks", midi,
                                       judge=lambda w, _: dropouts(w, kiv, 0, "clicks"))
    if [s for s, m in events if m[0] == 0x90] != [s + LEAD for s in starts]:
        raise Failure("the click file's note-ons are not at %s" % starts)
    # kivhost's render is silent (exactly) up to each onset.
    k_on = onsets(kiv, 0.0, RATE // 20)
    if k_on != starts:
        raise Failure("kivhost's onsets %s are not the click times %s" % (k_on, starts))
    # In Ardour's export, above its dither.
    a_on = onsets(ardour, (DITHER + 1) * STEP16, RATE // 20)
    if len(a_on) != len(starts) or any(not 0 <= a - (s + LEAD) < 64 for a, s in zip(a_on, starts)):
        raise Failure("Ardour's onsets %s do not pair with kivhost's %s (+%d)"
                      % (a_on, k_on, LEAD))
    compare_onsets(ardour, kiv, starts, "clicks")
    late = [a - (s + LEAD) for a, s in zip(a_on, starts)]
    log("  %d clicks: every onset on kivhost's sample (+%d lead); first sample above "
        "dither, samples after the onset: %s" % (len(starts), LEAD, late))


def dropouts(ardour, kiv, kiv_at, label):
    """Raises Failure where kivhost's render (from kiv_at) sounds and Ardour's
    export (from LEAD) is less than half as loud, in 50 ms windows.

    Ardour 7 does not tell a plug-in that it exports (it answers the process
    level with 0, "not supported", also while freewheeling), so the plug-in
    streams its samples as in real time; on a busy machine the disk reader
    can fall behind the export and a voice plays silence until its data
    comes. Such an export is tried again, like a crashed run."""
    size = RATE // 20
    count = (kiv.frames - kiv_at - 1) // size
    k_rms = rms_windows(kiv, kiv_at, count, size)
    a_rms = rms_windows(ardour, LEAD + kiv_at, count, size)
    gaps = [(round((kiv_at + k * size) / RATE, 2), round(k_v, 4), round(a_v, 4))
            for k, (k_v, a_v) in enumerate(zip(k_rms, a_rms)) if k_v > 0.003 and a_v < 0.5 * k_v]
    if gaps:
        raise Failure("%s: dropouts in Ardour's export (seconds into the file, kivhost RMS, "
                      "Ardour RMS): %s" % (label, gaps[:20]))
    return k_rms, a_rms


def rms_windows(w, at, count, size):
    out = []
    for k in range(count):
        total = 0.0
        for i in range(at + k * size, at + (k + 1) * size):
            if 0 <= i < w.frames:
                total += w.left[i] ** 2 + w.right[i] ** 2
        out.append((total / (2 * size)) ** 0.5)
    return out


def check_groove(ctx):
    scratch = Scratch(ctx.scratch("groove"), ctx.demo, ["DemoKit.qrv"])
    scan(scratch, ctx.bundle)
    midi = os.path.join(ctx.demo, "DemoGroove.mid")
    kiv, text = render_kivhost(ctx.kivhost, ctx.bundle, scratch, midi, os.path.join(scratch.root, "groove.wav"))
    ardour, events, _, _ = export_midi(ctx, scratch, "groove", midi,
                                       judge=lambda w, _: dropouts(w, kiv, 0, "groove"))
    sent = [l for l in text.splitlines() if l.startswith("events:")]
    if sent != ["events: %d" % len(events)]:
        raise Failure("kivhost played %s, the feed %d events" % (sent, len(events)))
    peak = max(max(abs(x) for x in ardour.left), max(abs(x) for x in ardour.right))
    if not 0.1 < peak < 32767 * STEP16:
        raise Failure("the groove's peak in Ardour's export is %.4f" % peak)
    # Sound where kivhost has sound (no dropouts, judged above), and not
    # louder: 50 ms windows over the groove. Not closer: a resonator pad's
    # note starts with the engine's control block that holds it, and where
    # those blocks fall depends on the host's block size (Ardour's is 1024
    # frames, kivhost's 256).
    size = RATE // 20
    k_rms, a_rms = dropouts(ardour, kiv, 0, "groove")
    off = [(round(k * size / RATE, 2), round(k_v, 4), round(a_v, 4))
           for k, (k_v, a_v) in enumerate(zip(k_rms, a_rms))
           if k_v > 0.003 and a_v > 2.0 * k_v]
    if off:
        raise Failure("the groove's loudness differs from kivhost's render (seconds, kivhost "
                      "RMS, Ardour RMS): %s" % off[:20])
    starts = sorted({s - LEAD for s, m in events if m[0] & 0xF0 == 0x90})
    decisive = compare_onsets(ardour, kiv, starts, "groove")
    log("  groove: %d events, %.1f s; peak %.3f; %d of %d note-on times placed, all on "
        "kivhost's sample" % (len(events), ardour.frames / RATE, peak, decisive, len(starts)))


def read_chunk(session_file):
    """The plug-in's state chunk in a session file: (program attribute, bytes)."""
    root = ET.parse(session_file).getroot()
    for proc in root.iter("Processor"):
        lx = proc.find("lxvst")
        if lx is not None and lx.find("chunk") is not None:
            c = lx.find("chunk")
            return c.get("program"), base64.b64decode(c.text or "")
    raise Failure("%s holds no state chunk of the plug-in" % session_file)


def chunk_parts(data):
    """The chunk's instrument tree (a run of chunks, each a four-character
    code and a 32-bit size) and what follows it: the synth type, the pad
    records and the current program."""
    n = struct.unpack("<I", data[8:12])[0]
    at = start = 12 + n
    while at + 8 <= len(data) and all(65 <= b <= 90 or 48 <= b <= 57 or b == 32 for b in data[at:at + 4]):
        at += 8 + struct.unpack("<I", data[at + 4:at + 8])[0]
    if at + 8 > len(data):
        raise Failure("the state chunk's instrument runs to its end")
    return data[start:at], data[at:]


def chunk_fields(data):
    """The chunk's version, instrument file name and current program."""
    if len(data) < 16:
        raise Failure("state chunk of %d bytes" % len(data))
    version, _, n = struct.unpack("<III", data[:12])
    name = data[12:12 + n].decode("latin-1")
    program = struct.unpack("<I", data[-4:])[0]
    return version, name, program


def similar(a, b, a_at, b_at, frames):
    """RMS of the difference over the RMS of b."""
    diff = ref = 0.0
    for j in range(frames):
        i, k = a_at + j, b_at + j
        if i >= a.frames or k >= b.frames:
            break
        for x, y in ((a.left[i], b.left[k]), (a.right[i], b.right[k])):
            diff += (x - y) ** 2
            ref += y * y
    return (diff / ref) ** 0.5 if ref else float("inf")


def check_reopen(ctx):
    # Two programs: the instrument folder holds two instrument files.
    scratch = Scratch(ctx.scratch("reopen"), ctx.demo, ["DemoKit.qrv", "DemoKit2.qrv"])
    scan(scratch, ctx.bundle)
    hits = [0, 12000, 24000, 36000, 48000]
    starts = [h + RATE // 2 for h in hits]
    midi = os.path.join(scratch.root, "clicks.mid")
    # Pad 1 (struck by note 0), an octave up after "Tune" moved: the host's
    # parameters act on the selected pad, pad 1 until the editor selects
    # another. With it the snare (pad 2, note 1), whose noise places each
    # onset to the sample.
    write_clicks(midi, starts, [0, 1], 127, RATE)
    tune, value = 0, "0.75"  # "Tune" from -24..24 semitones: +12
    # kivhost plays the chunk the session holds: the reference for both
    # Ardour runs.
    state = os.path.join(scratch.root, "state.bin")
    reference = {}

    def judge(w, work):
        _, chunk = read_chunk(os.path.join(work, "session", "kiv.ardour"))
        with open(state, "wb") as f:
            f.write(chunk)
        reference["wav"], reference["text"] = render_kivhost(
            ctx.kivhost, ctx.bundle, scratch, midi, os.path.join(scratch.root, "restored.wav"),
            ["--load-state", state])
        dropouts(w, reference["wav"], 0, "reopen")

    first, events, notes, work = export_midi(
        ctx, scratch, "reopen", midi, LUA_SETUP_PROGRAM,
        {"program": 1, "param": tune, "value": value}, judge)
    if not notes.get("program") or not notes["program"][0][0].endswith(":0001"):
        raise Failure("program 1 was not chosen: %s" % notes.get("program"))
    session = os.path.join(work, "session")
    saved_program, saved = read_chunk(os.path.join(session, "kiv.ardour"))
    version, name, program = chunk_fields(saved)
    if (saved_program, program) != ("1", 1):
        raise Failure("the saved session holds program %s, chunk program %d" % (saved_program, program))
    log("  saved: program 1 (%s), \"Tune\" at %s, chunk of %d bytes naming %s" %
        (notes["program"][0][1], value, len(saved), name))

    # A new Ardour process opens the saved session.
    runner = ArdourRun(scratch, ctx.bundle, "reopened")
    length = events[-1][0] + TAIL
    values = {"name": "kiv", "dir": session, "feed": "Kiv Feed reopen", "take": "reopened",
              "length": length}

    def attempt(n):
        # A session that a crashed try left half-saved is not reused.
        for f in ("resaved.ardour", "resaved.pending"):
            if os.path.exists(os.path.join(session, f)):
                os.remove(os.path.join(session, f))
        status, out, notes2, wav, _ = runner.go(n, LUA_REOPEN, values, session_dir=session)
        w = check_export(status, out, notes2, wav, length)
        if notes2.get("saved") != [["0"]]:
            raise Failure("the reopened session was not saved again: %s\n%s" % (notes2, out))
        log("  Ardour run reopened-%d: %.1f s, exit %s" % (n, runner.elapsed, status))
        dropouts(w, reference["wav"], 0, "reopened")
        return w, notes2

    second, notes2 = with_retries("reopening the session", attempt)
    params = {int(p[0]): float(p[1]) for p in notes2.get("param", [])}
    if abs(params.get(tune, -1) - float(value)) > 1e-4:
        raise Failure("after reopening, \"Tune\" is %s, expected %s" % (params.get(tune), value))
    again_program, again = read_chunk(os.path.join(session, "resaved.ardour"))
    if again_program != "1":
        raise Failure("the reopened plug-in is on program %s" % again_program)
    if chunk_fields(again) != chunk_fields(saved):
        raise Failure("the reopened plug-in's state chunk names %s, the saved one %s"
                      % (chunk_fields(again), chunk_fields(saved)))
    tree, tail = chunk_parts(saved)
    tree2, tail2 = chunk_parts(again)
    synth, pads = struct.unpack("<II", tail[:8])
    if tail2 != tail or pads != 64:
        raise Failure("the reopened plug-in's synth type, pads or program differ from the saved "
                      "ones (%d pads saved)" % pads)
    # The instrument itself: reported, not judged (Ardour hands the
    # plug-in its stored parameter values again after the chunk, which may
    # rewrite fields of the zones they act on).
    changed = [i for i in range(min(len(tree), len(tree2))) if tree[i] != tree2[i]]
    log("  the reopened plug-in's chunk: same program and %d pads; its instrument (%d bytes) "
        "differs in %d bytes%s" % (pads, len(tree), len(changed) + abs(len(tree) - len(tree2)),
                                   " at %s" % changed[:8] if changed else ""))

    # The reopened session sounds like the first one; the stored chunk plays
    # the same in kivhost, and unlike the plug-in's defaults.
    restored, text = reference["wav"], reference["text"]
    if "program: 1" not in text:
        raise Failure("kivhost did not restore program 1 from the chunk:\n%s" % text)
    default, _ = render_kivhost(ctx.kivhost, ctx.bundle, scratch, midi,
                                os.path.join(scratch.root, "default.wav"))
    span = starts[-1] - starts[0] + RATE // 4
    same_runs = similar(second, first, LEAD + starts[0], LEAD + starts[0], span)
    same_hosts = similar(second, restored, LEAD + starts[0], starts[0], span)
    vs_default = similar(second, default, LEAD + starts[0], starts[0], span)
    log("  reopened: \"Tune\" %.4f, program 1; difference to the first "
        "export %.3f, to kivhost with the chunk %.3f, to kivhost's defaults %.3f" %
        (params[tune], same_runs, same_hosts, vs_default))
    # Not closer across hosts: the first 10 ms of a note can differ with the
    # host's block size (see check_groove).
    if same_runs > 0.2 or same_hosts > 0.35:
        raise Failure("the reopened session does not sound like the saved one")
    if vs_default < 0.5:
        raise Failure("the reopened session sounds like the plug-in's defaults")
    compare_onsets(second, restored, starts, "reopened")


CHECKS = {"scan": check_scan, "groove": check_groove, "clicks": check_clicks, "reopen": check_reopen}


class Context:
    def __init__(self, args):
        self.bundle = os.path.abspath(args.bundle)
        self.kivhost = os.path.abspath(args.kivhost)
        self.demo = os.path.abspath(args.demo)
        self.keep = args.keep
        self.root = tempfile.mkdtemp(prefix="kiv-e2e-")

    def scratch(self, name):
        return os.path.join(self.root, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bundle", required=True, help="KivInstrument.vst bundle folder")
    parser.add_argument("--kivhost", required=True, help="the kivhost program")
    parser.add_argument("--demo", required=True, help="the demo kit folder (DemoKit.qrv, Samples/, DemoGroove.mid)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("checks", nargs="*", default=list(CHECKS), help="checks to run: %s" % ", ".join(CHECKS))
    args = parser.parse_args()

    missing = [p for p in ("ardour7-lua", "stdbuf") if shutil.which(p) is None]
    if missing or not os.access(SCANNER, os.X_OK):
        print("SKIPPED: Ardour 7 is not installed (%s missing); install the Debian package "
              "'ardour' to run the end-to-end tests" % ", ".join(missing or [SCANNER]))
        return SKIP
    for path in (args.bundle, args.kivhost, os.path.join(args.demo, "DemoKit.qrv"),
                 os.path.join(args.demo, "DemoGroove.mid")):
        if not os.path.exists(path):
            print("FAILED: %s is missing (build the release targets and demo_kit first)" % path)
            return 1
    unknown = [c for c in args.checks if c not in CHECKS]
    if unknown:
        parser.error("unknown checks: %s" % unknown)

    ctx = Context(args)
    failed = []
    start = time.monotonic()
    for name in args.checks:
        t = time.monotonic()
        log("[ RUN  ] %s" % name)
        try:
            CHECKS[name](ctx)
            log("[  OK  ] %s (%.1f s)" % (name, time.monotonic() - t))
        except Failure as e:
            failed.append(name)
            log("[FAILED] %s (%.1f s)\n%s" % (name, time.monotonic() - t, e))
    log("Ardour retries: %d; %.1f s in all" % (Stats.retries, time.monotonic() - start))
    if failed or ctx.keep:
        log("scratch folder kept: %s" % ctx.root)
    else:
        shutil.rmtree(ctx.root, ignore_errors=True)
    log("%d passed, %d failed" % (len(args.checks) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
