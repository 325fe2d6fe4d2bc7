// The sample zone's numbered parameters: every id in user units, the stored
// forms behind them, the rules of the special ids and the ids nobody knows.
#include "engine/sampler/SamplerZone.h"

#include "engine/core/EngineConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>

using namespace corvane;

namespace {

struct RoundTrip {
    int id;
    double value;   // set in user units
    double expect;  // what GetParamValue answers afterwards
    double tolerance;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// RoundTrip. Without it a failing case would be shown as raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << "id " << c.id << " = " << c.value; }

class EveryId : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(EveryId, SetsAndReadsBackInUserUnits)
{
    const RoundTrip& c = GetParam();
    SamplerZone zone;
    // The setter answers true only for an id it knows and a value it takes. After a refusal, the
    // comparison below would merely test the default, so the test stops here.
    ASSERT_TRUE(zone.SetParamValue(c.id, c.value));
    EXPECT_NEAR(zone.GetParamValue(c.id), c.expect, c.tolerance);
}

constexpr double kTimeTol = 1e-7;   // a time value holds about 9 significant digits
constexpr double kFloatTol = 1e-5;  // values kept as float / 100

// Each row runs as a test of its own on a fresh zone. A tolerance of 0 asks for exact equality.
// Where value and expect differ, the fraction is cut off toward zero: -7.9 semitones read back as
// -7, 12.7 cents as 12 and frame 200.9 as 200. Id 94 has no row, because its result depends on the
// end frame set with id 92.
INSTANTIATE_TEST_SUITE_P(
    SamplerZoneParams, EveryId,
    ::testing::Values(
        // Amplitude envelope.
        RoundTrip{1, 3, 3, 0}, RoundTrip{2, 0.25, 0.25, kTimeTol}, RoundTrip{3, 0.002, 0.002, kTimeTol},
        RoundTrip{4, 1.5, 1.5, kTimeTol}, RoundTrip{5, 3.0, 3.0, kTimeTol},
        RoundTrip{6, 42.5, 42.5, 1e-6}, RoundTrip{7, 12.0, 12.0, kTimeTol},
        RoundTrip{8, 0.5, 0.5, kTimeTol}, RoundTrip{9, 12.5, 12.5, 0}, RoundTrip{10, -64, -64, 0},
        // Tremolo depths and LFO 0.
        RoundTrip{11, 40, 40, kFloatTol}, RoundTrip{12, 12.5, 12.5, kFloatTol},
        RoundTrip{13, -7, -7, kFloatTol}, RoundTrip{14, 2, 2, 0}, RoundTrip{15, 4.0, 4.0, kTimeTol},
        RoundTrip{16, 0.1, 0.1, kTimeTol}, RoundTrip{17, 0.75, 0.75, kTimeTol},
        RoundTrip{18, 30, 30, kFloatTol},
        // Filter and filter envelope.
        RoundTrip{26, 9, 9, 0}, RoundTrip{27, 1234.5, 1234.5, 0}, RoundTrip{28, 6.5, 6.5, 0},
        // A cutoff below the range is kept as given; the voice bounds it where
        // it takes its logarithm.
        RoundTrip{27, 5, 5, 0}, RoundTrip{28, 30, 30, 0},
        RoundTrip{29, 0.3, 0.3, kTimeTol}, RoundTrip{30, 0.01, 0.01, kTimeTol},
        RoundTrip{31, 2.0, 2.0, kTimeTol}, RoundTrip{32, 0.6, 0.6, kTimeTol},
        RoundTrip{33, 75, 75, 1e-6}, RoundTrip{34, 1.25, 1.25, kTimeTol},
        RoundTrip{35, 80, 80, kFloatTol}, RoundTrip{36, 0.5, 0.5, 0}, RoundTrip{37, -20, -20, 0},
        RoundTrip{38, 33, 33, 0}, RoundTrip{39, 10, 10, kFloatTol}, RoundTrip{40, 11, 11, kFloatTol},
        RoundTrip{41, 12, 12, kFloatTol},
        // LFO 2.
        RoundTrip{42, 1, 1, 0}, RoundTrip{43, 2.5, 2.5, kTimeTol}, RoundTrip{44, 0.05, 0.05, kTimeTol},
        RoundTrip{45, 0.5, 0.5, kTimeTol}, RoundTrip{46, 25, 25, kFloatTol},
        // Tune and pitch envelope.
        RoundTrip{53, 5, 5, 0}, RoundTrip{53, -7.9, -7, 0}, RoundTrip{54, -30, -30, 0},
        RoundTrip{54, 12.7, 12, 0},
        RoundTrip{55, 0.2, 0.2, kTimeTol}, RoundTrip{56, 0.02, 0.02, kTimeTol},
        RoundTrip{57, 0.4, 0.4, kTimeTol}, RoundTrip{58, 0.8, 0.8, kTimeTol},
        RoundTrip{59, 60, 60, 1e-6}, RoundTrip{60, 5.0, 5.0, kTimeTol},
        RoundTrip{61, 50, 50, kFloatTol}, RoundTrip{62, 100, 100, 0}, RoundTrip{62, -50.5, -50.5, 0},
        RoundTrip{63, 5, 5, 0}, RoundTrip{64, -5, -5, 0},
        // Vibrato depths and LFO 1.
        RoundTrip{65, 5, 5, kFloatTol}, RoundTrip{66, 6, 6, kFloatTol}, RoundTrip{67, 7, 7, kFloatTol},
        RoundTrip{68, 3, 3, 0}, RoundTrip{69, 6.0, 6.0, kTimeTol}, RoundTrip{70, 0.3, 0.3, kTimeTol},
        RoundTrip{71, 0.9, 0.9, kTimeTol}, RoundTrip{72, 15, 15, kFloatTol},
        // Trigger, sample, pan and gain scale.
        RoundTrip{79, 7, 7, 0}, RoundTrip{84, 60, 60, 0}, RoundTrip{86, -2.5, -2.5, 1e-9},
        RoundTrip{87, 50, 50, 1e-5}, RoundTrip{87, 100, 100, 0}, RoundTrip{88, -25, -25, 1e-6},
        RoundTrip{89, 1, 1, 0}, RoundTrip{90, 0.75, 0.75, 0}, RoundTrip{91, 100, 100, 0},
        RoundTrip{92, 5000, 5000, 0}, RoundTrip{93, 200.9, 200, 0}, RoundTrip{95, 1, 1, 0},
        RoundTrip{96, 2, 2, 0}, RoundTrip{97, 1, 1, 0}, RoundTrip{97, 2, 2, 0}, RoundTrip{97, 3, 3, 0},
        RoundTrip{97, 4, 4, 0}, RoundTrip{97, 0, 0, 0}, RoundTrip{98, 4, 4, 0}, RoundTrip{99, 2, 2, 0},
        // Drive, tempo sync, portamento.
        RoundTrip{206, 3.5, 3.5, 0}, RoundTrip{207, 1.5, 1.5, 0}, RoundTrip{208, 1, 1, 0},
        RoundTrip{209, 0.75, 0.75, 0}, RoundTrip{210, 1, 1, 0}, RoundTrip{211, 3.0, 3.0, 0},
        RoundTrip{212, 1, 1, 0}, RoundTrip{222, 0.25, 0.25, 0},
        // The ids every zone answers.
        RoundTrip{80, 36, 36, 0}, RoundTrip{81, 48, 48, 0}, RoundTrip{82, 10, 10, 0},
        RoundTrip{83, 90, 90, 0}, RoundTrip{85, 3, 3, 0}));

// Where the value lands, in the engine's stored units.
TEST(SamplerZoneParams, StoredFormsAreTheEngineUnits)
{
    SamplerZone z;
    // Times are kept as base-2 logarithms, with kConvPitchToCents for each doubling. One second is
    // therefore 0, two seconds are +kConvPitchToCents and half a second is -kConvPitchToCents.
    z.SetParamValue(2, 1.0);
    EXPECT_EQ(z.envelopes[SamplerZone::kAmpEnv].delayTime, 0);
    // Zero has no logarithm, so it is kept as the marker kHardZero, which the getter has to turn
    // back into exactly 0.
    z.SetParamValue(3, 0.0);
    EXPECT_EQ(z.envelopes[SamplerZone::kAmpEnv].attackTime, kHardZero);
    EXPECT_EQ(z.GetParamValue(3), 0.0);
    z.SetParamValue(31, 2.0);
    EXPECT_EQ(z.envelopes[SamplerZone::kFilterEnv].holdTime, kConvPitchToCents);
    z.SetParamValue(57, 0.5);
    EXPECT_EQ(z.envelopes[SamplerZone::kPitchEnv].holdTime, -kConvPitchToCents);
    z.SetParamValue(6, 100);
    EXPECT_EQ(z.envelopes[SamplerZone::kAmpEnv].sustainLevel, k100Percent);
    // Gain uses the same logarithmic scale as the times: a factor of one half is one step down.
    z.SetParamValue(8, 0.5);
    EXPECT_EQ(z.gain, -kConvPitchToCents);
    z.SetParamValue(8, 0.0);
    EXPECT_EQ(z.gain, kHardZero);
    z.SetParamValue(11, 40);
    EXPECT_FLOAT_EQ(z.gainScaling[1], 0.4f);
    // The stored pan is 655360 for each unit, so 100 becomes 65536000.
    z.SetParamValue(88, 100);
    EXPECT_EQ(z.pan, 65536000);
    // Cents are held with 16 fraction bits. The user value 128 stands for 100 cents a key, and 128
    // * 100 * 65536 = 838860800.
    z.SetParamValue(62, 128);
    EXPECT_EQ(z.pitchParam, 838860800);
    // One semitone is 100 cents, and 100 * 65536 = 6553600.
    z.SetParamValue(86, 1);
    EXPECT_EQ(z.sample.tune, 6553600);
    z.SetParamValue(87, 100);
    EXPECT_EQ(z.sample.gain, 0);
    // The sample's volume is kept in tenths of a decibel with 16 fraction bits, unlike the zone's
    // gain above. Full volume is 0; 10 percent is 20 dB lower, and -200 * 65536 = -13107200.
    z.SetParamValue(87, 10);
    EXPECT_EQ(z.sample.gain, -13107200);
    z.SetParamValue(89, 257);
    EXPECT_EQ(z.useGainScale, 1);
    // Works backwards from the stored default rate to the user value. Setting that may miss the
    // integer by one through rounding, hence the tolerance of 1.
    z.SetParamValue(15, std::exp2(-55791973.0 / kConvPitchToCents));
    EXPECT_NEAR(z.lfos[0].rate, -55791973, 1);
    z.SetParamValue(53, 2.5);
    EXPECT_EQ(z.coarseTune, 250);
    EXPECT_EQ(z.GetParamValue(53), 2.0);  // whole semitones of the cents
}

TEST(SamplerZoneParams, DefaultsReadAsTheyShould)
{
    SamplerZone z;
    EXPECT_EQ(z.GetParamValue(62), 128.0);   // 100 cents a key
    EXPECT_EQ(z.GetParamValue(1), 2.0);      // decay and release curve
    // The default gain is 0.8 of a doubling below full level, a factor of about 0.574.
    EXPECT_NEAR(z.GetParamValue(8), std::exp2(-0.8), 1e-12);
    EXPECT_NEAR(z.GetParamValue(15), 0.6116, 1e-4);
    EXPECT_EQ(z.lfos[0].rate, -55791973);
    EXPECT_EQ(z.lfos[0].tempo, 60.0);
    EXPECT_EQ(z.GetParamValue(27), 20.0);
    EXPECT_EQ(z.GetParamValue(36), 1.0);
    // For the group number, the member and id 79, -1 means that none is set; 0 would be a usable
    // value.
    EXPECT_EQ(z.GetParamValue(98), -1.0);
    EXPECT_EQ(z.GetParamValue(99), -1.0);
    EXPECT_EQ(z.GetParamValue(79), -1.0);
    EXPECT_EQ(z.GetParamValue(97), 0.0);
    EXPECT_EQ(z.GetGainScale(), 1.0f);
}

TEST(SamplerZoneParams, ZeroVolumeReadsBackAsExactlyZero)
{
    SamplerZone z;
    ASSERT_TRUE(z.SetParamValue(87, 0.0));
    // The lowest integer marks silence. Converted like any other gain, it would be -32768 tenths
    // of a decibel, which as a double is tiny but not 0, so the getter has to treat it apart.
    EXPECT_EQ(z.sample.gain, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(z.GetParamValue(87), 0.0);
    EXPECT_EQ(z.GetParamValue(0), 0.0);
    // A negative volume counts as 0 and gets the same marker.
    z.SetParamValue(87, -5.0);
    EXPECT_EQ(z.GetParamValue(87), 0.0);
}

TEST(SamplerZoneParams, IdZeroReadsTheVolumeButIsNotSet)
{
    SamplerZone z;
    z.SetParamValue(87, 25);
    EXPECT_NEAR(z.GetParamValue(0), 25, 1e-5);
    // Id 0 is a second way to read the volume of id 87. The setter refuses it, and the stored
    // volume has to stay at 25.
    EXPECT_FALSE(z.SetParamValue(0, 80));
    EXPECT_NEAR(z.GetParamValue(87), 25, 1e-5);
}

// Coarse and fine tune and the octave fields add up to a pitch limited to one
// octave either way.
TEST(SamplerZoneParams, PitchIsTheSumOfTheTuneFieldsWithinAnOctave)
{
    struct Case {
        double coarse, fine;
        float octave0, octave1;
        int32_t cents;
    };
    // The expected cents are the plain sum, then limited to 1200 either way. 10 cents and two
    // quarter octaves give 10 + 300 + 300 = 610; -5 semitones and a whole octave down give -1700,
    // which is held at -1200.
    const Case cases[] = {
        {0, 0, 0, 0, 0},         {3, 25, 0, 0, 325},      {-2, -50, 0, 0, -250},
        {24, 50, 0, 0, 1200},    {-24, -50, 0, 0, -1200}, {0, 0, 0.5f, 0, 600},
        {0, 10, 0.25f, 0.25f, 610}, {-5, 0, 0, -1.0f, -1200}, {12, 0, 0, 0, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.coarse) + " st " + std::to_string(c.fine) + " ct");
        SamplerZone z;
        // The octaves are written straight to the members, which does not change the pitch. The
        // two setters after them work it out, so this order matters.
        z.pitchOctaves[0] = c.octave0;
        z.pitchOctaves[1] = c.octave1;
        z.SetParamValue(53, c.coarse);
        z.SetParamValue(54, c.fine);
        EXPECT_EQ(z.pitch, c.cents * 65536);
        // Only the sum is limited. The fine tune keeps what was set, even when the pitch has
        // reached its limit.
        EXPECT_EQ(z.GetParamValue(54), c.fine);
    }
}

TEST(SamplerZoneParams, LoopEndFollowsItsRules)
{
    SamplerZone z;
    // The end frame comes first because it is the upper limit for the loop end; the lower limit is
    // 1. With the end at 1000, 0 becomes 1, 500 and 1000 stay, and 5000 comes down to 1000.
    z.SetParamValue(92, 1000);
    z.SetParamValue(94, 0);
    EXPECT_EQ(z.sample.loopEnd, 1);
    z.SetParamValue(94, 500);
    EXPECT_EQ(z.sample.loopEnd, 500);
    z.SetParamValue(94, 1000);
    EXPECT_EQ(z.sample.loopEnd, 1000);
    z.SetParamValue(94, 5000);
    EXPECT_EQ(z.sample.loopEnd, 1000);
    EXPECT_EQ(z.GetParamValue(94), 1000);
}

// Edit points beyond what a 32-bit frame count holds are held at its ends,
// never wrapped round to a frame elsewhere in the sample (2^32 + 5 once
// started the sample at frame 5, -1 at its last possible frame); the voice
// keeps its reads inside the data.
TEST(SamplerZoneParams, EditPointsBeyondTheFrameRangeAreHeldAtItsEnds)
{
    constexpr long long kLastFrame = 4294967295LL;
    struct Case {
        int id;
        double value;
        long long frame;
    };
    // Had they wrapped, 2^32 + 5 and 2^33 + 7 would come back as 5 and 7. For 1e30 the conversion
    // to an integer is undefined in C++, so the value has to be limited while it is still a
    // double. Fractions are cut off: 1234.9 gives 1234 and -0.5 gives 0.
    const Case cases[] = {
        {91, 4294967296.0 + 5, kLastFrame}, {91, -1, 0},          {91, 1234.9, 1234},
        {92, 1e30, kLastFrame},             {92, -1e30, 0},       {93, 4294967295.0, kLastFrame},
        {93, 8589934592.0 + 7, kLastFrame}, {93, -0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
        SamplerZone z;
        ASSERT_TRUE(z.SetParamValue(c.id, c.value));
        EXPECT_EQ(z.GetParamValue(c.id), double(c.frame));
    }
    // A loop end far past the end is the end frame, not a wrapped frame
    // before it; a negative one takes the rule of 0.
    SamplerZone z;
    z.SetParamValue(92, 1000);
    // Wrapped, this would be 100, a believable loop end before 1000 that the cap could not catch.
    // Held at the last frame first, it is then brought down to the end.
    z.SetParamValue(94, 4294967296.0 + 100);
    EXPECT_EQ(z.sample.loopEnd, 1000);
    z.SetParamValue(94, -3);
    EXPECT_EQ(z.sample.loopEnd, 1);
}

TEST(SamplerZoneParams, TempoSyncNoteValuesLockTheRestart)
{
    struct Case {
        int id;
        size_t lfo;
        double value;
        float restart;
        int32_t locked;
    };
    // Ids 207, 209 and 211 belong to LFOs 0, 2 and 1, in that order. In the locked rows the
    // restart is a third of the note value: 0.75 gives 0.25, 1.5 gives 0.5 and 3.0 gives 1.0.
    // Values of 2.0 and 0.5 restart at 1.0 and are not locked.
    const Case cases[] = {
        {207, 0, 0.75, 0.25f, 1}, {207, 0, 1.5, 0.5f, 1}, {209, 2, 3.0, 1.0f, 1},
        {211, 1, 2.0, 1.0f, 0},   {211, 1, 0.5, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " = " + std::to_string(c.value));
        SamplerZone z;
        // Starts from the opposite of the expected state, so the setter has to write the flag in
        // both directions and cannot pass by leaving it alone.
        z.lfos[c.lfo].retrigSync = 1 - c.locked;
        ASSERT_TRUE(z.SetParamValue(c.id, c.value));
        EXPECT_EQ(z.lfos[c.lfo].syncFactor, float(c.value));
        EXPECT_EQ(z.lfos[c.lfo].retrigFactor, c.restart);
        EXPECT_EQ(z.lfos[c.lfo].retrigSync, c.locked);
        // The other LFOs still have the flag at its default of 0, which shows that an id reaches
        // only its own LFO.
        for (size_t other = 0; other < 7; ++other) {
            if (other != c.lfo) {
                EXPECT_EQ(z.lfos[other].retrigSync, 0);
            }
        }
    }
}

// With 17 digits two different doubles never print alike, so equal strings mean equal values. The
// range runs past 222, the highest id in use, and below 0 to take in refused ids too.
std::string Snapshot(SamplerZone& z)
{
    std::ostringstream out;
    out.precision(17);
    for (int id = -5; id <= 230; ++id)
        out << z.GetParamValue(id) << ',';
    return out.str();
}

TEST(SamplerZoneParams, UnknownIdsAnswerAsTheBaseAndChangeNothing)
{
    // Ids that can at least be read, so 0 is in here although it cannot be set.
    const std::set<int> known = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                 16, 17, 18, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                                 39, 40, 41, 42, 43, 44, 45, 46, 53, 54, 55, 56, 57, 58, 59, 60,
                                 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 79, 80, 81, 82,
                                 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98,
                                 99, 206, 207, 208, 209, 210, 211, 212, 222};
    SamplerZone z;
    const std::string before = Snapshot(z);
    for (int id = -3; id <= 400; ++id) {
        if (known.count(id))
            continue;
        SCOPED_TRACE("id " + std::to_string(id));
        // 12.0 is not a value a fresh zone has for most ids, so a write that ended up in some
        // other field would show in the snapshot taken after the loop.
        EXPECT_FALSE(z.SetParamValue(id, 12.0));
        EXPECT_EQ(z.GetParamValue(id), 0.0);
    }
    EXPECT_EQ(Snapshot(z), before);
    // A NaN changes nothing either.
    for (int id : known) {
        SCOPED_TRACE("id " + std::to_string(id));
        // Id 0 refuses whatever it is given, so it would say nothing about NaN.
        if (id != 0) {
            EXPECT_FALSE(z.SetParamValue(id, std::nan("")));
        }
    }
    EXPECT_EQ(Snapshot(z), before);
}

TEST(SamplerZoneParams, OffsetStaysWithinItsBounds)
{
    struct Case {
        int id;
        double start, offset, min, max, expect;
    };
    // The offset is added to the current value and the sum is held within min and max: 19950 + 100
    // goes to 19999, and 100 - 200 goes up to 20.1, read back as the nearest float because that is
    // how the cutoff is kept.
    const Case cases[] = {
        {27, 19950, 100, 20.1, 19999, 19999},
        {27, 100, -200, 20.1, 19999, float(20.1)},
        {27, 1000, 500, 20.1, 19999, 1500},
        {27, 1000, 0, 20.1, 19999, 1000},
        {88, 0, 50, -100, 100, 50},
        {88, 90, 50, -100, 100, 100},
        {54, 0, -80, -50, 50, -50},
        {54, 10, 40, -50, 50, 50},  // exactly at the upper bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " from " + std::to_string(c.start));
        SamplerZone z;
        z.SetParamValue(c.id, c.start);
        EXPECT_TRUE(z.OffsetParamValue(c.id, c.offset, c.min, c.max));
        EXPECT_NEAR(z.GetParamValue(c.id), c.expect, 1e-6);
    }
    SamplerZone z;
    // An unknown id is reported by the return value, just as the setter does it.
    EXPECT_FALSE(z.OffsetParamValue(300, 1, 0, 10));
}

} // namespace
