#include "engine/resonator/Maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using corvane::Maths;

namespace {

struct Pin {
    int x;
    int expected;
};

TEST(MathsTest, Exp2PinnedValues)
{
    const Pin pins[] = {
        {0, 32768},      {32768, 65536},    {-32768, 16384},  {34273, 67668},
        {34273 + 32768, 135336}, {34273 - 32768, 33834}, {16384, 46341}, {-16 * 32768, 0},
        {15 * 32768, 32768 << 15},
    };
    for (const Pin& p : pins) {
        SCOPED_TRACE(p.x);
        EXPECT_EQ(Maths::exp2(p.x), p.expected);
    }
}

TEST(MathsTest, Exp2FollowsThePowerOfTwoOverSixteenOctaves)
{
    for (int x = -16 * 32768 + 37; x < 15 * 32768; x += 37) {
        const double exact = 32768.0 * std::exp2(x / 32768.0);
        const int got = Maths::exp2(x);
        // Linear interpolation over 1/16 octave, then the octave shift.
        ASSERT_NEAR(got, exact, exact * 5e-4 + 1.0) << x;
        ASSERT_LE(Maths::exp2(x - 37), got) << x;  // monotonic
    }
}

TEST(MathsTest, Exp2ShiftCountWrapsModulo32OutsideItsRange)
{
    // 16 octaves up shifts right by 31 (nothing left); 17 octaves down
    // shifts by 0: the designed wrap-around, now without undefined behaviour.
    EXPECT_EQ(Maths::exp2(16 * 32768), 0);
    EXPECT_EQ(Maths::exp2(-17 * 32768), 32768 << 15);
    EXPECT_EQ(Maths::exp2(INT_MIN), 32768);  // shift (15 + 65536) & 31 = 15
}

TEST(MathsTest, Log2PinnedValues)
{
    const Pin pins[] = {
        {32768, 0},
        {65536, 32768},
        {16384, -32768},
        {1, -15 * 32768},
        // A negative value is doubled with 32-bit wrap-around until it lands
        // in range: the resonator's tuning reference.
        {-1073741824 / 5512, 34033},
    };
    for (const Pin& p : pins) {
        SCOPED_TRACE(p.x);
        EXPECT_EQ(Maths::log2(p.x), p.expected);
    }
}

TEST(MathsTest, Log2OfZeroAndOfValuesThatDoubleToZeroIsTheFloor)
{
    // Every doubling shifts in a zero bit, so these never pass 32768..65535.
    for (int x : {0, INT_MIN, -65536, int(0xC0000000u), int(0xFFFF8000u)}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Maths::log2(x), Maths::LOG2_FLOOR);
    }
    EXPECT_LT(Maths::LOG2_FLOOR, Maths::log2(1));
}

TEST(MathsTest, Log2FollowsTheLogarithmAndInvertsExp2)
{
    for (int x = 1; x < INT_MAX - 9973; x += 9973) {
        const double exact = 32768.0 * std::log2(x / 32768.0);
        // 16 chords of log2(1 + f): at most (1/16)^2 / 8 / ln 2 of an octave.
        ASSERT_NEAR(Maths::log2(x), exact, 25.0) << x;
    }
    for (int x = -4 * 32768; x < 15 * 32768; x += 101)
        ASSERT_NEAR(Maths::log2(Maths::exp2(x)), x, 48) << x;
}

TEST(MathsTest, SinePinnedValuesAndShape)
{
    EXPECT_EQ(Maths::sine(0), 0);
    EXPECT_EQ(Maths::sine(16384), 32768);
    EXPECT_EQ(Maths::sine(32768), 0);
    EXPECT_EQ(Maths::sine(49152), -32768);
    EXPECT_EQ(Maths::sine(65536), 0);
    for (int x = -3 * 65536; x < 3 * 65536; x += 7) {
        const double exact = 32768.0 * std::sin(M_PI * x / 32768.0);
        // 16 chords over half a period: the chord error is at most
        // (pi/16)^2 / 8 of full scale.
        ASSERT_NEAR(Maths::sine(x), exact, 160.0) << x;
    }
}

TEST(MathsTest, ExpScaleIsAPowerOfTwoOverItsShift)
{
    EXPECT_EQ(Maths::exp_scale(0, 8), 128);
    EXPECT_EQ(Maths::exp_scale(4096, 8), 256);
    EXPECT_EQ(Maths::exp_scale(-4096, 8), 64);
    EXPECT_EQ(Maths::exp_scale(65536, 1), 65536);
    EXPECT_EQ(Maths::exp_scale(12345, 0), Maths::exp2(0));
    for (int u = -30000; u <= 30000; u += 13) {
        const double exact = 128.0 * std::exp2(u / 4096.0);
        ASSERT_NEAR(Maths::exp_scale(u, 8), exact, exact * 5e-4 + 1.0) << u;
    }
    // The product wraps at 32 bits instead of overflowing.
    EXPECT_EQ(Maths::exp_scale(INT_MAX, 2), Maths::exp2(-2) >> 2);
}

TEST(MathsTest, Exp3AndAtkInterpolateTheirTables)
{
    // At segment boundaries the tables come through unchanged (k = 0).
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Maths::exp3(i << 11), Maths::exp3_table[i]);
        EXPECT_EQ(Maths::atk(i << 11), Maths::atk4_table[i]);
        EXPECT_EQ(Maths::exp3((i << 11) + 32768), Maths::exp3_table[i] * 2);
    }
    EXPECT_EQ(Maths::exp3(1024), (32767 + 32867) / 2);
    EXPECT_EQ(Maths::exp3_scale(1 << 11, 2), Maths::exp3(1 << 12) >> 2);
    EXPECT_EQ(Maths::atk_scale(3 << 11, 2), Maths::atk(3 << 12) >> 2);
}

TEST(MathsTest, InterpolateTableIsBoundedToItsSeventeenPoints)
{
    const int32_t* t = Maths::sine_table;
    EXPECT_EQ(Maths::interpolate_table(t, 0), 0);
    EXPECT_EQ(Maths::interpolate_table(t, 8 << 11), 32768);
    EXPECT_EQ(Maths::interpolate_table(t, (8 << 11) + 1024), (32768 + 32138) / 2);
    EXPECT_EQ(Maths::interpolate_table(t, 32767), (t[15] * 1 + ((t[16] - t[15]) * 2047 >> 11)));
    // The end point and beyond read the 17th point, never past it; below 0
    // reads the first.
    EXPECT_EQ(Maths::interpolate_table(Maths::exp2_table, 32768), 65536);
    EXPECT_EQ(Maths::interpolate_table(Maths::exp2_table, INT_MAX), 65536);
    EXPECT_EQ(Maths::interpolate_table(Maths::exp2_table, INT_MIN), 32768);
    EXPECT_EQ(Maths::interpolate_table(Maths::exp2_table, -1), 32768);
}

// The given table values are the rounded curves they stand for.
TEST(MathsTest, InterpolationTablesAreTheirCurves)
{
    for (int i = 0; i <= 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Maths::exp2_table[i], std::lround(32768.0 * std::exp2(i / 16.0)));
        EXPECT_EQ(Maths::log2_table[i], std::lround(32768.0 * std::log2(1.0 + i / 16.0)));
        EXPECT_EQ(Maths::sine_table[i], std::lround(32768.0 * std::sin(M_PI * i / 16.0)));
    }
    for (int i = 0; i <= 18; ++i)
        EXPECT_EQ(Maths::exp3_table[i], 32767 + 100 * i * i);
    EXPECT_EQ(Maths::exp2_table[17], 65536);
    EXPECT_EQ(Maths::log2_table[17], 32768);
}

TEST(MathsTest, DirectTablesHaveTheirShapes)
{
    EXPECT_EQ(Maths::vel0_table[0], 1951);
    EXPECT_EQ(Maths::vel0_table[127], 32767);
    const float preStart[] = {0, 250, 500, 750, 1000, 1250, 1500, 1750, 2104};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Maths::pre0_table[i], preStart[i]) << i;
    EXPECT_EQ(Maths::pre0_table[127], 32767.0f);
    EXPECT_NEAR(Maths::pre0_table[9] / Maths::pre0_table[8], 1.01, 0.002);
    EXPECT_FLOAT_EQ(Maths::slit_height[0], -1.04f);
    EXPECT_FLOAT_EQ(Maths::slit_height[127], 1.04f);
    EXPECT_EQ(Maths::slit_height[63], 0.0f);
    EXPECT_FLOAT_EQ(Maths::slit_height_volX2[0], 0.125f);
    EXPECT_FLOAT_EQ(Maths::slit_height_volX2[127], 0.137f);
    EXPECT_FLOAT_EQ(Maths::slit_height_volX1[0], 1.0f);
    EXPECT_FLOAT_EQ(Maths::slit_height_volX1[127], 1.0f);
    for (int i = 1; i < 128; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(Maths::vel0_table[i], Maths::vel0_table[i - 1]);
        EXPECT_GT(Maths::pre0_table[i], Maths::pre0_table[i - 1]);
        EXPECT_GE(Maths::slit_height[i], Maths::slit_height[i - 1]);
        EXPECT_GE(Maths::slit_height_volX1[i], 1.0f);
    }
    // Odd about entry 63, flat near the ends.
    for (int k = 0; k <= 63; ++k)
        EXPECT_FLOAT_EQ(Maths::slit_height[63 + k], -Maths::slit_height[63 - k]) << k;
    EXPECT_NEAR(Maths::slit_height[3] - Maths::slit_height[0], 0.0f, 1e-6f);
    EXPECT_NEAR(Maths::slit_height[127] - Maths::slit_height[123], 0.0f, 1e-6f);
    // The 2X gain rises from the ends to a peak where the height is 0.
    EXPECT_EQ(Maths::slit_height_volX2[63], 1.0f);
    for (int i = 1; i <= 63; ++i)
        EXPECT_GE(Maths::slit_height_volX2[i], Maths::slit_height_volX2[i - 1]) << i;
    for (int i = 64; i < 120; ++i)
        EXPECT_LE(Maths::slit_height_volX2[i], Maths::slit_height_volX2[i - 1]) << i;
}

// Every operation over its whole 32-bit input range (in strides that hit
// every bit pattern of the low bits the tables read), so the sanitizer build
// proves there is no overflow, bad shift or out-of-range table read. The
// results are summed so that nothing is optimised away.
// Every operation over the whole int range (a stride through it, both ends,
// and every table index and fraction at every octave): the results are
// pinned by a checksum per operation, so an input that reached undefined
// behaviour (and so gave one answer in one build and another in the next) or
// any change of a result anywhere in the range shows; the bounded operations
// also stay within their bounds for every input.
TEST(MathsTest, WholeInputRangesAreDefined)
{
    struct Op {
        std::string name;
        std::function<int(int)> op;
        uint32_t checksum;
        int lowest;   // every result lies in lowest..highest
        int highest;
    };
    const Op ops[] = {
        {"exp2", [](int x) { return Maths::exp2(x); }, 1192845442u, INT_MIN, INT_MAX},
        {"exp3", [](int x) { return Maths::exp3(x); }, 215081550u, INT_MIN, INT_MAX},
        {"atk", [](int x) { return Maths::atk(x); }, 712425100u, INT_MIN, INT_MAX},
        {"log2", [](int x) { return Maths::log2(x); }, 60085332u, INT_MIN, INT_MAX},
        {"sine", [](int x) { return Maths::sine(x); }, 4294965868u, -32768, 32768},
        {"interpolate_table", [](int x) { return Maths::interpolate_table(Maths::exp2_table, x); },
         4059057838u, Maths::exp2_table[0], Maths::exp2_table[16]},
        {"exp_scale", [](int x) { return Maths::exp_scale(x, x >> 24); }, 3522155994u, INT_MIN,
         INT_MAX},
        {"exp3_scale", [](int x) { return Maths::exp3_scale(x, x); }, 577316911u, INT_MIN, INT_MAX},
        {"atk_scale", [](int x) { return Maths::atk_scale(x, ~x); }, 3838713297u, INT_MIN, INT_MAX},
    };
    for (const Op& o : ops) {
        SCOPED_TRACE(o.name);
        uint32_t sum = 0;
        int outside = 0;
        auto take = [&](int x) {
            const int y = o.op(x);
            sum += uint32_t(y);
            outside += (y < o.lowest || y > o.highest) ? 1 : 0;
        };
        for (uint64_t u = 0; u <= 0xFFFFFFFFull; u += 4099)
            take(int32_t(uint32_t(u)));
        for (int x : {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX})
            take(x);
        for (int k = -32; k < 32; ++k)
            for (int f = 0; f < 32768; f += 3)
                take(int(uint32_t(k) << 15) | f);
        EXPECT_EQ(sum, o.checksum);
        EXPECT_EQ(outside, 0);
    }
}

}  // namespace

// Every entry of the direct tables against the formula its comment gives.
TEST(MathsTest, DirectTablesFollowTheirFormulasAtEveryEntry)
{
    const double a = std::log(1.01);
    const double b = (std::log(32767.0 / 2104.0) - a * 119.0) / (119.0 * 119.0);
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Maths::vel0_table[i],
                  std::lround(32767.0 * std::pow(1951.0 / 32767.0, (127.0 - i) / 127.0)));
        const double pre = i < 8 ? 250.0 * i
                                 : std::round(2104.0 * std::exp(a * (i - 8) + b * (i - 8) * (i - 8)));
        EXPECT_NEAR(Maths::pre0_table[i], pre, 0.5);
        const double h = 1.04 * std::sin(M_PI / 2.0 * std::clamp((i - 63) / 56.0, -1.0, 1.0));
        EXPECT_NEAR(Maths::slit_height[i], h, 1e-5);
        const double shape = 1.0 - (h / 1.04) * (h / 1.04);
        const double e = 0.125 + (0.137 - 0.125) * i / 127.0;
        EXPECT_NEAR(Maths::slit_height_volX2[i], e + (1.0 - e) * shape, 1e-5);
        EXPECT_NEAR(Maths::slit_height_volX1[i], 1.0 + 0.06 * shape, 1e-5);
    }
}
