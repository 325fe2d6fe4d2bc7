/*
 * Checks how a voice turns a control connection into one number, and how connections are copied
 * and stored as CCON chunks. The fixture gives a channel and a voice known values, and its tests
 * read connections through GetConnectionOutput. The chunk tests compare written bytes at fixed
 * offsets and feed hand-built bodies of versions 0, 1 and 2 to the reader, where whatever a chunk
 * does not carry must keep its earlier value.
 */
#include "engine/model/ControlConnection.h"
#include "engine/core/EngineErrors.h"
#include "engine/synth/SynthChannel.h"
#include "engine/synth/Voice.h"

#include "engine/chunk_bytes.h"
#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using kivtest::ChunkBytes;

namespace {

// A voice whose modulators answer 0.01 x their source id, so a test can see
// which one was read.
class TestVoice : public kivtest::StubVoice {
public:
    double GetModulatorValue(int source) const override
    {
        lastModulator = source;
        return 0.01 * source;
    }
    mutable int lastModulator = -1;
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        channel.controllers[7] = 100.0 / 127.0;
        channel.controllers[1] = 1.0;
        channel.pitchBend = 150.0;
        channel.channelPressure = 0.4;
        channel.polyPressure[60] = 0.6;
        channel.polyPressure[72] = 0.9;
        voice.channel = &channel;
        // Note 60 and key 72 differ so that a mix-up shows: source 120 must give 60/127 and 121
        // must give 72/127, and poly pressure must be that of note 60 (0.6), not 72 (0.9).
        voice.note = {0, 60};
        voice.key = 72;  // key offset of 12
        voice.velocity = 100;
    }
    ControlConnection Make(int source, double amount)
    {
        ControlConnection c;
        c.source = source;
        c.amount = amount;
        return c;
    }
    SynthChannel channel;
    TestVoice voice;
};

TEST_F(ConnectionTest, EachSourceKind)
{
    // Sources 126 to 139 in this table come from GetModulatorValue: 126 gives 0.01 x 126 = 1.26,
    // and 2.52 after the amount. 140 and 1000 read as a constant 1.
    const struct {
        int source;
        double expected;  // before the amount of 2
    } cases[] = {
        {7, 100.0 / 127.0},     {120, 60.0 / 127.0},   {121, 72.0 / 127.0}, {122, 100.0 / 127.0},
        {123, 150.0},           {124, 0.4},            {125, 0.6},          {126, 1.26},
        {129, 1.29},            {130, 1.30},           {132, 1.32},         {133, 1.33},
        {139, 1.39},            {140, 1.0},            {1000, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const ControlConnection connection = Make(c.source, 2.0);
        EXPECT_NEAR(voice.GetConnectionOutput(&connection), 2.0 * c.expected, 1e-12);
    }
    EXPECT_EQ(voice.GetConnectionOutput(nullptr), 0.0);
}

TEST_F(ConnectionTest, NegativeSourceGivesTheAmountWhateverTheShaping)
{
    ControlConnection c = Make(-1, 0.75);
    c.invert = true;
    c.bipolar = true;
    EXPECT_EQ(voice.GetConnectionOutput(&c), 0.75);
    c.curveSelector = 0;
    EXPECT_EQ(voice.GetConnectionOutput(&c), 0.75);
}

TEST_F(ConnectionTest, ControllerRangeClampsTheValue)
{
    ControlConnection c = Make(1, 1.0);  // controller at full
    // The limits are in controller steps of 0 to 127: 63 caps a full controller at 63/127, and 20
    // lifts one at zero to 20/127.
    c.minimum = 0;
    c.maximum = 63;
    EXPECT_DOUBLE_EQ(voice.GetConnectionOutput(&c), 63.0 / 127.0);
    channel.controllers[1] = 0.0;
    c.minimum = 20;
    EXPECT_DOUBLE_EQ(voice.GetConnectionOutput(&c), 20.0 / 127.0);
}

TEST_F(ConnectionTest, InvertThenBipolar)
{
    channel.channelPressure = 0.25;
    ControlConnection c = Make(124, 4.0);
    c.invert = true;
    c.bipolar = true;
    EXPECT_DOUBLE_EQ(voice.GetConnectionOutput(&c), (2 * 0.75 - 1) * 4.0);  // 0.25 -> 0.75 -> 0.5
    c.invert = false;
    EXPECT_DOUBLE_EQ(voice.GetConnectionOutput(&c), -0.5 * 4.0);
    // A constant source inverts to 0.
    ControlConnection k = Make(140, 1.0);
    k.invert = true;
    EXPECT_EQ(voice.GetConnectionOutput(&k), 0.0);
}

TEST_F(ConnectionTest, CurveIsReadAtItsStepAndBoundedToIt)
{
    ControlConnection c = Make(122, 3.0);
    c.curveSelector = 0;
    c.bipolar = true;  // not applied with a curve
    // Each point holds its index over 1000, so the output tells which step was read: 0.099 x 3 =
    // 0.297 for step 99.
    for (int i = 0; i < 128; ++i)
        c.curve[i] = float(i) / 1000.0f;
    // Velocity 100 scaled by 1/127 and back lands just below 100: step 99.
    const int step = int(std::trunc(100 * (1.0 / 127.0) * 127.0));
    EXPECT_EQ(step, 99);
    EXPECT_DOUBLE_EQ(voice.GetConnectionOutput(&c), double(c.curve[step]) * 3.0);

    ControlConnection bend = Make(123, 1.0);  // 150 cents: far above 1
    bend.curveSelector = 5;  // a curve supplied by the builder
    bend.curve[127] = 0.5f;
    bend.curve[0] = -0.25f;
    // The step is bounded to the last point, 127, and not read past the array; the inverted value,
    // -149, is bounded to point 0 likewise.
    EXPECT_EQ(voice.GetConnectionOutput(&bend), 0.5);
    bend.invert = true;  // 1 - 150: far below 0
    EXPECT_EQ(voice.GetConnectionOutput(&bend), -0.25);
    // Inversion is still on, and 1 - NaN is NaN, which compares false with either bound; it must
    // still end at step 0.
    channel.pitchBend = std::nan("");
    EXPECT_EQ(voice.GetConnectionOutput(&bend), -0.25);
}

TEST_F(ConnectionTest, MissingChannelAndOutOfRangeKeysReadZero)
{
    voice.channel = nullptr;
    for (int source : {0, 64, 123, 124, 125}) {
        const ControlConnection c = Make(source, 1.0);
        EXPECT_EQ(voice.GetConnectionOutput(&c), 0.0) << source;
    }
    voice.channel = &channel;
    // Key 300 is outside the poly pressure range, so it must read as 0.
    voice.note = {0, 300};
    const ControlConnection poly = Make(125, 1.0);
    EXPECT_EQ(voice.GetConnectionOutput(&poly), 0.0);
}

TEST(ControlConnection, CopiesParamsWholeCurveIncluded)
{
    ControlConnectionParams p;
    p.source = 120;
    p.destination = 4;
    p.amount = -0.5;
    p.curveSelector = 0;
    p.curve[0] = 1.0f;
    p.curve[127] = 2.0f;
    ControlConnection c(&p);
    EXPECT_EQ(c.source, 120);
    EXPECT_EQ(c.curve[127], 2.0f);
    p.curve[127] = 3.0f;
    c.SetParams(p);
    EXPECT_EQ(c.curve[127], 3.0f);
    EXPECT_EQ(c.GetParams().destination, 4);
}

TEST(ControlConnection, ChunkRoundTripWithAndWithoutCurve)
{
    ControlConnection c;
    c.source = -1;
    c.destination = 9;
    c.amount = 0.125;
    c.bipolar = true;
    c.minimum = 3;
    c.maximum = 90;
    c.invert = true;
    const std::string plain = kivtest::Written(c);
    // The sum is 12 bytes of header (id, size, version), 40 of version 0 fields, then 4 for invert
    // and 4 for the curve selector.
    ASSERT_EQ(plain.size(), 12u + 40 + 4 + 4) << "no curve data without a curve";
    EXPECT_EQ(plain.substr(0, 4), "CCON");
    EXPECT_EQ(kivtest::ReadAt<uint32_t>(plain, 12), 0xFFFFFFFFu);
    EXPECT_EQ(kivtest::ReadAt<uint32_t>(plain, 28), 1u);  // bipolar

    ControlConnection r;
    kivtest::ReadFrom(r, plain);
    EXPECT_EQ(r.source, -1);
    EXPECT_EQ(r.destination, 9);
    EXPECT_EQ(r.amount, 0.125);
    EXPECT_TRUE(r.bipolar);
    EXPECT_EQ(r.minimum, 3);
    EXPECT_EQ(r.maximum, 90);
    EXPECT_TRUE(r.invert);
    EXPECT_EQ(r.curveSelector, -1);

    c.curveSelector = 0;
    for (int i = 0; i < 128; ++i)
        c.curve[i] = float(i) * 0.5f;
    const std::string curved = kivtest::Written(c);
    // A curve adds a 4-byte count and 128 points of 8 bytes, each a 32-bit index and a float. The
    // count sits at 60, so point 5 starts at 64 + 40 = 104 with its value at 108.
    ASSERT_EQ(curved.size(), plain.size() + 4 + 128 * 8);
    EXPECT_EQ(kivtest::ReadAt<uint32_t>(curved, 60), 128u);
    EXPECT_EQ(kivtest::ReadAt<int32_t>(curved, 64 + 8 * 5), 5);
    EXPECT_EQ(kivtest::ReadAt<float>(curved, 68 + 8 * 5), 2.5f);
    ControlConnection r2;
    kivtest::ReadFrom(r2, curved);
    EXPECT_EQ(r2.curveSelector, 0);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(r2.curve[i], float(i) * 0.5f) << i;
}

// Builds the 40-byte body that later versions extend at the end: version 1 with invert, version 2
// with the curve selector and points.
ChunkBytes Version0Body(uint32_t bipolar)
{
    ChunkBytes b;
    b.Add(uint32_t(122)).Add(uint32_t(2)).Add(1.5).Add(bipolar).Add(0.0).Add(127.0).Add(int32_t(0));
    return b;
}

TEST(ControlConnection, OlderVersionsKeepInvertAndCurve)
{
    ControlConnection r;
    // Set beforehand because version 0 carries neither field, so the reader has to leave both as
    // they are.
    r.invert = true;
    r.curveSelector = 3;
    kivtest::ReadFrom(r, Version0Body(1).Chunk("CCON", 0));
    EXPECT_EQ(r.source, 122);
    EXPECT_EQ(r.amount, 1.5);
    EXPECT_TRUE(r.bipolar);
    EXPECT_TRUE(r.invert);
    EXPECT_EQ(r.curveSelector, 3);

    ChunkBytes v1 = Version0Body(2);  // only 1 is true
    v1.Add(uint32_t(7));              // only 1 is true
    kivtest::ReadFrom(r, v1.Chunk("CCON", 1));
    EXPECT_FALSE(r.bipolar);
    EXPECT_FALSE(r.invert);
    EXPECT_EQ(r.curveSelector, 3);
}

TEST(ControlConnection, CurvePointsOutsideTheCurveAreIgnored)
{
    ChunkBytes b = Version0Body(0);
    // The version 2 tail: invert off, curve selector 0, three points. Only index 64 fits; -1 and
    // 128 must be dropped, not bounded to points 0 and 127.
    b.Add(uint32_t(0)).Add(int32_t(0)).Add(uint32_t(3));
    b.Add(int32_t(-1)).Add(9.0f).Add(int32_t(128)).Add(9.0f).Add(int32_t(64)).Add(0.75f);
    ControlConnection r;
    r.curve[0] = 0.5f;
    kivtest::ReadFrom(r, b.Chunk("CCON", 2));
    EXPECT_EQ(r.curve[64], 0.75f);
    EXPECT_EQ(r.curve[0], 0.5f) << "points not in the chunk keep their values";
    EXPECT_EQ(r.curve[127], 0.0f);
}

TEST(ControlConnection, PointCountBeyondTheChunkChangesNothing)
{
    ChunkBytes b = Version0Body(1);
    b.Add(uint32_t(1)).Add(int32_t(0)).Add(uint32_t(0x7FFFFFFF)).Add(int32_t(1)).Add(1.0f);
    ControlConnection r;
    r.source = 5;
    // The count claims 0x7FFFFFFF points where one follows. Nothing may reach r until the count
    // has passed: the body's source 122 and bipolar 1 come earlier, yet r keeps 5 and false.
    EXPECT_EQ(kivtest::ReadError(r, b.Chunk("CCON", 2) + std::string(64, '\0')), "Error in file format");
    EXPECT_EQ(r.source, 5);
    EXPECT_FALSE(r.bipolar);
    EXPECT_EQ(r.curveSelector, -1);
}

} // namespace
