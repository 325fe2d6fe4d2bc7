// The audio thread never allocates: after a warm-up, note handling (starts,
// steals, exclusive groups, round robins, articulation switches, release
// triggers, the pedal), MIDI dispatch, the control update and the render
// make no call to the global operator new.
//
// This program replaces the global operator new and delete; they count the
// calls made while a counting scope is open on the calling thread.
#include "engine/dsp/AudioBuffer.h"
#include "engine/midi/MidiFileParser.h"
#include "engine/midi/MidiParser.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "engine/synth/Voice.h"

#include "engine/midi/smf_bytes.h"
#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;

void* Allocate(std::size_t size)
{
    if (tCounting)
        ++tAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace corvane;
using namespace kivtest;

// Counts the global allocations of this thread while it lives.
class AllocationScope {
public:
    AllocationScope()
    {
        tAllocations = 0;
        tCounting = true;
    }
    ~AllocationScope() { tCounting = false; }
    long Count() const { return tAllocations; }
};

// A standard MIDI file player reads its whole file when it is made: playing
// it (every kind of event, tempo changes, running status, a track that runs
// out without an end-of-track event) allocates nothing.
class CountingSynth : public Synth {
public:
    CountingSynth() : Synth(nullptr, nullptr, 1, 16, 44100) {}
    void NoteOn(Note, int, int) override { ++calls; }
    void NoteOff(Note, int, int) override { ++calls; }
    void ControlChange(int, int, unsigned char) override { ++calls; }
    void SetPitchBend(int, unsigned short) override { ++calls; }
    void SetChannelPressure(int, unsigned char) override { ++calls; }
    void SetPolyPressure(int, int, unsigned char) override { ++calls; }
    long calls = 0;
};

TEST(AudioThreadMidiFile, PlayingAFileNeverAllocates)
{
    using namespace kivtest::smf;
    TempFolder folder;
    const std::string bytes =
        Header(1, 2, 96) +
        Track(Tempo(0, 400000) + Ev(0, {0x90, 60, 100}) + Ev(10, {60, 0}) +
              Ev(0, {0xF0, 0x03, 0x7E, 0x09, 0xF7}) + Ev(5, {0xB1, 7, 90}) + Ev(5, {0xC1, 3}) +
              Ev(0, {0xFF, 0x01, 0x02, 'h', 'i'}) + Tempo(20, 700000) + Ev(7, {0xE2, 0, 64}) +
              EndOfTrack()) +
        Track(Ev(3, {0x99, 36, 127}) + Ev(0, {38, 90}) + Ev(30, {0xD9, 40}) +
              Ev(1, {0xA9, 36, 10}) + Ev(2, {0x89, 36, 0}));
    MidiFileParser player(folder.Write("a.mid", bytes).c_str());
    CountingSynth synth;
    player.AttachSynth(&synth);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        player.Reset();  // UI thread, outside the count
        const long before = synth.calls;
        AllocationScope scope;
        while (!player.finished)
            player.Process(0.01);
        EXPECT_EQ(scope.Count(), 0);
        EXPECT_EQ(synth.calls - before, 9);
    }
}

MidiMessage Msg(uint8_t status, uint8_t d1, uint8_t d2) { return MakeMidiMessage(status, d1, d2); }

// Pads with two exclusive groups, a round-robin pair, a release trigger and
// an instrument with key-switched articulation groups.
class AudioThread : public ::testing::Test, public SynthFixture {
protected:
    void SetUp() override
    {
        Play(4, [] {
            auto* release = new PlayZone(50, 50);
            release->releaseTrigger = true;
            return std::vector<Zone*>{new PlayZone(36, 36, 1), new PlayZone(38, 38, 1),
                                      new PlayZone(40, 40, 2), new PlayZone(42, 42, 2),
                                      new PlayZone(44, 44), new PlayZone(44, 44),
                                      new PlayZone(50, 50), release,
                                      new PlayZone(60, 90)};
        });
        const auto zones = Zones();
        zones[4]->JoinRoundRobin(synth->triggerManager.get(), Trigger::kRandom, 3, 0);
        zones[5]->JoinRoundRobin(synth->triggerManager.get(), Trigger::kRandom, 3, 1);
        Instrument* inst = synth->channels[0].instrument;
        // Key switches on 20 and 21; the articulation plays in group 0.
        for (int k = 0; k < 2; ++k) {
            PerformanceGroup* g = inst->AddPerformanceGroup();
            g->source = PerformanceGroup::kSourceKey;
            g->minimum = g->maximum = 20 + k;
            g->isDefault = k == 0;
            g->type = k == 0 ? PerformanceGroup::kLatched : PerformanceGroup::kMomentary;
        }
        inst->articulations.front()->groupId = 0;
        inst->activeGroups.insert(0);
        parser.synths.push_back(synth.get());
        engine.synths.push_back(synth.get());
    }
    void TearDown() override { engine.synths.clear(); }

    // One pass of everything the host's audio thread drives.
    void Workout()
    {
        const int keys[] = {36, 38, 40, 42, 44, 44, 50, 60, 61, 62, 63, 64, 20, 21, 65};
        for (int key : keys)
            parser.ProcessMessage(Msg(0x90, uint8_t(key), 100), 3);
        Host(700);
        parser.ProcessMessage(Msg(0xB0, 64, 127), 0);
        parser.ProcessMessage(Msg(0xB0, 1, 40), 0);
        parser.ProcessMessage(Msg(0xB0, 7, 90), 0);
        parser.ProcessMessage(Msg(0xB0, 101, 0), 0);
        parser.ProcessMessage(Msg(0xB0, 100, 0), 0);
        parser.ProcessMessage(Msg(0xB0, 6, 1), 0);
        parser.ProcessMessage(Msg(0xB0, 96, 0), 0);
        parser.ProcessMessage(Msg(0xE0, 0, 90), 0);
        parser.ProcessMessage(Msg(0xD0, 30, 0), 0);
        parser.ProcessMessage(Msg(0xA0, 60, 30), 0);
        for (int key : keys)
            parser.ProcessMessage(Msg(0x80, uint8_t(key), 0), 0);
        parser.ProcessMessage(Msg(0xB0, 64, 0), 0);
        Host(1300);
        parser.ProcessMessage(Msg(0x90, 60, 100), 0);
        parser.ProcessMessage(Msg(0xB0, 123, 0), 0);
        parser.ProcessMessage(Msg(0xB0, 121, 0), 0);
        Host(500);
    }
    void Host(int frames)
    {
        std::vector<float>& l = left;
        std::vector<float>& r = right;
        float* outs[2] = {l.data(), r.data()};
        engine.Render(outs, frames, 2);
    }

    MidiParser parser;
    std::vector<float> left = std::vector<float>(4096);
    std::vector<float> right = std::vector<float>(4096);
};

TEST_F(AudioThread, NotesMidiControlUpdatesAndRenderNeverAllocate)
{
    {
        AllocationScope scope;
        delete new int(1);
        ASSERT_EQ(scope.Count(), 1);  // the counter sees allocations
    }
    Workout();  // warm-up
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        AllocationScope scope;
        Workout();
        EXPECT_EQ(scope.Count(), 0);
    }
    // The pass stole voices and kept renders going.
    EXPECT_GT(synth->V(0)->starts, 4);
    EXPECT_GT(synth->V(0)->renders, 10);
}

} // namespace
