// The sample voice's note life cycle and control update: pitch, gain,
// filter mapping, glide, connections, delayed triggers and finishing.
#include "engine/dsp/Filter.h"
#include "engine/sampler/FadeTable.h"

#include "engine/sampler/sampler_fixtures.h"
#include "engine/chunk_bytes.h"
#include "engine/sampler/stream_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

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
        {48000, 60, true, 1.0884354},  // 48 kHz read at 44.1 kHz, pitched by the rates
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
}

// Any 32-bit root key reads from a file; the key's distance from it is
// worked out without overflowing, and a pitch beyond the range is held at
// its end: a root far below every key plays as high as a pitch goes.
TEST(SamplerVoice, RootKeysAtTheEndsOfTheRangeHoldThePitch)
{
    struct Case {
        int rootKey;
        int32_t pitch;
    };
    for (const Case c : {Case{INT32_MIN + 64, INT32_MAX}, Case{INT32_MIN, INT32_MAX},
                         Case{INT32_MAX, INT32_MIN}}) {
        SCOPED_TRACE(c.rootKey);
        SamplerRig rig;
        SampleFile f;
        const std::string path = rig.Write("s.wav", f);
        rig.Load([&] {
            SamplerZone* z = MakeSampleZone(path, f);
            z->sample.rootKey = c.rootKey;
            return std::vector<Zone*>{z};
        });
        rig.On(82);
        SamplerVoice* v = rig.Active();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->currentPitch, c.pitch);
        std::vector<float> l, r;
        rig.Render(256, l, r);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    }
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

// A positive gain amount turns the curve round: the softest note is the
// loudest, (128 - v) / 127 at full depth in decibels as the negative amount
// has v / 127. Half the depth gives half the decibels.
TEST(SamplerVoice, APositiveGainAmountTurnsTheVelocityCurveRound)
{
    struct Case {
        int32_t amount;
        int velocity;
        double gain;
    };
    auto sq = [](double x) { return x * x; };
    const Case cases[] = {
        {k96dB, 127, sq(1.0 / 127)}, {k96dB, 64, sq(64.0 / 127)}, {k96dB, 100, sq(28.0 / 127)},
        {k96dB, 1, 1.0},             {k96dB, 0, 0.0},             {k96dB / 2, 127, 1.0 / 127},
        {k96dB / 2, 28, 100.0 / 127}, {k96dB / 2, 1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " velocity " << c.velocity);
        SamplerRig rig;
        SampleFile f;
        const std::string path = rig.Write("s.wav", f);
        rig.Load([&] {
            SamplerZone* z = MakeSampleZone(path, f);
            z->gain = c.amount;
            return std::vector<Zone*>{z};
        });
        rig.On(60, c.velocity);
        SamplerVoice* v = rig.Active();
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->noteGain, c.gain, 1e-12);
    }
}

// A note-off placed later in a block while the sustain pedal is down
// leaves the note sounding until the pedal is lifted.
TEST(SamplerVoice, ANoteOffLaterInABlockUnderTheSustainPedalKeepsSounding)
{
    SamplerRig rig;
    SampleFile f;
    f.frames = 40000;
    const std::string path = rig.Write("s.wav", f);
    rig.Load([&] { return std::vector<Zone*>{MakeSampleZone(path, f)}; });
    rig.On(60);
    std::vector<float> l, r;
    rig.Render(256, l, r);
    rig.synth->ControlChange(0, 64, 127);
    rig.Off(60, 100);
    rig.Render(512, l, r);
    rig.Render(512, l, r);
    SamplerVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->state, Voice::kSounding);
    // Still at full level after the note-off's frame.
    double late = 0.0;
    for (size_t i = l.size() - 256; i < l.size(); ++i)
        late = std::max(late, double(std::fabs(l[i])));
    EXPECT_GT(late, 0.1);
    rig.synth->ControlChange(0, 64, 0);
    EXPECT_EQ(v->state, Voice::kReleasing);
}

// Pitch bend moves a sample voice's phase increment by the bend in
// semitones over the channel's range (two semitones): up and down.
TEST(SamplerVoice, PitchBendMovesThePhaseIncrementByItsSemitones)
{
    struct Case {
        unsigned short bend;
        double semitones;
    };
    const Case cases[] = {{8192, 0.0},  {12288, 1.0}, {4096, -1.0},
                          {0, -2.0},    {16383, 2.0 * 8191.0 / 8192.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bend);
        SamplerRig rig;
        SampleFile f;
        f.frames = 40000;
        const std::string path = rig.Write("s.wav", f);
        rig.Load([&] { return std::vector<Zone*>{MakeSampleZone(path, f)}; });
        rig.On(60);
        SamplerVoice* v = rig.Active();
        ASSERT_NE(v, nullptr);
        ASSERT_NEAR(v->phaseIncrement, 1.0, 1e-9);
        rig.synth->SetPitchBend(0, c.bend);
        std::vector<float> l, r;
        rig.Render(512, l, r);
        EXPECT_NEAR(v->phaseIncrement, std::exp2(c.semitones / 12.0), 1e-9);
    }
}

// Any positive float reads as a sample's gain. At the largest one a few
// notes together sum past single precision's range: the host got
// infinities. It gets the mix held at the largest float instead, and the
// same notes at an ordinary gain are not touched.
TEST(SamplerVoice, TheHostGetsNumbersFromAnAbsurdSampleGain)
{
    for (const float gain : {1.0f, std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(gain);
        SamplerRig rig;
        SampleFile f;
        const std::string path = rig.Write("s.wav", f);
        rig.Load([&] {
            SamplerZone* z = MakeSampleZone(path, f);
            z->sample.SetGainLinear(gain);
            return std::vector<Zone*>{z};
        });
        for (int key = 60; key < 64; ++key)
            rig.On(key);
        std::vector<float> l, r;
        rig.Render(256, l, r);
        float loudest = 0.0f;
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
            loudest = std::max({loudest, std::fabs(l[i]), std::fabs(r[i])});
        }
        if (gain == 1.0f) {
            EXPECT_GT(loudest, 0.1f);
            EXPECT_LT(loudest, 4.0f);
        } else {
            EXPECT_EQ(loudest, std::numeric_limits<float>::max());
        }
    }
}

} // namespace

namespace {

// A 16-bit mono file whose frame i holds value(i).
SampleFile Mono16(int frames, int rate = 44100)
{
    SampleFile f;
    f.channels = 1;
    f.bits = 16;
    f.frames = frames;
    f.rate = rate;
    return f;
}

std::string WriteValues(SamplerRig& rig, const std::string& name, const SampleFile& f,
                        const std::function<int(int)>& value)
{
    std::string pcm;
    for (int i = 0; i < f.frames; ++i) {
        const uint16_t v = uint16_t(int16_t(value(i)));
        pcm += char(v & 0xFF);
        pcm += char(v >> 8);
    }
    return rig.dir.Write(name, WavBuilder().Chunk("fmt ", FmtBody(1, f.rate, 16)).Chunk("data", pcm).Bytes());
}

// Plays key on a fresh voice of the zone for frames frames; the left output.
std::vector<float> PlayNote(SamplerRig& rig, SamplerZone* zone, int key, int frames)
{
    rig.Load([zone] { return std::vector<Zone*>{zone}; });
    rig.On(key);
    std::vector<float> l, r;
    rig.Play(frames, 128, l, r);
    return l;
}

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// A rig streaming or playing from memory.
SamplerRig::Options Streaming(bool on)
{
    SamplerRig::Options o;
    o.streaming = on;
    return o;
}

// A stereo 16-bit file longer than the start preload when streamed.
SampleFile LongStereo()
{
    SampleFile f;
    f.channels = 2;
    f.bits = 16;
    f.frames = 50000;
    return f;
}

} // namespace

// A ramp played a fifth up: each output frame is the straight line between
// the two frames around its fractional position.
TEST(SamplerRender, LinearInterpolationBetweenNeighbours)
{
    SamplerRig rig;
    const SampleFile f = Mono16(2000);
    const std::string path = WriteValues(rig, "ramp.wav", f, [](int i) { return i * 13 - 9000; });
    SamplerZone* z = MakeSampleZone(path, f);
    const std::vector<float> out = PlayNote(rig, z, 67, 1200);
    const double inc = std::exp2(7.0 / 12.0);
    std::vector<double> expected;
    double pos = 0.0;
    for (int k = 0; k < 1200; ++k, pos += inc) {
        const int i = int(pos);
        expected.push_back(Lerp(i * 13 - 9000, (i + 1) * 13 - 9000, pos - i) / 32768.0);
    }
    ExpectScaled(out, expected, 1e-5);
}

// Stereo noise at steps below, at and above one frame, from memory and
// streamed (past the start preload, so the windows change under the runs),
// in host blocks that split the runs anywhere: every frame is the straight
// line between its two neighbours, and the note stops at its last frame.
TEST(SamplerRender, InterpolatedRunsFollowTheFileToItsEnd)
{
    struct Case {
        bool streaming;
        int key;
        int block;
    };
    for (const Case& c : {Case{false, 61, 256}, Case{false, 48, 37}, Case{false, 95, 256},
                          Case{true, 61, 256}, Case{true, 67, 37}, Case{true, 84, 100},
                          Case{true, 49, 512}}) {
        SCOPED_TRACE(testing::Message() << "streaming " << c.streaming << " key " << c.key << " block "
                                        << c.block);
        SamplerRig rig(Streaming(c.streaming));
        const SampleFile f = LongStereo();
        const std::string path = rig.Write("s.wav", f);
        rig.Load([&] { return std::vector<Zone*>{MakeSampleZone(path, f)}; });
        rig.On(c.key);
        const double inc = std::exp2((c.key - 60) / 12.0);
        const int frames = int(f.frames / inc) + 200;
        std::vector<float> l, r;
        rig.Play(frames, c.block, l, r);
        const std::vector<float> data = SampleFloats(f);
        std::vector<double> expected[2];
        double pos = 0.0;
        for (int k = 0; k < frames; ++k, pos += inc) {
            const int i = int(pos);
            for (int s = 0; s < 2; ++s)
                expected[s].push_back(i >= f.frames - 2 ? 0.0
                                                        : Lerp(data[size_t(2 * i + s)],
                                                               data[size_t(2 * i + 2 + s)], pos - i));
        }
        ExpectScaled(l, expected[0]);
        ExpectScaled(r, expected[1]);
        EXPECT_TRUE(rig.synth->activeVoices.empty());
    }
}

// Looping: after frame E - 1 comes S; the seam interpolates towards S, never
// towards frame E; wraps that land beyond E wrap again.
TEST(SamplerRender, LoopWrapsAndInterpolatesAcrossTheSeam)
{
    struct Case {
        int key;
        int loopStart;
        int loopEnd;
    };
    for (const Case& c : {Case{61, 100, 200}, Case{60, 10, 11 + 1}, Case{60 + 55, 300, 310}}) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " loop " << c.loopStart << "-" << c.loopEnd);
        SamplerRig rig;
        const SampleFile f = Mono16(1000);
        auto value = [](int i) { return (i % 7) * 3000 - 9000 + i; };
        const std::string path = WriteValues(rig, "loop.wav", f, value);
        SamplerZone* z = MakeSampleZone(path, f);
        z->sample.loopFlag = 1;
        z->sample.loopStart = c.loopStart;
        z->sample.loopEnd = c.loopEnd;
        const std::vector<float> out = PlayNote(rig, z, c.key, 3000);
        const double inc = std::exp2((c.key - 60) / 12.0);
        const int s = c.loopStart;
        const int e = c.loopEnd;
        std::vector<double> expected;
        double pos = 0.0;
        for (int k = 0; k < 3000; ++k, pos += inc) {
            int i = int(pos);
            const double t = pos - i;
            while (i >= e)
                i -= e - s;
            pos = i + t;
            const double next = i == e - 1 ? value(s) : value(i + 1);
            expected.push_back(Lerp(value(i), next, t) / 32768.0);
        }
        ExpectScaled(out, expected, 1e-5);
        EXPECT_FALSE(rig.synth->activeVoices.empty());  // a loop plays on
    }
}

// Declick: the first and last `length` source frames are scaled by the
// table, which rises in equal dB steps from -100 dB, one step short of 0 dB.
TEST(SamplerRender, DeclickRampsAtEveryRate)
{
    struct Case {
        int rate;
        int length;
    };
    for (const Case& c : {Case{44100, 44}, Case{48000, 48}, Case{96000, 96}, Case{192000, 192},
                          Case{384000, 192}}) {
        SCOPED_TRACE(c.rate);
        SamplerRig::Options o;
        o.rate = c.rate;
        SamplerRig rig(o);
        const FadeTable& fade = rig.synth->fade;
        ASSERT_EQ(fade.length, c.length);
        EXPECT_EQ(fade.entries[0], 0.0);
        EXPECT_NEAR(fade.entries[c.length - 1], std::pow(10.0, -100.0 / c.length / 20.0), 1e-12);
        const SampleFile f = Mono16(1000, c.rate);
        const std::string path = WriteValues(rig, "dc.wav", f, [](int) { return 16384; });
        SamplerZone* z = MakeSampleZone(path, f);
        z->playFlag = 1;
        const std::vector<float> out = PlayNote(rig, z, 60, 1000);
        auto table = [&](int k) {
            return k == 0 ? 0.0 : std::pow(10.0, (k * 100.0 / c.length - 100.0) / 20.0);
        };
        const int last = f.frames - 2;
        std::vector<double> expected;
        for (int i = 0; i < last; ++i) {
            double g = 1.0;
            if (i < c.length)
                g = table(i);
            else if (last - i < c.length)
                g = table(last - i);
            expected.push_back(0.5 * g);
        }
        // The scale is taken from a frame at full level.
        std::vector<float> head(out.begin(), out.begin() + last);
        std::rotate(head.begin(), head.begin() + 500, head.end());
        std::rotate(expected.begin(), expected.begin() + 500, expected.end());
        ExpectScaled(head, expected, 1e-6);
    }
}

// Each sample synth declicks at its own rate: a synth made later at
// another rate (another instrument in the host) changes nothing.
TEST(SamplerRender, DeclickKeepsItsOwnRateBesideAnotherSynth)
{
    auto render = [](bool beside) {
        SamplerRig::Options o;
        SamplerRig rig(o);
        std::unique_ptr<SamplerRig> other;
        if (beside) {
            SamplerRig::Options fast;
            fast.rate = 192000;
            other = std::make_unique<SamplerRig>(fast);
        }
        const SampleFile f = Mono16(1000);
        const std::string path = WriteValues(rig, "dc.wav", f, [](int) { return 16384; });
        SamplerZone* z = MakeSampleZone(path, f);
        z->playFlag = 1;
        return PlayNote(rig, z, 60, 1000);
    };
    const std::vector<float> alone = render(false);
    ASSERT_LT(alone[1], alone[100]);  // the ramp is there
    EXPECT_EQ(render(true), alone);
}

TEST(SamplerRender, ShortSampleUsesTheFadeInWhereBothApply)
{
    SamplerRig rig;
    const SampleFile f = Mono16(60);
    const std::string path = WriteValues(rig, "dc.wav", f, [](int) { return 16384; });
    SamplerZone* z = MakeSampleZone(path, f);
    z->playFlag = 1;
    z->pan = 0;
    const std::vector<float> out = PlayNote(rig, z, 60, 200);
    // Rising over the first 44 frames although the end is near.
    for (int i = 1; i < 44; ++i)
        EXPECT_GT(out[size_t(i)], out[size_t(i - 1)]) << i;
    EXPECT_LT(out[50], out[43]);  // falling towards the end
    EXPECT_EQ(out[58], 0.0f);
}

// Edit points that do not fit the data are brought into it: no read
// outside the data, no table read outside the table, no hang.
TEST(SamplerRender, EditPointsAreCheckedAgainstTheData)
{
    struct Case {
        const char* name;
        long long start, end, loopStart, loopEnd;
        int loopFlag;
        bool sounds;
    };
    const Case cases[] = {
        {"start after end", 500, 100, 0, 4, 0, false},
        {"start equals end", 300, 300, 0, 4, 0, false},
        {"end beyond the data", 0, 1000000, 0, 4, 0, true},
        {"negative start", -50, 400, 0, 4, 0, true},
        {"start beyond the data", 5000, 9000, 0, 4, 0, false},
        {"loop end beyond the data", 0, 999, 100, 5000, 1, true},
        {"loop start after loop end", 0, 999, 600, 500, 1, true},
        {"negative loop start", 0, 999, -20, 500, 1, true},
        {"loop before a late start, declicked", 700, 999, 10, 20, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SamplerRig rig;
        const SampleFile f = Mono16(1000);
        const std::string path = WriteValues(rig, "e.wav", f, [](int i) { return 1000 + i; });
        SamplerZone* z = MakeSampleZone(path, f);
        z->sample.start = c.start;
        z->sample.end = c.end;
        z->sample.loopStart = c.loopStart;
        z->sample.loopEnd = c.loopEnd;
        z->sample.loopFlag = c.loopFlag;
        z->playFlag = 1;
        rig.Load([z] { return std::vector<Zone*>{z}; });
        rig.On(96);  // three octaves up: eight source frames a frame
        SamplerVoice* v = rig.Active();
        ASSERT_NE(v, nullptr);
        EXPECT_GE(v->PlayStart(), 0);
        EXPECT_LE(v->PlayStart(), v->PlayEnd());
        EXPECT_LE(v->PlayEnd(), 999);
        if (v->PlaysLoop()) {
            EXPECT_GE(v->LoopStartFrame(), 0);
            EXPECT_LT(v->LoopStartFrame(), v->LoopEndFrame());
            EXPECT_LE(v->LoopEndFrame(), 1000);
        }
        std::vector<float> l, r;
        rig.Play(4000, 256, l, r);
        double peak = 0.0;
        for (float x : l) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, double(std::fabs(x)));
        }
        EXPECT_LT(peak, 0.1);  // never more than the file holds (1000 + 999)/32768
        EXPECT_EQ(peak > 0.0, c.sounds);
    }
}

namespace {

// A voice holding a note of a fresh zone (made by setup) over a short file.
struct OneVoice {
    explicit OneVoice(const std::function<void(SamplerZone&)>& setup, int key = 60, int velocity = 127)
    {
        const SampleFile f = Mono16(5000);
        const std::string path = WriteValues(rig, "v.wav", f, [](int i) { return (i * 37) % 20000 - 10000; });
        zone = MakeSampleZone(path, f);
        setup(*zone);
        rig.Load([this] { return std::vector<Zone*>{zone}; });
        rig.On(key, velocity);
        voice = rig.Active();
    }
    SamplerRig rig;
    SamplerZone* zone = nullptr;
    SamplerVoice* voice = nullptr;
};

ControlConnectionParams Connection(int source, int destination, double amount)
{
    ControlConnectionParams c;
    c.source = source;
    c.destination = destination;
    c.amount = amount;
    return c;
}

} // namespace

// Cutoff: 20 x 2^(10 x 0.1 ln(cutoff - 18)), within 20..20000 Hz whatever the
// setting (at or below 18 Hz the logarithm has no value).
TEST(SamplerControl, CutoffMapsThroughItsCurveWithinLimits)
{
    struct Case {
        float cutoff;
        double hz;
        double tolerance;
    };
    const Case cases[] = {
        {19999.0f, 19142.0, 2.0}, {20.1f, 33.5, 0.1}, {1000.0f, 20 * std::exp2(std::log(982.0)), 0.5},
        {18.0f, 20 * std::exp2(std::log(2.0)), 1e-9}, {0.0f, 20 * std::exp2(std::log(2.0)), 1e-9},
        {-300.0f, 20 * std::exp2(std::log(2.0)), 1e-9}, {std::nanf(""), 20 * std::exp2(std::log(2.0)), 1e-9},
        {1e9f, 20 * std::exp2(std::log(19982.0)), 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        OneVoice one([&](SamplerZone& z) {
            z.filterType = Filter::kLoPass2Pole;
            z.filterFrequency = c.cutoff;
            z.filterScaling[0] = 0.0f;  // no velocity term
            z.filterScaling[1] = 0.0f;  // no envelope term
        });
        ASSERT_NE(one.voice, nullptr);
        const double hz = one.voice->CalcFilterFreq();
        EXPECT_NEAR(hz, c.hz, c.tolerance);
        EXPECT_GE(hz, 20.0);
        EXPECT_LE(hz, 20000.0);
        std::vector<float> l, r;
        one.rig.Play(2000, 512, l, r);
        for (float x : l)
            ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(SamplerControl, ResonanceConnectionIsClamped)
{
    for (double amount : {-5.0, 5.0}) {
        SCOPED_TRACE(amount);
        OneVoice one([&](SamplerZone& z) {
            z.filterType = Filter::kLoPass2Pole;
            z.filterResonance = 12.0f;
            // Velocity 127: value 1.
            z.SetConnection(Connection(122, ControlConnection::kDestFilterResonance, amount));
        });
        const double reso = one.voice->CalcFilterReso();
        EXPECT_EQ(reso, amount < 0 ? 0.0 : Filter::MAX_RESONANCE_DB);
    }
}

// Portamento 100 spreads a glide over 500 blocks: the remaining distance
// shrinks by 1/500 each block until a step truncates to 0.
TEST(SamplerControl, PortamentoGlidesOverFiveHundredBlocks)
{
    OneVoice one([](SamplerZone& z) { z.portamento = 100.0f; });
    SamplerVoice* v = one.voice;
    one.rig.On(72);  // a second key held: the voice glides
    EXPECT_EQ(v->glideSteps, 500);
    EXPECT_EQ(v->targetPitch - v->currentPitch, 78643200);  // one octave to go
    int32_t remaining = v->targetPitch - v->currentPitch;
    int blocks = 0;
    while (true) {
        v->CalculatePhaseIncrementFloat();
        const int32_t step = remaining / 500;
        ASSERT_EQ(v->glideStep, step);
        remaining -= step;
        ASSERT_EQ(v->targetPitch - v->currentPitch, remaining);
        ++blocks;
        if (step == 0)
            break;
    }
    EXPECT_GT(blocks, 500);
    EXPECT_LT(remaining, 500);
}

TEST(SamplerControl, WithoutPortamentoThePitchJumpsInOneBlock)
{
    OneVoice one([](SamplerZone&) {});
    SamplerVoice* v = one.voice;
    v->NoteRePitch(nullptr, 72);
    EXPECT_EQ(v->glideSteps, 1);
    v->CalculatePhaseIncrementFloat();
    EXPECT_EQ(v->currentPitch, v->targetPitch);
    EXPECT_NEAR(v->CalculatePhaseIncrementFloat(), 2.0, 1e-9);
}

// A gain connection at value 1 leaves the gain; at 0 with amount 1 it
// takes 96 dB off. All four tremolo depths 0 skip the tremolo.
TEST(SamplerControl, GainConnectionsAndTremolo)
{
    struct Case {
        int source;  // 7: volume controller, set to value
        int value;
        double amount;
        double factor;
    };
    for (const Case& c : {Case{7, 127, 1.0, 1.0}, Case{7, 0, 1.0, std::pow(10.0, -4.8)},
                          Case{7, 0, 0.5, std::pow(10.0, -2.4)}}) {
        SCOPED_TRACE(testing::Message() << c.value << " x " << c.amount);
        OneVoice plain([](SamplerZone&) {});
        OneVoice connected([&](SamplerZone& z) {
            z.SetConnection(Connection(c.source, ControlConnection::kDestGain, c.amount));
        });
        connected.rig.synth->ControlChange(0, c.source, uint8_t(c.value));
        EXPECT_NEAR(connected.voice->CalculateGain() / plain.voice->CalculateGain(), c.factor, 1e-9);
    }
    OneVoice tremolo([](SamplerZone& z) { z.lfos[0].rate = LFO::RateValue(5.0); });
    const double before = tremolo.voice->CalculateGain();
    tremolo.voice->lfo[0].SetValue(0.9);
    EXPECT_EQ(tremolo.voice->CalculateGain(), before);
    tremolo.zone->gainScaling[0] = 0.5f;
    EXPECT_NEAR(tremolo.voice->CalculateGain() / before, std::pow(10.0, -0.45 * 4.8), 1e-9);
}

// Trigger type 2: the note sounds only from its note-off on, and that
// note-off releases nothing.
TEST(SamplerControl, DelayedTriggerStartsAtTheNoteOff)
{
    OneVoice one([](SamplerZone& z) { z.triggerType = SamplerZone::kTriggerDelayed; });
    SamplerVoice* v = one.voice;
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->delayed);
    std::vector<float> l, r;
    one.rig.Play(1000, 256, l, r);
    const float delayedPriority = v->Priority();
    for (float x : l)
        ASSERT_EQ(x, 0.0f);
    one.rig.Off(60);
    EXPECT_FALSE(v->delayed);
    EXPECT_EQ(v->ampEnv.stage, Envelope::kSustain);  // not released
    EXPECT_FLOAT_EQ(v->Priority(), delayedPriority + 500.0f);
    one.rig.Play(1000, 256, l, r);
    double energy = 0.0;
    for (size_t i = 1000; i < l.size(); ++i)
        energy += double(l[i]) * l[i];
    EXPECT_GT(energy, 0.1);
}

// Finishing lets the zone go and clears the amplitude envelope's voice
// only while it still names the finishing voice.
TEST(SamplerControl, FinishingClearsOnlyItsOwnEnvelopeVoice)
{
    OneVoice one([](SamplerZone&) {});
    SamplerZone* z = one.zone;
    SamplerVoice* first = one.voice;
    EXPECT_EQ(z->envelopes[SamplerZone::kAmpEnv].voice, first);
    const int held = z->refCount;
    one.rig.On(61);  // a second voice of the same zone takes the settings over
    SamplerVoice* second = static_cast<SamplerVoice*>(one.rig.synth->activeVoices.back());
    ASSERT_NE(second, first);
    EXPECT_EQ(z->envelopes[SamplerZone::kAmpEnv].voice, second);
    EXPECT_EQ(z->refCount, held + 1);
    first->StopNote();
    first->Render();
    EXPECT_EQ(first->samplerZone, nullptr);
    EXPECT_EQ(z->envelopes[SamplerZone::kAmpEnv].voice, second);
    EXPECT_EQ(z->refCount, held);
    second->StopNote();
    second->Render();
    EXPECT_EQ(z->envelopes[SamplerZone::kAmpEnv].voice, nullptr);
    EXPECT_EQ(z->refCount, held - 1);
}

TEST(SamplerControl, StartOffsetBeyondTheBlockWaitsSilently)
{
    SamplerRig rig;
    const SampleFile f = Mono16(3000);
    const std::string path = WriteValues(rig, "o.wav", f, [](int) { return 16384; });
    rig.Load([&] { return std::vector<Zone*>{MakeSampleZone(path, f)}; });
    rig.synth->NoteOn(Note{0, 60}, 127, 700);  // in the second control block
    SamplerVoice* v = rig.Active();
    const double gainBefore = v->route.gain;
    std::vector<float> l, r;
    rig.Render(441, l, r);
    EXPECT_EQ(v->route.gain, gainBefore);  // no control update yet
    rig.Render(441, l, r);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(l[size_t(i)], 0.0f) << i;
    EXPECT_NE(l[705], 0.0f);
}

// Playing notes changes nothing the instrument saves: every envelope's
// curve shapes stay as set, also where a voice plays other shapes (the
// attack on the decay's curve, the fixed curves of the character filters).
TEST(SamplerControl, PlayingNotesLeavesTheSavedEnvelopesAsTheyWere)
{
    // The zone's envelope records as the instrument file holds them.
    auto records = [](SamplerZone& z) {
        std::string bytes;
        for (EnvelopeParams& e : z.envelopes) {
            std::stringstream s;
            e.Serialize(&s, true);
            bytes += s.str();
        }
        return bytes;
    };
    for (int filterType : {0, int(Filter::kLoPass2Pole), int(Filter::kAiry)}) {
        SCOPED_TRACE(filterType);
        std::string before;
        OneVoice one([&](SamplerZone& z) {
            z.filterType = filterType;
            for (EnvelopeParams& e : z.envelopes) {
                e.shape = 3;
                e.attackShape = 1;
                e.attackTime = TimeValue(0.02);
                e.releaseTime = TimeValue(0.05);
            }
            before = records(z);  // before any note
        });
        ASSERT_NE(one.voice, nullptr);
        std::vector<float> l, r;
        one.rig.Play(3000, 256, l, r);
        one.rig.Off(60);
        one.rig.On(62, 90);
        one.rig.Play(9000, 256, l, r);
        EXPECT_EQ(records(*one.zone), before);
        for (const EnvelopeParams& e : one.zone->envelopes) {
            EXPECT_EQ(e.shape, 3);
            EXPECT_EQ(e.attackShape, 1);
        }
    }
}

// A note choked by another of its exclusive group sounds up to the frame
// the choking note starts on, wherever that falls in the host block; a
// choke on a block's first frame silences it for the whole block.
TEST(SamplerControl, AChokedNoteSoundsUpToTheChokingNotesFrame)
{
    for (int at : {0, 1, 300, 700, 999}) {
        SCOPED_TRACE(at);
        SamplerRig rig;
        const SampleFile f = Mono16(20000);
        const std::string loud = WriteValues(rig, "loud.wav", f, [](int) { return 16384; });
        const std::string quiet = WriteValues(rig, "quiet.wav", f, [](int) { return 0; });
        rig.Load([&] {
            SamplerZone* open = MakeSampleZone(loud, f, 60, 60);
            SamplerZone* closed = MakeSampleZone(quiet, f, 62, 62);
            open->exclusiveGroup = closed->exclusiveGroup = 3;
            return std::vector<Zone*>{open, closed};
        });
        rig.On(60);
        std::vector<float> l, r;
        rig.Render(1000, l, r);
        rig.On(62, 127, at);
        rig.Render(1000, l, r);  // ticks at 1323 and 1764 inside this block
        for (int i = 1000; i < 1000 + at; ++i)
            ASSERT_GT(l[size_t(i)], 0.1f) << i;
        for (int i = 1000 + at; i < 2000; ++i)
            ASSERT_EQ(l[size_t(i)], 0.0f) << i;
        rig.Render(1000, l, r);
        EXPECT_EQ(rig.synth->activeVoices.size(), 1u);  // the choked voice is free again
    }
}

// Voices at a steady stereo gain add their frames straight into the bus;
// the sums must be the very ones of rendering into the voice's buffer and
// mixing that: same output to the bit, with overlapping notes (one of them
// filtered, so both ways meet on one bus), start offsets, pitched and
// unit-step playback, declick fades, a loop, panning, streamed and in
// memory.
TEST(SamplerRender, AddingStraightIntoTheBusSumsAsMixingTheVoiceBuffer)
{
    struct Case {
        bool streaming;
        int key;
        int offset;
        bool loop;
        bool declick;
    };
    for (const Case& c : {Case{false, 60, 0, false, false}, Case{false, 67, 100, false, true},
                          Case{false, 60, 300, true, false}, Case{true, 60, 0, false, false},
                          Case{true, 55, 17, false, true}, Case{true, 61, 0, true, true}}) {
        SCOPED_TRACE(testing::Message() << "streaming " << c.streaming << " key " << c.key << " offset "
                                        << c.offset << " loop " << c.loop << " declick " << c.declick);
        std::vector<float> outs[2][2];
        for (int direct = 0; direct < 2; ++direct) {
            SamplerRig rig(Streaming(c.streaming));
            const SampleFile f = LongStereo();
            const std::string path = rig.Write("s.wav", f);
            rig.Load([&] {
                SamplerZone* plain = MakeSampleZone(path, f, 0, 90);
                plain->playFlag = c.declick ? 1 : 0;
                plain->pan = 30 * 655360;
                if (c.loop) {
                    plain->sample.loopFlag = 1;
                    plain->sample.loopStart = 1000;
                    plain->sample.loopEnd = 21000;
                }
                SamplerZone* filtered = MakeSampleZone(path, f, 91, 127);
                filtered->filterType = Filter::kLoPass4Pole;
                filtered->filterFrequency = 3000.0f;
                return std::vector<Zone*>{plain, filtered};
            });
            for (int v = 0; v < rig.options.voices; ++v)
                rig.Voice(v)->addsToBus = direct == 1;
            rig.On(c.key, 127, c.offset);
            ASSERT_NE(rig.Active(), nullptr);
            EXPECT_EQ(rig.Active()->GetFileView() != nullptr, c.streaming);
            rig.On(c.key + 5, 90, c.offset + 33);
            rig.On(96, 110, 50);
            rig.Play(3000, 256, outs[direct][0], outs[direct][1]);
            rig.On(c.key, 70, 5);  // again over the ringing ones
            rig.Play(60000, 256, outs[direct][0], outs[direct][1]);
        }
        ExpectSameBuffers(outs[1][0], outs[0][0]);
        ExpectSameBuffers(outs[1][1], outs[0][1]);
        float peak = 0.0f;
        for (float x : outs[1][1])
            peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.1f);
    }
}
