/*
 * Tests the MIDI file player from raw bytes to the calls its synths receive. Most tests build a
 * file in memory with small byte helpers, write it to a temporary folder, advance the player's
 * clock with Process and compare the calls a recording synth has logged. They cover timing across
 * tempo changes, the order of tracks, skipped data, Reset and attaching, then damaged files, which
 * must end in a known error text or play through. The last group lets the synth engine own the
 * players and advance them from Render.
 */
#include "engine/core/EngineErrors.h"
#include "engine/midi/MidiFileParser.h"
#include "engine/synth/SynthEngine.h"

#include "engine/midi/smf_bytes.h"
#include "engine/recording_synth.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace corvane;
using namespace kivtest::smf;
using kivtest::RecordingSynth;

namespace {

// Must match the rate PlayBySample uses when none is given, because ExpectTimes turns seconds into
// samples with it.
constexpr int kRate = 44100;

class MidiFile : public ::testing::Test {
protected:
    // Writes the bytes and opens a player on them with `synth` on every track.
    std::unique_ptr<MidiFileParser> Open(const std::string& bytes)
    {
        // The path is a temporary string that lasts only until this statement ends, which is long
        // enough for the constructor.
        auto player = std::make_unique<MidiFileParser>(folder.Write("f.mid", bytes).c_str());
        player->AttachSynth(&synth);
        return player;
    }
    // Sample at which each event arrives, the events as the synth saw them.
    std::vector<Timed> Play(const std::string& bytes, double seconds)
    {
        // The player is gone when this returns, but the synth belongs to the fixture and keeps its
        // calls.
        auto player = Open(bytes);
        return PlayBySample(*player, synth, seconds);
    }

    TempFolder folder;
    // One synth serves all players of a test and its calls pile up, so a test that plays more than
    // once clears them in between. It is built with no engine.
    RecordingSynth synth{nullptr};
};

void ExpectTimes(const std::vector<Timed>& got,
                 const std::vector<std::pair<std::string, double>>& expected)
{
    // Leaves the helper when the counts differ, since the loop reads both lists with the same
    // index.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(got[i].call, expected[i].first);
        // Due at t, it arrives in the step that reaches t: within one sample.
        EXPECT_NEAR(double(got[i].sample), expected[i].second * kRate, 1.0);
    }
}

// ---------------------------------------------------------------------------
// Timing

TEST_F(MidiFile, NoteAtTick96PlaysAfterHalfASecondAtDefaultTempo)
{
    const std::string bytes = Header(0, 1, 96) +
                              Track(Ev(96, {0x90, 60, 100}) + EndOfTrack());
    auto player = Open(bytes);
    EXPECT_EQ(player->tempo, 500000u);
    // 96 ticks at 96 a quarter are one quarter, which lasts 500000 microseconds. The time is known
    // as soon as the file is open, before any Process call.
    EXPECT_NEAR(player->nextEventTime, 0.5, 1e-12);

    player->Process(0.4999);
    EXPECT_TRUE(synth.calls.empty()) << "played before it was due";
    // Carries the clock from 0.4999 to 0.5001 s, across the due time. The clock then stands where
    // the step ended, not at the event's time.
    player->Process(0.0002);
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 100 0"}));
    EXPECT_TRUE(player->finished) << "the end-of-track event at the same tick";
    EXPECT_NEAR(player->time, 0.5001, 1e-12);
}

struct TimingCase {
    const char* what;
    std::string bytes;
    // The calls in playing order, each with the time in seconds at which it is due.
    std::vector<std::pair<std::string, double>> expected;
};

TEST_F(MidiFile, TempoEventsMoveLaterEventsOnEveryTrack)
{
    // Deltas add up within a track, so the second note of the third case lies at tick 48 + 144 =
    // 192: 96 ticks at half a second a quarter, then 96 at one second, 1.5 s in all. In the last
    // case tick 960 is reached by 480 ticks at 0.5 s a quarter and 480 at 0.25 s, although the
    // tempo stands in the later track.
    const std::vector<TimingCase> cases = {
        {"tempo 250000 at tick 0 doubles the speed",
         Header(0, 1, 96) + Track(Tempo(0, 250000) + Ev(96, {0x90, 60, 100}) + EndOfTrack()),
         {{"NoteOn 0 60 100 0", 0.25}}},
        {"a tempo in track 0 moves the events of track 1",
         Header(1, 2, 96) + Track(Tempo(0, 250000) + EndOfTrack()) +
             Track(Ev(192, {0x91, 62, 90}) + EndOfTrack()),
         {{"NoteOn 1 62 90 0", 0.5}}},
        {"a change half way counts the ticks after it at the new tempo",
         Header(1, 2, 96) + Track(Tempo(96, 1000000) + EndOfTrack()) +
             Track(Ev(48, {0x90, 60, 1}) + Ev(144, {0x90, 61, 2}) + EndOfTrack()),
         {{"NoteOn 0 60 1 0", 0.25}, {"NoteOn 0 61 2 0", 0.5 + 1.0}}},
        {"a change in a later track applies to the earlier track too",
         Header(1, 2, 480) + Track(Ev(960, {0x90, 60, 1}) + EndOfTrack()) +
             Track(Tempo(480, 250000) + EndOfTrack()),
         {{"NoteOn 0 60 1 0", 0.5 + 0.25}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth.calls.clear();
        ExpectTimes(Play(c.bytes, 2.0), c.expected);
    }
}

TEST_F(MidiFile, RunningStatusSysExAndMetaEventsDecodeAsInAStream)
{
    // All deltas are 0, so this is about order and lengths alone. Each skipped event must be
    // passed by exactly its own length; one byte too few or too many would make the rest decode as
    // other events, and the text's payload would sound as a note.
    const std::string bytes =
        Header(0, 1, 96) +
        Track(Ev(0, {0x90, 60, 100}) + Ev(0, {62, 90}) +  // running status
              Ev(0, {0xF0, 0x03, 0x7E, 0x09, 0xF7}) +     // system exclusive, skipped
              Ev(0, {0xB2, 7, 127}) +
              Ev(0, {0xFF, 0x01, 0x04, 0x90, 0x3C, 0x64, 0x00}) +  // text that looks like a note
              Ev(0, {0xE3, 0x00, 0x40}) + Ev(0, {0x7F, 0x7F}) +  // running pitch bend
              Ev(0, {0xD4, 33}) + Ev(0, {0xA5, 64, 70}) + Ev(0, {0x80, 60, 40}) +
              Ev(0, {0xF7, 0x02, 0x01, 0x02}) +  // escaped bytes, skipped
              Ev(0, {0x90, 62, 0}) + EndOfTrack());
    Play(bytes, 0.01);
    // The second bend has both data bytes at 0x7F, which gives 127 * 128 + 127 = 16383, the
    // highest value. The last note-on has velocity 0 and arrives as a note-off.
    EXPECT_EQ(synth.calls, (std::vector<std::string>{
                               "NoteOn 0 60 100 0", "NoteOn 0 62 90 0", "ControlChange 2 7 127",
                               "PitchBend 3 8192", "PitchBend 3 16383", "ChannelPressure 4 33",
                               "PolyPressure 5 64 70", "NoteOff 0 60 40 0", "NoteOff 0 62 0 0"}));
}

TEST_F(MidiFile, ProgramChangesAreReadButNotPassedToTheSynths)
{
    // A program change has a single data byte. If two were taken, the next delta would be
    // swallowed and the notes after it would be lost or changed.
    const std::string bytes = Header(0, 1, 96) +
                              Track(Ev(0, {0xC0, 5}) + Ev(0, {6}) +  // second one by running status
                                    Ev(0, {0x90, 60, 100}) + Ev(10, {0xC3, 7}) +
                                    Ev(0, {0x93, 61, 101}) + EndOfTrack());
    Play(bytes, 0.5);
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 100 0", "NoteOn 3 61 101 0"}));
}

TEST_F(MidiFile, LowerTrackWinsATieAndEndedTracksAreNeverChosen)
{
    // Track 0 ends at tick 0 (its stale next tick stays the smallest); track 1
    // and track 2 meet at tick 48, where track 1 has two events.
    const std::string bytes =
        Header(1, 3, 96) + Track(EndOfTrack()) +
        Track(Ev(48, {0x91, 61, 1}) + Ev(0, {0x91, 62, 1}) + Ev(48, {0x91, 63, 1}) +
              EndOfTrack()) +
        Track(Ev(10, {0x92, 70, 1}) + Ev(38, {0x92, 71, 1}) + Ev(10, {0x92, 72, 1}) +
              EndOfTrack(200));
    auto player = Open(bytes);
    // The last track ends at tick 258, about 1.3 s, so a single step of 10 s covers the whole
    // file.
    player->Process(10.0);
    // By tick: 70 at 10, then at 48 both events of track 1 before the one of track 2, then 72 at
    // 58 and 63 at 96. The lower track keeps its turn while it has events at the same tick.
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 2 70 1 0", "NoteOn 1 61 1 0",
                                                     "NoteOn 1 62 1 0", "NoteOn 2 71 1 0",
                                                     "NoteOn 2 72 1 0", "NoteOn 1 63 1 0"}));
    EXPECT_TRUE(player->finished);
}

TEST_F(MidiFile, ForeignChunksAndLongerHeadersAreSkipped)
{
    // These are valid track bytes, so if a foreign chunk were read as a track, an extra note 1
    // would show up.
    const std::string decoy = Ev(0, {0x90, 1, 1}) + EndOfTrack();  // events in a foreign chunk
    // The header is ten bytes long instead of six. The next chunk must be found by the stated
    // length; the four extra bytes would otherwise be taken for a chunk id.
    const std::string longHeader =
        Chunk("MThd", Be16(1) + Be16(2) + Be16(96) + Bytes({0x90, 2, 2, 0}));
    // "MTrK" differs from a track's id only in the case of its last letter, so ids must match
    // exactly. The chunk of length 0 is passed by its eight-byte header alone.
    const std::string bytes = longHeader + Chunk("XFIH", decoy) + Track(Ev(0, {0x90, 60, 1}) + EndOfTrack()) +
                              Chunk("MTrK", decoy) + Chunk("junk", "") +
                              Track(Ev(96, {0x90, 61, 1}) + EndOfTrack());
    auto player = Open(bytes);
    // Foreign chunks do not use up the header's count of two tracks.
    EXPECT_EQ(player->GetTrackCount(), 2);
    player->Process(1.0);
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 1 0", "NoteOn 0 61 1 0"}));
}

TEST_F(MidiFile, HundredSmallStepsPlayAsOneSecondStep)
{
    // Events spread over 1.2 s with a tempo change at 0.255 s: 5 ms a tick
    // (100 per quarter at 500000 us), then 4 ms.
    const std::string bytes =
        Header(1, 2, 100) +
        Track(Ev(0, {0x90, 60, 1}) + Ev(3, {0x90, 61, 1}) + Ev(2, {0x90, 62, 1}) +
              Tempo(46, 400000) + Ev(3, {0x90, 63, 1}) + Ev(101, {0x90, 64, 1}) +
              Ev(19, {0x90, 65, 1}) + Ev(31, {0x90, 66, 1}) + EndOfTrack()) +
        Track(Ev(7, {0x91, 70, 1}) + Ev(94, {0x91, 71, 1}) + Ev(177, {0x91, 72, 1}) +
              EndOfTrack());
    RecordingSynth once(nullptr);
    auto single = std::make_unique<MidiFileParser>(folder.Write("a.mid", bytes).c_str());
    single->AttachSynth(&once);
    single->Process(1.0);

    auto stepped = Open(bytes);
    // Step i brings the clock to i * 0.01 s, so the note due at 0.267 s belongs to step 27. Apart
    // from the one at 0, no event is due on the edge of a step, so rounding in the summed clock
    // cannot move one to a neighbouring step.
    std::vector<int> stepOf;  // step in which each event arrived
    for (int i = 1; i <= 100; ++i) {
        const size_t before = synth.calls.size();
        stepped->Process(0.01);
        // Adds i once for each call that this step brought, and nothing when there was none.
        stepOf.insert(stepOf.end(), synth.calls.size() - before, i);
    }
    EXPECT_EQ(synth.calls, once.calls);
    // The file has ten notes. The last lies at tick 278, that is 51 ticks of 5 ms and 227 of 4 ms,
    // or 1.163 s.
    ASSERT_EQ(synth.calls.size(), 9u) << "the events after 1 s wait in both";
    // A hundred additions of 0.01 do not give exactly 1.0 in binary, hence the small tolerance.
    EXPECT_NEAR(stepped->time, 1.0, 1e-12);
    EXPECT_NEAR(single->time, 1.0, 1e-12);
    EXPECT_EQ(stepped->nextTick, single->nextTick);
    EXPECT_NEAR(stepped->nextEventTime, single->nextEventTime, 1e-12);
    // Each arrived in the step that reached its time: 0, 0.015, 0.025,
    // 0.035, 0.267, 0.455, 0.671, 0.747, 0.871 s.
    EXPECT_EQ(stepOf, (std::vector<int>{1, 2, 3, 4, 27, 46, 68, 75, 88}));
}

TEST_F(MidiFile, ResetReplaysTheSameEventsAtTheSameTimes)
{
    // Both note-ons and program changes use running status here, so a replay comes out the same
    // only if a status left over from the first run is not used.
    const std::string bytes =
        Header(1, 2, 96) +
        Track(Ev(0, {0x90, 60, 1}) + Ev(5, {61, 1}) + Ev(40, {0xC0, 3}) + Ev(0, {4}) +
              Ev(0, {0x90, 62, 2}) + EndOfTrack()) +
        Track(Ev(30, {0x91, 70, 1}) + Ev(30, {0x91, 71, 1}) + EndOfTrack());
    auto player = Open(bytes);
    const std::vector<Timed> first = PlayBySample(*player, synth, 0.5);
    EXPECT_TRUE(player->finished);
    // Called on a player that has finished: each track has to return to its first event and the
    // clock to its start, or the second run would differ in calls or samples.
    player->Reset();
    EXPECT_FALSE(player->finished);
    synth.calls.clear();
    const std::vector<Timed> again = PlayBySample(*player, synth, 0.5);
    // Five notes; the two program changes never reach the synth.
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].call, first[i].call);
        EXPECT_EQ(again[i].sample, first[i].sample);
    }
}

TEST_F(MidiFile, ClockOnlyMovesForwardByRealAmounts)
{
    auto player = Open(Header(0, 1, 96) + Track(Ev(96, {0x90, 60, 1}) + EndOfTrack()));
    player->Process(0.25);
    // A NaN added to the clock would stay there and make all later comparisons with due times
    // false; an infinite step would leave no usable time either.
    for (double bad : {-1.0, -0.0 - 1e-9, std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        player->Process(bad);
        // Compared exactly, because a refused step must leave the clock untouched, not merely
        // close.
        EXPECT_EQ(player->time, 0.25);
        EXPECT_TRUE(synth.calls.empty());
    }
    // 0.25 + 0.26 = 0.51 s passes the note's 0.5 s, which shows that the refused steps did no
    // lasting harm.
    player->Process(0.26);
    EXPECT_EQ(synth.calls.size(), 1u);
}

// ---------------------------------------------------------------------------
// Attaching synths

TEST_F(MidiFile, SynthsAttachToOneTrackOrToAll)
{
    const std::string bytes = Header(1, 2, 96) + Track(Ev(0, {0x90, 60, 1}) + EndOfTrack()) +
                              Track(Ev(0, {0x91, 61, 1}) + EndOfTrack());
    const std::string path = folder.Write("two.mid", bytes);
    MidiFileParser player(path.c_str());
    RecordingSynth first(nullptr), second(nullptr), all(nullptr), nowhere(nullptr);
    // With two tracks the valid indexes are 0 and 1, so 2 is the first one too high. Such calls do
    // nothing and throw nothing.
    for (int bad : {2, 3, -1, INT_MIN, INT_MAX})
        player.AttachSynthToTrack(&nowhere, bad);
    player.AttachSynthToTrack(nullptr, 0);
    player.AttachSynth(nullptr);
    player.AttachSynthToTrack(&first, 0);
    player.AttachSynthToTrack(&second, 1);
    player.AttachSynth(&all);
    // One synth of the track's own and the one attached to all tracks; neither the null pointers
    // nor the bad indexes left an entry.
    EXPECT_EQ(player.tracks[0]->synths.size(), 2u);
    EXPECT_EQ(player.tracks[1]->synths.size(), 2u);

    player.Process(0.1);
    // A synth attached to one track hears only that track, even when the events fall on the same
    // tick.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"NoteOn 0 60 1 0"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"NoteOn 1 61 1 0"}));
    EXPECT_EQ(all.calls, (std::vector<std::string>{"NoteOn 0 60 1 0", "NoteOn 1 61 1 0"}));
    EXPECT_TRUE(nowhere.calls.empty());
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
    const char* what;
    std::string bytes;
    // The exact text the exception must carry. It is left empty, and not looked at, in the cases
    // where a track simply ends early.
    std::string message;
};

TEST_F(MidiFile, BadHeadersAndChunksGiveTheEngineTexts)
{
    const std::string track = Track(Ev(0, {0x90, 60, 1}) + EndOfTrack());
    // The short header overwrites the four length bytes after the id with 5, one less than its
    // three 16-bit fields need. The foreign length 0xFFFFFFF8 plus the eight bytes of a chunk
    // header is 2^32, which is 0 in 32 bits, so a 32-bit offset would come back to the same chunk
    // again and again. In the five-byte delta each of the first four bytes announces another,
    // while the MIDI format allows four bytes in all.
    const std::vector<ErrorCase> cases = {
        {"SMPTE division", Header(0, 1, 0xE728) + track, "SMTPE time format is not supported"},
        {"no tracks", Header(0, 0, 96) + track, "No tracks found in MIDI file"},
        {"no MThd", Chunk("RIFF", Be16(0) + Be16(1) + Be16(96)) + track, "Error in file format"},
        {"division 0", Header(0, 1, 0) + track, "Error in file format"},
        {"header shorter than its fields",
         Chunk("MThd", Be16(0) + Be16(1) + Be16(96)).replace(4, 4, Be32(5)) + track,
         "Error in file format"},
        {"empty file", "", "Error reading file"},
        {"file ends in the header", Header(0, 1, 96).substr(0, 13), "Error reading file"},
        {"fewer tracks than the header counts", Header(1, 2, 96) + track, "Error reading file"},
        {"track longer than the file", Header(0, 1, 96) + track.substr(0, track.size() - 1),
         "Error reading file"},
        {"track length near 2^32",
         Header(0, 1, 96) + "MTrk" + Be32(0xFFFFFFFF) + Ev(0, {0x90, 60, 1}) + EndOfTrack(),
         "Error reading file"},
        {"foreign chunk length that would wrap 32-bit offsets back to itself",
         Header(0, 1, 96) + "XXXX" + Be32(0xFFFFFFF8) + track, "Error reading file"},
        {"five-byte delta", Header(0, 1, 96) + Track(Bytes({0x81, 0x80, 0x80, 0x80, 0x00}) +
                                                     Bytes({0x90, 60, 1}) + EndOfTrack()),
         "Error in file format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Write("bad.mid", c.bytes);
        try {
            MidiFileParser player(path.c_str());
            // Reached only when the constructor returns. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "no exception";
        } catch (const MidiParserException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(MidiFile, FilesThatCannotBeOpenedGiveFileOpenFailed)
{
    // A missing file, a folder, a device that never ends and an empty path all give the same text.
    // Without that check the device could be read forever.
    for (const std::string& path : {(folder.path() / "missing.mid").string(),
                                    folder.path().string(), std::string("/dev/zero"),
                                    std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ErrorOf([&] { MidiFileParser player(path.c_str()); }), "File open failed");
    }
    // A null pointer cannot be put into the list of strings above, so it has its own check.
    EXPECT_EQ(ErrorOf([] { MidiFileParser player(nullptr); }), "File open failed");
}

TEST_F(MidiFile, TempoEventOfLengthTwoFailsProcessAtThatEvent)
{
    // A tempo event must carry three bytes; this one says two. It lies at tick 96, due at 0.5 s,
    // with a note behind it that must never sound.
    const std::string bytes =
        Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 1}) + Ev(96, {0xFF, 0x51, 0x02, 0x07, 0xA1}) +
                                 Ev(0, {0x90, 61, 1}) + EndOfTrack());
    auto player = Open(bytes);
    // Ends well before the bad event, so only the first note is played and nothing is thrown yet.
    player->Process(0.25);
    EXPECT_EQ(synth.calls.size(), 1u);
    try {
        player->Process(0.5);
        FAIL() << "no exception";
    } catch (const MidiParserException& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid tempo meta-event in file");
    }
    // Left at the event that failed: it fails again and nothing after it plays.
    EXPECT_EQ(player->lastTick, 0u);
    // The player still points at the failing event, so the next Process call meets it again at
    // once instead of passing over it.
    EXPECT_EQ(player->nextTick, 96u);
    EXPECT_EQ(ErrorOf([&] { player->Process(0.3); }), "Invalid tempo meta-event in file");
    EXPECT_EQ(synth.calls.size(), 1u);
    // The two bytes that were there must not be taken for a tempo.
    EXPECT_EQ(player->tempo, 500000u);
}

TEST_F(MidiFile, FiveByteDeltaLaterInATrackFailsProcess)
{
    // The overlong delta stands behind the first note. Opening the file therefore succeeds, and
    // the error comes from Process, after that note has been delivered.
    const std::string bytes = Header(0, 1, 96) +
                              Track(Ev(0, {0x90, 60, 1}) + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}) +
                                    Bytes({0x90, 61, 1}) + EndOfTrack());
    auto player = Open(bytes);
    EXPECT_EQ(ErrorOf([&] { player->Process(1.0); }), "Error in file format");
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 1 0"}));
}

// ---------------------------------------------------------------------------
// A track ends at its own chunk's end

TEST_F(MidiFile, TrackEndsAtItsChunkWhateverItsEventsClaim)
{
    // The next track's note must play once, from its own track, and never
    // be read by the first track through an over-long claim.
    const std::string next = Track(Ev(96, {0x91, 61, 1}) + EndOfTrack());
    // The chunk lengths are right in all these cases; it is the events inside that claim more than
    // is left. 0x7F claims 127 bytes where two remain, 0x0C claims 12 where one remains, and FF FF
    // FF 7F stands for 2^28 - 1. A track that breaks off like this ends quietly, unlike a file
    // that is shorter than its chunks, which is a read error.
    const std::vector<ErrorCase> cases = {
        {"no end-of-track event", Track(Ev(0, {0x90, 60, 1})), ""},
        {"a delta with no event after it", Track(Ev(0, {0x90, 60, 1}) + VarLen(5)), ""},
        {"a delta cut short", Track(Ev(0, {0x90, 60, 1}) + Bytes({0x81})), ""},
        {"a meta-event longer than the chunk",
         Track(Ev(0, {0x90, 60, 1}) + Ev(0, {0xFF, 0x01, 0x7F, 'a', 'b'})), ""},
        {"a meta-event length cut short", Track(Ev(0, {0x90, 60, 1}) + Ev(0, {0xFF, 0x01, 0x81})),
         ""},
        {"a meta-event with no type", Track(Ev(0, {0x90, 60, 1}) + Ev(0, {0xFF})), ""},
        {"a system-exclusive length running into the next track",
         Track(Ev(0, {0x90, 60, 1}) + Ev(0, {0xF0, 0x0C, 0x01})), ""},
        {"a system-exclusive length near 2^28",
         Track(Ev(0, {0x90, 60, 1}) + Ev(0, {0xF0, 0xFF, 0xFF, 0xFF, 0x7F})), ""},
        {"a note cut short", Track(Ev(0, {0x90, 60, 1}) + Ev(0, {0x90, 0x3C})), ""},
        {"running status cut short", Track(Ev(0, {0x90, 60, 1}) + Ev(0, {0x3C})), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth.calls.clear();
        auto player = Open(Header(1, 2, 96) + c.bytes + next);
        player->Process(10.0);
        // One note from each track: the broken event makes no call, and the second track plays in
        // full.
        EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 1 0", "NoteOn 1 61 1 0"}));
        EXPECT_TRUE(player->finished);
        EXPECT_TRUE(player->tracks[0]->ended);
    }
}

// ---------------------------------------------------------------------------
// Hostile files: every truncation and random byte flips of a valid file end
// in the engine's error text or in a finished player, never in a crash.

std::string RichFile()
{
    // Holds all seven kinds of channel message, running status, both forms of system exclusive,
    // meta-events, tempo changes and a foreign chunk, so that cuts and flips can hit each of these
    // paths. The deltas 0x81 and 0x2000 are above 127 and so take more than one byte in the file.
    return Header(1, 3, 120) +
           Track(Tempo(0, 450000) + Ev(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}) +
                 Ev(0, {0xFF, 0x03, 0x05, 'd', 'r', 'u', 'm', 's'}) + Tempo(240, 300000) +
                 Tempo(480, 700000) + EndOfTrack(120)) +
           Chunk("XFIH", Bytes({1, 2, 3, 4, 5})) +
           Track(Ev(0, {0xC0, 12}) + Ev(0, {0x90, 60, 100}) + Ev(60, {60, 0}) + Ev(0, {62, 90}) +
                 Ev(0x81, {0xB0, 7, 100}) + Ev(0, {10, 64}) +
                 Ev(30, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}) + Ev(0, {0x80, 62, 64}) +
                 Ev(0x2000, {0xE0, 0x00, 0x40}) + Ev(10, {0x12, 0x41}) + EndOfTrack(5)) +
           Track(Ev(15, {0x99, 36, 127}) + Ev(0, {38, 100}) + Ev(120, {36, 0}) + Ev(0, {38, 0}) +
                 Ev(0, {0xD9, 50}) + Ev(7, {0xA9, 42, 30}) + Ev(0, {0xF7, 0x02, 0xF8, 0xFA}) +
                 Ev(500, {0x99, 42, 80}) + Ev(1, {0x89, 42, 0}) + EndOfTrack());
}

const std::set<std::string>& EngineTexts()
{
    // Built on the first call and kept until the program ends, so the reference that is returned
    // stays valid.
    static const std::set<std::string> texts = {
        "File open failed", "Error reading file", "Error in file format",
        "No tracks found in MIDI file", "Invalid tempo meta-event in file",
        "SMTPE time format is not supported"};
    return texts;
}

// Opens and plays the file to its end; returns the error text, or "" when
// it played through.
std::string OpenAndPlay(const std::string& path, RecordingSynth& synth)
{
    try {
        MidiFileParser player(path.c_str());
        player.AttachSynth(&synth);
        // The step must be finite, since an infinite one is refused and would play nothing.
        player.Process(1e300);  // everything, in one call
        if (!player.finished)
            return "not finished";
        // The second run goes over the same bytes from the start, this time in two steps, so Reset
        // is tried on damaged files as well.
        player.Reset();
        player.Process(1e3);
        player.Process(1e300);
        return player.finished ? "" : "not finished after reset";
    } catch (const std::exception& e) {
        // Catches any standard exception, not just the player's own. A failed allocation, for
        // example, comes back with a text that is not in EngineTexts and so fails the caller's
        // check.
        return e.what();
    }
}

TEST_F(MidiFile, ValidRichFilePlaysThrough)
{
    const std::string path = folder.Write("rich.mid", RichFile());
    EXPECT_EQ(OpenAndPlay(path, synth), "");
    // The second and third tracks give eight calls each, and OpenAndPlay runs through the file
    // twice.
    EXPECT_EQ(synth.calls.size(), 2u * 16u);  // played twice, program change left out
}

TEST_F(MidiFile, EveryTruncationEndsInTheEngineText)
{
    const std::string bytes = RichFile();
    // Stops one byte short of the whole file. Even that cut leaves the last track shorter than its
    // stated length, so an error is due for each length here.
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string path = folder.Write("cut.mid", bytes.substr(0, length));
        const std::string result = OpenAndPlay(path, synth);
        // An empty result, meaning that the file played through, is not in the set and fails here,
        // as does "not finished".
        EXPECT_TRUE(EngineTexts().count(result)) << result;
    }
}

TEST_F(MidiFile, RandomByteFlipsEndInTheEngineTextOrPlayThrough)
{
    const std::string bytes = RichFile();
    // With a fixed seed the trial number in a failure message leads back to the same damaged
    // bytes, given the same standard library.
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<size_t> where(0, bytes.size() - 1);
    // A flip is an XOR with 1 to 255. With 0 it would change nothing; two flips on the same byte
    // can still cancel each other, which does no harm here.
    std::uniform_int_distribution<int> flip(1, 255), count(1, 4);
    int failures = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        std::string damaged = bytes;
        for (int n = count(rng); n > 0; --n)
            damaged[where(rng)] ^= char(flip(rng));
        SCOPED_TRACE(trial);
        synth.calls.clear();
        const std::string result = OpenAndPlay(folder.Write("flip.mid", damaged), synth);
        if (!result.empty()) {
            ++failures;
            // Playing through is allowed for a damaged file, so only non-empty results are held
            // against the known texts.
            EXPECT_TRUE(EngineTexts().count(result)) << result;
        }
    }
    // Both outcomes are common; the flips reach headers, lengths and events.
    EXPECT_GT(failures, 100);
    EXPECT_LT(failures, 1900);
}

// ---------------------------------------------------------------------------
// The engine drives its players

TEST(MidiFileEngine, CreatedPlayersAdvanceWithRenderBeforeAudio)
{
    TempFolder folder;
    // Tick 100 at 96 per quarter, 500000 us: 0.5208 s, inside the 53rd
    // block of 441 frames (0.52 .. 0.53 s).
    const std::string path = folder.Write(
        "e.mid", Header(0, 1, 96) + Track(Ev(100, {0x90, 60, 100}) + EndOfTrack()));
    std::vector<std::string> log;  // outlives the engine, whose synth logs its end
    // 0.010 s at this rate is 441 frames, the block length rendered below.
    SynthEngine engine(kRate, 0.010);
    // The engine takes ownership of the synth, so this plain pointer is good only while the engine
    // keeps it.
    auto* synth = static_cast<RecordingSynth*>(
        engine.AddSynth(std::make_unique<RecordingSynth>(&engine, &log)));
    MidiFileParser* player = engine.CreateMidiFileParser(path.c_str());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(engine.midiFileParsers.size(), 1u);
    EXPECT_EQ(engine.midiFileParsers.front(), player);
    player->AttachSynth(synth);

    std::vector<float> left(441), right(441);
    float* outputs[2] = {left.data(), right.data()};
    // 52 blocks bring the clock to 0.52 s, just short of the note at 0.5208 s.
    for (int block = 1; block <= 52; ++block)
        engine.Render(outputs, 441, 2);
    EXPECT_TRUE(synth->calls.empty());
    // Cleared so that the first entries belong to the next block alone.
    log.clear();
    engine.Render(outputs, 441, 2);
    // The note reaches the synth before the block's control update and render.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "NoteOn 0 60 100 0");
    EXPECT_EQ(log[1], "ControlUpdate");

    // The engine removes the player from its list, and the pointer must not be used after this.
    engine.DestroyMidiFileParser(player);
    EXPECT_TRUE(engine.midiFileParsers.empty());
}

TEST(MidiFileEngine, DestroyingASynthDetachesItFromThePlayers)
{
    TempFolder folder;
    const std::string path = folder.Write(
        "d.mid", Header(1, 2, 96) + Track(Ev(0, {0x90, 60, 1}) + Ev(96, {0x90, 61, 1}) +
                                          EndOfTrack()) +
                     Track(Ev(96, {0x91, 62, 1}) + EndOfTrack()));
    SynthEngine engine(kRate, 0.010);
    auto* doomed = static_cast<RecordingSynth*>(
        engine.AddSynth(std::make_unique<RecordingSynth>(&engine)));
    auto* kept = static_cast<RecordingSynth*>(
        engine.AddSynth(std::make_unique<RecordingSynth>(&engine)));
    MidiFileParser* player = engine.CreateMidiFileParser(path.c_str());
    // The synth is put on both tracks here and asked onto track 1 once more by the next line.
    // Whatever entries that leaves, none may survive the synth.
    player->AttachSynth(doomed);
    player->AttachSynthToTrack(doomed, 1);
    player->AttachSynthToTrack(kept, 1);

    std::vector<float> left(441), right(441);
    float* outputs[2] = {left.data(), right.data()};
    engine.Render(outputs, 441, 2);
    // Checked now, because the pointer is dead after the next call.
    EXPECT_EQ(doomed->calls, (std::vector<std::string>{"NoteOn 0 60 1 0"}));
    engine.DestroySynth(doomed);  // the player must not play into it again
    // 60 blocks of 10 ms pass the events at tick 96, due at 0.5 s, so the player would call the
    // destroyed synth if it were still attached.
    for (int block = 0; block < 60; ++block)
        engine.Render(outputs, 441, 2);
    EXPECT_FALSE(player->failed);
    EXPECT_TRUE(player->finished);
    // The remaining synth was attached to track 1 only, so it gets nothing from the second note of
    // track 0.
    EXPECT_EQ(kept->calls, (std::vector<std::string>{"NoteOn 1 62 1 0"}));
    // Only the living synth is left in the track's list.
    EXPECT_EQ(player->tracks[1]->synths, (std::list<MidiReceiver*>{kept}));
}

TEST(MidiFileEngine, FailuresStayOutOfRenderAndOutOfTheList)
{
    TempFolder folder;
    SynthEngine engine(kRate, 0.010);
    // A file that cannot be opened throws to the caller of CreateMidiFileParser, unlike an error
    // met while rendering, which is kept in the player's failed flag.
    EXPECT_THROW(engine.CreateMidiFileParser((folder.path() / "none.mid").string().c_str()),
                 MidiParserException);
    EXPECT_THROW(engine.CreateMidiFileParser(
                     folder.Write("smpte.mid", Header(0, 1, 0xE250) + Track(EndOfTrack())).c_str()),
                 MidiParserException);
    EXPECT_TRUE(engine.midiFileParsers.empty());

    // A bad tempo event fails the player inside Render; Render carries on
    // and the player is not advanced again until it is reset.
    const std::string path = folder.Write(
        "tempo.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 1}) +
                                              Ev(10, {0xFF, 0x51, 0x02, 0x07, 0xA1}) + EndOfTrack()));
    MidiFileParser* player = engine.CreateMidiFileParser(path.c_str());
    RecordingSynth* synth =
        static_cast<RecordingSynth*>(engine.AddSynth(std::make_unique<RecordingSynth>(&engine)));
    player->AttachSynth(synth);
    // Double buffers this time; Render takes either sample type.
    std::vector<double> left(4410), right(4410);
    double* outputs[2] = {left.data(), right.data()};
    // 4410 frames are 0.1 s. The bad event at tick 10 is due at about 0.052 s, so it falls within
    // this first call.
    engine.Render(outputs, 4410, 2);
    EXPECT_TRUE(player->failed);
    EXPECT_EQ(synth->calls, (std::vector<std::string>{"NoteOn 0 60 1 0"}));
    engine.Render(outputs, 4410, 2);
    // The count has not grown, so the failed player was not run again.
    EXPECT_EQ(synth->calls.size(), 1u);

    player->Reset();
    EXPECT_FALSE(player->failed);
    // Reset clears the flag but not the fault in the file, so the first note sounds once more and
    // the player fails at the same event.
    engine.Render(outputs, 4410, 2);
    EXPECT_EQ(synth->calls.size(), 2u) << "replayed up to the bad event";
    EXPECT_TRUE(player->failed);
}

} // namespace
