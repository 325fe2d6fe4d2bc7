// The audio thread never allocates: after a warm-up, note handling (starts,
// steals, exclusive groups, round robins, articulation switches, release
// triggers, the pedal), MIDI dispatch, the control update and the render
// make no call to the global operator new.
//
// This program replaces the global operator new and delete; they count the
// calls made while a counting scope is open on the calling thread.
#include "engine/dsp/AudioBuffer.h"
#include "engine/midi/MidiParser.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "engine/synth/Voice.h"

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
