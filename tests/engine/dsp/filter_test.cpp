#include "engine/dsp/Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace corvane;

namespace {

using cplx = std::complex<double>;

constexpr int kBlock = 441;

// Filters a buffer of frames x channels in control blocks of 441 frames.
void RunBlocks(Filter& f, std::vector<double>& buffer, int channels)
{
    const int frames = int(buffer.size()) / channels;
    for (int start = 0; start < frames; start += kBlock)
        f.Process(buffer.data() + long(start) * channels, std::min(kBlock, frames - start),
                  channels);
}

// The response of channel 0 (every channel gets the same impulse).
std::vector<double> Impulse(Filter& f, int length, int channels = 1)
{
    std::vector<double> buffer(size_t(length) * channels, 0.0);
    for (int c = 0; c < channels; ++c)
        buffer[c] = 1.0;
    RunBlocks(f, buffer, channels);
    std::vector<double> h(length);
    for (int i = 0; i < length; ++i)
        h[i] = buffer[size_t(i) * channels];
    return h;
}

// |H(e^jw)| from an impulse response long enough to have died away.
double GainAt(const std::vector<double>& h, double w)
{
    cplx sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -w * double(n));
    return std::abs(sum);
}

struct Coeffs {
    double b0, b1, b2, a1, a2;
};

// The textbook designs: bilinear one-poles, a first-order all-pass, and the
// audio-EQ cookbook biquads.
Coeffs Design(int type, double f, double q, double gainDB, double fs)
{
    const double w = 2.0 * M_PI * f / fs, c = std::cos(w), s = std::sin(w);
    const double alpha = s / (2.0 * q);
    const double n = 1.0 + alpha;
    switch (type) {
    case 1: {
        const double t = std::tan(M_PI * f / fs), a1 = (t - 1.0) / (t + 1.0);
        return {(1 + a1) / 2, (1 + a1) / 2, 0, a1, 0};
    }
    case 2: {
        const double t = std::tan(M_PI * f / fs), a1 = (t - 1.0) / (t + 1.0);
        return {(1 - a1) / 2, -(1 - a1) / 2, 0, a1, 0};
    }
    case 3: {
        const double e = std::exp(-2.0 * M_PI * f / fs);
        return {-e, 1.0, 0, -e, 0};
    }
    case 4:
        return {(1 - c) / 2 / n, (1 - c) / n, (1 - c) / 2 / n, -2 * c / n, (1 - alpha) / n};
    case 5:
        return {(1 + c) / 2 / n, -(1 + c) / n, (1 + c) / 2 / n, -2 * c / n, (1 - alpha) / n};
    case 6:
        return {alpha / n, 0, -alpha / n, -2 * c / n, (1 - alpha) / n};
    case 7:
        return {1 / n, -2 * c / n, 1 / n, -2 * c / n, (1 - alpha) / n};
    case 8: {
        const double A = std::pow(10.0, gainDB / 40.0), d = 1 + alpha / A;
        return {(1 + alpha * A) / d, -2 * c / d, (1 - alpha * A) / d, -2 * c / d,
                (1 - alpha / A) / d};
    }
    }
    return {1, 0, 0, 0, 0};
}

// Impulse response in closed form: b0 at n = 0, then the sum of the two
// poles' residues r_k p_k^(n-1).
std::vector<double> ClosedForm(const Coeffs& k, int length)
{
    const cplx disc = std::sqrt(cplx(k.a1 * k.a1 - 4.0 * k.a2));
    const cplx p1 = (-k.a1 + disc) / 2.0, p2 = (-k.a1 - disc) / 2.0;
    const double B1 = k.b1 - k.b0 * k.a1, B2 = k.b2 - k.b0 * k.a2;
    const cplx r1 = (B1 * p1 + B2) / (p1 - p2), r2 = (B1 * p2 + B2) / (p2 - p1);
    std::vector<double> h(length);
    h[0] = k.b0;
    cplx pow1 = 1.0, pow2 = 1.0;
    for (int n = 1; n < length; ++n) {
        h[n] = (r1 * pow1 + r2 * pow2).real();
        pow1 *= p1;
        pow2 *= p2;
    }
    return h;
}

std::vector<double> Convolve(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> out(a.size(), 0.0);
    for (size_t n = 0; n < a.size(); ++n)
        for (size_t m = 0; m <= n; ++m)
            out[n] += a[m] * b[n - m];
    return out;
}

void ExpectClose(const std::vector<double>& actual, const std::vector<double>& expected,
                 double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        if (!(std::abs(actual[i] - expected[i]) <= tolerance)) {
            ADD_FAILURE() << "first difference at " << i << ": " << actual[i] << " vs "
                          << expected[i];
            return;
        }
}

Filter MakeFilter(int type, double fs, double hz, double q)
{
    Filter f;
    f.SetSampleRate(fs);
    f.SetType(type, true);
    f.SetFreq(hz, true);
    f.SetQ(q, true);
    return f;
}

// --- plain types --------------------------------------------------------------

struct ResponseCase {
    int type;
    double hz;
    double q;
    double fs;
};

std::string CaseName(const testing::TestParamInfo<ResponseCase>& info)
{
    const ResponseCase& c = info.param;
    return "type" + std::to_string(c.type) + "_" + std::to_string(int(c.hz)) + "Hz_q" +
           std::to_string(int(c.q * 10)) + "_" + std::to_string(int(c.fs));
}

class FilterResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(FilterResponse, ImpulseMatchesClosedForm)
{
    const ResponseCase& c = GetParam();
    const double gainDB = 9.0;
    Filter f = MakeFilter(c.type, c.fs, c.hz, c.q);
    f.SetGain(gainDB, true);
    const int length = 3000;
    std::vector<double> expected;
    if (c.type <= 8) {
        expected = ClosedForm(Design(c.type, c.hz, c.q, gainDB, c.fs), length);
    } else {
        // Two sections in series; the second always at Q 0.707.
        const int single = c.type == 9 ? 4 : 5;
        expected = Convolve(ClosedForm(Design(single, c.hz, c.q, 0, c.fs), length),
                            ClosedForm(Design(single, c.hz, 1.414 / 2.0, 0, c.fs), length));
    }
    // Mono and both channels of a stereo buffer give the same response.
    ExpectClose(Impulse(f, length, 1), expected, 1e-9);
    f.Reset();
    ExpectClose(Impulse(f, length, 2), expected, 1e-9);
}

TEST_P(FilterResponse, DcNyquistAndCutoffGains)
{
    const ResponseCase& c = GetParam();
    const double gainDB = 9.0;
    Filter f = MakeFilter(c.type, c.fs, c.hz, c.q);
    f.SetGain(gainDB, true);
    const std::vector<double> h = Impulse(f, 1 << 16);
    const double w0 = 2.0 * M_PI * c.hz / c.fs;
    const double r = M_SQRT1_2;
    // {DC, Nyquist, at the set frequency}
    double expected[3];
    switch (c.type) {
    case 1: expected[0] = 1, expected[1] = 0, expected[2] = r; break;
    case 2: expected[0] = 0, expected[1] = 1, expected[2] = r; break;
    case 3: expected[0] = 1, expected[1] = 1, expected[2] = 1; break;
    case 4: expected[0] = 1, expected[1] = 0, expected[2] = c.q; break;
    case 5: expected[0] = 0, expected[1] = 1, expected[2] = c.q; break;
    case 6: expected[0] = 0, expected[1] = 0, expected[2] = 1; break;
    case 7: expected[0] = 1, expected[1] = 1, expected[2] = 0; break;
    case 8: expected[0] = 1, expected[1] = 1, expected[2] = std::pow(10.0, gainDB / 20); break;
    case 9: expected[0] = 1, expected[1] = 0, expected[2] = c.q * 0.707; break;
    default: expected[0] = 0, expected[1] = 1, expected[2] = c.q * 0.707; break;
    }
    EXPECT_NEAR(GainAt(h, 0.0), expected[0], 1e-6);
    EXPECT_NEAR(GainAt(h, M_PI), expected[1], 1e-6);
    EXPECT_NEAR(GainAt(h, w0), expected[2], 1e-4 * std::max(1.0, expected[2]));
}

std::vector<ResponseCase> ResponseCases()
{
    std::vector<ResponseCase> cases;
    const ResponseCase settings[] = {
        {0, 200.0, 0.7071, 44100.0}, {0, 1000.0, 2.0, 48000.0}, {0, 5000.0, 5.0, 96000.0}};
    for (int type = 1; type <= 10; ++type)
        for (ResponseCase s : settings) {
            s.type = type;
            cases.push_back(s);
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Types, FilterResponse, testing::ValuesIn(ResponseCases()), CaseName);

TEST(Filter, BypassAndUnknownTypesLeaveTheBuffer)
{
    for (int type : {0, 19, -1, 1000}) {
        SCOPED_TRACE(type);
        Filter f;
        f.SetParams(type, 500.0, 12.0);
        std::vector<double> buffer = {0.5, -0.25, 1.0, 0.0, -1.0, 0.75};
        const std::vector<double> before = buffer;
        RunBlocks(f, buffer, 2);
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(f.GetParam(IFilter::kParamType), type);
    }
}

// The two-lane stereo kernel, the one-channel loop and the separate-buffer
// path all run the same recursion with their own channel state.
TEST(Filter, StereoMonoAndSeparateBuffersAgree)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    const int frames = 1000;
    std::vector<double> stereo(2 * frames), left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        stereo[2 * i] = left[i] = dist(rng);
        stereo[2 * i + 1] = right[i] = dist(rng);
    }
    for (int type : {2, 6, 10}) {
        SCOPED_TRACE(type);
        Filter a = MakeFilter(type, 48000.0, 3000.0, 4.0);
        Filter b = a, c = a, d = a;
        std::vector<double> s = stereo, l = left, r = right, l2 = left, r2 = right;
        RunBlocks(a, s, 2);
        RunBlocks(b, l, 1);
        RunBlocks(c, r, 1);
        d.ProcessStereo(l2.data(), r2.data(), frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(s[2 * i], l[i]) << i;
            ASSERT_EQ(s[2 * i + 1], r[i]) << i;
            ASSERT_EQ(l2[i], l[i]) << i;
            ASSERT_EQ(r2[i], r[i]) << i;
        }
    }
}

TEST(Filter, SetTypeWithoutRecalcKeepsTheCoefficientsAndParamIdRecomputes)
{
    const Coeffs lowPass = Design(4, 2000.0, 0.7071, 0, 44100.0);
    const Coeffs highPass = Design(5, 2000.0, 0.7071, 0, 44100.0);
    Filter f = MakeFilter(4, 44100.0, 2000.0, 0.7071);
    f.SetType(5, false);
    ExpectClose(Impulse(f, 500), ClosedForm(lowPass, 500), 1e-9);
    f.SetType(4, true);
    f.Reset();
    f.SetParam(IFilter::kParamType, 5.0);
    EXPECT_EQ(f.GetParam(IFilter::kParamType), 5.0);
    ExpectClose(Impulse(f, 500), ClosedForm(highPass, 500), 1e-9);
}

// A character filter starts at the frequency of its first request, even when
// the type was switched after an earlier frequency for another type.
TEST(Filter, CharacterTypeStartsAtItsFirstFrequency)
{
    for (int type = 11; type <= 18; ++type) {
        SCOPED_TRACE(type);
        Filter switched;
        switched.SetType(4, true);
        switched.SetFreq(200.0, true);
        Filter fresh;
        for (Filter* f : {&switched, &fresh}) {
            f->Reset();
            f->SetType(type, true);
            f->SetResonance(6.0, true);
            f->SetFreq(5000.0, true);
            f->SetSaturation(64.0f, true);
        }
        std::vector<double> a(2 * 882), b;
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = std::sin(0.3 * double(i));
        b = a;
        RunBlocks(switched, a, 2);
        RunBlocks(fresh, b, 2);
        EXPECT_EQ(a, b);
    }
}

// --- setters, clamps and laws ---------------------------------------------------

struct ClampCase {
    int type;
    double request;
    double stored;
};

TEST(Filter, FrequencyIsClampedAndScaledPerType)
{
    const ClampCase cases[] = {
        {4, 5.0, 20.0},          {4, 1e6, 20000.0},       {4, 440.0, 440.0},
        {11, 20.0, 5.0},         {12, 1000.0, 833.0},     {13, 20000.0, 6000.0},
        {13, 20.0, 23.0},        {14, 2020.0, 1700.0},    {15, 20000.0, 8170.0},
        {15, 1020.0, 807.5},     {16, 100.0, 250.0},      {17, 20000.0, 16983.0},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " request " << c.request);
        Filter f;
        f.SetType(c.type, true);
        f.SetParam(IFilter::kParamFrequency, c.request);
        EXPECT_NEAR(f.GetParam(IFilter::kParamFrequency), c.stored, 1e-9);
        // Not-a-number changes nothing.
        f.SetParam(IFilter::kParamFrequency, std::nan(""));
        EXPECT_NEAR(f.GetParam(IFilter::kParamFrequency), c.stored, 1e-9);
    }
}

TEST(Filter, QAndResonanceClamps)
{
    Filter f;
    EXPECT_DOUBLE_EQ(f.GetParam(IFilter::kParamQ), 0.70710678);
    f.SetParam(IFilter::kParamQ, 0.0);
    EXPECT_EQ(f.GetParam(IFilter::kParamQ), Filter::MIN_Q);
    f.SetParam(IFilter::kParamQ, 1000.0);
    EXPECT_EQ(f.GetParam(IFilter::kParamQ), Filter::MAX_Q);
    f.SetParam(IFilter::kParamQ, 3.5);
    EXPECT_EQ(f.GetParam(IFilter::kParamQ), 3.5);
    EXPECT_EQ(f.GetParam(99), 0.0);

    // Above 24 dB the stored resonance stops but the Q follows the request...
    f.SetType(4, true);
    f.SetResonance(27.0, true);
    EXPECT_EQ(f.GetGainOrResonance(), Filter::MAX_RESONANCE_DB);
    EXPECT_NEAR(f.GetParam(IFilter::kParamQ), std::pow(10.0, 27.0 / 20.0) * M_SQRT1_2, 1e-12);
    // ... up to the largest Q the filter takes, and down to the smallest.
    f.SetResonance(400.0, true);
    EXPECT_EQ(f.GetParam(IFilter::kParamQ), Filter::MAX_Q);
    f.SetResonance(-400.0, true);
    EXPECT_EQ(f.GetParam(IFilter::kParamQ), Filter::MIN_Q);
    EXPECT_EQ(f.GetGainOrResonance(), 0.0);
    // A peaking gain is held to +-24 dB so its coefficients stay finite.
    Filter peak = MakeFilter(8, 44100.0, 1000.0, 2.0);
    peak.SetGain(1e6, true);
    EXPECT_EQ(peak.GetGainOrResonance(), Filter::MAX_RESONANCE_DB);
    for (double v : Impulse(peak, 2000))
        ASSERT_TRUE(std::isfinite(v));
    peak.SetGain(-1e6, true);
    EXPECT_EQ(peak.GetGainOrResonance(), -Filter::MAX_RESONANCE_DB);
    // The Var1 law keeps a quarter of the request.
    f.SetType(15, true);
    f.SetResonance(20.0, true);
    EXPECT_EQ(f.GetGainOrResonance(), 5.0);
}

TEST(Filter, ResonanceLawLimitsAreStored)
{
    Filter fkd;
    fkd.SetParams(13, 1000.0, 22.0);
    EXPECT_EQ(fkd.GetGainOrResonance(), 16.0);

    Filter sqd;
    sqd.SetParams(14, 2000.0, 20.0);  // 1683 Hz after scaling: inside the band
    EXPECT_EQ(sqd.GetGainOrResonance(), 13.0);
    Filter sqdHigh;
    sqdHigh.SetType(14, true);
    sqdHigh.SetFreq(18000.0, true);
    sqdHigh.SetResonance(20.0, true);
    EXPECT_EQ(sqdHigh.GetGainOrResonance(), 20.0);
}

// A constructed filter used to hold Q 0, so the first SetResonance(0), a
// no-op, left types 4-10 dividing by zero.
TEST(Filter, FreshFilterAtZeroResonanceIsAButterworth)
{
    for (int type : {4, 5, 9, 10}) {
        SCOPED_TRACE(type);
        Filter f;
        f.SetType(type, true);
        f.SetFreq(1000.0, true);
        f.SetResonance(0.0, true);
        const std::vector<double> h = Impulse(f, 1 << 14);
        for (double v : h)
            ASSERT_TRUE(std::isfinite(v));
        const double expected = type < 9 ? M_SQRT1_2 : 0.5;
        EXPECT_NEAR(GainAt(h, 2.0 * M_PI * 1000.0 / 44100.0), expected, 1e-4);
    }
}

// Alternating Q reruns the Var2 law; its lift above 15 dB must not compound.
TEST(Filter, Var2LiftDoesNotGrowWithRepeatedLaws)
{
    Filter f;
    f.SetType(16, true);
    f.SetSaturation(127.0f, true);
    f.SetResonance(24.0, true);
    const double lifted = f.GetGainOrResonance();
    EXPECT_NEAR(lifted, 24.0 + 9.0 / 5.0, 1e-12);
    for (int i = 0; i < 500; ++i)
        f.SetQ(i % 2 ? 1.0 : 2.0, true);
    EXPECT_EQ(f.GetGainOrResonance(), lifted);
}

// Drive values outside 0..127 read the level table at its ends.
TEST(Filter, DriveIsClampedToTheTable)
{
    for (int type = 11; type <= 18; ++type) {
        SCOPED_TRACE(type);
        auto render = [type](float drive) {
            Filter f;
            f.SetParams(type, 2000.0, 6.0);
            f.SetSaturation(drive, true);
            std::vector<double> buffer(2 * 2000);
            for (size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = 0.5 * std::sin(0.05 * double(i));
            RunBlocks(f, buffer, 2);
            return buffer;
        };
        EXPECT_EQ(render(-40.0f), render(0.0f));
        EXPECT_EQ(render(1000.0f), render(127.0f));
        EXPECT_EQ(render(std::nanf("")), render(0.0f));
    }
}

// Every cutoff up to the top of the range indexes the compensation tables
// (the sanitizer build checks the bounds), and every character type passes
// signal once its drive is set.
TEST(Filter, CharacterTypesPassSignalAcrossTheRange)
{
    for (int type = 11; type <= 18; ++type)
        for (double hz : {20.0, 1000.0, 19999.0, 20000.0}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " at " << hz);
            Filter f;
            f.SetParams(type, hz, 3.0);
            f.SetSaturation(64.0f, true);
            std::vector<double> buffer(2 * 8820);
            for (size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = 0.5 * std::sin(2.0 * M_PI * 100.0 * double(i / 2) / 44100.0);
            RunBlocks(f, buffer, 2);
            double energy = 0.0;
            for (size_t i = buffer.size() / 2; i < buffer.size(); ++i) {
                ASSERT_TRUE(std::isfinite(buffer[i]));
                energy += buffer[i] * buffer[i];
            }
            EXPECT_GT(energy, 0.0);
        }
}

// --- Nyquist ------------------------------------------------------------------------

// At 30 kHz a 20 kHz request is above half the rate: it is held at 0.49 of
// the rate, where the sections are stable, instead of tan(pi/2) and poles
// outside the unit circle.
TEST(Filter, FrequenciesAboveHalfTheRateAreHeldBelowNyquist)
{
    const double fs = 30000.0;
    for (int type = 1; type <= 11; ++type) {
        SCOPED_TRACE(type);
        Filter high = MakeFilter(type, fs, 20000.0, 2.0);
        Filter held = MakeFilter(type, fs, 0.49 * fs, 2.0);
        if (type == 11) {
            high.SetSaturation(64.0f, true);
            held.SetSaturation(64.0f, true);
        }
        std::vector<double> a = Impulse(high, 20000);
        for (double v : a)
            ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 100.0);
        if (type <= 10)
            ExpectClose(a, Impulse(held, 20000), 1e-12);
    }
}

TEST(Filter, FrequencyAtOrAboveTheRatePassesThrough)
{
    Filter f = MakeFilter(4, 16000.0, 18000.0, 2.0);
    std::vector<double> expected(100, 0.0);
    expected[0] = 1.0;
    ExpectClose(Impulse(f, 100), expected, 1e-15);
}

// --- spread ---------------------------------------------------------------------

TEST(Filter, SpreadCounterRestartsAtReset)
{
    for (int type : {17, 18})
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << type << " " << channels);
            auto make = [type] {
                Filter f;
                f.SetParams(type, 3000.0, 0.0);
                f.SetSaturation(70.0f, true);
                return f;
            };
            std::vector<double> input(size_t(3000) * channels);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = std::sin(0.01 * double(i));
            Filter used = make();
            std::vector<double> warm = input;
            RunBlocks(used, warm, channels);
            RunBlocks(used, warm, channels);  // ramps settled on both sides
            Filter fresh = make();
            std::vector<double> settle = input;
            RunBlocks(fresh, settle, channels);
            fresh.Reset();
            used.Reset();
            std::vector<double> a = input, b = input;
            RunBlocks(used, a, channels);
            RunBlocks(fresh, b, channels);
            EXPECT_EQ(a, b);
        }
}

// The modulation phase is the cutoff times the frame counter; once that
// product passes 2^31 (about 40 minutes of one note at full rate) an int
// conversion stopped the modulation. A very low rate gets there in seconds.
TEST(Filter, SpreadModulationKeepsRunningPastTwoToThe31)
{
    Filter f;
    f.SetParams(17, 20000.0, 0.0);
    f.SetSaturation(64.0f, true);
    f.SetSampleRate(100.0);  // the cutoff stays: 4250.75 x K0 is about 8546 a frame
    f.Reset();
    const int frames = 300000;
    std::vector<double> block(kBlock, 1.0);
    for (int done = 0; done < frames; done += kBlock) {
        std::fill(block.begin(), block.end(), 1.0);
        f.Process(block.data(), kBlock, 1);
    }
    std::set<double> values;
    for (int n = 0; n < 10; ++n) {
        std::fill(block.begin(), block.end(), 1.0);
        f.Process(block.data(), kBlock, 1);
        values.insert(block.begin(), block.end());
    }
    EXPECT_GT(values.size(), 20u);
}

// The spread constants follow a new sample rate at once, as a voice sets the
// rate after its Reset; a rate of 0 or not a number is refused.
TEST(Filter, SpreadFollowsTheSampleRateWithoutAnotherReset)
{
    auto render = [](bool resetAfterRate) {
        Filter f;
        if (!resetAfterRate)
            f.Reset();
        f.SetSampleRate(96000.0);
        f.SetSampleRate(0.0);
        f.SetSampleRate(std::nan(""));
        if (resetAfterRate)
            f.Reset();
        f.SetParams(18, 6000.0, 0.0);
        f.SetSaturation(64.0f, true);
        std::vector<double> buffer(2 * 2000, 0.25);
        RunBlocks(f, buffer, 2);
        return buffer;
    };
    EXPECT_EQ(render(false), render(true));
}

TEST(Filter, SeparateFloatBuffersOnlyForSpreadTypes)
{
    std::vector<float> left(441, 0.5f), right(441, -0.5f);
    Filter lowPass = MakeFilter(4, 44100.0, 1000.0, 1.0);
    lowPass.Process32_NI(left.data(), right.data(), 441, 2);
    lowPass.Process32_NIC(left.data(), right.data(), 441, 2);
    EXPECT_EQ(left, std::vector<float>(441, 0.5f));
    EXPECT_EQ(right, std::vector<float>(441, -0.5f));

    Filter spread;
    spread.SetParams(18, 4000.0, 0.0);
    spread.SetSaturation(64.0f, true);
    spread.Process32_NI(left.data(), right.data(), 441, 2);
    spread.Process32_NIC(left.data(), right.data(), 441, 1);  // left only
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_NE(left, std::vector<float>(441, 0.5f));
    EXPECT_NE(right, std::vector<float>(441, -0.5f));
}

// --- stability --------------------------------------------------------------------

struct StabilityCase {
    int type;
    double fs;
};

class FilterStability : public testing::TestWithParam<StabilityCase> {};

// Bounded noise and a square wave through every type at full resonance and
// Q, at fixed cutoffs and with the cutoff swept block by block as a voice's
// envelope would, for two seconds: nothing may go to NaN, infinity or grow
// without bound.
TEST_P(FilterStability, HighResonanceStaysBounded)
{
    const auto [type, fs] = GetParam();
    const int frames = int(2.0 * fs);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const bool character = type > 10;
    for (int channels : {1, 2})
        for (float drive : {0.0f, 127.0f})
            for (double hz : {20.0, 1000.0, 20000.0, -1.0}) {  // -1: swept
                if (!character && drive > 0.0f)
                    continue;
                SCOPED_TRACE(testing::Message() << channels << " ch, drive " << drive << ", "
                                                << hz << " Hz");
                Filter f;
                f.SetSampleRate(fs);
                f.Reset();
                f.SetEnvAmpGain(1.0);
                f.SetParams(type, hz < 0 ? 20.0 : hz, Filter::MAX_RESONANCE_DB);
                f.SetQ(Filter::MAX_Q, true);
                f.SetSaturation(drive, true);
                std::vector<double> block(size_t(kBlock) * channels);
                double peak = 0.0;
                for (int start = 0, n = 0; start < frames; start += kBlock, ++n) {
                    if (hz < 0) {
                        const double sweep = std::pow(1000.0, (n % 64) / 63.0);  // 20 Hz..20 kHz
                        f.SetParams(type, 20.0 * sweep, Filter::MAX_RESONANCE_DB);
                        f.SetSaturation(drive, false);
                    }
                    for (size_t i = 0; i < block.size(); ++i) {
                        const long frame = start + long(i) / channels;
                        const double square = (frame / 50) % 2 ? 0.5 : -0.5;
                        block[i] = 0.5 * noise(rng) + square;
                    }
                    f.Process(block.data(), kBlock, channels);
                    for (double v : block) {
                        ASSERT_TRUE(std::isfinite(v)) << "block " << n;
                        peak = std::max(peak, std::abs(v));
                    }
                }
                // A divergent loop reaches 1e100 within these two seconds;
                // a stable one at Q 20 stays far below this (the worst is a
                // sweep's jump from 20 kHz back to 20 Hz at full resonance).
                EXPECT_LT(peak, 1e4);
            }
}

std::vector<StabilityCase> StabilityCases()
{
    std::vector<StabilityCase> cases;
    for (int type = 1; type <= 18; ++type)
        for (double fs : {44100.0, 48000.0, 96000.0})
            cases.push_back({type, fs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Types, FilterStability, testing::ValuesIn(StabilityCases()),
                         [](const testing::TestParamInfo<StabilityCase>& info) {
                             return "type" + std::to_string(info.param.type) + "_" +
                                    std::to_string(int(info.param.fs));
                         });

TEST(Filter, TypeNames)
{
    EXPECT_STREQ(Filter::TypeName(0), "bypass");
    EXPECT_STREQ(Filter::TypeName(8), "Peak 2Pole");
    EXPECT_STREQ(Filter::TypeName(10), "HiPass 4Pole");
    EXPECT_STREQ(Filter::TypeName(18), "SpreadB");
    EXPECT_EQ(Filter::TypeName(19), nullptr);
    EXPECT_EQ(Filter::TypeName(-1), nullptr);
}

// A filter reset right after it ran on a loud signal (its state full, not
// died away) gives the same output, sample for sample, as one that never
// heard a signal: for every type, mono and stereo. The character and spread
// types ramp their settings over the first block after a change, so their
// reference has run one block of silence (and been reset) to settle the
// ramps; the other types are compared with a fresh filter as well.
TEST(Filter, ResetAfterASignalEqualsAFreshFilter)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> loud(-4.0, 4.0);
    for (int type = 0; type < Filter::kTypeCount; ++type)
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", channels " << channels);
            auto make = [type] {
                Filter f;
                f.SetParams(type, 2500.0, 9.0, 6.0);
                f.SetSaturation(80.0f, true);
                return f;
            };
            Filter used = make();
            std::vector<double> signal(size_t(kBlock * 3 + 17) * channels);
            for (double& v : signal)
                v = loud(random);
            RunBlocks(used, signal, channels);  // ends in the middle of a block
            used.Reset();
            Filter settled = make();
            std::vector<double> silence(size_t(kBlock) * channels, 0.0);
            RunBlocks(settled, silence, channels);
            settled.Reset();
            Filter fresh = make();

            std::vector<double> input(size_t(kBlock * 4) * channels);
            for (double& v : input)
                v = 0.5 * loud(random);
            std::vector<double> a = input, b = input, c = input;
            RunBlocks(used, a, channels);
            RunBlocks(settled, b, channels);
            RunBlocks(fresh, c, channels);
            ExpectClose(a, b, 0.0);
            if (type <= Filter::kHiPass4Pole)
                ExpectClose(a, c, 0.0);
        }
}

}  // namespace
