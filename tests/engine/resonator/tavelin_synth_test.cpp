// The resonator synth: zone kinds, loading of layers and transients through
// one cache per pass, the missing-file questions and the voice pool.
#include "engine/resonator/resonator_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane;
using namespace kivtest;

// Sets length and bit depth only; the rate stays at SampleFile's default, so files made here share
// one stored rate whatever the engine runs at.
SampleFile Short(int frames = 400)
{
    SampleFile f;
    f.frames = frames;
    f.bits = 16;
    return f;
}

TEST(TavelinSynth, PlaysResonatorZonesOnly)
{
    ResonatorRig rig;
    TavelinZone resonator;
    SamplerZone sampler;
    Zone plain;
    EXPECT_TRUE(rig.synth->IsValidZoneType(&resonator));
    EXPECT_FALSE(rig.synth->IsValidZoneType(&sampler));
    EXPECT_FALSE(rig.synth->IsValidZoneType(&plain));
    // A null zone is answered with no, so callers may ask before they check the pointer.
    EXPECT_FALSE(rig.synth->IsValidZoneType(nullptr));
}

TEST(TavelinSynth, ZonesNamingTheSameFileShareOneLoad)
{
    ResonatorRig rig;
    rig.Write("hit.wav", Short());
    rig.Write("t.wav", Short(100));
    rig.Load([] {
        TavelinZone* a = MakeResonatorZone("hit.wav", "");
        TavelinZone* b = MakeResonatorZone("hit.wav", "");
        AddTransientNamed(*a, 0, "t.wav");
        // The second zone uses another channel than the first, so the match has to come from the
        // file and not from the transient's place in its zone.
        AddTransientNamed(*b, 5, "t.wav");
        return std::vector<Zone*>{a, b};
    });
    const auto zones = rig.Zones();
    ASSERT_EQ(zones.size(), 2u);
    SampleData* shared = zones[0]->GetSampleData(0);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->IsDataLoaded());
    EXPECT_EQ(zones[1]->GetSampleData(0), shared);
    // One reference for each zone. A count of 3 would mean that the loading pass kept a reference
    // after it ended; with 1, the first zone to go would take the data from the other.
    EXPECT_EQ(shared->refCount, 2);
    SampleData* transient = zones[0]->params[0]->transients[0]->sampleData;
    EXPECT_TRUE(transient->IsDataLoaded());
    EXPECT_EQ(zones[1]->params[5]->transients[0]->sampleData, transient);
    EXPECT_EQ(transient->refCount, 2);
    // Zones without layer data stay without.
    EXPECT_EQ(zones[0]->GetSampleData(1), nullptr);
    // The zones joined the synth's round robin.
    EXPECT_EQ(zones[0]->GetTriggerManager(), rig.synth->triggerManager.get());
}

// Layer data that names no file (a file can hold such a description) has
// nothing to load: layers sharing the empty name all got the first one's
// description, so a saved instrument lost the others' names and lengths.
TEST(TavelinSynth, LayerDataThatNamesNoFileKeepsItsOwnDescription)
{
    ResonatorRig rig;
    rig.Write("hit.wav", Short());
    rig.Load([] {
        TavelinZone* a = MakeResonatorZone("hit.wav", "");
        TavelinZone* b = MakeResonatorZone("hit.wav", "");
        a->SetSampleData(1, NamedData("", 0));
        // Both paths are empty but the descriptions differ, 0 frames against 120 frames named
        // Click.wav, so a cache that looked at the path alone would hand the second zone the first
        // one's data.
        SampleData* named = NamedData("", 120);
        named->name = "Click.wav";
        b->SetSampleData(1, named);
        return std::vector<Zone*>{a, b};
    });
    const auto zones = rig.Zones();
    ASSERT_EQ(zones.size(), 2u);
    SampleData* first = zones[0]->GetSampleData(1);
    SampleData* second = zones[1]->GetSampleData(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->name, "Click.wav");
    EXPECT_EQ(second->GetNumFrames(), 120);
    EXPECT_EQ(first->GetNumFrames(), 0);
    EXPECT_TRUE(zones[0]->GetSampleData(0)->IsDataLoaded());
}

struct RateCase {
    int rate;
    // The rate expected for the resonators: the engine's own at 44100 and 48000, half of it at
    // 88200 and 96000.
    int transientRate;
};

class TavelinSynthRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(TavelinSynthRates, TransientsLoadAtTheRateTheResonatorsRun)
{
    const RateCase c = GetParam();
    ResonatorRig rig(c.rate);
    rig.Write("both.wav", Short());
    rig.Load([] {
        // Layer and transient name the same file on purpose: the path cannot tell their loads
        // apart, so the rate must be part of what the cache looks up.
        TavelinZone* z = MakeResonatorZone("both.wav", "");
        AddTransientNamed(*z, 2, "both.wav");
        return std::vector<Zone*>{z};
    });
    TavelinZone* z = rig.Zones()[0];
    SampleData* layer = z->GetSampleData(0);
    SampleData* transient = z->params[2]->transients[0]->sampleData;
    EXPECT_EQ(layer->GetSampleRate(), c.rate);
    EXPECT_EQ(transient->GetSampleRate(), c.transientRate);
    EXPECT_TRUE(transient->IsDataLoaded());
    // One file at two rates is two loads; at one rate, one.
    EXPECT_EQ(layer == transient, c.rate == c.transientRate);
    EXPECT_EQ(rig.synth->TransientRate(), c.transientRate);
}

INSTANTIATE_TEST_SUITE_P(Rates, TavelinSynthRates,
                         ::testing::Values(RateCase{44100, 44100}, RateCase{48000, 48000},
                                           RateCase{88200, 44100}, RateCase{96000, 48000}));

TEST(TavelinSynthMissing, TheQuestionIsAskedOncePerPass)
{
    ResonatorRig rig;
    // With its default answers the handler does not locate files, so the pass stops at the general
    // question and never asks about a single file.
    ScriptedHandler handler;
    rig.synth->SetErrorHandler(&handler);
    rig.Load([] {
        TavelinZone* z = MakeResonatorZone("gone1.wav", "gone2.wav");
        AddTransientNamed(*z, 1, "gone3.wav");
        auto* empty = new TavelinTransient();
        empty->SetSampleData(new SampleData(false));  // no path: nothing to ask about
        z->params[2]->transients.push_back(empty);
        return std::vector<Zone*>{z};
    });
    // Two layers and a transient are missing, three files in all, for this one question.
    EXPECT_EQ(handler.questions, 1);
    EXPECT_EQ(handler.missing, 0);
    EXPECT_EQ(rig.synth->MissingFileQuestions(), 1);
    TavelinZone* z = rig.Zones()[0];
    ASSERT_NE(z->GetSampleData(0), nullptr);
    // The layer keeps its data object and path without any samples, so the name of the wanted file
    // is not lost.
    EXPECT_FALSE(z->GetSampleData(0)->IsDataLoaded());
    EXPECT_EQ(z->GetSampleData(0)->GetFilePath(), "gone1.wav");
    // The voice plays nothing for them and ends.
    rig.On(60);
    std::vector<float> l, r;
    rig.Render(441, l, r);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
    // The handler is declared after the rig and so destroyed before it; detaching it here keeps
    // the synth from holding a dangling pointer during its own teardown.
    rig.synth->SetErrorHandler(nullptr);
}

TEST(TavelinSynthMissing, AFileLocatedUnderAnotherNameIsLoadedAsPicked)
{
    ResonatorRig rig;
    TempDir elsewhere;
    elsewhere.Write("renamed.wav", SampleFileBytes(Short()));
    ScriptedHandler handler;
    handler.locate = true;
    handler.pick = elsewhere.File("renamed.wav");
    rig.synth->SetErrorHandler(&handler);
    // No lost.wav exists in either directory, so the handler's pick is the one way to the samples.
    rig.Load([] { return std::vector<Zone*>{MakeResonatorZone("lost.wav", "")}; });
    EXPECT_EQ(handler.questions, 1);
    EXPECT_EQ(handler.missing, 1);
    EXPECT_EQ(handler.mismatched, 1);  // answered no: keep the pick
    SampleData* d = rig.Zones()[0]->GetSampleData(0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->IsDataLoaded());
    EXPECT_EQ(d->GetFilePath(), elsewhere.File("renamed.wav"));
    EXPECT_EQ(rig.engine.context.folders.searchDirectory, elsewhere.path.string() + "/");
    rig.synth->SetErrorHandler(nullptr);
}

TEST(TavelinSynth, ALoadedProgramIsNotLoadedAgain)
{
    ResonatorRig rig;
    rig.Write("hit.wav", Short());
    const int id = rig.Load([] { return std::vector<Zone*>{MakeResonatorZone("hit.wav", "")}; });
    SampleData* first = rig.Zones()[0]->GetSampleData(0);
    EXPECT_EQ(rig.loader.loads, 1);
    // This repeats the channel and id of the first load. The load count shows that the instrument
    // is not read again, the pointer that its samples are not replaced.
    rig.synth->LoadProgram(0, id);
    EXPECT_EQ(rig.loader.loads, 1);
    EXPECT_EQ(rig.Zones()[0]->GetSampleData(0), first);
}

TEST(TavelinSynth, VoicePoolFollowsTheCountAndTheRate)
{
    ResonatorRig rig(44100, 4);
    rig.Write("hit.wav", Short(20000));
    rig.Load([] { return std::vector<Zone*>{MakeResonatorZone("hit.wav", "")}; });
    rig.On(60);
    EXPECT_EQ(rig.synth->activeVoices.size(), 1u);
    // A new count rebuilds the pool: the sounding note ends and all six voices are free. A pool
    // that merely grew by two would still have one active.
    rig.engine.SetNumVoices(6);
    EXPECT_EQ(rig.synth->numVoices, 6);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
    EXPECT_EQ(rig.synth->freeVoices.size(), 6u);
    rig.engine.SetSampleRate(96000);
    // The expected length is read from the engine after the rate change, so the synth has to size
    // its buffers again whenever controlFrames moves.
    for (int i = 0; i < TavelinSynth::kNumWorkBuffers; ++i)
        EXPECT_EQ(rig.synth->GetWorkBuffers()[i].frames, rig.engine.controlFrames);
    rig.On(60);
    std::vector<float> l, r;
    // 2000 frames at 96000 are about 21 ms, far shorter than the sample, so the note must still
    // hold its voice.
    rig.Render(2000, l, r);
    EXPECT_EQ(rig.synth->activeVoices.size(), 1u);
}

TEST(TavelinSynth, OneZoneInTwoRegionsKeepsItsDataThroughBothAssignments)
{
    ResonatorRig rig;
    rig.Write("hit.wav", Short());
    rig.Write("t.wav", Short(100));
    TavelinZone* shared = nullptr;
    auto* entry = new InstrumentEntry(rig.engine.effectsMixer);
    entry->location = velmora::InstrumentLocation(0u);
    entry->SetLoader(&rig.loader);
    const int id = rig.manager.AddInstrument(entry);
    // The maker is stored under the id that AddInstrument returned and has to be in place before
    // ProgramChange, which runs it. It hands the zone out through the captured pointer.
    rig.loader.makers[id] = [&shared] {
        auto inst = MakePlayInstrument({});
        shared = MakeResonatorZone("hit.wav", "");
        AddTransientNamed(*shared, 1, "t.wav");
        Layer* layer = inst->articulations.front()->layers.front();
        layer->regions.front()->AddZone(shared);
        auto* second = new Region();
        second->AddZone(shared);
        layer->regions.push_back(second);
        return inst;
    };
    rig.synth->ProgramChange(0, 0);
    ASSERT_NE(shared, nullptr);
    SampleData* d = shared->GetSampleData(0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->IsDataLoaded());
    // Two regions lead to the zone, but it is a single holder of the data. A count of 2 would be a
    // reference that nobody gives back.
    EXPECT_EQ(d->refCount, 1);
    EXPECT_TRUE(shared->params[1]->transients[0]->sampleData->IsDataLoaded());
    EXPECT_EQ(shared->params[1]->transients[0]->sampleData->refCount, 1);
}

TEST(TavelinSynth, LoadingAnotherChannelKeepsTheNotesOfALoadedInstrument)
{
    ResonatorRig rig;
    rig.Write("a.wav", Short(40000));
    rig.Write("b.wav", Short());
    rig.Load([] { return std::vector<Zone*>{MakeResonatorZone("a.wav", "")}; }, 0);
    SampleData* a = rig.Zones()[0]->GetSampleData(0);
    // The note must be sounding before the second load, and its 40000-frame sample outlasts the
    // 2000 frames rendered below, so it cannot end by itself.
    rig.On(60);
    ASSERT_EQ(rig.synth->activeVoices.size(), 1u);
    // A second program on channel 1.
    auto* entry = new InstrumentEntry(rig.engine.effectsMixer);
    entry->location = velmora::InstrumentLocation(1u);
    entry->SetLoader(&rig.loader);
    const int id = rig.manager.AddInstrument(entry);
    rig.loader.makers[id] = [] { return MakePlayInstrument({MakeResonatorZone("b.wav", "")}); };
    rig.synth->ProgramChange(1, 1);
    EXPECT_EQ(rig.Zones()[0]->GetSampleData(0), a);
    EXPECT_EQ(rig.synth->activeVoices.size(), 1u);
    EXPECT_TRUE(rig.Zones(1).at(0)->GetSampleData(0)->IsDataLoaded());
    std::vector<float> l, r;
    rig.Render(2000, l, r);
    EXPECT_GT(Rms(l, 0, l.size()), 0.0);

    // Reloading the playing instrument stops its notes first.
    rig.synth->LoadSampleData(rig.synth->channels[0].instrument);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
    // One more block after the reload would run any voice that still pointed at the replaced data.
    rig.Render(441, l, r);
}

} // namespace
