/*
 * Checks the precomputed sine, triangle, square and saw tables behind the shared singletons: their
 * sizes, their values at corners and ends, and how a phase becomes an index. The phase is scaled,
 * 0.5 is added, the sum is truncated and the index is held inside the table. Entry() gives the raw
 * table value, which the tests compare with what the phase lookups return.
 */
#include "engine/modulation/FunctionTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace corvane;

namespace {

TEST(FunctionTable, SizesAndSingletons)
{
    // 81920 is one cycle of 65536 entries plus a quarter of 16384, which lets the cosine read
    // ahead without wrapping.
    EXPECT_EQ(SinTable::Instance()->Size(), 81920u);
    EXPECT_EQ(TriTable::Instance()->Size(), 65536u);
    EXPECT_EQ(SqrTable::Instance()->Size(), 65536u);
    EXPECT_EQ(SawTable::Instance()->Size(), 65537u);
    EXPECT_EQ(SinTable::Instance(), SinTable::Instance());
    FunctionTable::BuildAll();
    EXPECT_EQ(SawTable::Instance(), SawTable::Instance());
}

TEST(FunctionTable, SineAndCosineReadTheQuarterOffset)
{
    const SinTable& s = *SinTable::Instance();
    for (size_t i : {0u, 1u, 8192u, 16384u, 32768u, 65535u, 81919u})
        EXPECT_EQ(s.Entry(i), std::sin(6.283185307179586 * double(i) / 65536.0)) << i;
    EXPECT_EQ(s.Cosine(0.0), s.Entry(16384));
    EXPECT_EQ(s.Cosine(0.0), 1.0);
    EXPECT_EQ(s.Sine(0.25), s.Entry(16384));  // trunc(16383.75 + 0.5)
    EXPECT_EQ(s.Cosine(0.125), s.Entry(24576));
    EXPECT_EQ(s.Sine(0.125), s.Entry(8192));
    EXPECT_EQ(s.NextValue(0.3), s.Sine(0.3));
    // The extra quarter period makes the cosine valid up to a whole cycle.
    EXPECT_EQ(s.Cosine(1.0), s.Entry(81919));
    // Entry 81919 lies one step short of the cosine's peak, about 5e-9 below 1, hence the
    // tolerance.
    EXPECT_NEAR(s.Cosine(1.0), 1.0, 1e-6);
}

// The sine's entries are made at build time; each must be the very double
// the formula gives at run time, or every LFO and pan law would drift.
TEST(FunctionTable, SineEntriesAreTheFormulasBitForBit)
{
    const SinTable& s = *SinTable::Instance();
    size_t differing = 0;
    for (size_t i = 0; i < SinTable::kEntries; ++i) {
        const double expected = std::sin(6.283185307179586 * double(i) / 65536.0);
        const double entry = s.Entry(i);
        // Comparing bytes also tells 0.0 from -0.0, which == does not. The counter rises on each
        // mismatch, but only the first five are printed.
        if (std::memcmp(&expected, &entry, sizeof expected) != 0 && differing++ < 5)
            ADD_FAILURE() << "entry " << i << ": " << entry << " instead of " << expected;
    }
    EXPECT_EQ(differing, 0u);
}

// Corners lie 16383 entries apart, so a cycle ends at 4 x 16383 = 65532 and the last three entries
// begin the next rise.
TEST(FunctionTable, TriangleCornersAndContinuationPastTheLastCorner)
{
    const TriTable& t = *TriTable::Instance();
    EXPECT_EQ(t.Entry(0), 0.0);
    EXPECT_EQ(t.Entry(16383), 1.0);
    EXPECT_EQ(t.Entry(32766), 0.0);
    EXPECT_EQ(t.Entry(49149), -1.0);
    EXPECT_EQ(t.Entry(65532), 0.0);
    EXPECT_DOUBLE_EQ(t.Entry(65533), 1.0 / 16383);
    EXPECT_DOUBLE_EQ(t.Entry(65535), 3.0 / 16383);
    // No jumps anywhere: the wave moves by one step per entry.
    for (size_t i = 1; i < t.Size(); ++i)
        ASSERT_NEAR(std::fabs(t.Entry(i) - t.Entry(i - 1)), 1.0 / 16383, 1e-12) << i;
    EXPECT_EQ(t.NextValue(0.25), t.Entry(16384));
}

TEST(FunctionTable, SquareEntries)
{
    const SqrTable& q = *SqrTable::Instance();
    EXPECT_EQ(q.Entry(0), 0.0);
    EXPECT_EQ(q.Entry(1), 1.0);
    EXPECT_EQ(q.Entry(32766), 1.0);
    EXPECT_EQ(q.Entry(32767), 0.0);
    EXPECT_EQ(q.Entry(32768), -1.0);
    EXPECT_EQ(q.Entry(65534), -1.0);
    EXPECT_EQ(q.Entry(65535), 0.0);
    EXPECT_EQ(q.NextValue(0.25), 1.0);
    EXPECT_EQ(q.NextValue(0.75), -1.0);
}

TEST(FunctionTable, SawReadsWith65536AndTheOthersWith65535)
{
    // With 65537 entries both ends of the ramp are stored, so phase 1.0 reads index 65536 and
    // gives exactly 1.0.
    const SawTable& w = *SawTable::Instance();
    EXPECT_EQ(w.Entry(0), -1.0);
    EXPECT_EQ(w.Entry(65536), 1.0);
    // 0.75 x 65536 + 0.5 = 49152.5 -> 49152 -> exactly 0.5; a 65535 scale
    // would read entry 49151.
    EXPECT_EQ(w.NextValue(0.75), 0.5);
    EXPECT_EQ(w.NextValue(1.0), 1.0);
    EXPECT_EQ(TriTable::Instance()->NextValue(0.75), TriTable::Instance()->Entry(49151));
    EXPECT_EQ(SqrTable::Instance()->NextValue(1.0), SqrTable::Instance()->Entry(65535));
}

TEST(FunctionTable, PhasesOutsideOneCycleReadTheEnds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FunctionTable* tables[] = {SinTable::Instance(), TriTable::Instance(),
                                     SqrTable::Instance(), SawTable::Instance()};
    // The upper end is that of the table, not of the cycle: a huge phase makes the sine read
    // 81919, inside its extra quarter. NaN must not reach the integer conversion, which would be
    // undefined.
    for (const FunctionTable* t : tables) {
        EXPECT_EQ(t->NextValue(-3.0), t->Entry(0));
        EXPECT_EQ(t->NextValue(nan), t->Entry(0));
        EXPECT_EQ(t->NextValue(1e300), t->Entry(t->Size() - 1));
    }
    EXPECT_EQ(SinTable::Instance()->Cosine(7.0), SinTable::Instance()->Entry(81919));
}

} // namespace
