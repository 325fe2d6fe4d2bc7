// Cross-check against another implementation: Debian's python3-mido writes a
// multi-track file with tempo changes, running status, system exclusive and
// program changes, then reads it back and lists its channel events with
// their times in seconds. The player must play the same events in the same
// order at the same times, within one sample at 44.1 kHz. Program changes
// are listed by mido but never passed to synths by the player.
#include "engine/midi/MidiFileParser.h"

#include "engine/midi/smf_bytes.h"
#include "engine/recording_synth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;
using namespace kivtest::smf;
using kivtest::RecordingSynth;

namespace {

constexpr int kRate = 44100;

// Takes the path to write as its argument and prints what the test parses: first "running" with a
// count, then a line for each channel message with its time in seconds and its bytes in hex. The
// fixed seed keeps the random choices the same from run to run. The raw string lets Python's
// quotes stand unescaped.
const char* kScript = R"PY(
import random
import sys

import mido
from mido import Message, MetaMessage, MidiFile, MidiTrack

path = sys.argv[1]
rng = random.Random(15)
mid = MidiFile(type=1, ticks_per_beat=384)

# Track 0: the tempo map (and nothing else).
tempo_track = MidiTrack()
mid.tracks.append(tempo_track)
tempo_track.append(MetaMessage('track_name', name='tempo', time=0))
tempo_track.append(MetaMessage('set_tempo', tempo=600000, time=0))
for delta, tempo in [(700, 420000), (333, 905000), (1, 250000), (1200, 517000),
                     (96, 1500000), (500, 333333)]:
    tempo_track.append(MetaMessage('set_tempo', tempo=tempo, time=delta))

# Tracks 1-3: one channel each. Runs of one status (written with running
# status), ties inside and across tracks, system exclusive and meta events in
# between (they cancel running status), program changes.
for number, channel in [(1, 0), (2, 9), (3, 5)]:
    track = MidiTrack()
    mid.tracks.append(track)
    track.append(MetaMessage('track_name', name='t%d' % number, time=0))
    track.append(Message('program_change', channel=channel, program=number, time=0))
    for i in range(160):
        delta = rng.choice([0, 0, 1, 7, 24, 48, 96, 100, 383])
        kind = rng.random()
        if kind < 0.55:
            note = rng.randrange(30, 90)
            track.append(Message('note_on', channel=channel, note=note,
                                 velocity=rng.randrange(1, 128), time=delta))
            track.append(Message('note_on', channel=channel, note=note, velocity=0,
                                 time=rng.choice([0, 5, 40])))
        elif kind < 0.7:
            track.append(Message('control_change', channel=channel,
                                 control=rng.choice([1, 7, 10, 64, 74]),
                                 value=rng.randrange(128), time=delta))
        elif kind < 0.78:
            track.append(Message('pitchwheel', channel=channel,
                                 pitch=rng.randrange(-8192, 8192), time=delta))
        elif kind < 0.83:
            track.append(Message('aftertouch', channel=channel, value=rng.randrange(128),
                                 time=delta))
        elif kind < 0.88:
            track.append(Message('polytouch', channel=channel, note=rng.randrange(128),
                                 value=rng.randrange(128), time=delta))
        elif kind < 0.92:
            track.append(Message('note_off', channel=channel, note=rng.randrange(128),
                                 velocity=rng.randrange(128), time=delta))
        elif kind < 0.95:
            track.append(Message('sysex', data=[0x7E, 0x7F, 0x09, rng.randrange(128)],
                                 time=delta))
        elif kind < 0.97:
            track.append(MetaMessage('marker', text='m%d' % i, time=delta))
        else:
            track.append(Message('program_change', channel=channel,
                                 program=rng.randrange(128), time=delta))
mid.save(path)

# Running status as mido writes it: a channel message whose status repeats
# the last one, with no meta or system exclusive event in between.
running = 0
for track in mid.tracks:
    last = None
    for msg in track:
        if msg.is_meta or msg.type == 'sysex':
            last = None
            continue
        status = msg.bytes()[0]
        if status == last:
            running += 1
        last = status
print('running', running)

# The events as mido plays the file back, with their times in seconds.
now = 0.0
for msg in MidiFile(path):
    now += msg.time
    if msg.is_meta or msg.type == 'sysex':
        continue
    print('%.9f' % now, ' '.join('%02x' % b for b in msg.bytes()))
)PY";

// The first python3 that can import mido; empty when there is none.
std::string FindPython()
{
    // The packaged module belongs to the system's interpreter, so that one is tried first; a
    // python3 elsewhere on the PATH may not see it.
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(candidate) + " -c 'import mido' >/dev/null 2>&1";
        // Exit status 0 means that both the interpreter and the module were found. The output is
        // thrown away, so a miss leaves no noise in the test log.
        if (std::system(probe.c_str()) == 0)
            return candidate;
    }
    return {};
}

// Returns what the command wrote to its standard output; error output is not captured and goes
// where the test's own goes.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // The empty string does not carry the failure prefix, so the test stops a little later, when
    // the word "running" is missing.
    if (!pipe)
        return out;
    char buffer[4096];
    size_t got;
    // A read may fill only part of the buffer, so just the bytes received are appended.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    // pclose waits for the command and gives its status. The output so far is kept behind the
    // prefix, so the failure message shows how far the script got.
    if (pclose(pipe) != 0)
        out = "command failed: " + command + "\n" + out;
    return out;
}

// The call our dispatch makes for a message's bytes (as RecordingSynth
// writes it); empty for a program change, which the player does not pass on.
std::string CallFor(const std::vector<int>& b)
{
    // The upper half of the status byte is the kind of message and the lower half the channel:
    // 0x99 is a note-on for channel 9.
    const int type = b[0] & 0xF0, channel = b[0] & 0x0F;
    // Joins the name and the numbers with single spaces, so a note on channel 9 becomes "NoteOn 9
    // 36 100 0".
    const auto text = [&](const char* name, std::vector<int> args) {
        std::string s = name;
        for (int a : args) {
            s += ' ';
            s += std::to_string(a);
        }
        return s;
    };
    switch (type) {
    case 0x80: return text("NoteOff", {channel, b[1], b[2], 0});
    // A note-on with velocity 0 means note-off; the script ends its notes that way, so this branch
    // is taken often.
    case 0x90: return b[2] > 0 ? text("NoteOn", {channel, b[1], b[2], 0})
                               : text("NoteOff", {channel, b[1], 0, 0});
    case 0xA0: return text("PolyPressure", {channel, b[1], b[2]});
    case 0xB0: return text("ControlChange", {channel, b[1], b[2]});
    case 0xC0: return {};
    case 0xD0: return text("ChannelPressure", {channel, b[1]});
    // The low seven bits come first in the message: bytes 0x00 and 0x40 give 64 * 128 + 0 = 8192,
    // the centre.
    case 0xE0: return text("PitchBend", {channel, (b[2] << 7) + b[1]});
    // Not empty, so an unknown status stays in the expected list and shows as a mismatch instead
    // of being dropped like a program change.
    default: return "unexpected";
    }
}

TEST(MidiFileAgainstMido, SameEventsAtTheSameTimes)
{
    const std::string python = FindPython();
    if (python.empty())
        GTEST_SKIP() << "python3 with the mido module (Debian package python3-mido) is not "
                        "installed; the cross-check against mido is skipped";

    TempFolder folder;
    const std::string script = folder.Write("write_and_list.py", kScript);
    const std::string midi = (folder.path() / "mido.mid").string();
    // The quotes keep a temporary path with spaces in it together as one argument.
    const std::string listing = RunCommand(python + " '" + script + "' '" + midi + "'");
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    ASSERT_EQ(listing.rfind("command failed", 0), std::string::npos) << listing;

    std::istringstream lines(listing);
    std::string word;
    int running = 0;
    lines >> word >> running;
    ASSERT_EQ(word, "running");
    EXPECT_GT(running, 50) << "the file should lean on running status";

    struct Expected {
        std::string call;
        double seconds;
    };
    std::vector<Expected> expected;
    int programChanges = 0;
    std::string line;
    // Takes the line end left behind by the count. Without it the loop would start with an empty
    // line and stop at the check for missing bytes.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // A line such as "1.250000000 90 3c 40" gives 1.25 s and the bytes 144, 60 and 64, which
        // CallFor turns into "NoteOn 0 60 64 0".
        std::istringstream fields(line);
        double seconds = 0;
        fields >> seconds;
        std::vector<int> bytes;
        std::string hex;
        while (fields >> hex)
            bytes.push_back(std::stoi(hex, nullptr, 16));
        ASSERT_FALSE(bytes.empty()) << line;
        const std::string call = CallFor(bytes);
        if (call.empty())
            ++programChanges;
        else
            expected.push_back({call, seconds});
    }
    // Keeps the comparison from passing on a nearly empty listing: three tracks of 160 rounds,
    // with two events for each note, should give more than this.
    ASSERT_GT(expected.size(), 500u);
    // Each of the three channel tracks opens with a program change, so there are at least three
    // whatever the random rounds add.
    EXPECT_GE(programChanges, 3);
    const double end = expected.back().seconds;

    MidiFileParser player(midi.c_str());
    // The tempo track counts as a track although it holds no channel events.
    EXPECT_EQ(player.GetTrackCount(), 4);
    RecordingSynth synth(nullptr);
    player.AttachSynth(&synth);
    // Runs 0.01 s, or 441 samples, past the last event, so rounding cannot leave that event out.
    const std::vector<Timed> played = PlayBySample(player, synth, end + 0.01, kRate);
    EXPECT_TRUE(player.finished);

    ASSERT_EQ(played.size(), expected.size());
    // Stops after ten mismatches, since one lost event would shift all those after it and flood
    // the log.
    int off = 0;
    for (size_t i = 0; i < played.size() && off < 10; ++i) {
        const bool sameCall = played[i].call == expected[i].call;
        // The due time may fall between two samples while events arrive on whole ones, hence the
        // margin of one sample.
        const double due = expected[i].seconds * kRate;
        const bool inTime = std::abs(double(played[i].sample) - due) <= 1.0;
        if (!sameCall || !inTime) {
            ++off;
            ADD_FAILURE() << "event " << i << ": played " << played[i].call << " at sample "
                          << played[i].sample << ", mido lists " << expected[i].call
                          << " at sample " << due;
        }
    }
}

} // namespace
