// The sample synth: sample loading in memory and streaming mode, the
// missing-file questions, the streaming switch and the voice pool.
#include "engine/core/ErrorHandler.h"
#include "engine/sampler/DFDFile.h"
#include "engine/sampler/FadeTable.h"
#include "engine/sampler/SampleDataDFD.h"

#include "engine/sampler/sampler_fixtures.h"
#include "engine/sampler/stream_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace corvane;
using namespace kivtest;

// Answers as scripted and records what it was asked.
class ScriptedHandler : public CErrorHandler {
public:
    bool ShouldHandleMissingFiles() override
    {
        ++shouldAsked;
        return locate;
    }
    bool HandleMissingFileError(std::string& file, std::string& folder) override
    {
        missingAsked.push_back(file);
        if (picked.empty())
            return false;
        file = picked;
        folder = picked.substr(0, picked.rfind('/') + 1);
        return true;
    }
    bool HandleMismatchedFiles(std::string&, std::string&) override
    {
        ++mismatchAsked;
        return false;  // keep the file picked
    }
    bool locate = false;
    std::string picked;  // full path answered
    int shouldAsked = 0;
    std::vector<std::string> missingAsked;
    int mismatchAsked = 0;
};

SamplerZone* RelativeZone(const std::string& path, const SampleFile& f, int key, long long start = 0)
{
    SamplerZone* z = MakeSampleZone(path, f, key, key);
    z->sample.rootKey = key;
    z->sample.start = start;
    z->sample.GetSampleData()->absolutePath = false;
    return z;
}

class SamplerSynthModes : public ::testing::TestWithParam<bool> {
protected:
    SamplerRig::Options Streaming()
    {
        SamplerRig::Options o;
        o.streaming = GetParam();
        return o;
    }
};

// Zones naming one file share its data in memory, and its streamed file
// when streaming (each zone with streamed data of its own).
TEST_P(SamplerSynthModes, ZonesNamingOneFileShareIt)
{
    SamplerRig rig(Streaming());
    SampleFile f;
    f.frames = 3000;
    rig.Write("a.wav", f);
    rig.Write("b.wav", f);
    rig.Load([&] {
        return std::vector<Zone*>{RelativeZone("a.wav", f, 36), RelativeZone("a.wav", f, 37, 100),
                                  RelativeZone("b.wav", f, 38)};
    });
    const auto zones = rig.Zones();
    ASSERT_EQ(zones.size(), 3u);
    SampleData* a1 = zones[0]->sample.GetSampleData();
    SampleData* a2 = zones[1]->sample.GetSampleData();
    SampleData* b = zones[2]->sample.GetSampleData();
    for (SampleData* d : {a1, a2, b})
        EXPECT_TRUE(d->IsDataLoaded());
    if (!GetParam()) {
        EXPECT_EQ(a1, a2);
        EXPECT_NE(a1, b);
        EXPECT_EQ(a1->GetMappedFile(), nullptr);
        EXPECT_EQ(a1->refCount, 2);
    } else {
        EXPECT_NE(a1, a2);
        ASSERT_NE(a1->GetMappedFile(), nullptr);
        EXPECT_EQ(a1->GetMappedFile(), a2->GetMappedFile());
        EXPECT_NE(a1->GetMappedFile(), b->GetMappedFile());
        EXPECT_EQ(a1->GetMappedFile()->GetRefCount(), 2);
        // Each zone's data keeps the file open: notes never open it.
        EXPECT_EQ(a1->GetMappedFile()->GetOpenCount(), 2);
    }
    EXPECT_EQ(rig.synth->IsStreaming(), GetParam());
}

// Sample data that names no file (a file can hold such a description) has
// nothing to load: zones sharing the empty name gave every one of them the
// first one's description, so a saved instrument lost the others' names and
// lengths. Each keeps its own, and its notes end silently.
TEST_P(SamplerSynthModes, DataThatNamesNoFileKeepsItsOwnDescription)
{
    SamplerRig rig(Streaming());
    SampleFile f;
    rig.Write("a.wav", f);
    rig.Load([&] {
        SamplerZone* a = RelativeZone("a.wav", f, 36);
        SamplerZone* b = RelativeZone("a.wav", f, 37);
        SamplerZone* c = RelativeZone("a.wav", f, 38);
        b->sample.GetSampleData()->filePath.clear();
        c->sample.GetSampleData()->filePath.clear();
        c->sample.GetSampleData()->name = "other";
        c->sample.GetSampleData()->frameCount = 77;
        return std::vector<Zone*>{a, b, c};
    });
    const auto zones = rig.Zones();
    ASSERT_EQ(zones.size(), 3u);
    SampleData* b = zones[1]->sample.GetSampleData();
    SampleData* c = zones[2]->sample.GetSampleData();
    ASSERT_NE(b, c);
    EXPECT_EQ(b->name, "a.wav");
    EXPECT_EQ(b->GetNumFrames(), f.frames);
    EXPECT_EQ(c->name, "other");
    EXPECT_EQ(c->GetNumFrames(), 77);
    EXPECT_TRUE(zones[0]->sample.GetSampleData()->IsDataLoaded());
    rig.On(37);
    rig.On(38);
    std::vector<float> l, r;
    rig.Play(512, 128, l, r);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
}

// Several missing files: "locate them?" is asked once per load; "no"
// leaves all of them missing, and their notes end silently.
TEST_P(SamplerSynthModes, MissingFilesAreAskedAboutOnce)
{
    SamplerRig rig(Streaming());
    ScriptedHandler handler;
    rig.synth->SetErrorHandler(&handler);
    SampleFile f;
    rig.Write("here.wav", f);
    rig.Load([&] {
        return std::vector<Zone*>{RelativeZone("gone1.wav", f, 36), RelativeZone("here.wav", f, 37),
                                  RelativeZone("gone2.wav", f, 38), RelativeZone("gone1.wav", f, 39)};
    });
    EXPECT_EQ(handler.shouldAsked, 1);
    EXPECT_TRUE(handler.missingAsked.empty());
    EXPECT_EQ(rig.synth->MissingFileQuestions(), 1);
    const auto zones = rig.Zones();
    EXPECT_FALSE(zones[0]->HasSampleData());
    EXPECT_TRUE(zones[1]->HasSampleData());
    EXPECT_FALSE(zones[2]->HasSampleData());
    rig.On(36);
    std::vector<float> l, r;
    rig.Play(1000, 256, l, r);
    for (float x : l)
        ASSERT_EQ(x, 0.0f);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
    rig.synth->SetErrorHandler(nullptr);
}

// A file located by the user loads: found under its own name through the
// search folder, or, picked under another name and kept, as picked.
TEST_P(SamplerSynthModes, LocatedFilesLoad)
{
    for (const char* pickedName : {"moved.wav", "renamed.wav"}) {
        SCOPED_TRACE(pickedName);
        SamplerRig rig(Streaming());
        ScriptedHandler handler;
        handler.locate = true;
        std::filesystem::create_directories(rig.dir.path / "elsewhere");
        SampleFile f;
        handler.picked = rig.dir.Write(std::string("elsewhere/") + pickedName, SampleFileBytes(f));
        rig.synth->SetErrorHandler(&handler);
        rig.Load([&] { return std::vector<Zone*>{RelativeZone("moved.wav", f, 36)}; });
        EXPECT_EQ(handler.shouldAsked, 1);
        ASSERT_EQ(handler.missingAsked.size(), 1u);
        EXPECT_EQ(handler.missingAsked[0], rig.dir.path.string() + "/moved.wav");
        EXPECT_EQ(handler.mismatchAsked, std::string(pickedName) == "moved.wav" ? 0 : 1);
        EXPECT_EQ(rig.engine.context.folders.searchDirectory, (rig.dir.path / "elsewhere").string() + "/");
        EXPECT_TRUE(rig.Zones()[0]->HasSampleData());
        rig.synth->SetErrorHandler(nullptr);
        rig.engine.context.folders.searchDirectory.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SamplerSynthModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Streamed" : "Memory"; });

TEST(SamplerSynth, StreamingWithoutAStreamingEngineLoadsIntoMemory)
{
    SamplerRig rig;  // the engine has no streaming engine
    EXPECT_EQ(rig.engine.GetStreamingEngine(), nullptr);
    SampleFile f;
    rig.Write("a.wav", f);
    rig.synth->LoadSampleData(nullptr, true);  // nothing to load
    rig.Load([&] { return std::vector<Zone*>{RelativeZone("a.wav", f, 60)}; });
    rig.synth->LoadSampleData(rig.synth->channels[0].instrument, true);
    EXPECT_FALSE(rig.synth->IsStreaming());
    EXPECT_EQ(rig.Zones()[0]->sample.GetSampleData()->GetMappedFile(), nullptr);
    rig.synth->SetDFD(true, 65536, false);
    EXPECT_FALSE(rig.synth->IsStreaming());
    rig.On(60);
    std::vector<float> l, r;
    rig.Play(500, 256, l, r);
    EXPECT_NE(l[100], 0.0f);
}

TEST(SamplerSynth, SetDFDRoundsTheSizeAndReloadsOnlyForNewSettings)
{
    SamplerRig::Options o;
    o.streaming = true;
    SamplerRig rig(o);
    SampleFile f;
    f.frames = 100000;
    rig.Write("a.wav", f);
    rig.Load([&] { return std::vector<Zone*>{RelativeZone("a.wav", f, 60)}; });
    SampleData* before = rig.Zones()[0]->sample.GetSampleData();

    // Same page size (and switch): no reload, even with streaming turned off.
    rig.synth->SetDFD(false, 65536, false);
    EXPECT_EQ(rig.Zones()[0]->sample.GetSampleData(), before);
    rig.synth->SetDFD(true, 40000, false);  // rounds to 65536: the same
    EXPECT_EQ(rig.Zones()[0]->sample.GetSampleData(), before);

    rig.synth->SetDFD(true, 100000, false);
    EXPECT_EQ(rig.dfd->GetPageSize(), 131072u);
    EXPECT_EQ(rig.dfd->Settings().DFD_PAGE_SIZE.load(), 131072u);
    SampleData* after = rig.Zones()[0]->sample.GetSampleData();
    EXPECT_NE(after, before);
    EXPECT_NE(after->GetMappedFile(), nullptr);
    // The rebuilt pool has records again: a streamed note gets its stream.
    rig.On(60);
    SamplerVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->GetFileView(), nullptr);
    EXPECT_NE(v->GetFileView()->GetStream(), nullptr);
    std::vector<float> l, r;
    rig.Play(60000, 512, l, r);
    EXPECT_EQ(rig.dfd->Underruns(), 0u);

    // Memory mode by a new size: the voices give their views up.
    rig.synth->SetDFD(false, 65536, false);
    EXPECT_EQ(rig.Zones()[0]->sample.GetSampleData()->GetMappedFile(), nullptr);
    EXPECT_EQ(rig.Voice(0)->GetFileView(), nullptr);
}

// Changing the voice count while several channels play: every channel's
// voices stop first, and the new pool is free and whole.
TEST(SamplerSynth, SetNumVoicesStopsEveryChannelFirst)
{
    SamplerRig rig;
    SampleFile f;
    rig.Write("a.wav", f);
    rig.Load([&] { return std::vector<Zone*>{RelativeZone("a.wav", f, 60)}; });
    rig.synth->LoadProgram(1, rig.synth->channels[0].instrumentId);
    rig.synth->LoadProgram(2, rig.synth->channels[0].instrumentId);
    rig.Zones()[0]->exclusiveGroup = 3;
    for (int c = 0; c < 3; ++c)
        rig.synth->NoteOn(Note{c, 60}, 100, 0);
    ASSERT_EQ(rig.synth->activeVoices.size(), 3u);
    rig.engine.SetNumVoices(5);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
    EXPECT_EQ(rig.synth->freeVoices.size(), 5u);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(rig.synth->channels[size_t(c)].exclusiveGroups.empty());
    rig.synth->SetNumVoices(2);  // straight to the synth, notes playing
    for (int c = 0; c < 3; ++c)
        rig.synth->NoteOn(Note{c, 60}, 100, 0);
    rig.synth->SetNumVoices(3);
    EXPECT_EQ(rig.synth->freeVoices.size(), 3u);
    std::vector<float> l, r;
    rig.On(60);
    rig.Play(1000, 256, l, r);
}

TEST(SamplerSynth, PlaysOnlySampleZones)
{
    SamplerRig rig;
    SamplerZone sampleZone;
    Zone plain;
    EXPECT_TRUE(rig.synth->IsValidZoneType(&sampleZone));
    EXPECT_FALSE(rig.synth->IsValidZoneType(&plain));
    EXPECT_FALSE(rig.synth->IsValidZoneType(nullptr));
}

// A stream window that ends right after the frame asked for is not asked
// for again and again: the frame is silence, counted as an underrun, and
// the voice goes on.
TEST(SamplerSynth, AStreamWindowThatDoesNotMoveIsAskedForOnce)
{
    SamplerRig::Options o;
    o.streaming = true;
    SamplerRig rig(o);
    SampleFile f;
    f.frames = 120000;  // mono 24-bit: the start preload holds about 43690 frames
    rig.Write("a.wav", f);
    rig.Load([&] { return std::vector<Zone*>{RelativeZone("a.wav", f, 60)}; });
    rig.On(60);
    rig.dfd->ServePass();  // one page after the preload, no more
    SamplerVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    FILEINFO* s = v->GetFileView()->GetStream();
    ASSERT_NE(s, nullptr);
    const uint64_t pageEnd = s->endFrame.load();
    ASSERT_GT(pageEnd, 43000u);
    std::vector<float> l, r;
    for (int at = 0; at < int(pageEnd) + 2000; at += 512)
        rig.Render(512, l, r);  // the reader is never asked for more
    EXPECT_GT(rig.dfd->Underruns(), 0u);
    for (size_t i = pageEnd; i < pageEnd + 200; ++i)
        ASSERT_EQ(l[i], 0.0f) << i;
    EXPECT_NE(l[pageEnd - 100], 0.0f);
    EXPECT_FALSE(rig.synth->activeVoices.empty());  // still playing, past the gap
}

} // namespace

namespace {

// A new engine rate rebuilds the declick table and the voices' render
// buffer for the new control block; notes keep their pitch (data loaded
// for the old rate is played at its own rate).
TEST(SamplerSynth, SampleRateChangesRebuildTableAndBuffer)
{
    SamplerRig rig;
    SampleFile f;
    f.frames = 20000;
    rig.Write("a.wav", f);
    rig.Load([&] { return std::vector<Zone*>{RelativeZone("a.wav", f, 60)}; });
    ASSERT_EQ(rig.synth->fade.length, 44);
    rig.engine.SetSampleRate(96000);
    EXPECT_EQ(rig.synth->fade.length, 96);
    EXPECT_EQ(rig.synth->voiceBuffer.frames, rig.engine.controlFrames);
    EXPECT_EQ(rig.engine.controlFrames, 960);
    rig.On(60);
    EXPECT_NEAR(rig.Active()->phaseIncrement, 44100.0 / 96000.0, 1e-6);
    std::vector<float> l, r;
    rig.Play(3000, 1000, l, r);
    EXPECT_NE(l[2000], 0.0f);
}

// A stolen note fades out over one block, then the voice plays the
// waiting note.
TEST(SamplerSynth, AStolenNoteFadesOutThenTheNewOneStarts)
{
    SamplerRig::Options o;
    o.voices = 1;
    SamplerRig rig(o);
    SampleFile f;
    f.frames = 20000;
    rig.Write("a.wav", f);
    rig.Load([&] {
        return std::vector<Zone*>{RelativeZone("a.wav", f, 60), RelativeZone("a.wav", f, 61)};
    });
    rig.On(60);
    std::vector<float> l, r;
    rig.Play(441, 441, l, r);
    SamplerVoice* v = rig.Voice(0);
    rig.On(61);
    EXPECT_TRUE(v->HasWaitingNote());
    rig.Play(441, 441, l, r);  // the fade
    EXPECT_EQ(l[441 + 440], 0.0f);
    EXPECT_LT(std::fabs(l[441 + 400]), std::fabs(l[441 + 10]) + 1e-3f);
    EXPECT_EQ(v->note.key, 61);
    EXPECT_FALSE(v->HasWaitingNote());
    rig.Play(441, 441, l, r);
    EXPECT_NE(l[882 + 100], 0.0f);
}

} // namespace
