// The instrument with Debian's VST 2 effects linked into its product data
// folder's "Effects/x64/": the chain holds the bundles found in the
// instrument's order, and a pad hit rendered on the instrument's output
// comes out changed by them (once switched on) and finite.
#include "engine/effects/Effect.h"
#include "engine/effects/EffectsMixer.h"
#include "plugin/SynthVST.h"

#include "plugin/sampler_instrument.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivtest;
using ID = corvane::VelmoraEffects::EFFECT_ID;

namespace {

struct Slot {
    const char* bundle;
    ID id;
    std::vector<const char*> files;  // the first found is used
};

const Slot kSlots[] = {
    {"Chorus", ID::Chorus, {"ZynChorus.so"}},
    {"Delay", ID::Delay, {"ZynEcho.so", "ZamDelay-vst.so"}},
    {"Reverb", ID::Reverb, {"MVerb-vst.so", "ZynReverb.so"}},
    {"Equalizer", ID::Equalizer, {"3BandEQ-vst.so", "ZamEQ2-vst.so"}},
};

std::string FindPlugin(const Slot& slot)
{
    for (const char* dir : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst"})
        for (const char* file : slot.files) {
            const fs::path path = fs::path(dir) / file;
            if (fs::exists(path))
                return path.string();
        }
    return std::string();
}

// Renders a hit of pad 1 for blocks blocks of 512 frames.
std::vector<float> RenderHit(synthVST& plugin, int blocks)
{
    plugin.SetDFD(false);  // from memory: the same output on every run
    EventBlock hit;
    hit.Add(0x90, 0, 127);
    EXPECT_EQ(plugin.processEvents(hit.Events()), 1);
    std::vector<float> left;
    StereoOut out(512);
    for (int i = 0; i < blocks; ++i) {
        plugin.processReplacing(nullptr, out.Pointers(), 512);
        left.insert(left.end(), out.left.begin(), out.left.end());
        for (size_t k = 0; k < out.left.size(); ++k)
            EXPECT_TRUE(std::isfinite(out.left[k]) && std::isfinite(out.right[k]));
    }
    return left;
}

TEST(InstrumentRealEffects, ChainHoldsTheBundlesFoundAndChangesTheOutput)
{
    std::vector<float> dry;
    {
        InstrumentWorld world;
        world.UseContentFolder();
        WriteSamplerInstrument(world, "Noise.qrv");
        std::unique_ptr<synthVST> plugin(
            static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
        ASSERT_TRUE(plugin->IsReady());
        ASSERT_EQ(plugin->GetConfig()->engine->effectsMixer->GetNumEffects(), 0);
        dry = RenderHit(*plugin, 20);
    }
    double dryLevel = 0.0;
    for (float v : dry)
        dryLevel += std::fabs(v);
    ASSERT_GT(dryLevel, 1.0);

    InstrumentWorld world;
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Noise.qrv");
    const fs::path x64 = world.product / "Effects" / "x64";
    fs::create_directories(x64);
    std::vector<ID> expected;
    for (const Slot& slot : kSlots) {
        const std::string found = FindPlugin(slot);
        if (found.empty())
            continue;
        fs::create_symlink(found, x64 / (std::string(slot.bundle) + ".vst"));
        expected.push_back(slot.id);
    }
    if (expected.empty())
        GTEST_SKIP() << "none of Debian's VST 2 effects is installed";

    std::unique_ptr<synthVST> plugin(
        static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    ASSERT_TRUE(plugin->IsReady());
    corvane::EffectsMixer* chain = plugin->GetConfig()->engine->effectsMixer;
    ASSERT_EQ(chain->GetNumEffects(), int(expected.size()));
    for (int i = 0; i < chain->GetNumEffects(); ++i)
        EXPECT_EQ(chain->GetEffect(i)->GetID(), expected[size_t(i)]);

    // The instrument stores no effect settings, so reading it left every
    // effect switched off; the user switches them on.
    for (ID id : expected)
        chain->SetEffectEnable(id, true);
    const std::vector<float> wet = RenderHit(*plugin, 20);
    ASSERT_EQ(wet.size(), dry.size());
    double difference = 0.0;
    for (size_t i = 0; i < wet.size(); ++i)
        difference += std::fabs(double(wet[i]) - dry[i]);
    EXPECT_GT(difference, 1e-3);
}

// Effects that fail at the host's rate: MVerb gives NaN at 8000 Hz, ZynEcho
// throws at rates far above what the instrument takes. The instrument
// stays ready, its output finite and sounding, and it closes cleanly.
TEST(InstrumentRealEffects, FailingEffectsLeaveTheInstrumentPlaying)
{
    const fs::path reverb = "/usr/lib/vst/MVerb-vst.so";
    const fs::path echo = "/usr/lib/vst/ZynEcho.so";
    if (!fs::exists(reverb) || !fs::exists(echo))
        GTEST_SKIP() << "needs MVerb (dpf-plugins-vst) and ZynEcho (zynaddsubfx-vst)";
    InstrumentWorld world;
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Noise.qrv");
    const fs::path x64 = world.product / "Effects" / "x64";
    fs::create_directories(x64);
    fs::create_symlink(reverb, x64 / "Reverb.vst");
    fs::create_symlink(echo, x64 / "Delay.vst");
    {
        std::unique_ptr<synthVST> plugin(
            static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
        AEffect* effect = plugin->getAeffect();
        corvane::EffectsMixer* chain = plugin->GetConfig()->engine->effectsMixer;
        ASSERT_EQ(chain->GetNumEffects(), 2);
        chain->SetEffectEnable(ID::Reverb, true);
        chain->SetEffectEnable(ID::Delay, true);
        for (float rate : {8000.0f, 768000.0f}) {
            SCOPED_TRACE(rate);
            effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
            effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
            ASSERT_TRUE(plugin->IsReady());
            EXPECT_EQ(plugin->GetConfig()->sampleRate, 8000);  // the second is not taken
            const std::vector<float> out = RenderHit(*plugin, 8);  // finite, checked there
            double level = 0.0;
            for (float v : out)
                level += std::fabs(v);
            EXPECT_GT(level, 1.0);
        }
    }
}

} // namespace
