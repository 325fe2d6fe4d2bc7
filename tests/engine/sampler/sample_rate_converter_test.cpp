/*
 * Checks a rational L/M sample rate converter against its coefficient table, expected output
 * lengths and a second, plainly written conversion. Noise supplies repeatable input, and
 * ConvertInBlocks runs it through one converter and joins the outputs, so different block splits
 * can be compared. The converter carries input history and phase from call to call, so blocks must
 * arrive in order. It has to be prepared before it processes and yields nothing once released.
 */
#include "engine/sampler/SRConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvane;

namespace {

// Converts frames (interleaved) in blocks of the given sizes; the output of
// all blocks end to end.
std::vector<float> ConvertInBlocks(int L, int M, int channels, const std::vector<float>& in,
                                   const std::vector<int>& blocks)
{
    // SRCProcess refuses a block longer than the input size given to SRCInit, so the longest block
    // sets that size: 400 for 300, 300, 400.
    int largest = 0;
    for (int b : blocks)
        largest = std::max(largest, b);
    SRConvert src;
    int largestOut = 0;
    EXPECT_EQ(src.SRCInit(L, M, channels, largest, &largestOut), 1);
    std::vector<float> out;
    std::vector<float> block(size_t(largestOut) * channels);
    size_t at = 0;
    for (int b : blocks) {
        const int n = src.SRCProcess(in.data() + at * channels, block.data(), b);
        EXPECT_LE(n, largestOut);
        out.insert(out.end(), block.begin(), block.begin() + ptrdiff_t(n) * channels);
        at += size_t(b);
    }
    return out;
}

// The seed steps as a linear congruential generator modulo 2^32. The shift keeps the top 24 bits
// with their sign and the division by 2^23 maps them to [-1, 1), which a float holds exactly.
std::vector<float> Noise(size_t samples, unsigned seed)
{
    std::vector<float> v(samples);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed) >> 8) / 8388608.0f;
    }
    return v;
}

TEST(SampleRateConverter, PrototypeHoldsItsFixedEntriesAndPassesDcAtUnityInEveryPhase)
{
    const std::pair<int, double> fixed[] = {
        {0, -0.000543}, {1, -0.000570}, {2, -0.000868}, {3, -0.001275}, {4, -0.001764},
        {5, -0.002361}, {6, -0.003120}, {7, -0.003989}, {8, -0.005047}, {9, -0.006268},
        {50, 0.330822}, {55, 0.435860}, {58, 0.477755}, {60, 0.493737}, {61, 0.497808},
        {62, 0.499164}};
    for (auto [i, v] : fixed) {
        SCOPED_TRACE(i);
        // Half a unit in the sixth decimal, the precision of the listed values.
        EXPECT_NEAR(gCoefficientTable[i], v, 5e-7);
        EXPECT_EQ(gCoefficientTable[i], gCoefficientTable[124 - i]);
    }
    EXPECT_EQ(gCoefficientTable[62], 0.49916425347328186);
    for (int i = 0; i < 125; ++i)
        EXPECT_LE(gCoefficientTable[i], gCoefficientTable[62]) << i;
    // The 125 entries form 25 phases of 5 taps, 25 entries apart: phase 3 uses 3, 28, 53, 78 and
    // 103. Each must sum to one half because the output is doubled; unequal sums would make a
    // constant input ripple.
    for (int p = 0; p < 25; ++p) {
        double sum = 0;
        for (int j = 0; j < 5; ++j)
            sum += gCoefficientTable[p + 25 * j];
        EXPECT_NEAR(sum, 0.5, 1e-12) << "phase " << p;
    }
    // A low-pass: response (relative to DC) beyond 0.7 of the input rate
    // stays below -30 dB.
    auto response = [](double f) {
        // Taking entry 62 as the centre of the symmetric table leaves only cosine terms. The
        // entries total 25 x 0.5 = 12.5, so the factor 2 / 25 brings DC to 1.
        double h = 0;
        for (int k = 0; k < 125; ++k)
            h += gCoefficientTable[k] * std::cos(2 * M_PI * f * (k - 62) / 25.0);
        return 2.0 * h / 25.0;
    };
    EXPECT_NEAR(response(0.0), 1.0, 1e-9);
    // With 25 table points per input frame, 12.5 is the highest distinct frequency. 0.0316 is -30
    // dB as an amplitude ratio.
    for (double f = 0.7; f < 12.5; f += 0.01)
        EXPECT_LT(std::abs(response(f)), 0.0316) << f;
}

TEST(SampleRateConverter, InitRefusesBadArgumentsAndReportsTheLargestOutput)
{
    struct Case {
        int L, M, channels, input;
        int result, output;
    };
    // Factors of 10000 pass and 10001 fail. Sizes round up: 1000 x 160 / 147 = 1088.4 gives 1089.
    const Case cases[] = {
        {0, 1, 1, 100, 0, -1},
        {10001, 1, 1, 100, 0, -1},
        {1, 0, 1, 100, 0, -1},
        {1, 10001, 2, 100, 0, -1},
        {2, 1, 3, 100, 0, -1},
        {2, 1, 0, 100, 0, -1},
        {2, 1, 1, -1, 0, -1},
        {160, 147, 2, 1000, 1, 1089},
        {147, 160, 1, 1000, 1, 919},
        {2, 1, 1, 10, 1, 20},
        {1, 2, 1, 10, 1, 5},
        {7, 7, 2, 123, 1, 123},
        {10000, 10000, 1, 5, 1, 5},
        {10000, 1, 1, 300000, 0, -1},  // 3e9 output frames do not fit an int
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.L << "/" << c.M << " ch " << c.channels << " in " << c.input);
        SRConvert src;
        int out = -1;
        EXPECT_EQ(src.SRCInit(c.L, c.M, c.channels, c.input, &out), c.result);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(src.IsPrepared(), c.result == 1);
    }
}

TEST(SampleRateConverter, FiveMinutesFrom32To44kHzGetsItsTrueOutputSize)
{
    // 441 x 9,600,000 overflows 32 bits; the size is worked out in 64.
    SRConvert src;
    // 441 x 9,600,000 = 4,233,600,000 exceeds a signed 32-bit int, though the result after
    // dividing by 320, 13,230,000, fits.
    int out = 0;
    ASSERT_EQ(src.SRCInit(441, 320, 1, 32000 * 300, &out), 1);
    EXPECT_EQ(out, 44100 * 300);
    EXPECT_EQ(SRConvert::OutputFramesFor(441, 320, 32000 * 300), 44100LL * 300);
}

TEST(SampleRateConverter, EqualFactorsCopyTheInputUnchanged)
{
    const std::vector<float> in = Noise(2 * 50, 3);
    // 9.0 lies outside the noise range, so a sample left unwritten breaks the comparison.
    std::vector<float> out(in.size(), 9.0f);
    SRConvert src;
    int largest = 0;
    ASSERT_EQ(src.SRCInit(3, 3, 2, 50, &largest), 1);
    EXPECT_EQ(src.SRCProcess(in.data(), out.data(), 50), 50);
    EXPECT_EQ(out, in);
}

TEST(SampleRateConverter, LengthsOfDoublingAndHalving)
{
    const std::vector<float> in = Noise(100, 4);
    EXPECT_EQ(ConvertInBlocks(2, 1, 1, in, {100}).size(), 200u);
    EXPECT_EQ(ConvertInBlocks(1, 2, 1, in, {100}).size(), 50u);
    EXPECT_EQ(ConvertInBlocks(1, 2, 2, in, {50}).size(), 50u);  // 25 stereo frames
    EXPECT_EQ(ConvertInBlocks(160, 147, 1, in, {100}).size(), 109u);
}

TEST(SampleRateConverter, OneBlockOrSeveralGiveTheSameOutput)
{
    struct Case {
        int L, M, channels;
    };
    for (const Case& c : {Case{160, 147, 2}, Case{147, 160, 2}, Case{320, 147, 1}, Case{1, 3, 1}, Case{5, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.L << "/" << c.M << " ch " << c.channels);
        const std::vector<float> in = Noise(size_t(1000) * c.channels, 7);
        const std::vector<float> whole = ConvertInBlocks(c.L, c.M, c.channels, in, {1000});
        // Both splits add up to 1000 frames. Blocks shorter than the five-frame history force it
        // to be carried over several calls.
        for (const std::vector<int>& blocks : {std::vector<int>{300, 300, 400}, std::vector<int>{3, 1, 4, 2, 5, 985}}) {
            const std::vector<float> parts = ConvertInBlocks(c.L, c.M, c.channels, in, blocks);
            ASSERT_EQ(whole.size(), parts.size());
            for (size_t i = 0; i < whole.size(); ++i)
                ASSERT_EQ(whole[i], parts[i]) << "first difference at " << i;
        }
        EXPECT_EQ(whole.size() / c.channels, size_t(SRConvert::OutputFramesFor(c.L, c.M, 1000)));
    }
}

// The conversion written out plainly: coefficient sets from the table by
// 16.16 positions, the whole input behind 5 frames of silence, and
// y = 2 x sum of coefficients[phase + j x L] x w[4 - j].
std::vector<float> ReferenceConvert(int L, int M, int channels, const std::vector<float>& in)
{
    std::vector<float> coef(size_t(5) * L);
    // 25 table entries in 16.16, divided by L and truncated. For L = 3 the step is 546133, so k =
    // 3 lands at 1638399, just short of entry 25.
    const uint32_t step = 1638400u / uint32_t(L);
    for (uint32_t k = 0; k < uint32_t(5 * L); ++k) {
        const uint32_t p = k * step, index = p >> 16, f = p & 0xFFFF;
        // Entry 124 has no successor to interpolate towards, so it is used alone, as for k = 799
        // with L = 160.
        coef[k] = index < 124 ? float(double(1.0f - float(f) / 65536.0f) * gCoefficientTable[index] +
                                      double(f) * gCoefficientTable[index + 1] / 65536.0)
                              : float(gCoefficientTable[index]);
    }
    std::vector<float> h(size_t(5) * channels, 0.0f);
    h.insert(h.end(), in.begin(), in.end());
    std::vector<float> out;
    const size_t frames = in.size() / channels;
    uint32_t phase = 0;
    for (size_t i = 0; i < frames; ++i) {
        // The window holds the five frames before input frame i, newest at index 4. Frame i itself
        // is not yet used, so at i = 0 the window is pure silence.
        const float* w = h.data() + i * channels;
        // One output frame per phase below L. With 160/147, input frame 0 gives phases 0 and 147,
        // then 294 - 160 = 134 carries over; with 1/4, a frame entered at phase 3 gives none. The
        // loop ends with phase at least L, so the unsigned subtraction below cannot wrap.
        for (; phase < uint32_t(L); phase += M)
            for (int ch = 0; ch < channels; ++ch) {
                float sum = 0.0f;
                for (int j = 0; j < 5; ++j)
                    sum += coef[phase + j * L] * w[(4 - j) * channels + ch];
                out.push_back(2.0f * sum);
            }
        phase -= L;
    }
    return out;
}

TEST(SampleRateConverter, MatchesThePlainlyWrittenConversion)
{
    for (auto [L, M] : {std::pair{160, 147}, std::pair{147, 160}, std::pair{3, 1}, std::pair{1, 4}}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << L << "/" << M << " ch " << channels);
            const std::vector<float> in = Noise(size_t(500) * channels, 9);
            const std::vector<float> want = ReferenceConvert(L, M, channels, in);
            const std::vector<float> got = ConvertInBlocks(L, M, channels, in, {200, 300});
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 1e-6) << "first difference at " << i;
        }
    }
}

TEST(SampleRateConverter, ConstantsPassAtUnityGainAfterTheSilentHistory)
{
    for (auto [L, M] : {std::pair{160, 147}, std::pair{147, 160}, std::pair{2, 1}, std::pair{320, 147}}) {
        SCOPED_TRACE(testing::Message() << L << "/" << M);
        std::vector<float> in(2 * 200);
        // Different levels and signs per channel make swapped or mixed channels show.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (i & 1) ? -0.25f : 0.5f;
        const std::vector<float> out = ConvertInBlocks(L, M, 2, in, {200});
        EXPECT_EQ(out[0], 0.0f);  // the first output sees only silence
        EXPECT_EQ(out[1], 0.0f);
        // Half the sample count equals the frame count, which must be even for i to start on a
        // left sample: here 218, 184, 400 and 436.
        for (size_t i = out.size() / 2; i < out.size(); i += 2) {
            EXPECT_NEAR(out[i], 0.5f, 1e-4);  // coefficients interpolated between table points
            EXPECT_NEAR(out[i + 1], -0.25f, 1e-4);
        }
    }
}

TEST(SampleRateConverter, IdleOrOversizedBlocksProduceNothing)
{
    SRConvert src;
    float in[8] = {};
    float out[64] = {};
    EXPECT_EQ(src.SRCProcess(in, out, 4), 0);
    int largest = 0;
    ASSERT_EQ(src.SRCInit(2, 1, 1, 4, &largest), 1);
    // One frame over the prepared 4 is refused whole, not cut down, and the next valid block still
    // converts.
    EXPECT_EQ(src.SRCProcess(in, out, 5), 0);
    EXPECT_EQ(src.SRCProcess(in, out, 4), 8);
    src.SRCRelease();
    EXPECT_FALSE(src.IsPrepared());
    EXPECT_EQ(src.SRCProcess(in, out, 4), 0);
    // Init again after use starts from silence and phase 0.
    ASSERT_EQ(src.SRCInit(2, 1, 1, 4, &largest), 1);
    // Non-zero input shows that the first output comes from the silent history and not from the
    // first input frame.
    float ones[4] = {1, 1, 1, 1};
    EXPECT_EQ(src.SRCProcess(ones, out, 4), 8);
    EXPECT_EQ(out[0], 0.0f);
}

} // namespace
