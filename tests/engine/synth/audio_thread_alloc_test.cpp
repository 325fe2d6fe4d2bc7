// The audio thread never allocates: after a warm-up, note handling (starts,
// steals, exclusive groups, round robins, articulation switches, release
// triggers, the pedal), MIDI dispatch, the control update and the render
// make no call to the global operator new nor to malloc. The sample synth's
// notes (memory and streamed, looped and not, declicked, filtered, stolen,
// delayed, released and finished) neither allocate nor touch a file.
//
// This program replaces the global operator new and delete, and the engine's
// malloc, calloc and realloc are linked to wrappers (--wrap); they count the
// calls made while a counting scope is open on the calling thread.
#include "engine/dsp/AudioBuffer.h"
#include "engine/midi/MidiFileParser.h"
#include "engine/midi/MidiParser.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "engine/synth/Voice.h"

#include "engine/sampler/FadeTable.h"

#include "engine/midi/smf_bytes.h"
#include "engine/resonator/resonator_fixtures.h"
#include "engine/sampler/sampler_fixtures.h"
#include "engine/sampler/stream_fixtures.h"
#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;

} // namespace

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void* __wrap_malloc(std::size_t size)
{
    if (tCounting)
        ++tAllocations;
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size)
{
    if (tCounting)
        ++tAllocations;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, std::size_t size)
{
    if (tCounting)
        ++tAllocations;
    return __real_realloc(p, size);
}
}

// operator new takes its memory past the malloc wrapper, counted once.
#define KIVTEST_RAW_MALLOC __real_malloc
#include "counting_new.h"

void kivtest::OnAllocation() noexcept
{
    if (tCounting)
        ++tAllocations;
}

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

// Resonator notes at full and half rate: two layers, transients, a glide,
// a delayed trigger, controllers and bend, voices stolen and freed.
class AudioThreadResonator : public ::testing::TestWithParam<int> {};

TEST_P(AudioThreadResonator, NotesAndRenderNeverAllocate)
{
    ResonatorRig rig(GetParam(), 4);
    SampleFile f;
    f.frames = 3000;
    f.bits = 16;
    rig.Write("layer.wav", f);
    f.frames = 700;
    f.seed = 3;
    rig.Write("t.wav", f);
    rig.Load([] {
        TavelinZone* a = MakeResonatorZone("layer.wav", "layer.wav", 2);
        a->keyHigh = 63;
        a->SetParamValue(189, 20);  // portamento
        for (int c = 0; c < 6; ++c) {
            a->SetPFiltParam(c, 177, 1 + c);
            a->SetPFiltParam(c, 26, c == 2 ? 14 : 3);
            a->SetPFiltParam(c, 27, 2000);
            a->SetPFiltParam(c, 204, 40);
            a->SetPFiltParam(c, 190, 1);
            AddTransientNamed(*a, c, "t.wav");
        }
        a->SetParamValue(175, 2);
        a->SetParamValue(176, 1);
        TavelinZone* b = MakeResonatorZone("layer.wav", "", 5);
        b->keyLow = 64;
        b->SetParamValue(96, 2);  // delayed
        ControlConnectionParams c;
        c.source = 1;
        c.destination = 12;
        c.amount = 0.5;
        b->SetConnection(c);
        return std::vector<Zone*>{a, b};
    });
    MidiParser parser;
    parser.synths.push_back(rig.synth);
    std::vector<float> l(4096), r(4096);
    float peak = 0.0f;
    auto host = [&](int frames) {
        float* outs[2] = {l.data(), r.data()};
        rig.engine.Render(outs, frames, 2);
        for (int i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(l[size_t(i)]));
    };
    auto workout = [&] {
        for (int key : {60, 62, 61, 64, 66, 63})
            parser.ProcessMessage(MakeMidiMessage(0x90, uint8_t(key), 90), 5);
        host(1000);
        parser.ProcessMessage(MakeMidiMessage(0xB0, 1, 64), 0);
        parser.ProcessMessage(MakeMidiMessage(0xE0, 0, 80), 0);
        host(700);
        for (int key : {60, 62, 61, 64, 66, 63})
            parser.ProcessMessage(MakeMidiMessage(0x80, uint8_t(key), 0), 0);
        host(3000);
        parser.ProcessMessage(MakeMidiMessage(0xB0, 123, 0), 0);
        host(500);
    };
    workout();  // warm-up
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        AllocationScope scope;
        workout();
        EXPECT_EQ(scope.Count(), 0);
    }
    EXPECT_GT(peak, 0.0f);  // the notes sounded
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioThreadResonator, ::testing::Values(44100, 96000));

} // namespace

namespace {

// The system's files, counting what the audio thread asks of them.
class CountingFiles : public kivplatform::IFileAccess {
public:
    Handle Open(const std::string& path) override
    {
        Count();
        return kivplatform::SystemFiles().Open(path);
    }
    void Close(Handle handle) override
    {
        Count();
        kivplatform::SystemFiles().Close(handle);
    }
    bool ReadAt(Handle handle, int64_t offset, void* dst, size_t count, bool uncached) override
    {
        Count();
        return kivplatform::SystemFiles().ReadAt(handle, offset, dst, count, uncached);
    }
    bool FileSize(const std::string& path, int64_t& size) override
    {
        Count();
        return kivplatform::SystemFiles().FileSize(path, size);
    }
    void DropCache(const std::string& path) override { kivplatform::SystemFiles().DropCache(path); }
    long audioThreadCalls = 0;

private:
    void Count()
    {
        if (tCounting)
            ++audioThreadCalls;
    }
};

// Zones of every kind the sample voice plays: memory and streamed files
// (mono and stereo, looped and one-shot, long enough to stream), declick,
// a filter with envelope and connections, tremolo and vibrato, a release
// trigger, a delayed trigger, an exclusive group and portamento.
class SamplerAudioThread : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        SamplerRig::Options o;
        o.streaming = GetParam();
        o.voices = 6;  // fewer than the notes: steals
        o.files = &files;
        rig = std::make_unique<SamplerRig>(o);
        SampleFile longStereo;
        longStereo.channels = 2;
        longStereo.frames = 70000;
        SampleFile longMono;
        longMono.frames = 90000;
        SampleFile shortMono;
        shortMono.frames = 300;
        const std::string a = rig->Write("a.wav", longStereo);
        const std::string b = rig->Write("b.wav", longMono);
        const std::string c = rig->Write("c.wav", shortMono);
        rig->Load([=] {
            auto zone = [&](const std::string& path, const SampleFile& f, int key) {
                SamplerZone* z = MakeSampleZone(path, f, key, key);
                z->envelopes[SamplerZone::kAmpEnv].enabled = true;
                z->envelopes[SamplerZone::kAmpEnv].releaseTime = -200000000;  // short
                z->playFlag = 1;
                return z;
            };
            SamplerZone* loopStereo = zone(a, longStereo, 36);
            loopStereo->sample.loopFlag = 1;
            loopStereo->sample.loopStart = 30000;
            loopStereo->sample.loopEnd = 69000;
            SamplerZone* loopMono = zone(b, longMono, 37);
            loopMono->sample.loopFlag = 1;
            loopMono->sample.loopStart = 100;
            loopMono->sample.loopEnd = 89000;
            SamplerZone* oneShot = zone(b, longMono, 38);
            oneShot->filterType = Filter::kLoPass2Pole;
            oneShot->filterFrequency = 3000.0f;
            oneShot->gainScaling[0] = 0.2f;
            oneShot->pitchScaling[1] = 0.1f;
            ControlConnectionParams cc;
            cc.source = 1;
            cc.destination = ControlConnection::kDestFilterFrequency;
            cc.amount = 0.5;
            oneShot->SetConnection(cc);
            cc.source = 136;
            cc.destination = ControlConnection::kDestPitch;
            cc.amount = 0.01;
            oneShot->SetConnection(cc);
            SamplerZone* character = zone(a, longStereo, 39);
            character->filterType = Filter::kSynthy;
            SamplerZone* release = zone(c, shortMono, 40);
            release->triggerType = SamplerZone::kTriggerRelease;
            SamplerZone* delayedZone = zone(c, shortMono, 41);
            delayedZone->triggerType = SamplerZone::kTriggerDelayed;
            SamplerZone* choke1 = zone(c, shortMono, 42);
            choke1->exclusiveGroup = 1;
            SamplerZone* choke2 = zone(b, longMono, 43);
            choke2->exclusiveGroup = 1;
            SamplerZone* glide = zone(a, longStereo, 44);
            glide->keyHigh = 50;
            glide->portamento = 20.0f;
            return std::vector<Zone*>{loopStereo, loopMono, oneShot, character, release,
                                      delayedZone, choke1, choke2, glide};
        });
        parser.synths.push_back(rig->synth);
    }

    void Host(int frames)
    {
        if (rig->dfd)
            rig->Serve();  // the reader's work, not the audio thread's
        AllocationScope scope;
        float* outs[2] = {left.data(), right.data()};
        while (frames > 0) {
            const int n = std::min(frames, 512);
            rig->engine.Render(outs, n, 2);
            for (int i = 0; i < n; ++i)
                peak = std::max(peak, double(std::fabs(left[size_t(i)])));
            frames -= n;
        }
        allocations += scope.Count();
    }
    void Midi(uint8_t status, uint8_t d1, uint8_t d2, int offset = 0)
    {
        AllocationScope scope;
        parser.ProcessMessage(MakeMidiMessage(status, d1, d2), offset);
        allocations += scope.Count();
    }

    void Workout()
    {
        for (int key : {36, 37, 38, 39, 41, 42})
            Midi(0x90, uint8_t(key), 100, 7);
        Host(2048);
        for (int key : {43, 44, 36, 38})  // steals, a choke
            Midi(0x90, uint8_t(key), 90, 100);
        Midi(0xB0, 1, 90);
        Midi(0xE0, 0, 70);
        Midi(0xD0, 40, 0);
        Host(4096);
        Midi(0x90, 45, 100);  // held second key: glide
        Midi(0xB0, 64, 127);
        for (int key : {36, 37, 38, 39, 41, 42, 43, 44, 45, 40})
            Midi(0x80, uint8_t(key), 0, 3);  // 41 starts, 40 triggers on release
        Host(8192);
        Midi(0xB0, 64, 0);
        Host(44100);  // loops wrap, releases end, voices finish
        Midi(0xB0, 123, 0);
        Host(1024);
    }

    // Warms up, then plays the workout twice: no allocation, no file call
    // on the audio thread, and the notes sounded (and streamed).
    void ExpectNoAllocationNorFile();

    CountingFiles files;
    std::unique_ptr<SamplerRig> rig;
    MidiParser parser;
    std::vector<float> left = std::vector<float>(512);
    std::vector<float> right = std::vector<float>(512);
    long allocations = 0;
    double peak = 0.0;
};

void SamplerAudioThread::ExpectNoAllocationNorFile()
{
    {
        AllocationScope scope;
        // The counter sees the engine's own malloc.
        AudioBuffer::DeAllocateBuffer(AudioBuffer::AllocateBuffer(16));
        ASSERT_EQ(scope.Count(), 1);
    }
    Workout();  // warm-up
    allocations = 0;
    files.audioThreadCalls = 0;
    peak = 0.0;
    const uint64_t readBefore = rig->dfd ? rig->dfd->BytesRead() : 0;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Workout();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(files.audioThreadCalls, 0);
    EXPECT_GT(peak, 0.01);  // the notes sounded
    if (rig->dfd) {
        EXPECT_EQ(rig->dfd->Underruns(), 0u);
        EXPECT_GT(rig->dfd->BytesRead(), readBefore + 1000000);  // and streamed
    }
}

TEST_P(SamplerAudioThread, NotesNeverAllocateNorTouchFiles)
{
    ExpectNoAllocationNorFile();
}

INSTANTIATE_TEST_SUITE_P(Modes, SamplerAudioThread, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Streamed" : "Memory"; });

// The same notes played by the cubic routines.
class SamplerAudioThreadCubic : public SamplerAudioThread {
protected:
    void SetUp() override
    {
        SamplerAudioThread::SetUp();
        for (int v = 0; v < rig->options.voices; ++v)
            rig->Voice(v)->interpolationMode = 1;
    }
};

TEST_P(SamplerAudioThreadCubic, NotesNeverAllocateNorTouchFiles)
{
    ExpectNoAllocationNorFile();
}

INSTANTIATE_TEST_SUITE_P(Modes, SamplerAudioThreadCubic, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Streamed" : "Memory"; });

} // namespace
