// The effect chain on real VST 2 effects from Debian's packages (chorus,
// delay, reverb, equalizer), one per slot: each changes the signal as its
// kind should, a disabled slot passes audio unchanged, state round-trips,
// and building and tearing the chain down repeatedly leaks nothing.
//
// The plug-ins are found by path; a slot whose package's plug-in file is
// absent is skipped with the reason. They run with a scratch HOME, since
// several write their settings there.
#include "engine/effects/Effect.h"
#include "engine/effects/EffectsMixer.h"
#include "plugin/VSTWrapper.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// Under the leak checker: some of Debian's effects allocate in their entry
// point and never free it (ZynAddSubFX's effects leak 144 bytes per
// instance). Only memory allocated inside a plug-in's entry point is
// excused; the stacks are unwound in full to see that frame through the
// plug-ins' own code. Our own leaks, and the plug-ins' leaks anywhere else,
// still fail the run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:velmora::CallPluginEntry\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

using namespace corvane;
using ID = VelmoraEffects::EFFECT_ID;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

struct Slot {
    ID id;
    const char* kind;
    const char* package;
    std::vector<const char*> files;  // first found is used
};

const Slot kSlots[] = {
    {ID::Chorus, "chorus", "zynaddsubfx-vst", {"ZynChorus.so"}},
    {ID::Delay, "delay", "zynaddsubfx-vst or zam-plugins", {"ZynEcho.so", "ZamDelay-vst.so"}},
    {ID::Reverb, "reverb", "dpf-plugins-vst or zynaddsubfx-vst", {"MVerb-vst.so", "ZynReverb.so"}},
    {ID::Equalizer, "equalizer", "dpf-plugins-vst or zam-plugins",
     {"3BandEQ-vst.so", "ZamEQ2-vst.so"}},
};

std::string Find(const Slot& slot)
{
    for (const char* dir : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst"})
        for (const char* file : slot.files) {
            const fs::path path = fs::path(dir) / file;
            if (fs::exists(path))
                return path.string();
        }
    return std::string();
}

// A scratch HOME for the whole program, removed at the end.
class ScratchHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kiv-home-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

private:
    fs::path home_;
};
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new ScratchHome);

// Renders input through the chain block by block; returns both channels.
struct Stereo {
    std::vector<float> left, right;
};

Stereo RenderBlocks(EffectsMixer& chain, const Stereo& input)
{
    Stereo out = input;
    const size_t frames = out.left.size();
    for (size_t at = 0; at < frames; at += kBlock) {
        const int n = int(std::min<size_t>(kBlock, frames - at));
        float* buffers[2] = {out.left.data() + at, out.right.data() + at};
        chain.Render(buffers, n, 2);
    }
    return out;
}

Stereo Impulse(size_t frames)
{
    Stereo s{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    s.left[0] = s.right[0] = 1.0f;
    return s;
}

Stereo Tone(size_t frames, double hz, float level = 0.25f)
{
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = level * float(std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return s;
}

double Energy(const Stereo& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < s.left.size(); ++i)
        sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return sum;
}

double RmsDb(const Stereo& s, size_t from, size_t to)
{
    const double mean = Energy(s, from, to) / double(2 * (to - from));
    return 10.0 * std::log10(mean + 1e-30);
}

bool AllFinite(const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

class RealPlugin : public ::testing::TestWithParam<Slot> {
protected:
    void SetUp() override
    {
        velmora::InstallVSTEffectHosting();
        path = Find(GetParam());
        if (path.empty())
            GTEST_SKIP() << "no " << GetParam().kind << " plug-in installed (package "
                         << GetParam().package << ")";
        chain = std::make_unique<EffectsMixer>(2, kRate);
        chain->InsertEffect(GetParam().id, path, "", -1);
        ASSERT_EQ(chain->GetNumEffects(), 1) << path << " did not load";
        chain->SetBlockSize(kBlock);
    }
    void TearDown() override
    {
        chain.reset();
        velmora::SetHostedEffectFactory({});
    }

    std::string path;
    std::unique_ptr<EffectsMixer> chain;
};

TEST_P(RealPlugin, ChangesTheSignalAsItsKindShould)
{
    const ID id = GetParam().id;
    if (id == ID::Delay || id == ID::Reverb) {
        // Energy well after the impulse has passed.
        const Stereo out = RenderBlocks(*chain, Impulse(size_t(kRate) * 2));
        ASSERT_TRUE(AllFinite(out));
        const double tail = Energy(out, size_t(kRate) / 20, out.left.size());
        EXPECT_GT(tail, 1e-4) << path << " left no energy after the impulse";
    } else if (id == ID::Chorus) {
        // A modulated copy is mixed in: the tone comes out changed.
        const Stereo in = Tone(size_t(kRate), 440.0);
        const Stereo out = RenderBlocks(*chain, in);
        ASSERT_TRUE(AllFinite(out));
        double diff = 0.0;
        for (size_t i = size_t(kRate) / 10; i < in.left.size(); ++i)
            diff += std::pow(double(out.left[i]) - in.left[i], 2) +
                    std::pow(double(out.right[i]) - in.right[i], 2);
        EXPECT_GT(diff, 1e-2 * Energy(in, size_t(kRate) / 10, in.left.size()))
            << path << " left the tone as it was";
    } else {
        // Some band gain moves a low tone's level by more than 3 dB.
        Effect* eq = chain->GetEffect(0);
        std::vector<unsigned char> defaults;
        eq->GetState(defaults);
        const Stereo in = Tone(size_t(kRate) / 2, 100.0);
        const size_t from = size_t(kRate) / 10, to = in.left.size();
        const double flat = RmsDb(RenderBlocks(*chain, in), from, to);
        double widest = 0.0;
        for (unsigned p = 0; p < 16 && widest < 3.0; ++p) {
            for (float value : {0.0f, 1.0f}) {
                eq->SetState(unsigned(defaults.size()), defaults.data());
                eq->SetParameter(p, value);
                const Stereo out = RenderBlocks(*chain, in);
                ASSERT_TRUE(AllFinite(out));
                widest = std::max(widest, std::fabs(RmsDb(out, from, to) - flat));
            }
        }
        EXPECT_GT(widest, 3.0) << path << " changed no level";
    }
}

TEST_P(RealPlugin, DisabledSlotPassesAudioUnchanged)
{
    chain->SetEffectEnable(GetParam().id, false);
    const Stereo in = Tone(size_t(kRate) / 4, 330.0);
    const Stereo out = RenderBlocks(*chain, in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);

    chain->SetEffectEnable(GetParam().id, true);
    const Stereo again = RenderBlocks(*chain, Impulse(size_t(kRate)));
    EXPECT_TRUE(AllFinite(again));
}

TEST_P(RealPlugin, StateRoundTripsThroughTheEffxChunk)
{
    Effect* effect = chain->GetEffect(0);
    std::vector<unsigned char> before;
    ASSERT_GT(effect->GetState(before), 0u);
    const float original = effect->GetParameter(0);
    std::stringstream stored;
    effect->Serialize(&stored, true);

    const float changed = original < 0.5f ? 0.9f : 0.1f;
    effect->SetParameter(0, changed);
    ASSERT_NEAR(effect->GetParameter(0), changed, 0.02) << path;

    std::stringstream in(stored.str());
    effect->Serialize(&in, false);
    EXPECT_NEAR(effect->GetParameter(0), original, 1e-4) << path;
    std::vector<unsigned char> after;
    effect->GetState(after);
    EXPECT_EQ(after.size(), before.size());

    // Into a fresh instance of the same plug-in.
    EffectsMixer other(2, kRate);
    other.InsertEffect(GetParam().id, path, "", -1);
    ASSERT_EQ(other.GetNumEffects(), 1);
    other.GetEffect(0)->SetParameter(0, changed);
    std::stringstream copy(stored.str());
    other.GetEffect(0)->Serialize(&copy, false);
    EXPECT_NEAR(other.GetEffect(0)->GetParameter(0), original, 1e-4) << path;
}

INSTANTIATE_TEST_SUITE_P(Debian, RealPlugin, ::testing::ValuesIn(kSlots),
                         [](const ::testing::TestParamInfo<Slot>& info) {
                             return std::string(info.param.kind);
                         });

// All four slots at once, built and torn down again and again.
TEST(RealChain, FourSlotsLoadRunCloseAndUnloadRepeatedly)
{
    std::vector<std::pair<ID, std::string>> found;
    for (const Slot& slot : kSlots) {
        const std::string path = Find(slot);
        if (path.empty())
            GTEST_SKIP() << "no " << slot.kind << " plug-in installed (package " << slot.package
                         << ")";
        found.emplace_back(slot.id, path);
    }
    velmora::InstallVSTEffectHosting();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        EffectsMixer chain(2, kRate);
        for (const auto& [id, path] : found)
            chain.InsertEffect(id, path, "", -1);
        ASSERT_EQ(chain.GetNumEffects(), 4);
        EXPECT_EQ(velmora::VSTWrapper::GetNumInstances(), 4);
        EXPECT_EQ(chain.GetEffect(0)->GetID(), ID::Chorus);
        EXPECT_EQ(chain.GetEffect(3)->GetID(), ID::Equalizer);
        const Stereo out = RenderBlocks(chain, Impulse(size_t(kRate) / 2));
        EXPECT_TRUE(AllFinite(out));
        EXPECT_GT(Energy(out, size_t(kRate) / 20, out.left.size()), 1e-6);
        chain.SuspendAllEffects();
        chain.ResumeAllEffects();
    }
    EXPECT_EQ(velmora::VSTWrapper::GetNumInstances(), 0);
    velmora::SetHostedEffectFactory({});
}

std::string FindFile(const char* file)
{
    const fs::path path = fs::path("/usr/lib/vst") / file;
    return fs::exists(path) ? path.string() : std::string();
}

// ZynEcho throws std::bad_alloc when asked for a very high rate: it is out
// of the chain from then on, the audio passes it by unchanged, and it is
// never closed (its own clean-up would crash).
TEST(RealFailures, AnEffectThatThrowsIsOutOfTheChainAndNeverClosed)
{
    const std::string echo = FindFile("ZynEcho.so");
    if (echo.empty())
        GTEST_SKIP() << "no ZynEcho (package zynaddsubfx-vst)";
    const int before = velmora::VSTWrapper::GetNumInstances();
    {
        velmora::VSTWrapper effect(echo, kRate, 2);
        ASSERT_TRUE(effect.IsLoaded());
        effect.SetSampleRate(768000.0f);
        EXPECT_TRUE(effect.HasFailed());
        Stereo tone = Tone(2048, 440.0);
        const Stereo dry = tone;
        float* buffers[2] = {tone.left.data(), tone.right.data()};
        effect.Process(2048, 2, buffers);
        EXPECT_EQ(tone.left, dry.left);
        EXPECT_EQ(tone.right, dry.right);
    }
    EXPECT_EQ(velmora::VSTWrapper::GetNumInstances(), before);
}

// MVerb gives NaN at 8000 and 11025 Hz: no NaN leaves the chain, and the
// reverb, reset after each such block and failing again, is taken out.
TEST(RealFailures, AnEffectWhoseOutputIsNotFiniteNeverReachesTheOutput)
{
    const std::string reverb = FindFile("MVerb-vst.so");
    if (reverb.empty())
        GTEST_SKIP() << "no MVerb (package dpf-plugins-vst)";
    velmora::InstallVSTEffectHosting();
    for (int rate : {8000, 11025}) {
        SCOPED_TRACE(rate);
        EffectsMixer chain(2, rate);
        chain.InsertEffect(ID::Reverb, reverb, "", -1);
        ASSERT_EQ(chain.GetNumEffects(), 1);
        chain.SetBlockSize(kBlock);
        const Stereo in = Tone(size_t(kBlock) * 8, 440.0);
        const Stereo out = RenderBlocks(chain, in);
        EXPECT_TRUE(AllFinite(out));
        auto* wrapper = dynamic_cast<velmora::VSTWrapper*>(chain.GetEffect(0)->HostedPlugin());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_TRUE(wrapper->IsTakenOut());
        // Out of the chain: the last blocks pass unchanged.
        const size_t last = out.left.size() - kBlock;
        EXPECT_TRUE(std::equal(out.left.begin() + long(last), out.left.end(),
                               in.left.begin() + long(last)));
    }
    velmora::SetHostedEffectFactory({});
}

} // namespace
