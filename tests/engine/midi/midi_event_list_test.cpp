// The timed event list of a MIDI file: times across tempo changes and
// tracks, the player's order, and the player's errors.
#include "engine/midi/MidiEventList.h"

#include "engine/midi/smf_bytes.h"

#include <gtest/gtest.h>

using namespace kivtest::smf;
using corvane::ListMidiFileEvents;
using corvane::TimedMidiEvent;

namespace {

struct Expected {
    double seconds;
    int status, data1, data2;
};

// The size check leaves this helper at once when it fails; the loop indexes the result by the
// expected count and would run past a shorter list.
void ExpectEvents(const std::vector<TimedMidiEvent>& got, const std::vector<Expected>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].seconds, want[i].seconds, 1e-12);
        EXPECT_EQ(got[i].status, want[i].status);
        EXPECT_EQ(got[i].data1, want[i].data1);
        EXPECT_EQ(got[i].data2, want[i].data2);
    }
}

TEST(MidiEventList, TempoChangesMoveLaterEventsOnEveryTrack)
{
    TempFolder folder;
    // 96 ticks a quarter. Track 0: tempo 500000 at 0, 250000 at tick 96.
    // Track 1: notes at ticks 0, 96, 192 (192 is 0.5 s + 96 ticks at 0.25 s).
    const std::string file = folder.Write(
        "tempo.mid", Header(1, 2, 96) +
                         Track(Tempo(0, 500000) + Tempo(96, 250000) + EndOfTrack()) +
                         Track(Ev(0, {0x99, 36, 100}) + Ev(96, {0x89, 36, 0}) +
                               Ev(0, {0x99, 38, 90}) + Ev(96, {0xB9, 7, 64}) +
                               Ev(0, {0xE9, 0x01, 0x40}) + EndOfTrack()));
    // The tempo change shares tick 96 with two notes: the ticks before it count at the old tempo,
    // those after it at the new one. The pitch bend keeps its two raw data bytes instead of one
    // joined value.
    ExpectEvents(ListMidiFileEvents(file.c_str()), {
                                                       {0.0, 0x99, 36, 100},
                                                       {0.5, 0x89, 36, 0},
                                                       {0.5, 0x99, 38, 90},
                                                       {0.75, 0xB9, 7, 64},
                                                       {0.75, 0xE9, 0x01, 0x40},
                                                   });
}

TEST(MidiEventList, RunningStatusZeroVelocityAndSkippedEvents)
{
    TempFolder folder;
    // The program change, system exclusive and text give no entry, but their deltas still count:
    // 480 + 240 + 240 = 960 ticks, or 1.0 s at the default tempo. A note-on with velocity 0 is
    // listed as status 0x80, and a message with one data byte has 0 as its second.
    const std::string file = folder.Write(
        "running.mid",
        Header(0, 1, 480) + Track(Ev(480, {0x90, 60, 100}) + Ev(0, {62, 80}) +
                                  Ev(240, {0xC0, 5}) + Ev(0, {0xF0, 0x02, 0x11, 0xF7}) +
                                  Ev(0, {0xFF, 0x01, 0x02, 'h', 'i'}) + Ev(240, {0x90, 60, 0}) +
                                  Ev(0, {0xA0, 62, 33}) + Ev(0, {0xD0, 44}) + EndOfTrack()));
    ExpectEvents(ListMidiFileEvents(file.c_str()), {
                                                       {0.5, 0x90, 60, 100},
                                                       {0.5, 0x90, 62, 80},
                                                       {1.0, 0x80, 60, 0},
                                                       {1.0, 0xA0, 62, 33},
                                                       {1.0, 0xD0, 44, 0},
                                                   });
}

TEST(MidiEventList, LateEventsKeepExactTimesAndTiesGoToTheLowerTrack)
{
    TempFolder folder;
    // An event every tick for 10000 ticks: times stay exact multiples.
    std::string many;
    // The first delta is 0 and the others 1, so event i lies at tick i. Velocities run from 1 to
    // 100, never 0, so no note turns into a note-off.
    for (int i = 0; i < 10000; ++i)
        many += Ev(i == 0 ? 0 : 1, {0x90, 40 + i % 40, 1 + i % 100});
    const std::string file = folder.Write(
        "many.mid", Header(1, 2, 1000) + Track(Ev(5000, {0x91, 1, 1}) + EndOfTrack()) +
                        Track(many + EndOfTrack()));
    const auto events = ListMidiFileEvents(file.c_str());
    ASSERT_EQ(events.size(), 10001u);
    // Ticks 0 to 4999 fill the indexes before this one; at tick 5000 both tracks have an event.
    EXPECT_EQ(events[5000].status, 0x91);  // the lower track first on a tie
    EXPECT_EQ(events[5001].status, 0x90);
    // Tick 5000 at 1000 ticks a quarter is five quarters of half a second.
    EXPECT_NEAR(events[5001].seconds, 2.5, 1e-12);
    EXPECT_NEAR(events.back().seconds, 9999 * 0.0005, 1e-9);
    for (size_t i = 1; i < events.size(); ++i)
        ASSERT_GE(events[i].seconds, events[i - 1].seconds);
}

TEST(MidiEventList, FilesThePlayerRejectsThrowItsErrors)
{
    TempFolder folder;
    EXPECT_EQ(ErrorOf([&] { ListMidiFileEvents((folder.path() / "none.mid").c_str()); }),
              "File open failed");
    // The top bit of 0xE728 marks a division in SMPTE frames instead of ticks a quarter.
    const std::string smpte = folder.Write("smpte.mid", Header(0, 1, 0xE728) + Track(EndOfTrack()));
    EXPECT_EQ(ErrorOf([&] { ListMidiFileEvents(smpte.c_str()); }),
              "SMTPE time format is not supported");
    // A track with nothing but its end is valid: the list is empty and nothing is thrown.
    const std::string empty = folder.Write("empty.mid", Header(0, 1, 96) + Track(EndOfTrack()));
    EXPECT_TRUE(ListMidiFileEvents(empty.c_str()).empty());
}

} // namespace
