#include "engine/resonator/PFilter.h"

#include "engine/dsp/Filter.h"

#include "engine/resonator/Maths.h"
#include "engine/sampler/SampleData.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using corvane::IFilter;
using corvane::Lane4;
using corvane::PFilter;

namespace {

using Process = void (PFilter::*)(double*, const double*, int, int);

// One resonator type: its process, the number the voice gives it
// (set_stability, set_pitch_finetune) and whether it outputs lanes 2-3.
struct TypeCase {
    const char* name;
    Process process;
    int type;
    bool twoX;
};

const TypeCase kTypes[] = {
    {"Type1_2X", &PFilter::Type1_2X_Process, 1, true},
    {"Type1_1X", &PFilter::Type1_1X_Process, 2, false},
    {"Type2_2X", &PFilter::Type2_2X_Process, 3, true},
    {"Type2_1X", &PFilter::Type2_1X_Process, 4, false},
    {"Type3_2X", &PFilter::Type3_2X_Process, 5, true},
    {"Type3_1X", &PFilter::Type3_1X_Process, 6, false},
    {"Type4_2X", &PFilter::Type4_2X_Process, 7, true},
    {"Type4_1X", &PFilter::Type4_1X_Process, 8, false},
    {"Thru", &PFilter::Type_Thru_Process, 9, false},
};

constexpr int kBlock = 441;
constexpr double kScale = 4.76837158203125e-07;  // 2^-21

// A filter set up the way the voice sets one up for a note of this type.
std::unique_ptr<PFilter> NewFilter(const TypeCase& t, int rate = 44100)
{
    auto f = std::make_unique<PFilter>();
    f->SetSampleRate(rate);
    f->set_pitch_finetune(0, t.type);
    f->set_stability(0.0f, 0.0f, t.type);
    f->set_pitch(0, true);
    return f;
}

// Runs `frames` interleaved stereo frames through the process in blocks.
void RunBlocks(PFilter& f, Process p, std::vector<double>& buffer, int block,
         const std::vector<double>* excitation = nullptr)
{
    const int frames = int(buffer.size() / 2);
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        (f.*p)(buffer.data() + 2 * start, excitation ? excitation->data() + 2 * start : nullptr, n,
               0);
    }
}

std::vector<double> Impulse(int frames)
{
    std::vector<double> b(size_t(frames) * 2, 0.0);
    b[0] = b[1] = 1.0;
    return b;
}

std::vector<double> Noise(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    std::vector<double> b(size_t(frames) * 2);
    for (double& v : b)
        v = dist(rng);
    return b;
}

// The period of a decaying resonance, in frames, from the highest
// autocorrelation peak of the left channel, refined between lags. The frames
// before maxLag are left out: the impulse itself, passed straight through,
// would pull the peak toward a whole number of frames.
double PeriodFromAutocorrelation(const std::vector<double>& buffer, int minLag, int maxLag)
{
    const int frames = int(buffer.size() / 2);
    auto ac = [&](int lag) {
        double sum = 0.0;
        for (int n = maxLag; n + lag < frames; ++n)
            sum += buffer[2 * n] * buffer[2 * (n + lag)];
        return sum;
    };
    int best = minLag;
    double bestValue = -1e300;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double v = ac(lag);
        if (v > bestValue) {
            bestValue = v;
            best = lag;
        }
    }
    const double a = ac(best - 1), b = bestValue, c = ac(best + 1);
    return best + 0.5 * (a - c) / (a - 2 * b + c);
}

std::string PrintLane(const Lane4& l)
{
    return std::to_string(l.v[0]) + ", " + std::to_string(l.v[1]) + ", " +
           std::to_string(l.v[2]) + ", " + std::to_string(l.v[3]);
}

void ExpectLanes(const Lane4& got, const Lane4& want)
{
    for (int l = 0; l < 4; ++l)
        EXPECT_FLOAT_EQ(got.v[l], want.v[l]) << "lane " << l << " of " << PrintLane(got);
}

TEST(PFilterTest, TuningReferenceAndPitchSteps)
{
    PFilter f;
    EXPECT_EQ(f.tuning_reference(), 34153);
    EXPECT_EQ(f.finetune_offset(), 120);
    EXPECT_EQ(f.delay_step(), 33736);
    f.set_pitch(0, true);
    EXPECT_EQ(f.pitch_step(), 67668);
    EXPECT_EQ(f.delay_step(), 67668);
    EXPECT_EQ(PFilter::ReadDistance(PFilter::TUNEREF_S, 67668 * 256), 1603);
    f.set_pitch(32768, true);
    EXPECT_EQ(f.pitch_step(), 135336);
    f.set_pitch(-32768, true);
    EXPECT_EQ(f.pitch_step(), 33834);
    // Not immediate: only the target moves.
    f.set_pitch(0, false);
    EXPECT_EQ(f.target_delay_step(), 67668);
    EXPECT_EQ(f.delay_step(), 33834);
}

TEST(PFilterTest, FinetuneOffsetByType)
{
    const struct {
        int type;
        int offset;
    } cases[] = {{1, 120}, {2, 120}, {3, 220}, {4, 120}, {5, 180}, {6, 120},
                 {7, 30},  {8, 120}, {9, 120}, {0, 120}, {42, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PFilter f;
        f.set_pitch_finetune(-7, c.type);
        EXPECT_EQ(f.finetune_offset(), c.offset - 7);
        f.set_pitch(0, true);
        EXPECT_EQ(f.pitch_step(), corvane::Maths::exp2(34153 + c.offset - 7));
    }
}

TEST(PFilterTest, DelayStepFollowsTheSampleRate)
{
    const struct {
        double rate;
        int step;
        int rateFactor;
    } cases[] = {{44100, 67668, 256}, {48000, 62169, 278}, {22050, 135336, 128},
                 {96000, 31084, 557}, {100, 29841588, 1}};  // 100 Hz: the formula gives 0
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        PFilter f;
        f.SetSampleRate(c.rate);
        EXPECT_EQ(f.sample_rate(), int(c.rate));
        f.set_pitch(0, true);
        EXPECT_EQ(f.delay_step(), c.step);
        EXPECT_EQ(f.rate_factor(), c.rateFactor);
    }
    PFilter f;
    for (double bad : {0.0, -48000.0, 0.5, std::nan("")})
        f.SetSampleRate(bad);
    EXPECT_EQ(f.sample_rate(), 44100);
}

// The fresh filter's note at pitch 0 rings at 44100 / (1603 / 16) = 440.2 Hz.
TEST(PFilterTest, PitchZeroResonatesAt440)
{
    const TypeCase& t = kTypes[1];  // Type1 1X
    auto f = NewFilter(t);
    std::vector<double> b = Impulse(16384);
    RunBlocks(*f, t.process, b, kBlock);
    const double period = PeriodFromAutocorrelation(b, 40, 400);
    // The loop filter's phase moves the peak by a few hundredths of a sample.
    EXPECT_NEAR(44100.0 / period, 440.2, 0.3) << period;
}

TEST(PFilterTest, OctavesUpAndDownDoubleAndHalveTheFrequency)
{
    const TypeCase& t = kTypes[1];
    const struct {
        int pitch;
        double hz;
    } cases[] = {{32768, 880.3}, {-32768, 220.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        auto f = NewFilter(t);
        f->set_pitch(c.pitch, true);
        std::vector<double> b = Impulse(16384);
        RunBlocks(*f, t.process, b, kBlock);
        const double period = PeriodFromAutocorrelation(b, 30, 500);
        EXPECT_NEAR(44100.0 / period, c.hz, c.hz * 0.002) << period;
    }
}

// Every delay type rings at the note's period, at every sample rate, within
// the few samples that its read offset, taps and loop filter add or take
// (Type1 within a tenth of a sample; Type4, whose loop filter shortens the
// loop, within one sample).
TEST(PFilterTest, EveryTypeIsInTuneAtEveryRate)
{
    for (const TypeCase& t : kTypes) {
        if (t.type == 9)
            continue;
        for (int rate : {22050, 44100, 48000, 96000}) {
            SCOPED_TRACE(std::string(t.name) + " at " + std::to_string(rate));
            auto f = NewFilter(t, rate);
            std::vector<double> b = Impulse(rate / 2);
            RunBlocks(*f, t.process, b, rate / 100);
            const double period = PeriodFromAutocorrelation(b, rate / 1000, rate / 290);
            const double slack = t.type <= 2 ? 0.1 : t.type <= 6 ? 0.6 : 1.0;
            EXPECT_NEAR(period, rate / 440.2, slack);
        }
    }
}

// An impulse against the closed form of its first echo: written to slot 0,
// read back 1603/16 slots later, split 13/16 and 3/16 over two frames by the
// interpolation, passed through the DC blocker and scaled by the height.
TEST(PFilterTest, FirstEchoMatchesItsClosedForm)
{
    PFilter f;
    f.set_pitch(0, true);
    std::vector<double> b = Impulse(110);
    f.Type1_1X_Process(b.data(), nullptr, 110, 0);
    const double gain = 0.2 * 2000 * 256 * kScale;  // G x A x S
    EXPECT_NEAR(b[0], gain, 1e-7);
    EXPECT_NEAR(b[1], gain, 1e-7);
    for (int k = 1; k < 100; ++k)
        ASSERT_NEAR(b[2 * k], 0.0, 1e-7) << k;
    const double h = 0.9615, r = 0.998, y0 = 0.2;
    const double d100 = y0 * 13 / 16, d101 = y0 * 3 / 16 - d100 + r * d100;
    EXPECT_NEAR(b[200], d100 * h * 2000 * 256 * kScale, 1e-7);
    EXPECT_NEAR(b[202], d101 * h * 2000 * 256 * kScale, 1e-7);
    EXPECT_NEAR(b[201], d100 * 0.9614 * 2000 * 256 * kScale, 1e-7);  // right lane's height
}

// The first output frame of an impulse: the input gain, the amplitude and
// the type's output scale; a 2X type outputs lanes 2-3, which received lanes
// 0-1 of the loop value.
TEST(PFilterTest, FirstFrameShowsEachTypesOutputScale)
{
    const double scales[9][2] = {{3.5e-7, 3.5e-7}, {kScale, kScale}, {4.77e-7, 4e-7},
                                 {kScale, kScale}, {kScale, 4e-7},   {kScale, kScale},
                                 {kScale, kScale}, {kScale, kScale}, {kScale, kScale}};
    for (int i = 0; i < 9; ++i) {
        const TypeCase& t = kTypes[i];
        SCOPED_TRACE(t.name);
        auto f = NewFilter(t);
        std::vector<double> b = Impulse(4);
        (f.get()->*t.process)(b.data(), nullptr, 4, 0);
        EXPECT_NEAR(b[0], 0.2 * 512000 * float(scales[i][0]), 1e-6);
        EXPECT_NEAR(b[1], 0.2 * 512000 * float(scales[i][1]), 1e-6);
    }
}

TEST(PFilterTest, ThruScalesInputAndExcitationAndLeavesTheLoop)
{
    PFilter f;
    f.set_pitch(0, true);
    std::vector<double> ring = Noise(2000, 3);
    f.Type2_1X_Process(ring.data(), nullptr, 2000, 0);
    const int phase = f.get_phase();
    const Lane4 slot = f.delay_slot(1234), d1 = f.state_vector(5), y2 = f.state_vector(1);

    std::vector<double> b(2 * kBlock, 1.0), excitation(2 * kBlock, 0.5);
    f.Type_Thru_Process(b.data(), nullptr, 1, 0);
    EXPECT_NEAR(b[0], 0.0488281, 1e-7);
    EXPECT_NEAR(b[1], 0.0488281, 1e-7);
    f.Type_Thru_Process(b.data() + 2, excitation.data(), kBlock - 1, 0);
    for (int k = 1; k < kBlock; ++k)
        ASSERT_NEAR(b[2 * k], 1.5 * 0.0488281, 1e-7) << k;
    EXPECT_EQ(f.get_phase(), phase);
    ExpectLanes(f.delay_slot(1234), slot);
    ExpectLanes(f.state_vector(5), d1);
    ExpectLanes(f.state_vector(1), y2);
}

TEST(PFilterTest, AmplitudeRampsOverOneBlock)
{
    PFilter f;
    f.set_amplitude(4000, false);
    std::vector<double> b(2 * kBlock, 1.0);
    f.Type_Thru_Process(b.data(), nullptr, kBlock, 0);
    const int dA = (4000 - 2000) * 256 / kBlock;  // whole units per frame
    for (int k = 0; k < kBlock; ++k)
        ASSERT_NEAR(b[2 * k], 0.2 * (512000.0 + k * dA) * kScale, 1e-6) << k;
    EXPECT_EQ(f.amplitude(), 4000);
    std::vector<double> c(2 * 4, 1.0);
    f.Type_Thru_Process(c.data(), nullptr, 4, 0);
    EXPECT_NEAR(c[6], 0.2 * 1024000 * kScale, 1e-6);
}

// Loop coefficients, tap weights and output scale that each process sets,
// and what it keeps, run in an order that shows the keeping.
TEST(PFilterTest, TypeProcessesSetOrKeepTheirConstants)
{
    const Lane4 initialR = {{0.9995f, 0.9995f, 0.9995f, 0.9995f}};
    const Lane4 s21 = {{float(kScale), float(kScale), float(kScale), float(kScale)}};
    const struct {
        Process process;
        int stability;  // set_stability type before the block, 0 for none
        Lane4 R, T, S;
    } steps[] = {
        // Type2 2X keeps R as construction left it, sets S.
        {&PFilter::Type2_2X_Process, 0, initialR, {{0, 1, 1, 0}}, {{4.77e-7f, 4e-7f, 4.77e-7f, 4e-7f}}},
        // A 1X type after a 2X type keeps the 2X type's output scale.
        {&PFilter::Type1_1X_Process, 0, {{0.998f, 0.998f, 0.998f, 0.998f}}, {{0, 0, 0, 0}},
         {{4.77e-7f, 4e-7f, 4.77e-7f, 4e-7f}}},
        {&PFilter::Type2_2X_Process, 3, {{0.998f, 0.998f, 0.999f, 0.998f}}, {{0, 1, 1, 0}},
         {{4.77e-7f, 4e-7f, 4.77e-7f, 4e-7f}}},
        {&PFilter::Type1_2X_Process, 0, {{0.998f, 0.997f, 0.997f, 0.998f}}, {{0, 0, 0, 0}},
         {{3.5e-7f, 3.5e-7f, 3.5e-7f, 3.5e-7f}}},
        {&PFilter::Type2_1X_Process, 0, initialR, {{1, 0, 1, 0}}, {{3.5e-7f, 3.5e-7f, 3.5e-7f, 3.5e-7f}}},
        {&PFilter::Type3_2X_Process, 0, {{0.9985f, 0.9988f, 0.9995f, 0.9995f}}, {{0, 1, 0, 1}},
         {{float(kScale), 4e-7f, float(kScale), 4e-7f}}},
        {&PFilter::Type4_2X_Process, 7, {{0.475f, 0.475f, 0.668f, 0.665f}}, {{0, 1, 0, 1}},
         {{float(kScale), 4e-7f, float(kScale), 4e-7f}}},
        {&PFilter::Type3_1X_Process, 0, initialR, {{0, 1, 0, 1}}, {{float(kScale), 4e-7f, float(kScale), 4e-7f}}},
        {&PFilter::Type4_1X_Process, 8, {{0.675f, 0.675f, 0.675f, 0.675f}}, {{0, 1, 0, 1}},
         {{float(kScale), 4e-7f, float(kScale), 4e-7f}}},
        // Type4 with R left by another type runs with it.
        {&PFilter::Type_Thru_Process, 0, {{0.998f, 0.998f, 0.998f, 0.998f}}, {{0, 0, 0, 0}},
         {{float(kScale), 4e-7f, float(kScale), 4e-7f}}},
        {&PFilter::Type4_1X_Process, 0, {{0.998f, 0.998f, 0.998f, 0.998f}}, {{0, 1, 0, 1}},
         {{float(kScale), 4e-7f, float(kScale), 4e-7f}}},
    };
    PFilter f;
    f.set_pitch(0, true);
    ExpectLanes(f.output_scale(), s21);
    ExpectLanes(f.loop_coefficients(), initialR);
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        if (s.stability)
            f.set_stability(0.0f, 0.0f, s.stability);
        std::vector<double> b = Noise(64, 1);
        (f.*s.process)(b.data(), nullptr, 64, 0);
        ExpectLanes(f.loop_coefficients(), s.R);
        ExpectLanes(f.tap_weights(), s.T);
        ExpectLanes(f.output_scale(), s.S);
    }
}

TEST(PFilterTest, SetStabilityByType)
{
    const Lane4 before = {{0.9995f, 0.9995f, 0.9995f, 0.9995f}};
    const struct {
        int type;
        Lane4 R;
    } cases[] = {
        {3, {{0.998f, 0.998f, 0.999f, 0.998f}}}, {7, {{0.475f, 0.475f, 0.668f, 0.665f}}},
        {8, {{0.675f, 0.675f, 0.675f, 0.675f}}}, {0, before}, {1, before}, {2, before},
        {4, before}, {5, before}, {6, before}, {9, before}, {-3, before}, {100, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PFilter f;
        f.set_stability(1.0f, 2.0f, c.type);
        ExpectLanes(f.loop_coefficients(), c.R);
        // Another type afterwards keeps what the last one set.
        f.set_stability(0.5f, 0.5f, 1);
        ExpectLanes(f.loop_coefficients(), c.R);
    }
}

TEST(PFilterTest, GainHeightPhaseAndAmplitudeSetters)
{
    PFilter f;
    f.set_gain(0.7f);
    ExpectLanes(f.input_gains(), {{0.7f, 0.7f, 0.7f, 0.7f}});
    f.set_height(0.5f, false);
    EXPECT_EQ(f.get_height(), 1.0f);
    f.set_height(0.25f, true);
    EXPECT_EQ(f.get_height(), 0.25f);
    f.set_phase(0x12345);
    EXPECT_EQ(f.get_phase(), 0x345);
    f.set_amplitude(3000, false);
    EXPECT_EQ(f.amplitude(), 2000);
    EXPECT_EQ(f.target_amplitude(), 3000);
    f.set_amplitude(100, true);
    EXPECT_EQ(f.amplitude(), 100);
}

TEST(PFilterTest, FilterInterfaceIsInert)
{
    PFilter f;
    IFilter& i = f;
    for (int id : {IFilter::kParamType, IFilter::kParamFrequency, IFilter::kParamQ, 0, -1, 999}) {
        i.SetParam(id, 1234.0);
        EXPECT_EQ(i.GetParam(id), 0.0) << id;
    }
    std::vector<double> b = Noise(64, 5), copy = b;
    i.Process(b.data(), 64, 2);
    EXPECT_EQ(b, copy);
}

TEST(PFilterTest, DeletedThroughTheFilterInterface)
{
    static_assert(std::has_virtual_destructor_v<IFilter>);
    // AddressSanitizer reports a size mismatch if the destructor is not virtual.
    std::unique_ptr<IFilter> f(new PFilter());
    f->Reset();
}

TEST(PFilterTest, ZeroFramesAndNullBufferChangeNothing)
{
    PFilter f;
    f.set_pitch(0, true);
    f.set_amplitude(5000, false);
    std::vector<double> b = Noise(8, 2), copy = b;
    for (const TypeCase& t : kTypes) {
        (f.*t.process)(b.data(), nullptr, 0, 0);
        (f.*t.process)(b.data(), nullptr, -5, 0);
        (f.*t.process)(nullptr, nullptr, 64, 0);
    }
    EXPECT_EQ(b, copy);
    EXPECT_EQ(f.amplitude(), 2000);
    EXPECT_EQ(f.get_phase(), 0);
}

// A transient of `frames` frames whose left sample k is k + 1 and right
// sample -(k + 1), so every slot shows which frame it holds.
std::vector<float> Ramp(int frames, int channels)
{
    std::vector<float> t(size_t(frames) * channels);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            t[size_t(k) * channels + c] = float(c == 1 ? -(k + 1) : k + 1) + 0.25f * float(c > 1);
    return t;
}

TEST(PFilterTest, LoadDelaySplitsLongTransientsOverTheLanes)
{
    const struct {
        int frames;
        int channels;
    } cases[] = {{10000, 2}, {8192, 2}, {5000, 2}, {4096, 2}, {100, 2}, {6000, 1}, {9000, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.channels) + " ch");
        PFilter f;
        // What an earlier note left behind.
        const std::vector<float> old(8192 * 2, 7.0f);
        f.load_delay(old.data(), 2, 8192, 1.0f);
        const std::vector<float> t = Ramp(c.frames, c.channels);
        f.load_delay(t.data(), c.channels, c.frames, 0.5f);
        const int n = std::min(c.frames, 8192);
        for (int k = 0; k < 4096; ++k) {
            const Lane4& s = f.delay_slot(k);
            const float low = k < n ? 0.5f * float(k + 1) : 0.0f;
            const float high = k + 4096 < n ? 0.5f * float(k + 4097) : 0.0f;
            const float sign = c.channels == 1 ? 1.0f : -1.0f;  // mono feeds both sides
            ASSERT_EQ(s.v[0], low) << k;
            ASSERT_EQ(s.v[1], sign * low) << k;
            ASSERT_EQ(s.v[2], high) << k;
            ASSERT_EQ(s.v[3], sign * high) << k;
        }
    }
}

TEST(PFilterTest, LoadDelayWithoutATransientClearsTheLine)
{
    PFilter fresh;
    for (int k = 0; k < 4096; ++k)
        ASSERT_EQ(fresh.delay_slot(k).v[0] + fresh.delay_slot(k).v[3], 0.0f) << k;
    const std::vector<float> old(8192 * 2, 7.0f);
    const struct {
        const float* data;
        int channels;
        int64_t frames;
    } cases[] = {{nullptr, 2, 100}, {old.data(), 2, 0}, {old.data(), 0, 100}, {old.data(), 2, -1}};
    for (const auto& c : cases) {
        PFilter f;
        f.load_delay(old.data(), 2, 8192, 1.0f);
        f.load_delay(c.data, c.channels, c.frames, 0.0f);
        for (int k = 0; k < 4096; ++k)
            for (int l = 0; l < 4; ++l)
                ASSERT_EQ(f.delay_slot(k).v[l], 0.0f) << k;
    }
}

// A transient's sample data gives the channel count: a mono transient of n
// frames is read as n floats (AddressSanitizer would report reading 2n), and
// feeds both sides.
TEST(PFilterTest, LoadDelayFromSampleDataReadsByItsChannelCount)
{
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        corvane::SampleData data(true);
        const int frames = 5000;
        const std::vector<float> ramp = Ramp(frames, channels);
        float* samples = new float[ramp.size()];
        std::copy(ramp.begin(), ramp.end(), samples);
        data.SetData(samples);
        data.frameCount = frames;
        data.channels = channels;
        PFilter f;
        f.load_delay(&data, data.GetDataPtr32(0), 2.0f);
        const float sign = channels == 1 ? 1.0f : -1.0f;
        for (int k = 0; k < 4096; ++k) {
            const Lane4& s = f.delay_slot(k);
            const float high = k + 4096 < frames ? 2.0f * float(k + 4097) : 0.0f;
            ASSERT_EQ(s.v[0], 2.0f * float(k + 1)) << k;
            ASSERT_EQ(s.v[1], sign * 2.0f * float(k + 1)) << k;
            ASSERT_EQ(s.v[2], high) << k;
            ASSERT_EQ(s.v[3], sign * high) << k;
        }
        // No transient, or no data: the line is cleared for the next note.
        f.load_delay(static_cast<const corvane::SampleData*>(nullptr), nullptr, 0.0f);
        EXPECT_EQ(f.delay_slot(5).v[0], 0.0f);
        f.load_delay(&data, data.GetDataPtr32(0), 1.0f);
        f.load_delay(&data, nullptr, 1.0f);
        EXPECT_EQ(f.delay_slot(5).v[0], 0.0f);
    }
}

// Lanes 2-3 of a loaded transient ring only in a 2X type's output.
TEST(PFilterTest, UpperLanesOfTheTransientAreHeardOnlyIn2X)
{
    std::vector<float> t(8192 * 2, 0.0f);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (size_t i = 4096 * 2; i < t.size(); ++i)
        t[i] = dist(rng);
    auto peak = [&](const TypeCase& type) {
        auto f = NewFilter(type);
        f->load_delay(t.data(), 2, 8192, 1.0f);
        std::vector<double> b(2 * 4410, 0.0);
        RunBlocks(*f, type.process, b, kBlock);
        double m = 0;
        for (double v : b)
            m = std::max(m, std::abs(v));
        return m;
    };
    EXPECT_LT(peak(kTypes[1]), 1e-6);  // Type1 1X
    EXPECT_GT(peak(kTypes[0]), 1e-2);  // Type1 2X
    EXPECT_LT(peak(kTypes[3]), 1e-6);  // Type2 1X
    EXPECT_GT(peak(kTypes[2]), 1e-2);  // Type2 2X
}

// With settings that do not ramp, how the frames are cut into blocks does not
// change a bit of the output; a block longer than zero_buf without an
// excitation runs in pieces and matches explicit zeros.
TEST(PFilterTest, BlockPartitionDoesNotChangeTheOutput)
{
    const int frames = 10000;
    const std::vector<double> zeros(2 * frames, 0.0);
    std::vector<float> transient(3000 * 2);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (float& v : transient)
        v = dist(rng);
    for (const TypeCase& t : kTypes) {
        SCOPED_TRACE(t.name);
        std::vector<double> reference;
        for (int block : {frames, 4096, kBlock, 64, 7, 1}) {
            SCOPED_TRACE(block);
            for (bool explicitZeros : {false, true}) {
                auto f = NewFilter(t);
                f->load_delay(transient.data(), 2, 3000, 0.3f);
                std::vector<double> b = Impulse(frames);
                RunBlocks(*f, t.process, b, block, explicitZeros ? &zeros : nullptr);
                if (reference.empty())
                    reference = b;
                for (size_t i = 0; i < b.size(); ++i)
                    ASSERT_EQ(b[i], reference[i]) << "sample " << i;
                EXPECT_EQ(f->get_phase(), t.type == 9 ? 0 : (frames & 4095) << 15);
            }
        }
    }
}

// A biquad run inside a type process, on its input or on its output, gives
// the very samples of a pass of the filter over the buffer before or after
// the process: every type, one and two sections, with and without an
// excitation (blocks longer than the zeros the process reads in pieces),
// through pitch and amplitude ramps; the filter's state carries on alike.
TEST(PFilterTest, ABiquadStageInsideTheProcessPlaysAsAPassOfItsOwn)
{
    using Staged = void (PFilter::*)(double*, const double*, int, int, corvane::Filter::StereoBiquad*, bool);
    const Staged staged[] = {&PFilter::Type1_2X_Process, &PFilter::Type1_1X_Process,
                             &PFilter::Type2_2X_Process, &PFilter::Type2_1X_Process,
                             &PFilter::Type3_2X_Process, &PFilter::Type3_1X_Process,
                             &PFilter::Type4_2X_Process, &PFilter::Type4_1X_Process};
    using corvane::Filter;
    std::vector<float> transient(3000 * 2);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (float& v : transient)
        v = dist(rng);
    for (int type = 0; type < 8; ++type) {
        const TypeCase& t = kTypes[type];
        for (int filterType : {int(Filter::kLoPass2Pole), int(Filter::kHiPass4Pole)}) {
            for (bool first : {false, true}) {
                for (int block : {kBlock, 5000}) {
                    SCOPED_TRACE(testing::Message() << t.name << " filter " << filterType << " first "
                                                    << first << " block " << block);
                    auto split = NewFilter(t);
                    auto fused = NewFilter(t);
                    Filter splitFilter, fusedFilter;
                    for (Filter* f : {&splitFilter, &fusedFilter}) {
                        f->SetSampleRate(44100.0);
                        f->SetType(filterType, true);
                        f->SetFreq(1500.0, true);
                        f->SetResonance(9.0, true);
                    }
                    for (PFilter* f : {split.get(), fused.get()})
                        f->load_delay(transient.data(), 2, 3000, 0.3f);
                    const std::vector<double> excitation = Noise(block, 5);
                    for (int b = 0; b < 3; ++b) {
                        const double* exc = block == 5000 ? nullptr : excitation.data();
                        std::vector<double> x = Noise(block, 11 + unsigned(b));
                        std::vector<double> y = x;
                        if (first)
                            splitFilter.Process(x.data(), block, 2);
                        (split.get()->*t.process)(x.data(), exc, block, 0);
                        if (!first)
                            splitFilter.Process(x.data(), block, 2);
                        Filter::StereoBiquad stage;
                        ASSERT_TRUE(fusedFilter.BeginStereoBiquad(stage));
                        (fused.get()->*staged[type])(y.data(), exc, block, 0, &stage, first);
                        fusedFilter.EndStereoBiquad(stage);
                        for (size_t i = 0; i < x.size(); ++i)
                            ASSERT_EQ(y[i], x[i]) << "block " << b << " sample " << i;
                        for (PFilter* f : {split.get(), fused.get()}) {
                            f->set_pitch(3000 * (b + 1), false);
                            f->set_amplitude(1500 - 400 * b, false);
                        }
                    }
                }
            }
        }
    }
    // Only the biquads come out as a stage.
    for (int filterType : {int(Filter::kBypass), int(Filter::kAiry), int(Filter::kSynthy), int(Filter::kSpread)}) {
        Filter f;
        f.SetType(filterType, true);
        Filter::StereoBiquad stage;
        EXPECT_FALSE(f.BeginStereoBiquad(stage)) << filterType;
    }
}

// Reset, then the same note, sounds as on a fresh filter.
TEST(PFilterTest, ResetFilterPlaysLikeAFreshOne)
{
    for (const TypeCase& t : kTypes) {
        SCOPED_TRACE(t.name);
        auto note = [&](PFilter& f) {
            f.set_pitch_finetune(0, t.type);
            f.set_stability(0.0f, 0.0f, t.type);
            f.set_pitch(-5000, true);
            f.set_amplitude(3000, true);
            f.set_height(0.9f, true);
            f.set_phase(0);
            std::vector<double> b = Noise(3000, 8);
            RunBlocks(f, t.process, b, kBlock);
            return b;
        };
        PFilter used;
        used.SetSampleRate(44100);
        note(used);
        used.set_pitch(20000, false);
        used.Reset();
        PFilter fresh;
        EXPECT_EQ(note(used), note(fresh));
    }
}

TEST(PFilterTest, ReadDistanceGuardsItsDivisor)
{
    const int K = PFilter::TUNEREF_S;
    const struct {
        int32_t step;
        int32_t distance;
    } cases[] = {{67668 * 256, 1603}, {33834 * 256, 3207}, {16, K},  {15, K},
                 {0, K},             {-1, K},            {-4000, K}, {INT_MIN, K},
                 {INT_MAX, K / (INT_MAX >> 4)}};
    for (const auto& c : cases)
        EXPECT_EQ(PFilter::ReadDistance(K, c.step), c.distance) << c.step;
}

// A large downward pitch jump: the step ramp (which spans rate x 256 / 44100
// frames, fewer than a block) overshoots and crosses zero inside a block.
// The pitches are found so that the step value passes exactly through the
// values whose read divisor is 0.
TEST(PFilterTest, PitchJumpCrossingZeroInsideABlockStaysFinite)
{
    const int from = 2 * 32768;
    PFilter probe;
    probe.set_pitch(from, true);
    const int64_t s0 = int64_t(probe.delay_step()) * 256;
    std::vector<int> targets;
    for (int to = -6 * 32768; to < from && targets.size() < 3; ++to) {
        probe.set_pitch(to, false);
        const int64_t inc = (int64_t(probe.target_delay_step()) - probe.delay_step()) * 256 / 256;
        if (inc >= 0)
            continue;
        const int64_t kmin = (s0 - 15 + (-inc) - 1) / -inc, kmax = s0 / -inc;
        if (kmin <= kmax && kmin < kBlock)
            targets.push_back(to);
    }
    ASSERT_FALSE(targets.empty());
    std::vector<float> transient(2000 * 2, 0.25f);
    for (const TypeCase& t : kTypes) {
        for (int to : targets) {
            SCOPED_TRACE(std::string(t.name) + " to " + std::to_string(to));
            auto f = NewFilter(t);
            f->set_pitch(from, true);
            f->load_delay(transient.data(), 2, 2000, 1.0f);
            std::vector<double> b = Noise(kBlock, 6);
            (f.get()->*t.process)(b.data(), nullptr, kBlock, 0);
            f->set_pitch(to, false);
            for (int block = 0; block < 40; ++block) {
                b = Noise(kBlock, block);
                (f.get()->*t.process)(b.data(), nullptr, kBlock, 0);
                for (double v : b) {
                    ASSERT_TRUE(std::isfinite(v)) << "block " << block;
                }
                if (block == 0) {
                    EXPECT_LT(f->delay_step(), 0);  // the designed overshoot
                }
            }
            // The ramp settles on the new pitch.
            EXPECT_NEAR(f->delay_step(), f->target_delay_step(), 2);
        }
    }
}

// Pitches over the whole range that the step arithmetic meets, at rates
// from very low to very high: nothing undefined, no division by zero.
TEST(PFilterTest, ExtremePitchesAndRatesStayDefined)
{
    for (int rate : {1, 100, 8000, 44100, 192000, 1000000}) {
        for (int pitch : {INT_MIN, -20 * 32768, -16 * 32768, -1, 0, 15 * 32768, 16 * 32768,
                          INT_MAX}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, pitch " + std::to_string(pitch));
            PFilter f;
            f.SetSampleRate(rate);
            f.set_pitch_finetune(INT_MAX, 2);
            f.set_pitch(pitch, false);
            f.set_amplitude(INT_MAX, false);
            std::vector<double> b = Noise(300, 1);
            f.Type2_2X_Process(b.data(), nullptr, 300, 0);
            f.set_pitch(pitch == INT_MIN ? INT_MAX : -pitch, false);
            f.Type4_1X_Process(b.data(), nullptr, 300, 0);
            EXPECT_GE(f.rate_factor(), 1);
        }
    }
}

// Every type with its voice settings rings and dies away over two seconds.
TEST(PFilterTest, EveryTypeStaysBounded)
{
    for (const TypeCase& t : kTypes) {
        SCOPED_TRACE(t.name);
        auto f = NewFilter(t);
        std::vector<double> excitation = Noise(kBlock, 11);
        std::vector<double> b(2 * kBlock, 0.0);
        double last = 0;
        for (int block = 0; block < 200; ++block) {
            std::fill(b.begin(), b.end(), 0.0);
            (f.get()->*t.process)(b.data(), block == 0 ? excitation.data() : nullptr, kBlock, 0);
            double peak = 0;
            for (double v : b)
                peak = std::max(peak, std::abs(v));
            ASSERT_LT(peak, 1.0) << "block " << block;
            last = peak;
        }
        EXPECT_LT(last, 0.01);
    }
}

TEST(PFilterTest, SharedTables)
{
    // zero_buf is a constant: no filter can write it.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(PFilter::zero_buf[0])>>);
    static_assert(sizeof(PFilter::zero_buf) == 65536 && sizeof(PFilter::dither) == 65536);
    for (double v : PFilter::zero_buf)
        ASSERT_EQ(v, 0.0);
    for (int p = 0; p < 16; ++p)
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(PFilter::interp_n0[p].v[l], 1.0f - p / 16.0f);
            EXPECT_EQ(PFilter::interp_n1[p].v[l], p / 16.0f);
        }
}

TEST(PFilterTest, DitherIsAFixedGaussianNoise)
{
    const float first[3][2] = {{6.47e-9f, 2.82e-9f}, {1.24e-8f, 6.29e-9f}, {1.67e-9f, -7.3e-10f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PFilter::dither[i].v[0], first[i][0]);
        EXPECT_EQ(PFilter::dither[i].v[2], first[i][1]);
    }
    double sum = 0, squares = 0;
    int beyondOneSigma = 0;
    for (const Lane4& d : PFilter::dither) {
        ASSERT_EQ(d.v[0], d.v[1]);
        ASSERT_EQ(d.v[2], d.v[3]);
        for (int l : {0, 2}) {
            const double v = d.v[l];
            ASSERT_LE(std::abs(v), double(2.45e-8f));
            if (v == 0.0)
                continue;
            // Three significant digits.
            const double digits = v / std::pow(10.0, std::floor(std::log10(std::abs(v))) - 2);
            ASSERT_NEAR(digits, std::round(digits), 1e-3) << v;
            sum += v;
            squares += v * v;
            beyondOneSigma += std::abs(v) > 8.4e-9;
        }
    }
    const double n = 2.0 * PFilter::kSlots, mean = sum / n;
    const double sd = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 4e-10);
    EXPECT_NEAR(sd, 8.4e-9, 0.25e-9);
    // A normal distribution has 31.7 % beyond one standard deviation.
    EXPECT_NEAR(beyondOneSigma / n, 0.317, 0.03);
}

}  // namespace
