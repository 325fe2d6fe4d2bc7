// The engine's effect chain running hosted plug-ins: our test effects
// loaded through the VST hosting installed into the chain's factory.
#include "plugin_test_support.h"

#include "engine/effects/Effect.h"
#include "engine/effects/EffectsMixer.h"
#include "plugin/VSTWrapper.h"

#include "engine/threaded_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace kivtest;
using ID = VelmoraEffects::EFFECT_ID;
using Lines = std::vector<std::string>;

namespace {

// The expected values below lean on how these modules behave. The stereo one swaps the channels
// and scales its left output by twice parameter 0, so the default 0.5 leaves the level alone. The
// mono one writes half of the left input to both channels.
const std::string kStereo = KIV_TESTFX_STEREO_PATH;
const std::string kMonoChunk = KIV_TESTFX_MONO_CHUNK_PATH;
const std::string kWide = KIV_TESTFX_WIDE_PATH;

class HostedChain : public ::testing::Test {
protected:
    // The factory is process-wide state, so each test installs the VST hosting afresh. Tests that
    // need to see the wrappers replace it afterwards in their own body.
    void SetUp() override { velmora::InstallVSTEffectHosting(); }
    // An empty factory ends the hosting. This also drops factories that captured a test's locals
    // by reference, which are gone by the time this runs.
    void TearDown() override { velmora::SetHostedEffectFactory({}); }

    // Also the way to the test effects' call log. TakeLog empties what it returns, so a call made
    // just before an action limits the next comparison to that action.
    ScratchFolder scratch;
};

// Asks a test effect what its processing saw.
VstIntPtr Ask(AEffect* e, const char (&what)[5])
{
    return e->dispatcher(e, effVendorSpecific, MakeVstFourCC(what[0], what[1], what[2], what[3]),
                         0, nullptr, 0.0f);
}

// Tracks the wrappers the factory makes, in order.
struct Tracking {
    // Borrowed pointers: the chain owns the wrappers. They are valid while their members stay in
    // the chain, so read them before it goes.
    std::vector<velmora::VSTWrapper*> made;
    Tracking()
    {
        // The lambda holds this object's address. Declare a Tracking before the chain that uses
        // it, so that the chain is destroyed first, and do not copy or move it.
        velmora::SetHostedEffectFactory([this](const std::string& path, int rate, int channels) {
            auto wrapper = std::make_unique<velmora::VSTWrapper>(path, rate, channels);
            // The address has to be taken before the move below, which leaves the local pointer
            // empty.
            made.push_back(wrapper.get());
            return std::unique_ptr<velmora::IHostedEffect>(std::move(wrapper));
        });
    }
};

TEST_F(HostedChain, MembersRunInOrderOnTheHostBuffers)
{
    EffectsMixer chain(2, 44100);
    // Position -1 appends. The swap gives left {10, 20} and right {2, 4}; halving the new left
    // then gives {5, 10} on both sides.
    chain.InsertEffect(ID::Chorus, kStereo, "", -1);     // swaps the channels
    chain.InsertEffect(ID::Delay, kMonoChunk, "", -1);   // halves left, copies it right
    ASSERT_EQ(chain.GetNumEffects(), 2);

    std::vector<float> left{2, 4}, right{10, 20};
    float* buffers[2] = {left.data(), right.data()};
    chain.Render(buffers, 2, 2);
    EXPECT_EQ(left, (std::vector<float>{5, 10}));
    EXPECT_EQ(right, (std::vector<float>{5, 10}));

    // The other order gives another result.
    EffectsMixer reversed(2, 44100);
    reversed.InsertEffect(ID::Delay, kMonoChunk, "", -1);
    // Position 0 puts the swap ahead of the member already there, so {5, 10} comes out again. Had
    // it been appended, the halving would have seen {2, 4} and given {1, 2}.
    reversed.InsertEffect(ID::Chorus, kStereo, "", 0);  // first
    left = {2, 4};
    right = {10, 20};
    reversed.Render(buffers, 2, 2);
    EXPECT_EQ(left, (std::vector<float>{5, 10}));
    // Takes out the swap, now at index 0. The halving is left alone with the original left
    // channel, {2, 4}, and gives {1, 2} on both sides.
    reversed.RemoveEffect(0);
    left = {2, 4};
    right = {10, 20};
    reversed.Render(buffers, 2, 2);
    EXPECT_EQ(left, (std::vector<float>{1, 2}));
    EXPECT_EQ(right, (std::vector<float>{1, 2}));

    // Doubles go the same way.
    std::vector<double> dl{2, 4}, dr{10, 20};
    double* doubles[2] = {dl.data(), dr.data()};
    chain.Render(doubles, 2, 2);
    EXPECT_EQ(dl, (std::vector<double>{5, 10}));
    EXPECT_EQ(dr, (std::vector<double>{5, 10}));
    // The chain's delay is the sum of what its members report, as they run one after another.
    EXPECT_EQ(chain.GetEffectDelay(), 22 + 11);
}

TEST_F(HostedChain, BundlesThatDoNotLoadOrAreRefusedLeaveNoMember)
{
    EffectsMixer chain(2, 44100);
    const std::string missing = (scratch.root / "Effects" / "Reverb.vst").string();
    const std::string broken = scratch.Write("Delay.vst", "not a library");
    testing::internal::CaptureStdout();
    chain.InsertEffect(ID::Reverb, missing, "", -1);  // an empty slot: said once
    chain.InsertEffect(ID::Delay, broken, "", -1);
    chain.InsertEffect(ID::Equalizer, kWide, "", -1);  // three outputs
    const std::string out = testing::internal::GetCapturedStdout();
    // The exact text shows one line per failed load and none for the three-output module, which is
    // turned away without a message.
    EXPECT_EQ(out, "Error loading library: " + missing + "\nError loading library: " + broken + "\n");
    EXPECT_EQ(chain.GetNumEffects(), 0);
    // A refused member must not leave its wrapper alive or its library mapped, so both the
    // instance count and the loaded library are checked.
    EXPECT_EQ(velmora::VSTWrapper::GetNumInstances(), 0);
    EXPECT_FALSE(IsLibraryLoaded(kWide));
}

TEST_F(HostedChain, ParametersByIdReachEveryMemberAndReadTheFirst)
{
    Tracking tracking;
    EffectsMixer chain(2, 44100);
    chain.InsertEffect(ID::Reverb, kStereo, "", -1);
    chain.InsertEffect(ID::Reverb, kStereo, "", -1);
    chain.InsertEffect(ID::Chorus, kStereo, "", -1);
    ASSERT_EQ(tracking.made.size(), 3u);
    chain.SetEffectParameter(ID::Reverb, 2, 0.125f);
    EXPECT_EQ(tracking.made[0]->GetParameter(2), 0.125f);
    EXPECT_EQ(tracking.made[1]->GetParameter(2), 0.125f);
    EXPECT_EQ(tracking.made[2]->GetParameter(2), 0.5f);
    // Written past the chain, straight into the second Reverb, so the two members with the same id
    // now differ: 0.75 here against the default 0.5 in the first.
    tracking.made[1]->SetParameter(3, 0.75f);
    EXPECT_EQ(chain.GetEffectParameter(ID::Reverb, 3), 0.5f);  // the first one's
    // No Delay is in the chain; reading an absent id gives 0 rather than failing.
    EXPECT_EQ(chain.GetEffectParameter(ID::Delay, 3), 0.0f);
}

TEST_F(HostedChain, DisabledMemberPassesAudioAndItsPluginIsSuspendedAndKeepsState)
{
    Tracking tracking;
    EffectsMixer chain(2, 44100);
    chain.InsertEffect(ID::Delay, kStereo, "", -1);
    chain.SetEffectParameter(ID::Delay, 0, 1.0f);  // gain 2 on the left output
    // Drops the lines logged while the plug-in was opened, so the exact comparisons below see the
    // switching alone.
    scratch.TakeLog();

    chain.SetEffectEnable(ID::Delay, false);
    EXPECT_FALSE(chain.GetIsEffectEnabled(ID::Delay));
    // Processing stops before the plug-in is switched off, and the way back at the next enable
    // runs in mirror order.
    EXPECT_EQ(scratch.TakeLog(), (Lines{"stopProcess", "mainsChanged 0"}));
    std::vector<float> left{1, 2}, right{3, 4};
    float* buffers[2] = {left.data(), right.data()};
    chain.Render(buffers, 2, 2);
    EXPECT_EQ(left, (std::vector<float>{1, 2}));
    EXPECT_EQ(right, (std::vector<float>{3, 4}));
    // The parameter can still be read while the member is off.
    EXPECT_EQ(chain.GetEffectParameter(ID::Delay, 0), 1.0f);

    chain.SetEffectEnable(ID::Delay, true);
    EXPECT_EQ(scratch.TakeLog(), (Lines{"mainsChanged 1", "startProcess"}));
    chain.Render(buffers, 2, 2);
    // The disabled render left the buffers as they were, so this one starts from left {1, 2} and
    // right {3, 4}. Left becomes the old right times 2, {6, 8}, and right becomes the old left.
    EXPECT_EQ(left, (std::vector<float>{6, 8}));
    EXPECT_EQ(right, (std::vector<float>{1, 2}));
    EXPECT_EQ(Ask(tracking.made[0]->GetAEffect(), "susp"), 0);
}

// The audio thread renders without pause while the UI thread switches the
// effects off and on until 300 renders have run: no plug-in ever processes
// while suspended. The switching starts after the first render, in which
// every plug-in processed.
TEST_F(HostedChain, SwitchingOffNeverSuspendsAPluginInsideItsProcessing)
{
    Tracking tracking;
    EffectsMixer chain(2, 44100);
    chain.InsertEffect(ID::Delay, kStereo, "", -1);
    chain.InsertEffect(ID::Reverb, kMonoChunk, "", -1);
    RenderThread audio(chain, 128);
    ASSERT_TRUE(audio.WaitForRenders(1));
    // Counted from the renders done so far, so the switching overlaps about 300 further renders
    // however fast the machine is.
    const long until = audio.Renders() + 300;
    for (int i = 0; audio.Renders() < until; ++i) {
        // Two routes to a suspended plug-in are mixed here, the enable flag and the direct
        // suspend; each is undone before the next round.
        chain.SetEffectEnable(ID::Delay, false);
        chain.SuspendEffect(ID::Reverb);
        chain.SetEffectEnable(ID::Delay, true);
        chain.ResumeEffect(ID::Reverb);
        // True at i = 0 as well, so the whole-chain calls take part from the first round on.
        if (i % 50 == 0) {
            chain.SuspendAllEffects();
            chain.ResumeAllEffects();
        }
    }
    // The audio thread must be finished before the counters are read, or they could still be
    // changing.
    audio.Stop();
    for (velmora::VSTWrapper* w : tracking.made) {
        EXPECT_EQ(Ask(w->GetAEffect(), "susp"), 0);
        // Guards against an empty pass: zero blocks processed while suspended would mean nothing
        // if no block had been processed at all.
        EXPECT_GT(Ask(w->GetAEffect(), "blks"), 0);
    }
}

// A hosted plug-in whose processing first passes a gate: the test holds
// the audio thread there, inside the chain, for as long as it likes.
class GatedEffect : public velmora::IHostedEffect {
public:
    // Takes over the wrapper but merely refers to the gate, which must outlive this object and
    // therefore the chain that holds it.
    GatedEffect(std::unique_ptr<velmora::VSTWrapper> w, Gate& g, std::function<void()> s)
        : wrapper(std::move(w)), gate(g), onSuspend(std::move(s))
    {
    }
    bool IsLoaded() const override { return wrapper->IsLoaded(); }
    void Process(unsigned int frames, unsigned int channels, float** buffers) override
    {
        // The gate comes before the real processing. A thread held here is already inside the
        // chain's call, while the plug-in has not yet begun its block.
        gate.Pass();
        wrapper->Process(frames, channels, buffers);
    }
    void Process(unsigned int frames, unsigned int channels, double** buffers) override
    {
        gate.Pass();
        wrapper->Process(frames, channels, buffers);
    }
    float GetParameter(unsigned int index) override { return wrapper->GetParameter(index); }
    void SetParameter(unsigned int index, float value) override
    {
        wrapper->SetParameter(index, value);
    }
    unsigned int GetState(std::vector<unsigned char>& state) override
    {
        return wrapper->GetState(state);
    }
    bool SetState(unsigned int size, const unsigned char* data) override
    {
        return wrapper->SetState(size, data);
    }
    bool LoadPreset(const std::string& path) override { return wrapper->LoadPreset(path); }
    void SetSampleRate(float rate) override { wrapper->SetSampleRate(rate); }
    void SetBlockSize(int frames) override { wrapper->SetBlockSize(frames); }
    int GetInitialDelay() override { return wrapper->GetInitialDelay(); }
    void SetTimeInfo(double tempo) override { wrapper->SetTimeInfo(tempo); }
    void Suspend() override
    {
        // The plug-in is suspended first and reported afterwards. The other way round, the test
        // could open the gate before the suspension had happened, and the held block might slip
        // through ahead of it.
        wrapper->Suspend();
        onSuspend();
    }
    void Resume() override { wrapper->Resume(); }

    std::unique_ptr<velmora::VSTWrapper> wrapper;
    Gate& gate;
    std::function<void()> onSuspend;
};

// The audio thread is held inside a plug-in's processing while the UI
// thread switches it off: the plug-in is suspended only after that
// processing has returned, so it never processes while suspended. Without
// the chain's wait it would, in every run.
TEST_F(HostedChain, ASwitchOffWaitsForThePluginsProcessing)
{
    Gate processing;
    // Raised from two places, so the test goes on whichever way the chain behaves: from its pause
    // while it waits, or from the suspension if it did not wait.
    Signal decided;  // the UI thread waits for the render, or suspended
    AEffect* plugin = nullptr;
    velmora::SetHostedEffectFactory([&](const std::string& path, int rate, int channels) {
        auto wrapper = std::make_unique<velmora::VSTWrapper>(path, rate, channels);
        // Read before the wrapper is moved into the gated effect. The plug-in's address stays the
        // same, as the move hands over ownership and not the object.
        plugin = wrapper->GetAEffect();
        auto onSuspend = [&] { decided.Raise(); };
        return std::unique_ptr<velmora::IHostedEffect>(
            std::make_unique<GatedEffect>(std::move(wrapper), processing, onSuspend));
    });
    WatchedChain chain(2, 44100);
    chain.InsertEffect(ID::Delay, kStereo, "", -1);
    ASSERT_NE(plugin, nullptr);
    // Set before either thread starts, so neither can meet it half assigned. The yield gives the
    // audio thread a chance to run while the UI thread waits.
    chain.onPause = [&] {
        decided.Raise();
        std::this_thread::yield();
    };

    RenderThread audio(chain, 128);
    // From here on the audio thread stands at the gate, so the switch-off below is certain to meet
    // a block in progress.
    ASSERT_TRUE(processing.WaitForArrivals(1));
    std::thread ui([&] { chain.SetEffectEnable(ID::Delay, false); });
    EXPECT_TRUE(decided.Wait());
    // The gate has to open before the join: the UI thread is waiting for the render that the gate
    // holds.
    processing.Open();
    ui.join();
    audio.Stop();
    EXPECT_EQ(Ask(plugin, "susp"), 0);
    // A count of exactly 1 also needs later renders to pass the member by, though the audio thread
    // keeps rendering until it is stopped.
    EXPECT_EQ(Ask(plugin, "blks"), 1);  // the held block; none once it was off
}

TEST_F(HostedChain, RateAndTempoReachThePlugins)
{
    Tracking tracking;
    EffectsMixer chain(2, 44100);
    chain.InsertEffect(ID::Chorus, kStereo, "", -1);
    scratch.TakeLog();
    chain.SetSampleRate(96000.0f);
    // A rate change is wrapped in a suspend and a resume, and the block size is sent again along
    // with the rate.
    EXPECT_EQ(scratch.TakeLog(), (Lines{"stopProcess", "mainsChanged 0", "setSampleRate 96000",
                                        "setBlockSize 4096", "mainsChanged 1", "startProcess"}));
    chain.InsertEffect(ID::Delay, kStereo, "", -1);  // opened at the new rate
    // Taking the log here also clears the opening lines, so the block size comparison below sees
    // two lines, one for each member.
    const Lines opened = scratch.TakeLog();
    EXPECT_NE(std::find(opened.begin(), opened.end(), "setSampleRate 96000"), opened.end());
    chain.SetBlockSize(256);
    EXPECT_EQ(scratch.TakeLog(), (Lines{"setBlockSize 256", "setBlockSize 256"}));

    chain.SetTimeInfo(90.0);
    std::vector<float> l(300), r(300);
    float* b[2] = {l.data(), r.data()};
    chain.Render(b, 300, 2);
    for (velmora::VSTWrapper* w : tracking.made) {
        // The answer is an integer in thousandths of a beat per minute, so 90.0 reads as 90000.
        EXPECT_EQ(Ask(w->GetAEffect(), "tmpo"), 90000);
        EXPECT_EQ(Ask(w->GetAEffect(), "ovrn"), 0);  // 300 frames in blocks of 256
    }
}

TEST_F(HostedChain, EffxChunkCarriesThePluginState)
{
    struct Case {
        const char* what;
        std::string module;
    };
    // The same round trip runs for a plug-in whose state is its parameter values and for one that
    // hands over a chunk of its own.
    for (const Case& c : {Case{"parameters", kStereo}, Case{"program chunk", kMonoChunk}}) {
        SCOPED_TRACE(c.what);
        Effect source(ID::Equalizer, c.module, 44100, 2, "");
        ASSERT_TRUE(source.IsLoaded());
        // 0.875 has an exact binary form, so it can be compared for equality after the round trip.
        source.SetParameter(0, 0.875f);
        std::string preset = "/presets/Bright.fxp";
        source.setFileName(preset);
        source.SetEnabled(false);
        std::stringstream stored;
        // The flag gives the direction: true writes to the stream, false reads from it.
        source.Serialize(&stored, true);

        Effect target(ID::Equalizer, c.module, 44100, 2, "");
        // Shows that the target starts with another value, so the match after reading must come
        // from the stream.
        EXPECT_NE(target.GetParameter(0), 0.875f);
        std::stringstream in(stored.str());
        target.Serialize(&in, false);
        EXPECT_EQ(target.GetParameter(0), 0.875f);
        EXPECT_FALSE(target.GetEnabled());
        // The file was set with its folder; the preset name is the last part of that path.
        EXPECT_EQ(target.GetPresetName(), "Bright.fxp");
        std::vector<unsigned char> a, b;
        source.GetState(a);
        target.GetState(b);
        // Comparing the whole states covers what the single parameter above does not.
        EXPECT_EQ(a, b);
    }
}

TEST_F(HostedChain, PresetFilesThroughTheMember)
{
    Effect effect(ID::Delay, kStereo, 44100, 2, "");
    // FxCk marks a preset that lists plain parameter values. KtFx is the id this plug-in accepts
    // as its own.
    std::string path = scratch.Write("Slap.fxp", Fxp("CcnK", "FxCk", Tag("KtFx"), {0.0f, 1.0f}));
    EXPECT_TRUE(effect.LoadPreset(path));
    EXPECT_EQ(effect.GetPresetName(), "Slap.fxp");
    EXPECT_EQ(effect.GetParameter(0), 0.0f);
    EXPECT_EQ(effect.GetParameter(1), 1.0f);
    std::string other = scratch.Write("Other.fxp", Fxp("CcnK", "FxCk", Tag("Othr"), {0.3f}));
    EXPECT_FALSE(effect.LoadPreset(other));
    // The refused file carries 0.3 for parameter 0. The value is still 0 from the first preset, so
    // nothing of a foreign file was applied.
    EXPECT_EQ(effect.GetParameter(0), 0.0f);
}

TEST_F(HostedChain, DestroyingTheChainClosesAndUnloadsEveryPlugin)
{
    {
        // The inner block ends the chain's life before the checks, which look at what its
        // destruction leaves behind.
        EffectsMixer chain(2, 44100);
        chain.InsertEffect(ID::Chorus, scratch.Bundle("Chorus", kStereo), "", -1);
        chain.InsertEffect(ID::Delay, scratch.Bundle("Delay", kMonoChunk), "", -1);
        EXPECT_EQ(velmora::VSTWrapper::GetNumInstances(), 2);
        // Clears the opening lines while the chain is still alive; the log read afterwards holds
        // what destruction caused, one close for each plug-in.
        scratch.TakeLog();
    }
    EXPECT_EQ(scratch.TakeLog(), (Lines{"close", "close"}));
    EXPECT_EQ(velmora::VSTWrapper::GetNumInstances(), 0);
    EXPECT_FALSE(IsLibraryLoaded(kStereo));
    EXPECT_FALSE(IsLibraryLoaded(kMonoChunk));
}

} // namespace
