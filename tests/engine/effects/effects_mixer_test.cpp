#include "engine/effects/Effect.h"
#include "engine/effects/EffectsMixer.h"
#include "engine/core/EngineErrors.h"
#include "engine/effects/HostedEffect.h"
#include "engine/io/QRVFileTypes.h"

#include "engine/threaded_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace kivtest;
using ID = VelmoraEffects::EFFECT_ID;

namespace {

// A hosted effect that records what the chain asks of it. Its bundle path
// names it; a path beginning with "missing" does not load.
class FakeEffect : public velmora::IHostedEffect {
public:
    FakeEffect(std::string name, std::vector<std::string>* log, int rate, int channels)
        : name(std::move(name)), log(log), rate(rate), channels(channels)
    {
    }
    bool IsLoaded() const override { return name.rfind("missing", 0) != 0; }
    void Process(unsigned int frames, unsigned int ch, float** b) override
    {
        inside.store(true);
        if (onProcess)
            onProcess();
        if (suspended.load())
            misuse.fetch_add(1);
        processed.fetch_add(1);
        // Each member appends its tag as a decimal digit: the order shows.
        for (unsigned c = 0; c < ch; ++c)
            for (unsigned i = 0; i < frames; ++i)
                b[c][i] = b[c][i] * 10.0f + float(tag);
        inside.store(false);
    }
    void Process(unsigned int frames, unsigned int ch, double** b) override
    {
        if (suspended.load())
            misuse.fetch_add(1);
        processed.fetch_add(1);
        for (unsigned c = 0; c < ch; ++c)
            for (unsigned i = 0; i < frames; ++i)
                b[c][i] = b[c][i] * 10.0 + tag;
    }
    float GetParameter(unsigned int index) override { return params[index]; }
    void SetParameter(unsigned int index, float value) override
    {
        params[index] = value;
        Log("SetParameter " + std::to_string(index));
    }
    unsigned int GetState(std::vector<unsigned char>& out) override
    {
        out = state;
        return unsigned(out.size());
    }
    bool SetState(unsigned int size, const unsigned char* data) override
    {
        state.assign(data, data + size);
        Log("SetState " + std::to_string(size));
        return true;
    }
    bool LoadPreset(const std::string& path) override
    {
        Log("LoadPreset " + path);
        return true;
    }
    void SetSampleRate(float r) override
    {
        rate = int(r);
        Log("SetSampleRate " + std::to_string(rate));
    }
    void SetBlockSize(int frames) override { Log("SetBlockSize " + std::to_string(frames)); }
    int GetInitialDelay() override { return delay; }
    void SetTimeInfo(double t) override { tempo = t; }
    void Suspend() override
    {
        if (inside.load())
            suspendedInside.fetch_add(1);
        if (onSuspend)
            onSuspend();
        suspended.store(true);
        Log("Suspend");
    }
    void Resume() override
    {
        suspended.store(false);
        Log("Resume");
    }

    void Log(const std::string& what)
    {
        if (log)
            log->push_back(name + " " + what);
    }

    std::string name;
    std::vector<std::string>* log;
    int rate;
    int channels;
    int tag = 0;
    int delay = 0;
    double tempo = 0;
    std::map<unsigned, float> params;
    std::vector<unsigned char> state;
    std::atomic<bool> suspended{false};
    std::atomic<int> misuse{0};
    std::atomic<int> processed{0};
    std::function<void()> onSuspend;
    // Threaded tests: called inside the float processing (audio thread);
    // whether the audio thread is inside it; suspends that came meanwhile.
    std::function<void()> onProcess;
    std::atomic<bool> inside{false};
    std::atomic<int> suspendedInside{0};
};

// Installs a factory of fake effects for the life of a test and keeps a
// handle on every effect it made, by bundle path.
class EffectChain : public ::testing::Test {
protected:
    std::vector<std::string> log;
    std::map<std::string, FakeEffect*> made;
    int factoryCalls = 0;

    void SetUp() override
    {
        velmora::SetHostedEffectFactory([this](const std::string& path, int rate, int channels) {
            ++factoryCalls;
            auto effect = std::make_unique<FakeEffect>(path, &log, rate, channels);
            if (!path.empty() && path.back() >= '0' && path.back() <= '9')
                effect->tag = path.back() - '0';
            made[path] = effect.get();
            return effect;
        });
    }
    void TearDown() override { velmora::SetHostedEffectFactory({}); }

    std::vector<std::string> Order(const EffectsMixer& mixer)
    {
        std::vector<std::string> names;
        for (Effect* e : mixer.effects)
            names.push_back(e->GetPresetName());
        return names;
    }
};

TEST_F(EffectChain, InsertPositionsAndUnloadedEffects)
{
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(ID::Chorus, "/fx/Chorus", "a", -1);
    mixer.InsertEffect(ID::Delay, "/fx/Delay", "b", 1);        // count: appends
    mixer.InsertEffect(ID::Reverb, "/fx/Reverb", "c", 0);      // first
    mixer.InsertEffect(ID::Equalizer, "/fx/Equalizer", "d", 2); // before the third
    mixer.InsertEffect(ID::Reverb, "/fx/Reverb2", "e", 99);    // beyond: appends
    mixer.InsertEffect(ID::Reverb, "/fx/Reverb3", "f", -7);    // negative: appends
    EXPECT_EQ(Order(mixer), (std::vector<std::string>{"c", "a", "d", "b", "e", "f"}));
    EXPECT_EQ(made["/fx/Chorus"]->rate, 44100);
    EXPECT_EQ(made["/fx/Chorus"]->channels, 2);

    mixer.InsertEffect(ID::Delay, "missing/Delay", "x", 0);
    EXPECT_EQ(mixer.GetNumEffects(), 6);
    const int before = factoryCalls;
    mixer.InsertEffect(ID::Delay, "", "x", 0);  // an empty path makes no plug-in
    EXPECT_EQ(factoryCalls, before);
    EXPECT_EQ(mixer.GetNumEffects(), 6);

    velmora::SetHostedEffectFactory({});  // nobody hosts effects: nothing loads
    mixer.InsertEffect(ID::Delay, "/fx/Delay", "y", -1);
    EXPECT_EQ(mixer.GetNumEffects(), 6);

    EXPECT_EQ(mixer.GetEffect(-1), nullptr);
    EXPECT_EQ(mixer.GetEffect(6), nullptr);
    mixer.RemoveEffect(6);
    mixer.RemoveEffect(-1);
    mixer.RemoveEffect(1);
    EXPECT_EQ(Order(mixer), (std::vector<std::string>{"c", "d", "b", "e", "f"}));
    mixer.ClearEffects();
    EXPECT_EQ(mixer.GetNumEffects(), 0);
}

TEST_F(EffectChain, RenderRunsMembersInOrderAndSkipsDisabledOnes)
{
    EffectsMixer mixer(2, 44100);
    std::vector<float> left(8, 0.0f), right(8, 0.0f);
    float* buffers[2] = {left.data(), right.data()};
    mixer.Render(buffers, 8, 2);
    EXPECT_EQ(left, std::vector<float>(8, 0.0f));  // empty chain: untouched

    mixer.InsertEffect(ID::Chorus, "/fx/1", "", -1);
    mixer.InsertEffect(ID::Delay, "/fx/2", "", -1);
    mixer.InsertEffect(ID::Reverb, "/fx/3", "", -1);
    mixer.Render(buffers, 8, 2);
    EXPECT_EQ(left[0], 123.0f);
    EXPECT_EQ(right[7], 123.0f);

    std::vector<double> dl(4, 0.0), dr(4, 0.0);
    double* doubles[2] = {dl.data(), dr.data()};
    mixer.GetEffect(1)->SetEnabled(false);
    const auto stateBefore = made["/fx/2"]->state;
    mixer.Render(doubles, 4, 2);
    EXPECT_EQ(dl[0], 13.0);  // the delay passed the audio unchanged
    EXPECT_EQ(made["/fx/2"]->processed.load(), 1);
    EXPECT_EQ(made["/fx/2"]->state, stateBefore);
    EXPECT_FALSE(made["/fx/2"]->suspended.load());

    mixer.Render(buffers, 0, 2);  // nothing to do
    mixer.Render(static_cast<float**>(nullptr), 8, 2);
    EXPECT_EQ(made["/fx/1"]->processed.load(), 2);
}

TEST_F(EffectChain, SameIdRulesForParametersAndEnable)
{
    EffectsMixer mixer(2, 44100);
    EXPECT_FALSE(mixer.GetIsEffectEnabled(ID::Reverb));
    mixer.SetEffectEnable(ID::Reverb, false);  // empty chain: nothing
    mixer.InsertEffect(ID::Chorus, "/fx/Chorus", "", -1);
    mixer.InsertEffect(ID::Reverb, "/fx/ReverbA", "", -1);
    mixer.InsertEffect(ID::Reverb, "/fx/ReverbB", "", -1);
    FakeEffect* a = made["/fx/ReverbA"];
    FakeEffect* b = made["/fx/ReverbB"];

    a->params[3] = 0.25f;
    b->params[3] = 0.75f;
    EXPECT_EQ(mixer.GetEffectParameter(ID::Reverb, 3), 0.25f);
    EXPECT_EQ(mixer.GetEffectParameter(ID::Equalizer, 3), 0.0f);
    mixer.SetEffectParameter(ID::Reverb, 4, 0.5f);
    EXPECT_EQ(a->params[4], 0.5f);
    EXPECT_EQ(b->params[4], 0.5f);
    EXPECT_EQ(made["/fx/Chorus"]->params.count(4), 0u);

    mixer.GetEffect(2)->SetEnabled(false);
    EXPECT_TRUE(mixer.GetIsEffectEnabled(ID::Reverb));  // the first decides
    mixer.GetEffect(1)->SetEnabled(false);
    mixer.GetEffect(2)->SetEnabled(true);
    EXPECT_FALSE(mixer.GetIsEffectEnabled(ID::Reverb));
    EXPECT_FALSE(mixer.GetIsEffectEnabled(ID::Delay));

    log.clear();
    mixer.SetEffectEnable(ID::Reverb, false);
    EXPECT_FALSE(mixer.GetEffect(1)->GetEnabled());
    EXPECT_FALSE(mixer.GetEffect(2)->GetEnabled());
    EXPECT_EQ(log, (std::vector<std::string>{"/fx/ReverbA Suspend"}));
    EXPECT_TRUE(mixer.GetEffect(0)->GetEnabled());

    log.clear();
    mixer.SetEffectEnable(ID::Reverb, true);
    EXPECT_TRUE(mixer.GetEffect(1)->GetEnabled());
    EXPECT_TRUE(mixer.GetEffect(2)->GetEnabled());
    EXPECT_EQ(log, (std::vector<std::string>{"/fx/ReverbA Resume"}));

    EXPECT_TRUE(mixer.SuspendEffect(ID::Chorus));
    EXPECT_FALSE(mixer.SuspendEffect(ID::Delay));
    EXPECT_TRUE(mixer.ResumeEffect(ID::Chorus));
    EXPECT_FALSE(mixer.ResumeEffect(ID::Delay));

    mixer.EnableAllEffects(false);
    for (Effect* e : mixer.effects)
        EXPECT_FALSE(e->GetEnabled());
    log.clear();
    mixer.EnableAllEffects(true);
    EXPECT_TRUE(log.empty());  // plug-ins are neither suspended nor resumed
}

TEST_F(EffectChain, SwitchingOffClearsTheFlagBeforeTheSuspend)
{
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(ID::Delay, "/fx/Delay", "", -1);
    bool enabledAtSuspend = true;
    made["/fx/Delay"]->onSuspend = [&] {
        enabledAtSuspend = mixer.GetEffect(0)->GetEnabled();
        EXPECT_FALSE(mixer.IsRendering());
    };
    mixer.SetEffectEnable(ID::Delay, false);
    EXPECT_FALSE(enabledAtSuspend);
}

// The audio thread renders without pause while the UI thread switches the
// effects off and on for as many renders as it takes: the plug-ins are never
// processed while suspended, nor suspended while processed. The switching
// starts after the first render, so both plug-ins have processed.
TEST_F(EffectChain, SuspendedPluginIsNeverProcessedWhileAudioRuns)
{
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(ID::Delay, "/fx/Delay", "", -1);
    mixer.InsertEffect(ID::Reverb, "/fx/Reverb", "", -1);
    FakeEffect* delay = made["/fx/Delay"];
    FakeEffect* reverb = made["/fx/Reverb"];

    RenderThread audio(mixer);
    ASSERT_TRUE(audio.WaitForRenders(1));
    const long until = audio.Renders() + 500;
    for (int i = 0; audio.Renders() < until; ++i) {
        mixer.SetEffectEnable(ID::Delay, false);
        mixer.SuspendEffect(ID::Reverb);
        mixer.SetEffectEnable(ID::Delay, true);
        mixer.ResumeEffect(ID::Reverb);
        if (i % 100 == 0) {
            mixer.SuspendAllEffects();
            mixer.ResumeAllEffects();
        }
    }
    audio.Stop();
    for (FakeEffect* fx : {delay, reverb}) {
        EXPECT_EQ(fx->misuse.load(), 0);
        EXPECT_EQ(fx->suspendedInside.load(), 0);
        EXPECT_GT(fx->processed.load(), 0);
    }
}

// The plug-in's processing blocks while the UI thread asks for its suspend:
// the suspend waits until the processing has returned. Without the wait the
// plug-in is suspended inside its processing, in every run.
TEST_F(EffectChain, ASuspendWaitsForTheProcessingUnderWay)
{
    struct Case {
        const char* what;
        std::function<void(EffectsMixer&)> suspend;
    };
    const Case cases[] = {
        {"switched off", [](EffectsMixer& m) { m.SetEffectEnable(ID::Delay, false); }},
        {"suspended by id", [](EffectsMixer& m) { m.SuspendEffect(ID::Delay); }},
        {"all suspended", [](EffectsMixer& m) { m.SuspendAllEffects(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedChain chain(2, 44100);
        chain.InsertEffect(ID::Delay, "/fx/Delay", "", -1);
        FakeEffect* fx = made["/fx/Delay"];
        Gate processing;
        Signal decided;  // the UI thread waits for the render, or suspended
        fx->onProcess = [&] { processing.Pass(); };
        fx->onSuspend = [&] { decided.Raise(); };
        chain.onPause = [&] {
            decided.Raise();
            std::this_thread::yield();
        };

        RenderThread audio(chain);
        ASSERT_TRUE(processing.WaitForArrivals(1));  // inside the processing
        std::thread ui([&] { c.suspend(chain); });
        EXPECT_TRUE(decided.Wait());
        processing.Open();
        ui.join();
        audio.Stop();
        EXPECT_EQ(fx->suspendedInside.load(), 0);
        EXPECT_TRUE(fx->suspended.load());
    }
}

// The wait ends with the render it was called in: a render that begins
// after it (the audio thread renders without pause) does not hold the UI
// thread any longer.
TEST_F(EffectChain, TheWaitEndsWithTheRenderThatWasRunning)
{
    WatchedChain chain(2, 44100);
    chain.InsertEffect(ID::Delay, "/fx/Delay", "", -1);
    Gate processing;  // each render stops inside the plug-in
    Gate paused;      // the UI thread's first pause in its wait
    made["/fx/Delay"]->onProcess = [&] { processing.Pass(); };
    chain.onPause = [&] { paused.Pass(); };

    RenderThread audio(chain);
    ASSERT_TRUE(processing.WaitForArrivals(1));
    Signal returned;
    std::thread ui([&] {
        chain.WaitWhileRendering();
        returned.Raise();
    });
    ASSERT_TRUE(paused.WaitForArrivals(1));       // waiting for the first render
    processing.Allow();                           // which ends...
    ASSERT_TRUE(processing.WaitForArrivals(2));   // ...and the next is under way
    EXPECT_TRUE(chain.IsRendering());
    paused.Open();
    EXPECT_TRUE(returned.Wait());
    EXPECT_EQ(processing.Arrivals(), 2);  // still inside the second render
    processing.Open();
    ui.join();
    audio.Stop();
}

// Switching on an effect that is already on, or resuming every member while
// some still run, must not reach a running plug-in: its resume would run
// while the audio thread may be inside its processing. A suspended one is
// resumed once.
TEST_F(EffectChain, RunningPluginsAreNotResumedAgain)
{
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(ID::Delay, "/fx/Delay", "", -1);
    mixer.InsertEffect(ID::Reverb, "/fx/Reverb", "", -1);
    log.clear();
    mixer.SetEffectEnable(ID::Delay, true);
    EXPECT_TRUE(mixer.ResumeEffect(ID::Reverb));
    mixer.ResumeAllEffects();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(mixer.GetIsEffectEnabled(ID::Delay));

    mixer.SuspendEffect(ID::Reverb);
    log.clear();
    mixer.ResumeAllEffects();
    mixer.ResumeEffect(ID::Reverb);
    EXPECT_EQ(log, (std::vector<std::string>{"/fx/Reverb Resume"}));
}

TEST_F(EffectChain, ForwardsRateBlockSizeTempoAndDelay)
{
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(ID::Chorus, "/fx/Chorus", "", -1);
    mixer.InsertEffect(ID::Delay, "/fx/Delay", "", -1);
    made["/fx/Chorus"]->delay = 64;
    made["/fx/Delay"]->delay = 100;
    mixer.GetEffect(1)->SetEnabled(false);
    EXPECT_EQ(mixer.GetEffectDelay(), 164);

    mixer.SetSampleRate(48000.0f);
    EXPECT_EQ(mixer.GetSampleRate(), 48000);
    EXPECT_EQ(made["/fx/Chorus"]->rate, 48000);
    mixer.SetSampleRate(0.0f);  // not a rate
    EXPECT_EQ(mixer.GetSampleRate(), 48000);
    mixer.InsertEffect(ID::Reverb, "/fx/Reverb", "", -1);
    EXPECT_EQ(made["/fx/Reverb"]->rate, 48000);

    mixer.SetBlockSize(256);
    EXPECT_NE(std::find(log.begin(), log.end(), "/fx/Reverb SetBlockSize 256"), log.end());
    mixer.SetTimeInfo(133.0);
    EXPECT_EQ(made["/fx/Delay"]->tempo, 133.0);
}

// The delays are what the plug-ins report: a negative one counts as none,
// and a sum past the int range stops at its top instead of wrapping.
TEST_F(EffectChain, ReportedDelaysOutsideReasonAreBounded)
{
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(ID::Chorus, "/fx/Chorus", "", -1);
    mixer.InsertEffect(ID::Delay, "/fx/Delay", "", -1);
    struct Case {
        int chorus, delay, total;
    };
    const Case cases[] = {
        {-50, 100, 100},
        {INT_MIN, INT_MIN, 0},
        {INT_MAX, 1, INT_MAX},
        {INT_MAX, INT_MAX, INT_MAX},
        {INT_MAX - 10, 10, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chorus) + " + " + std::to_string(c.delay));
        made["/fx/Chorus"]->delay = c.chorus;
        made["/fx/Delay"]->delay = c.delay;
        EXPECT_EQ(mixer.GetEffectDelay(), c.total);
    }
}

TEST_F(EffectChain, PresetNameKeepsWhatFollowsTheLastSeparator)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/a/Presets/Hall.fxp", "Hall.fxp"},
        {"C:\\Presets\\Room.fxp", "Room.fxp"},
        {"/mixed/dir\\Plate.fxp", "Plate.fxp"},
        {"C:\\mixed\\dir/Spring.fxp", "Spring.fxp"},
        {"Bare.fxp", "Bare.fxp"},
        {"/ends/with/", ""},
        {"", ""},
    };
    Effect effect;
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        effect.setFileName(path);
        EXPECT_EQ(effect.GetPresetName(), name);
    }

    Effect hosted(ID::Delay, "/fx/Delay", 44100, 2, "start");
    std::string preset = "/presets\\Echo.fxp";
    EXPECT_TRUE(hosted.LoadPreset(preset));
    EXPECT_EQ(hosted.GetPresetName(), "Echo.fxp");
    std::string other = "/p/x.fxp";
    EXPECT_FALSE(effect.LoadPreset(other));  // no plug-in
}

TEST_F(EffectChain, DefaultHolderAndForwardingWithoutPlugin)
{
    Effect holder;
    EXPECT_EQ(holder.GetID(), ID::None);
    EXPECT_TRUE(holder.GetEnabled());
    EXPECT_EQ(holder.GetPresetName(), "");
    EXPECT_FALSE(holder.IsLoaded());
    EXPECT_EQ(holder.GetParameter(0), 0.0f);
    std::vector<unsigned char> state{1, 2};
    EXPECT_EQ(holder.GetState(state), 0u);
    EXPECT_TRUE(state.empty());
    EXPECT_FALSE(holder.SetState(1, state.data()));
    EXPECT_EQ(holder.GetInitialDelay(), 0);
    float sample = 0.5f;
    float* buffers[1] = {&sample};
    holder.Process(1, 1, buffers);
    EXPECT_EQ(sample, 0.5f);
}

// ---- The EFFX chunk -------------------------------------------------------

void Put32(std::string& s, uint32_t v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    s.append(b, 4);
}

// An EFFX chunk built byte by byte.
std::string EffxChunk(uint32_t version, int32_t id, const std::string& state, uint8_t enabled,
                      const std::string* name, const std::string& tail = "",
                      int64_t stateSizeOverride = -1, int64_t nameLengthOverride = -1)
{
    std::string body;
    Put32(body, version);
    Put32(body, uint32_t(id));
    Put32(body, stateSizeOverride >= 0 ? uint32_t(stateSizeOverride) : uint32_t(state.size()));
    body += state;
    body.push_back(char(enabled));
    if (name) {
        Put32(body, nameLengthOverride >= 0 ? uint32_t(nameLengthOverride)
                                            : uint32_t(name->size()));
        body += *name;
    }
    body += tail;
    std::string chunk = "EFFX";
    Put32(chunk, uint32_t(body.size()));
    return chunk + body;
}

TEST_F(EffectChain, EffxWritesTheDocumentedLayoutAndRoundTripsExactly)
{
    Effect effect(ID::Equalizer, "/fx/Equalizer", 44100, 2, "");
    made["/fx/Equalizer"]->state = {0x01, 0x02, 0x00, 0xFF, 0x7F};
    effect.SetEnabled(false);
    effect.setFileName("/presets/Bright.fxp");

    std::stringstream out;
    effect.Serialize(&out, true);
    const std::string name = "Bright.fxp";
    const std::string expected =
        EffxChunk(1, 5, std::string("\x01\x02\x00\xFF\x7F", 5), 0, &name);
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(effect.GetStoredState().size(), 5u);

    // Read into another hosted member and write it again: the same bytes.
    Effect copy(ID::Equalizer, "/fx/Equalizer2", 44100, 2, "");
    std::stringstream in(out.str());
    copy.Serialize(&in, false);
    EXPECT_EQ(copy.GetID(), ID::Equalizer);
    EXPECT_FALSE(copy.GetEnabled());
    EXPECT_EQ(copy.GetPresetName(), "Bright.fxp");
    EXPECT_EQ(made["/fx/Equalizer2"]->state, made["/fx/Equalizer"]->state);
    std::stringstream again;
    copy.Serialize(&again, true);
    EXPECT_EQ(again.str(), expected);

    // A plain holder keeps what it read for the instrument reader to apply.
    Effect holder;
    std::stringstream in2(out.str());
    holder.Serialize(&in2, false);
    EXPECT_EQ(holder.GetStoredState(), made["/fx/Equalizer"]->state);
    EXPECT_EQ(holder.GetID(), ID::Equalizer);
}

TEST_F(EffectChain, EffxVersionZeroKeepsThePresetNameAndTailsAreSkipped)
{
    Effect effect(ID::Delay, "", 44100, 2, "Kept.fxp");
    std::stringstream in(EffxChunk(0, 3, "", 1, nullptr) + "NEXT");
    effect.Serialize(&in, false);
    EXPECT_EQ(effect.GetID(), ID::Delay);
    EXPECT_TRUE(effect.GetEnabled());
    EXPECT_EQ(effect.GetPresetName(), "Kept.fxp");
    EXPECT_EQ(effect.GetChunkVersion(), Effect::CHUNK_VERSION);  // the class version is restored
    char next[4];
    in.read(next, 4);
    EXPECT_EQ(std::string(next, 4), "NEXT");

    const std::string name = "Tail.fxp";
    std::stringstream tailed(EffxChunk(2, 0, "", 7, &name, std::string(9, 'z')) + "NEXT");
    Effect future;
    future.Serialize(&tailed, false);
    EXPECT_EQ(future.GetPresetName(), "Tail.fxp");
    EXPECT_TRUE(future.GetEnabled());  // any non-zero byte is enabled
    tailed.read(next, 4);
    EXPECT_EQ(std::string(next, 4), "NEXT");
}

TEST_F(EffectChain, EffxWithoutStateChangesNoPluginState)
{
    Effect effect(ID::Reverb, "/fx/Reverb", 44100, 2, "");
    made["/fx/Reverb"]->state = {9, 9, 9};
    log.clear();
    const std::string name = "x";
    std::stringstream in(EffxChunk(1, 0, "", 1, &name));
    effect.Serialize(&in, false);
    EXPECT_EQ(made["/fx/Reverb"]->state, (std::vector<unsigned char>{9, 9, 9}));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(effect.GetStoredState().empty());
}

TEST_F(EffectChain, EffxLengthsBeyondTheChunkAreRejectedAndChangeNothing)
{
    const std::string name = "Hall.fxp";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"state size beyond the chunk", EffxChunk(1, 0, "abcd", 1, &name, "", 5000)},
        {"state size of 4 GiB", EffxChunk(1, 0, "abcd", 1, &name, "", 0xFFFFFFFFu)},
        {"state size just past the chunk", EffxChunk(1, 0, "abcd", 1, nullptr, "", 6)},
        {"name length beyond the chunk", EffxChunk(1, 0, "", 1, &name, "", -1, 9)},
        {"name length of 4 GiB", EffxChunk(1, 0, "", 1, &name, "", -1, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Effect effect(ID::Chorus, "/fx/Chorus", 44100, 2, "Before");
        made["/fx/Chorus"]->state = {1, 2, 3};
        effect.SetEnabled(false);
        log.clear();
        // More bytes after the chunk, as in a real file: the chunk's own
        // size is what bounds its fields.
        std::stringstream in(c.bytes + std::string(10000, '\0'));
        try {
            effect.Serialize(&in, false);
            FAIL() << "no exception";
        } catch (const FileIOException& e) {
            EXPECT_EQ(std::string(e.what()), "Error in file format");
        }
        EXPECT_EQ(effect.GetID(), ID::Chorus);
        EXPECT_EQ(effect.GetPresetName(), "Before");
        EXPECT_FALSE(effect.GetEnabled());
        EXPECT_EQ(made["/fx/Chorus"]->state, (std::vector<unsigned char>{1, 2, 3}));
        EXPECT_TRUE(log.empty());
    }

    // A chunk cut short by the end of the stream is a read error.
    std::string cut = EffxChunk(1, 0, "abcdef", 1, &name);
    cut.resize(cut.size() - 12);
    std::stringstream in(cut);
    Effect effect;
    EXPECT_THROW(effect.Serialize(&in, false), FileIOException);
    EXPECT_EQ(effect.GetID(), ID::None);

    std::stringstream wrong(std::string("ZONE") + EffxChunk(1, 0, "", 1, &name).substr(4));
    EXPECT_THROW(effect.Serialize(&wrong, false), QRVChunkTypeException);
}

} // namespace
