// Cubic interpolation of the sample voice (interpolationMode 1, which
// nothing in the instrument sets): every output frame is the Catmull-Rom
// curve through the four frames from its integer position on, taken
// between the second and the third; past the end frame the taps are 0 and
// the note ends once its position has passed the end frame; declick fades
// in from the start frame and out towards the end frame + 1. The values
// here are the test's own: the curve in its basis-function form, reading
// the frames the test wrote into the file.
#include "engine/sampler/sampler_fixtures.h"
#include "engine/sampler/stream_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace corvane;
using namespace kivtest;

// The curve through p0..p3 at t between p1 (t = 0) and p2 (t = 1).
double CatmullRom(const double p[4], double t)
{
    const double t2 = t * t;
    const double t3 = t2 * t;
    return 0.5 * ((-t3 + 2.0 * t2 - t) * p[0] + (3.0 * t3 - 5.0 * t2 + 2.0) * p[1] +
                  (-3.0 * t3 + 4.0 * t2 + t) * p[2] + (t3 - t2) * p[3]);
}

// The declick ramp at 44.1 kHz: 44 steps of 100/44 dB from -100 dB, entry 0
// silent.
constexpr int kFadeLength = 44;
double Fade(int64_t k)
{
    return k == 0 ? 0.0 : std::pow(10.0, (double(k) * 100.0 / kFadeLength - 100.0) / 20.0);
}

struct CubicCase {
    const char* name;
    int channels;
    int frames;       // of the file
    int key;          // root key 60
    int tune;         // cents, so that positions fall between frames
    int start;
    int end;          // -1: the file's last frame
    int loopStart;    // -1: no loop
    int loopEnd;
    bool declick;
    int block;        // host block
    int outFrames;    // rendered; 0: until well past the end
    bool streamed;    // played streamed as well
};

std::ostream& operator<<(std::ostream& os, const CubicCase& c) { return os << c.name; }

const CubicCase kMemoryCases[] = {
    // name, ch, frames, key, tune, start, end, loop S, E, declick, block, out
    {"MonoFifthUp", 1, 3000, 67, 0, 0, -1, -1, 0, false, 128, 0, false},
    {"MonoOctaveDownDeclicked", 1, 1500, 48, 3, 0, -1, -1, 0, true, 37, 0, false},
    {"MonoAtItsRate", 1, 800, 60, 0, 0, -1, -1, 0, false, 256, 0, false},
    {"MonoEndBeforeTheData", 1, 2000, 65, 11, 100, 1500, -1, 0, true, 64, 0, false},
    {"MonoFourFramesAFrame", 1, 2000, 84, 5, 3, -1, -1, 0, true, 128, 0, false},
    {"StereoSlightlyUp", 2, 2500, 61, 7, 0, -1, -1, 0, true, 100, 0, false},
    {"StereoEndBeforeTheData", 2, 2000, 55, 0, 0, 1203, -1, 0, false, 512, 0, false},
    {"MonoLoop", 1, 1000, 63, 7, 0, -1, 100, 200, true, 128, 4000, false},
    {"MonoLoopOfTwoFramesFasterThanIt", 1, 1000, 79, 0, 0, -1, 10, 12, false, 64, 2000, false},
    {"MonoLoopOfOneFrame", 1, 1000, 53, 0, 0, -1, 40, 41, false, 64, 1000, false},
    {"MonoLoopBeforeALateStart", 1, 1000, 70, 2, 700, -1, 10, 20, true, 128, 1000, false},
    // A loop ends at the end frame at the latest.
    {"StereoLoopToTheEndFrame", 2, 1200, 58, 9, 0, -1, 300, 1199, true, 37, 5000, false},
};

// Beyond the start preload and round the ring of the stream.
const CubicCase kStreamedCases[] = {
    {"Mono", 1, 220000, 62, 5, 0, -1, -1, 0, true, 256, 0, true},
    {"Stereo", 2, 120000, 64, 3, 0, -1, -1, 0, true, 500, 0, true},
    {"StereoSlow", 2, 120000, 53, 7, 0, -1, -1, 0, false, 333, 0, true},
    {"StereoEndBeforeTheData", 2, 120000, 66, 0, 20, 100000, -1, 0, false, 128, 0, true},
    {"StereoLoop", 2, 120000, 72, 1, 0, -1, 40000, 110000, true, 512, 130000, true},
    {"MonoLoopToTheEndFrame", 1, 90000, 74, 0, 0, -1, 20000, 89999, false, 256, 120000, true},
};

struct Render {
    std::vector<float> left;
    std::vector<float> right;
    double increment = 0.0;
    bool sounding = false;  // a voice still playing at the end
    uint64_t underruns = 0;
};

// Plays the case's note with every voice in cubic mode. Streamed, the
// reader serves its passes before each host block, except for the blocks
// that start at output frames starveFrom <= f < starveTo.
Render Play(const CubicCase& c, bool streamed, int starveFrom = 0, int starveTo = 0)
{
    SamplerRig::Options o;
    o.streaming = streamed;
    SamplerRig rig(o);
    SampleFile f;
    f.channels = c.channels;
    f.bits = 16;
    f.frames = c.frames;
    f.seed = uint32_t(c.frames + c.key);
    const std::string path = rig.Write("c.wav", f);
    rig.Load([&] {
        SamplerZone* z = MakeSampleZone(path, f);
        z->sample.tune = c.tune * 65536;
        z->sample.start = c.start;
        z->sample.end = c.end < 0 ? c.frames - 1 : c.end;
        if (c.loopStart >= 0) {
            z->sample.loopFlag = 1;
            z->sample.loopStart = c.loopStart;
            z->sample.loopEnd = c.loopEnd;
        }
        z->playFlag = c.declick ? 1 : 0;
        return std::vector<Zone*>{z};
    });
    for (int v = 0; v < rig.options.voices; ++v)
        rig.Voice(v)->interpolationMode = 1;
    rig.On(c.key);
    Render out;
    if (SamplerVoice* v = rig.Active())
        out.increment = v->phaseIncrement;
    for (int done = 0; done < c.outFrames;) {
        const int n = std::min(c.block, c.outFrames - done);
        if (rig.dfd && !(done >= starveFrom && done < starveTo))
            rig.Serve();
        rig.Render(n, out.left, out.right);
        done += n;
    }
    out.sounding = !rig.synth->activeVoices.empty();
    out.underruns = rig.dfd ? rig.dfd->Underruns() : 0;
    return out;
}

// The case's frames on one side by the test's own reckoning.
std::vector<double> Expected(const CubicCase& c, double inc, int side)
{
    SampleFile f;
    f.channels = c.channels;
    f.bits = 16;
    f.frames = c.frames;
    f.seed = uint32_t(c.frames + c.key);
    const std::vector<float> data = SampleFloats(f);
    const bool loop = c.loopStart >= 0;
    const int64_t end = c.end < 0 ? c.frames - 1 : c.end;
    const int64_t length = c.loopEnd - c.loopStart;
    auto tap = [&](int64_t j) {
        if (loop) {
            while (j >= c.loopEnd)
                j -= length;
        } else if (j > end) {
            return 0.0;
        }
        return double(data[size_t(j * c.channels + side)]);
    };
    std::vector<double> out;
    double pos = c.start;
    bool over = false;
    for (int k = 0; k < c.outFrames; ++k, pos += inc) {
        int64_t i = int64_t(pos);
        const double t = pos - double(i);
        if (loop && i >= c.loopEnd) {
            while (i >= c.loopEnd)
                i -= length;
            pos = double(i) + t;
        }
        if (!loop && (over || i > end)) {
            over = true;
            out.push_back(0.0);
            continue;
        }
        const double p[4] = {tap(i), tap(i + 1), tap(i + 2), tap(i + 3)};
        double gain = 1.0;
        if (c.declick) {
            if (i >= c.start && i - c.start < kFadeLength)
                gain = Fade(i - c.start);
            else if (!loop && end + 1 - i < kFadeLength)
                gain = Fade(end + 1 - i);
        }
        out.push_back(CatmullRom(p, t) * gain);
    }
    return out;
}

class CubicPlays : public ::testing::TestWithParam<CubicCase> {
protected:
    void SetUp() override
    {
        c = GetParam();
        if (c.outFrames == 0) {
            const int64_t end = c.end < 0 ? c.frames - 1 : c.end;
            const double inc = std::exp2((c.key - 60) / 12.0 + c.tune / 1200.0);
            c.outFrames = int(double(end + 1 - c.start) / inc) + 300;
        }
    }
    void Check(const Render& r)
    {
        EXPECT_NEAR(r.increment, std::exp2((c.key - 60) / 12.0 + c.tune / 1200.0), 1e-9);
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "left" : "right");
            ExpectScaled(side == 0 ? r.left : r.right, Expected(c, r.increment, side % c.channels));
        }
        // A note without loop ends once past its end frame; a loop plays on.
        EXPECT_EQ(r.sounding, c.loopStart >= 0);
    }
    CubicCase c;
};

TEST_P(CubicPlays, EveryFrameIsTheCurveThroughItsFourFrames)
{
    Check(Play(c, c.streamed));
}

// The cubic routines built for processors with AVX2 play bit for bit as
// the plain ones.
TEST_P(CubicPlays, WideRoutinesPlayAsThePlainOnes)
{
    if (!SamplerVoice::WideRoutinesAvailable())
        GTEST_SKIP() << "this processor has no AVX2";
    struct Restore {
        ~Restore() { SamplerVoice::UseWideRoutines(true); }
    } restore;
    SamplerVoice::UseWideRoutines(false);
    const Render plain = Play(c, c.streamed);
    SamplerVoice::UseWideRoutines(true);
    const Render wide = Play(c, c.streamed);
    ExpectSameBuffers(plain.left, wide.left);
    ExpectSameBuffers(plain.right, wide.right);
}

auto CaseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Memory, CubicPlays, ::testing::ValuesIn(kMemoryCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Streamed, CubicPlays, ::testing::ValuesIn(kStreamedCases), CaseName);

class CubicStreamed : public CubicPlays {};

// Streamed, the windows of the file view change under the taps (start
// preload to stream, the ring's end, the loop's seam and the restart behind
// the loop preload): the note is the memory note sample for sample.
TEST_P(CubicStreamed, PlaysAsFromMemory)
{
    const Render memory = Play(c, false);
    const Render streamed = Play(c, true);
    EXPECT_EQ(streamed.underruns, 0u);
    ExpectSameBuffers(memory.left, streamed.left);
    ExpectSameBuffers(memory.right, streamed.right);
}

INSTANTIATE_TEST_SUITE_P(Files, CubicStreamed, ::testing::ValuesIn(kStreamedCases), CaseName);

// A streamed note whose frames the reader has not brought plays silence
// there, counts the underrun and keeps its place: once the reader is back
// the note goes on with the very frames it would have played.
TEST(CubicMode, AStreamedNoteKeepsItsPlaceThroughAnUnderrun)
{
    CubicCase c = kStreamedCases[1];
    c.outFrames = 90000;
    const double inc = std::exp2((c.key - 60) / 12.0 + c.tune / 1200.0);
    // The start preload holds about 32,768 frames: the note runs out of
    // data at about output frame 26,000, the reader comes back at 40,000.
    const Render r = Play(c, true, 0, 40000);
    EXPECT_GT(r.underruns, 0u);
    ASSERT_EQ(r.left.size(), size_t(c.outFrames));
    auto part = [](const auto& v, int from, int to) {
        return std::vector<typename std::decay_t<decltype(v)>::value_type>(v.begin() + from, v.begin() + to);
    };
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const std::vector<float>& out = side == 0 ? r.left : r.right;
        const std::vector<double> expected = Expected(c, inc, side);
        ExpectScaled(part(out, 0, 25000), part(expected, 0, 25000));
        const auto silent = std::count(out.begin() + 26000, out.begin() + 40000, 0.0f);
        EXPECT_GT(silent, 10000);
        ExpectScaled(part(out, 45000, c.outFrames), part(expected, 45000, c.outFrames));
    }
}

// The cubic mode is for pitched voices: a voice at the fixed rate plays
// its frames linearly whatever the mode says.
TEST(CubicMode, AFixedRateVoicePlaysLinearly)
{
    SamplerRig rig;
    SampleFile f;
    f.channels = 1;
    f.bits = 16;
    f.frames = 1000;
    const std::string path = rig.Write("n.wav", f);
    rig.Load([&] { return std::vector<Zone*>{MakeSampleZone(path, f)}; });
    for (int v = 0; v < rig.options.voices; ++v) {
        rig.Voice(v)->interpolationMode = 1;
        rig.Voice(v)->nonPitched = true;
    }
    rig.On(72);  // the key does not matter
    std::vector<float> l, r;
    rig.Play(900, 128, l, r);
    const std::vector<float> data = SampleFloats(f);
    const double inc = double(48000.0f / 44100.0f);
    std::vector<double> expected;
    double pos = 0.0;
    for (int k = 0; k < 900; ++k, pos += inc) {
        const int i = int(pos);
        const double t = pos - i;
        expected.push_back(i >= f.frames - 2 ? 0.0 : data[size_t(i)] + (data[size_t(i + 1)] - data[size_t(i)]) * t);
    }
    ExpectScaled(l, expected);
}

} // namespace
