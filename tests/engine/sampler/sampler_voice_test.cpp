// The sample voice's note life cycle and control update: pitch, gain,
// filter mapping, glide, connections, delayed triggers and finishing.
#include "engine/sampler/FadeTable.h"

#include "engine/sampler/sampler_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace corvane;
using namespace kivtest;

std::vector<double> Channel(const std::vector<float>& frames, int channels, int c, int from,
                            int count)
{
    std::vector<double> out;
    for (int i = from; i < from + count; ++i)
        out.push_back(frames[size_t(i) * size_t(channels) + size_t(c)]);
    return out;
}

struct PlayCase {
    int channels;
    int bits;
};

class SamplerPlays : public ::testing::TestWithParam<PlayCase> {};

// At the root key with the engine's rate the file comes out frame for
// frame (times the routes' constant gain), on both sides.
TEST_P(SamplerPlays, RootKeyPlaysTheFileFrameForFrame)
{
    SamplerRig rig;
    SampleFile f;
    f.channels = GetParam().channels;
    f.bits = GetParam().bits;
    f.frames = 1500;
    const std::string path = rig.Write("s.wav", f);
    rig.Load([&] { return std::vector<Zone*>{MakeSampleZone(path, f)}; });
    rig.On(60);
    std::vector<float> l, r;
    rig.Play(2000, 256, l, r);
    const std::vector<float> data = SampleFloats(f);
    const int played = f.frames - 2;  // the last frame is only a neighbour
    ExpectScaled(std::vector<float>(l.begin(), l.begin() + played), Channel(data, f.channels, 0, 0, played));
    ExpectScaled(std::vector<float>(r.begin(), r.begin() + played),
                 Channel(data, f.channels, f.channels - 1, 0, played));
    for (size_t i = size_t(f.frames - 1); i < l.size(); ++i)
        ASSERT_EQ(l[i], 0.0f) << i;
    EXPECT_TRUE(rig.synth->activeVoices.empty());  // freed after its end
}

INSTANTIATE_TEST_SUITE_P(Files, SamplerPlays,
                         ::testing::Values(PlayCase{1, 16}, PlayCase{1, 24}, PlayCase{2, 16},
                                           PlayCase{2, 24}));

TEST(SamplerVoice, PhaseIncrementFollowsKeyAndRates)
{
    struct Case {
        int fileRate;
        int key;
        bool streaming;
        double increment;
    };
    const Case cases[] = {
        {44100, 60, false, 1.0},
        {44100, 72, false, 2.0},
        {44100, 48, false, 0.5},
        {48000, 60, true, 48000.0 / 44100.0},
        {48000, 60, false, 1.0},  // converted to the engine rate at load
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileRate << " key " << c.key << " stream " << c.streaming);
        SamplerRig::Options o;
        o.streaming = c.streaming;
        SamplerRig rig(o);
        SampleFile f;
        f.rate = c.fileRate;
        f.frames = 4000;
        const std::string path = rig.Write("s.wav", f);
        rig.Load([&] { return std::vector<Zone*>{MakeSampleZone(path, f)}; });
        rig.On(c.key);
        SamplerVoice* v = rig.Active();
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->phaseIncrement, c.increment, 1e-6);
        EXPECT_NEAR(double(v->CalculatePhaseIncrement()) / 4294967296.0, c.increment, 1e-6);
    }
    EXPECT_NEAR(48000.0 / 44100.0, 1.088435, 1e-6);
}

TEST(SamplerVoice, NoteGainFollowsTheVelocityCurve)
{
    SamplerRig rig;
    SampleFile f;
    const std::string path = rig.Write("s.wav", f);
    rig.Load([&] { return std::vector<Zone*>{MakeSampleZone(path, f)}; });
    struct Case {
        int velocity;
        double gain;
    };
    // Gain amount -96 dB (the default): velocity 64 gives (64/127)^2.
    for (const Case& c : {Case{127, 1.0}, Case{64, (64.0 / 127) * (64.0 / 127)},
                          Case{1, (1.0 / 127) * (1.0 / 127)}, Case{0, 0.0}}) {
        SCOPED_TRACE(c.velocity);
        rig.On(60, c.velocity);
        SamplerVoice* v = rig.Active();
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->noteGain, c.gain, 1e-12);
        EXPECT_TRUE(std::isfinite(v->route.gain));
        rig.synth->AllNotesOff(0, 0);
    }
}

} // namespace
