/*
 * Steps an Envelope block by block and compares its stage and level with values worked out in the
 * tests. EnvelopeParams holds the settings: times as logarithmic integers, modulation amounts and
 * optional connections. Start picks the first stage from them, Update advances by one control
 * period of the engine behind the Synth, and Release, Stop and SustainPedalUp change the course.
 * Settings have to be in params before the call that reads them. The remaining tests cover the
 * ENVL chunk, its older versions and damaged contents.
 */
#include "engine/model/ControlConnection.h"
#include "engine/core/EngineConstants.h"
#include "engine/core/EngineErrors.h"
#include "engine/modulation/Envelope.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "engine/synth/Voice.h"

#include "engine/chunk_bytes.h"
#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>

using namespace corvane;
using kivtest::ChunkBytes;
using kivtest::Seconds;
using kivtest::TimeValue;

namespace {


using ModVoice = kivtest::StubVoice;

// A connection whose output is its amount (constant source).
ControlConnection Constant(double amount)
{
    ControlConnection c;
    c.source = -1;
    c.amount = amount;
    return c;
}

class EnvelopeTest : public ::testing::Test {
protected:
    // Declared before synth, which takes its address: members are built in declaration order. A
    // period of 0.010 s is exactly 441 samples at 44100.
    SynthEngine engine{44100, 0.010};
    Synth synth{&engine, nullptr, 1, 1, 44100};
    EnvelopeParams params;
    Envelope env;

    // blockSeconds / seconds(T), the per-block fraction of a segment.
    double Rate(int32_t t) const
    {
        // Times are logarithmic, 78643200 units doubling the time, so dividing block length by
        // segment length becomes a subtraction. For 0.1 s the exponent is about -3.32 and the
        // result 0.1. Working from the rounded integers lets the tests compare to 1e-12.
        return std::pow(2.0, (double(engine.controlPeriodTimecents) - t) / 78643200.0);
    }
    void Run(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            env.Update(&synth);
    }
    // Blocks until stage 8, at most limit.
    int BlocksToDone(int limit)
    {
        int n = 0;
        // The limit keeps an envelope that gets stuck from hanging the test, so a result equal to
        // the limit does not prove that the end was reached.
        while (env.stage != Envelope::kDone && n < limit) {
            env.Update(&synth);
            ++n;
        }
        return n;
    }
};

TEST_F(EnvelopeTest, ControlPeriodIsTenMilliseconds)
{
    EXPECT_EQ(engine.controlPeriod, 0.01);
    // 78643200 x log2(0.01) gives -522494111, and the same formula gives 418533455 for 40 s. Zero
    // has no logarithm, so kHardZero marks it.
    EXPECT_EQ(engine.controlPeriodTimecents, -522494111);
    EXPECT_EQ(EnvelopeParams::s_maxTimeINT, 418533455);
    EXPECT_EQ(EnvelopeParams::s_minTimeINT, kHardZero);
}

TEST_F(EnvelopeTest, DefaultEnvelopeSustainsAtOnceAndReleasesOnItsPowerCurve)
{
    // With the default settings no stage before the sustain takes time, so Start arrives there
    // without an Update.
    env.Start(&synth, &params, 60, 100, false);
    EXPECT_EQ(env.stage, Envelope::kSustain);
    EXPECT_EQ(env.level, 1.0);
    EXPECT_EQ(env.attackCurve, 2) << "the attack follows the decay shape";
    EXPECT_EQ(params.attackShape, 0) << "the stored attack shape is left alone";

    env.Release(&synth);
    EXPECT_EQ(env.stage, Envelope::kRelease);
    const double t = Seconds(params.releaseTime);
    EXPECT_NEAR(t, 10.0, 1e-6);

    // level = 1 - (elapsed / T)^0.6 while the previous level is at least
    // 0.03, then a linear tail of blockSeconds per block.
    double expected = 1.0;
    int blocks = 0;
    while (expected > 0.0) {
        const double previous = expected;
        ++blocks;
        // The switch to the tail looks at the level before the block, not at the new one. With T =
        // 10 s, block 950 gives 0.0303, so block 951 still uses the curve and gives 0.0297. The
        // tail then needs three blocks, 0.0197, 0.0097 and 0, and ends at block 954.
        expected = previous >= 0.03 ? 1.0 - std::pow(0.01 * blocks / t, 0.6) : previous - 0.01;
        env.Update(&synth);
        ASSERT_NEAR(env.level, std::max(expected, 0.0), 1e-9) << "block " << blocks;
        if (blocks == 1) {
            EXPECT_NEAR(env.level, 1.0 - std::pow(0.001, 0.6), 1e-9);
        }
    }
    EXPECT_EQ(env.stage, Envelope::kFinished);
    EXPECT_EQ(env.level, 0.0);
    EXPECT_GT(blocks, 940);
    EXPECT_LT(blocks, 960);
    // The block that reaches 0 leaves the stage at kFinished; kDone takes one more Update.
    env.Update(&synth);
    EXPECT_EQ(env.stage, Envelope::kDone);
}

TEST_F(EnvelopeTest, DelayAttackHoldDecaySustainLinear)
{
    params.delayTime = TimeValue(0.025);
    params.attackTime = TimeValue(0.1);
    params.holdTime = TimeValue(0.055);
    params.decayTime = TimeValue(0.2);
    params.sustainLevel = k100Percent / 2;
    params.shape = 0;
    env.Start(&synth, &params, 60, 100, false);
    EXPECT_EQ(env.stage, Envelope::kDelay);
    // Of the 0.025 s delay, 0.015 is left after one block and 0.005 after two; the third uses it
    // up.
    Run(2);
    EXPECT_EQ(env.stage, Envelope::kDelay);
    EXPECT_EQ(env.level, 0.0);
    Run(1);  // delay over: attack entered, no step yet
    EXPECT_EQ(env.stage, Envelope::kAttack);
    const double attackRate = Rate(params.attackTime);
    EXPECT_NEAR(attackRate, 0.1, 1e-6);
    for (int n = 1; n <= 9; ++n) {
        env.Update(&synth);
        ASSERT_NEAR(env.level, n * attackRate, 1e-12) << n;
    }
    // Nine steps leave the level near 0.9. The attack time is rounded to an integer, so the rate
    // may fall just short of 0.1; ten steps then miss 1.0 and an eleventh is needed.
    Run(env.level + attackRate >= 1.0 ? 1 : 2);
    EXPECT_EQ(env.stage, Envelope::kHold);
    EXPECT_EQ(env.level, 1.0);
    // The hold counts whole blocks as the delay does: 0.005 of its 0.055 s is left after five, and
    // the sixth enters the decay without moving the level.
    Run(5);
    EXPECT_EQ(env.stage, Envelope::kHold);
    Run(1);
    EXPECT_EQ(env.stage, Envelope::kDecay);
    // The rate applies to the whole fall, here 1.0 to 0.5, so a block takes 0.5 x 0.05 = 0.025.
    // About twenty blocks reach the sustain, and the 25 run below go past it to show that the
    // level lands exactly on 0.5.
    const double decayStep = 0.5 * Rate(params.decayTime);
    env.Update(&synth);
    EXPECT_NEAR(env.level, 1.0 - decayStep, 1e-12);
    Run(25);
    EXPECT_EQ(env.stage, Envelope::kSustain);
    EXPECT_EQ(env.level, 0.5);
    Run(10);
    EXPECT_EQ(env.level, 0.5);
}

// An envelope restarted while it sits at its sustain level, with a delay
// before the attack, is silent during the delay and then runs exactly as a
// fresh one does, whatever its curves.
TEST_F(EnvelopeTest, ARestartAtTheSustainLevelIsSilentDuringTheDelayAsAFreshOne)
{
    for (int shape = 0; shape < EnvelopeParams::kNumShapes; ++shape) {
        SCOPED_TRACE(shape);
        params.delayTime = TimeValue(0.05);
        params.attackTime = TimeValue(0.03);
        params.holdTime = TimeValue(0.02);
        params.decayTime = TimeValue(0.04);
        params.sustainLevel = k100Percent / 2;
        params.shape = shape;
        env.Start(&synth, &params, 60, 100, false);
        // The segments add up to 0.14 s, or 14 blocks, so 40 leave ample room for the updates that
        // only change the stage.
        Run(40);
        ASSERT_EQ(env.stage, Envelope::kSustain);
        ASSERT_EQ(env.level, 0.5);

        // This envelope has no past, so exact equality with it on each block shows that neither
        // the old 0.5 level nor old curve state survives Start.
        Envelope fresh;
        env.Start(&synth, &params, 60, 100, false);
        fresh.Start(&synth, &params, 60, 100, false);
        EXPECT_EQ(env.stage, Envelope::kDelay);
        for (int block = 0; block < 40; ++block) {
            ASSERT_EQ(env.stage, fresh.stage) << block;
            ASSERT_EQ(env.level, fresh.level) << block;
            if (env.stage == Envelope::kDelay) {
                ASSERT_EQ(env.level, 0.0) << block;
            }
            env.Update(&synth);
            fresh.Update(&synth);
        }
    }
}

// The exponents hold for a rising attack. A falling segment can use another for the same shape:
// shape 2 rises with 1.5 but decays with 0.6.
struct ShapeCase {
    int shape;
    double exponent;  // attack exponent; 2 marks the quadratic
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << "shape " << c.shape; }

// EnvelopeTest is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class EnvelopeShapes : public EnvelopeTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(EnvelopeShapes, AttackFollowsItsCurve)
{
    const ShapeCase c = GetParam();
    params.attackTime = TimeValue(0.5);
    params.attackShape = c.shape;
    // The true passed last makes the attack keep attackShape instead of taking the decay's shape.
    env.Start(&synth, &params, 60, 100, true);
    ASSERT_EQ(env.stage, Envelope::kAttack);
    const double t = Seconds(params.attackTime);
    const double r = Rate(params.attackTime);
    // Twenty blocks stay inside the 50-block attack. At the last one shape 2 gives (0.2 / 0.5)^1.5
    // = 0.253 and the quadratic (19 x 0.02)^2 = 0.144.
    for (int n = 1; n <= 20; ++n) {
        env.Update(&synth);
        // The quadratic reaches delta (n' r)^2 with n' = n - 1 after n
        // updates (its first update emits the start level).
        const double expected = c.shape == 1 ? std::pow((n - 1) * r, 2.0)
                                             : std::pow(0.01 * n / t, c.exponent);
        ASSERT_NEAR(env.level, expected, 1e-9) << n;
    }
    EXPECT_EQ(params.attackShape, c.shape) << "kept when asked";
}

// Without keepAttackShape the attack runs on the decay's curve for this
// note only: the settings, as saved, are the same after the note as before.
TEST_P(EnvelopeShapes, AnAttackOnTheDecayCurveLeavesTheSettingsAlone)
{
    const ShapeCase c = GetParam();
    params.attackTime = TimeValue(0.5);
    params.shape = c.shape;
    // Differs from the decay shape in each case, so an attack that used it would fail. With shape
    // 2, block 20 should give 0.4^1.5 = 0.253, while shape 4 would give 0.4^0.2 = 0.833.
    params.attackShape = c.shape == 4 ? 1 : 4;
    auto saved = [this] {
        std::stringstream s;
        // Comparing the written bytes catches a change in whichever field is saved, not just in
        // the two shapes.
        params.Serialize(&s, true);
        return s.str();
    };
    const std::string before = saved();
    env.Start(&synth, &params, 60, 100, false);
    ASSERT_EQ(env.stage, Envelope::kAttack);
    const double t = Seconds(params.attackTime);
    const double r = Rate(params.attackTime);
    for (int n = 1; n <= 20; ++n) {
        env.Update(&synth);
        const double expected = c.shape == 1 ? std::pow((n - 1) * r, 2.0)
                                             : std::pow(0.01 * n / t, c.exponent);
        ASSERT_NEAR(env.level, expected, 1e-9) << n;
    }
    // Release reads the settings again, so a few of its blocks run before the final comparison.
    env.Release(&synth);
    Run(5);
    EXPECT_EQ(saved(), before);
}

INSTANTIATE_TEST_SUITE_P(Shapes, EnvelopeShapes,
                         ::testing::Values(ShapeCase{1, 2.0}, ShapeCase{2, 1.5}, ShapeCase{3, 0.6},
                                           ShapeCase{4, 0.2}));

TEST_F(EnvelopeTest, DecayAndReleaseShapesReachTheirTargets)
{
    // 7 and -3 are no known shapes; they have to run as the linear 0 does and still stay unchanged
    // in params.
    for (int shape : {0, 1, 2, 3, 4, 7, -3}) {
        SCOPED_TRACE(shape);
        params = EnvelopeParams();
        params.decayTime = TimeValue(0.3);
        params.releaseTime = TimeValue(0.4);
        params.sustainLevel = k100Percent / 4;
        params.shape = shape;
        env.Start(&synth, &params, 60, 100, false);
        ASSERT_EQ(env.stage, Envelope::kDecay);
        // The comma runs the Update first and then reads the level it produced.
        const double firstLevel = (env.Update(&synth), env.level);
        if (shape == 2) {
            // The fall spans 0.75, from 1.0 to 0.25. After one block of 0.3 s shape 2 gives 1 -
            // 0.75 x 0.130 = 0.903, the linear shapes 1 - 0.75 / 30 = 0.975.
            EXPECT_NEAR(firstLevel, 1.0 - 0.75 * std::pow(0.01 / Seconds(params.decayTime), 0.6), 1e-9);
        }
        if (shape == 0 || shape == 7 || shape == -3) {
            EXPECT_NEAR(firstLevel, 1.0 - 0.75 * Rate(params.decayTime), 1e-12);
        }
        Run(100);
        EXPECT_EQ(env.stage, Envelope::kSustain);
        EXPECT_EQ(env.level, 0.25);
        env.Release(&synth);
        // A release of 0.4 s is 40 blocks; the other 20 leave room for a linear tail and the
        // closing update to kDone.
        EXPECT_LE(BlocksToDone(100), 60);
        EXPECT_EQ(env.level, 0.0);
        EXPECT_EQ(params.shape, shape) << "the stored shape is kept";
    }
}

TEST_F(EnvelopeTest, StopAlwaysFallsLinearlyWithinTenMilliseconds)
{
    for (double controlSeconds : {0.010, 0.002, 0.0013}) {
        SynthEngine e(48000, controlSeconds);
        // The envelope takes its block length from the Synth passed in, so the calls below use s
        // and not the fixture's synth.
        Synth s(&e, nullptr, 1, 1, 48000);
        // The blocks that fit in 10 ms, plus one because the step comes from rounded times and may
        // fall just short. A period of 0.002 s gives 5 + 1 = 6. The period is read back from the
        // engine, as 0.0013 s is not a whole number of samples at 48000.
        const int bound = int(std::ceil(0.01 / e.controlPeriod)) + 1;
        for (int shape : {0, 1, 2, 3, 4, 9}) {
            SCOPED_TRACE(testing::Message() << "period " << controlSeconds << " shape " << shape);
            params = EnvelopeParams();
            params.shape = shape;
            // Longer than the 30 blocks at each of the three periods, so Stop interrupts a rising
            // level.
            params.attackTime = TimeValue(1.0);
            env.Start(&s, &params, 60, 100, false);
            for (int i = 0; i < 30; ++i)
                env.Update(&s);
            // Stale curve state from the attack must not matter.
            env.curveScale = 1e9;
            env.curvePos = -5;
            env.Stop(&s);
            EXPECT_EQ(env.stage, Envelope::kStop);
            EXPECT_NEAR(env.step, e.controlPeriod / 0.01, 1e-6);
            // The stop subtracts its step from the level it finds, so a lower level ends sooner
            // with the same step.
            const double before = env.level;
            env.Update(&s);
            EXPECT_NEAR(env.level, std::max(before - env.step, 0.0), 1e-12);
            int n = 1;
            while (env.stage == Envelope::kStop && n < 1000) {
                env.Update(&s);
                ++n;
            }
            EXPECT_LE(n, bound);
            EXPECT_EQ(env.stage, Envelope::kFinished);
            env.Release(&s);  // a late note-off does not turn the stop into a release
            EXPECT_EQ(env.stage, Envelope::kFinished);
        }
    }
}

TEST_F(EnvelopeTest, ReleaseDuringStopKeepsTheStop)
{
    env.Start(&synth, &params, 60, 100, false);
    env.Stop(&synth);
    env.Release(&synth);
    EXPECT_EQ(env.stage, Envelope::kStop);
    // Block length and stop time are both 0.01 s, so a single step covers the full scale.
    EXPECT_EQ(env.step, 1.0);
    env.Update(&synth);
    EXPECT_EQ(env.stage, Envelope::kFinished);
    env.Update(&synth);
    env.Stop(&synth);  // an ended envelope is not revived
    EXPECT_EQ(env.stage, Envelope::kDone);
    EXPECT_EQ(env.level, 0.0);
}

TEST_F(EnvelopeTest, DisabledEnvelopeSitsAtFullAndReleasesThroughTheStop)
{
    params.enabled = false;
    // Has to be ignored: a disabled envelope goes straight to the sustain at full level.
    params.attackTime = TimeValue(2.0);
    env.Start(&synth, &params, 60, 100, false);
    EXPECT_EQ(env.stage, Envelope::kSustain);
    EXPECT_EQ(env.level, 1.0);
    Run(5);
    EXPECT_EQ(env.level, 1.0);
    EXPECT_FALSE(env.SustainPedalUp(&synth));
    // The default release time of 10 s plays no part here either; the note ends through the 10 ms
    // stop.
    env.Release(&synth);
    EXPECT_EQ(env.stage, Envelope::kStop);
    EXPECT_EQ(BlocksToDone(10), 2);  // one block to 0, one finished block
}

TEST_F(EnvelopeTest, ZeroReleaseEndsWithoutFading)
{
    params.releaseTime = kHardZero;
    env.Start(&synth, &params, 60, 100, false);
    env.Release(&synth);
    // From the sustain a zero release jumps to kDone and leaves the level at 1.0, so the end shows
    // in the stage and not in the level.
    EXPECT_EQ(env.stage, Envelope::kDone);
    EXPECT_EQ(env.level, 1.0);

    // Already releasing (the release time changed meanwhile): finished.
    params.releaseTime = TimeValue(1.0);
    env.Start(&synth, &params, 60, 100, false);
    env.Release(&synth);
    params.releaseTime = kHardZero;
    env.Release(&synth);
    EXPECT_EQ(env.stage, Envelope::kFinished);
}

TEST_F(EnvelopeTest, FullSustainEndsTheDecayOnItsFirstUpdate)
{
    params.holdTime = TimeValue(0.015);
    params.decayTime = TimeValue(1.0);
    env.Start(&synth, &params, 60, 100, false);
    EXPECT_EQ(env.stage, Envelope::kHold);
    // Two blocks use up the 0.015 s hold. The default sustain is full, so the decay has no
    // distance to cover and its 1 s is not waited out.
    Run(2);
    EXPECT_EQ(env.stage, Envelope::kDecay);
    Run(1);
    EXPECT_EQ(env.stage, Envelope::kSustain);
    EXPECT_EQ(env.level, 1.0);
}

TEST_F(EnvelopeTest, KeyScalingStretchesHoldAndLinearDecay)
{
    struct Case {
        int key;
        float scale;
        float scaleMod;
        double factor;
    };
    // A modulation of 1.0 has the effect of a scale of 127, and scales beyond that, alone or with
    // modulation, gain nothing more. Key 0 is not stretched; at key 127 full scale gives 10, half
    // scale 1 + 9 x 63.5 / 127 = 5.5, and -127 a tenth.
    const Case cases[] = {{127, 127, 0, 10.0},    {127, -127, 0, 0.1},   {0, 127, 0, 1.0},
                          {127, 0, 1.0f, 10.0},   {127, 100, 1.0f, 10.0}, {127, 500, 0, 10.0},
                          {127, 63.5f, 0, 5.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.scale << " " << c.scaleMod);
        params = EnvelopeParams();
        params.holdTime = TimeValue(0.1);
        params.holdKeyScale = c.scale;
        params.holdKeyScaleMod = c.scaleMod;
        params.decayTime = TimeValue(0.1);
        params.decayKeyScale = c.scale;
        params.decayKeyScaleMod = c.scaleMod;
        params.sustainLevel = 0;
        params.shape = 0;
        env.Start(&synth, &params, c.key, 100, false);
        ASSERT_EQ(env.stage, Envelope::kHold);
        EXPECT_NEAR(env.timeLeft, c.factor * Seconds(params.holdTime), 1e-9);
        // Cuts the hold short so that one Update enters the decay; at factor 10 it would take
        // about 100. With sustain 0 and a linear shape the step is the block's share of the scaled
        // decay: 0.01 / (10 x 0.1) = 0.01.
        env.timeLeft = 0.001;
        env.Update(&synth);
        ASSERT_EQ(env.stage, Envelope::kDecay);
        EXPECT_NEAR(env.step, 0.01 / (c.factor * Seconds(params.decayTime)), 1e-6);
    }
}

TEST_F(EnvelopeTest, ModulationFactorsScaleTimesAndStayWithinFortySeconds)
{
    params.attackTime = TimeValue(0.5);
    params.attackMod = 1.0f;
    // A positive amount multiplies the time by 40 x amount and -1.0 divides it by 40: 0.5 s
    // becomes 20 s at 1.0, 10 s at 0.5 and 0.0125 s at -1.0.
    EXPECT_NEAR(Seconds(params.GetAttack()), 20.0, 1e-5);
    params.attackMod = -1.0f;
    EXPECT_NEAR(Seconds(params.GetAttack()), 0.5 / 40, 1e-8);
    params.attackMod = 0.5f;
    EXPECT_NEAR(Seconds(params.GetAttack()), 10.0, 1e-5);
    params.attackTime = TimeValue(5.0);
    params.attackMod = 1.0f;
    // 5 s x 40 would be 200 s, so the result is cut to the 40 s limit.
    EXPECT_EQ(params.GetAttack(), EnvelopeParams::s_maxTimeINT);
    // A zero time stays zero whatever the factor.
    for (float m : {1.0f, -1.0f, 0.01f}) {
        params.releaseTime = kHardZero;
        params.releaseMod = m;
        EXPECT_EQ(params.GetRelease(), kHardZero) << m;
    }
    params.holdTime = TimeValue(2.0);
    // An amount of 0 means unmodulated, not a factor of 0.
    params.holdMod = 0.0f;
    EXPECT_EQ(params.GetHold(), params.holdTime);
    params.decayTime = TimeValue(2.0);
    params.decayMod = 0.25f;
    EXPECT_NEAR(Seconds(params.GetDecay()), 20.0, 1e-5);
}

TEST_F(EnvelopeTest, DelayAndSustainModulation)
{
    // The delay is shifted, not scaled: amount x 40 s is added and the sum held within 0..40 s. So
    // even a zero delay can be lengthened, and 3 s with -0.5 gives 3 - 20, held at 0.
    params.delayMod = 1.0f;
    EXPECT_EQ(params.GetDelaySeconds(nullptr), 40.0);
    params.delayTime = TimeValue(3.0);
    EXPECT_EQ(params.GetDelaySeconds(nullptr), 40.0);
    params.delayMod = -0.5f;
    EXPECT_EQ(params.GetDelaySeconds(nullptr), 0.0);
    params.delayMod = 0.025f;  // one second more
    EXPECT_NEAR(params.GetDelaySeconds(nullptr), 4.0, 1e-6);

    params.sustainLevel = k100Percent / 2;
    // This amount is added too: 0.5 + 0.25 gives 0.75 of full, and the sum is held between none
    // and full.
    params.sustainMod = 0.25f;
    EXPECT_EQ(params.GetSustainLevel(nullptr), k100Percent * 3 / 4);
    params.sustainMod = 2.0f;
    EXPECT_EQ(params.GetSustainLevel(nullptr), k100Percent);
    params.sustainMod = -2.0f;
    EXPECT_EQ(params.GetSustainLevel(nullptr), 0);
}

TEST_F(EnvelopeTest, StageConnectionsReplaceTimesForTheVoiceTheEnvelopeWasStartedFor)
{
    ModVoice voiceA;
    ModVoice voiceB;
    ControlConnection attack = Constant(0.025);  // x 40 = 1 s
    params.attackConnection = &attack;
    params.attackTime = TimeValue(0.1);
    params.attackShape = 0;

    EXPECT_EQ(params.GetAttack(nullptr), params.attackTime) << "no voice, slot ignored";
    EXPECT_EQ(params.GetAttack(&voiceA), TimeValue(1.0));

    // Another voice of the zone enters itself after this one started; this
    // envelope keeps evaluating with the voice it was started for.
    params.voice = &voiceA;
    env.Start(&synth, &params, 60, 100, true);
    EXPECT_EQ(env.voice, &voiceA);
    EXPECT_NEAR(env.step, Rate(TimeValue(1.0)), 1e-12);
    Envelope other;
    other.Start(&synth, &params, 62, 100, true, &voiceB);
    EXPECT_EQ(other.voice, &voiceB);
    params.voice = nullptr;  // the first voice's note ended
    params.sustainConnection = nullptr;
    ControlConnection release = Constant(0.05);  // 2 s
    params.releaseConnection = &release;
    params.shape = 0;
    Run(3);
    ASSERT_GT(env.level, 0.0);
    // With params.voice cleared, the 2 s connection counts only if Release evaluates it with the
    // voice stored at Start.
    env.Release(&synth);
    // A linear release spreads its time over the level that is left: about 0.03 after three blocks
    // of a 1 s attack, times a rate of 0.005.
    EXPECT_NEAR(env.step, Rate(TimeValue(2.0)) * env.level, 1e-12);

    // Outputs without a logarithm give a zero time.
    for (double out : {0.0, -1.0, std::nan("")}) {
        ControlConnection c = Constant(out);
        params.holdConnection = &c;
        EXPECT_EQ(params.GetHold(&voiceA), kHardZero) << out;
    }
}

TEST_F(EnvelopeTest, SustainAndDelayConnections)
{
    ModVoice voice;
    ControlConnection sustain = Constant(0.3);
    params.sustainConnection = &sustain;
    // The connection replaces the stored sustain. Its output is divided by the size of one level
    // step and truncated, so the expected value repeats that division.
    EXPECT_EQ(params.GetSustainLevel(&voice), int32_t(std::trunc(0.3 / 1.52587890625e-08)));
    // The settings hold a pointer to the connection, so a changed amount counts at the next
    // evaluation. A negative output is held at 0.
    sustain.amount = -0.5;
    EXPECT_EQ(params.GetSustainLevel(&voice), 0);

    ControlConnection delay = Constant(0.5);  // 20 s
    params.delayConnection = &delay;
    params.delayTime = TimeValue(0.1);
    // 0.5 x 40 = 20 s takes the place of the stored 0.1 s, where delayMod would have been added to
    // it.
    EXPECT_EQ(params.GetDelaySeconds(&voice), 20.0);
    env.Start(&synth, &params, 60, 100, false, &voice);
    EXPECT_EQ(env.stage, Envelope::kDelay);
    EXPECT_EQ(env.timeLeft, 20.0);
    delay.amount = -1.0;
    env.Start(&synth, &params, 60, 100, false, &voice);
    EXPECT_NE(env.stage, Envelope::kDelay) << "a negative delay starts at once";
}

TEST_F(EnvelopeTest, SustainPedalRestartsTheDecayOnlyAtZeroSustain)
{
    params.decayTime = TimeValue(0.5);
    params.sustainLevel = 0;
    params.shape = 0;
    env.Start(&synth, &params, 60, 100, false);
    // Ten blocks of the 0.5 s decay bring the level to about 0.8. The restarted decay has to begin
    // there; starting from 1.0 would make the level jump.
    Run(10);
    const double level = env.level;
    EXPECT_TRUE(env.SustainPedalUp(&synth));
    EXPECT_EQ(env.stage, Envelope::kDecay);
    EXPECT_EQ(env.curveStart, level);

    params.sustainLevel = k100Percent / 2;
    env.Start(&synth, &params, 60, 100, false);
    Run(5);
    const int stage = env.stage;
    EXPECT_FALSE(env.SustainPedalUp(&synth));
    EXPECT_EQ(env.stage, stage);

    // A stopping envelope is not caught.
    params.sustainLevel = 0;
    env.Stop(&synth);
    EXPECT_FALSE(env.SustainPedalUp(&synth));
    EXPECT_EQ(env.stage, Envelope::kStop);
}

TEST(EnvelopeParams, ChunkRoundTrip)
{
    EnvelopeParams p;
    p.sustainLevel = k100Percent / 4;
    p.delayTime = TimeValue(0.5);
    p.attackTime = TimeValue(0.01);
    p.holdTime = kHardZero;
    p.decayTime = TimeValue(3.0);
    p.releaseTime = TimeValue(1.5);
    p.auxTime = TimeValue(7.0);
    p.decayKeyScale = -20.0f;
    p.holdKeyScale = 30.0f;
    p.enabled = false;
    p.sustainMod = 0.1f;
    p.delayMod = 0.2f;
    p.attackMod = 0.3f;
    p.holdMod = 0.4f;
    p.decayMod = 0.5f;
    p.releaseMod = 0.6f;
    p.auxTimeMod = 0.7f;
    p.decayKeyScaleMod = 0.8f;
    p.holdKeyScaleMod = 0.9f;
    p.shape = 3;
    p.auxFlag = 1;
    p.attackShape = 4;
    const std::string bytes = kivtest::Written(p);
    // Sustain, six times, two key scales and a flag make 37 bytes, nine modulation amounts 36
    // more, and shape, auxFlag and attackShape 4 + 1 + 4.
    ASSERT_EQ(bytes.size(), 12u + 82);
    EXPECT_EQ(bytes.substr(0, 4), "ENVL");
    EXPECT_EQ(kivtest::ReadAt<uint32_t>(bytes, 8), 4u);
    EXPECT_EQ(kivtest::ReadAt<float>(bytes, 12), 0.25f);
    // Sustain is at 12, delay at 16, attack at 20 and hold at 24.
    EXPECT_EQ(kivtest::ReadAt<float>(bytes, 24), 0.0f) << "zero hold stored as 0 s";

    EnvelopeParams r;
    kivtest::ReadFrom(r, bytes);
    EXPECT_EQ(r.sustainLevel, p.sustainLevel);
    // Times are written as float seconds, so the way back to the logarithmic integer can be a few
    // units off.
    EXPECT_NEAR(r.delayTime, p.delayTime, 64);
    EXPECT_NEAR(r.attackTime, p.attackTime, 64);
    EXPECT_EQ(r.holdTime, kHardZero);
    EXPECT_NEAR(r.decayTime, p.decayTime, 64);
    EXPECT_NEAR(r.releaseTime, p.releaseTime, 64);
    EXPECT_NEAR(r.auxTime, p.auxTime, 64);
    EXPECT_EQ(r.decayKeyScale, -20.0f);
    EXPECT_EQ(r.holdKeyScale, 30.0f);
    EXPECT_FALSE(r.enabled);
    EXPECT_EQ(r.sustainMod, 0.1f);
    EXPECT_EQ(r.releaseMod, 0.6f);
    EXPECT_EQ(r.auxTimeMod, 0.7f);
    EXPECT_EQ(r.holdKeyScaleMod, 0.9f);
    EXPECT_EQ(r.shape, 3);
    EXPECT_EQ(r.auxFlag, 1);
    EXPECT_EQ(r.attackShape, 4);
}

// Saving and loading again and again keeps a sustain level: the float
// written for a level can lie just below it, so reading rounds. Small
// levels come back exactly; large ones, where a float is coarser than a
// level step, come back within that step and then stay.
TEST(EnvelopeParams, SustainLevelsSurviveRepeatedSaveAndLoad)
{
    for (int32_t level : {1, 9, 10, 11, 12345, k100Percent / 3, k100Percent - 1, k100Percent}) {
        SCOPED_TRACE(level);
        EnvelopeParams p;
        p.sustainLevel = level;
        EnvelopeParams first;
        kivtest::ReadFrom(first, kivtest::Written(p));
        // A float has 24 significant bits, so below 2^20 its error is at most a sixteenth of a
        // level step and rounding restores the level.
        if (level < (1 << 20)) {
            EXPECT_EQ(first.sustainLevel, level);
        }
        EXPECT_NEAR(first.sustainLevel, level, 4);
        // The first load may shift a large level, so later loads are measured against its result;
        // "round + 2" counts that first load.
        p = first;
        for (int round = 0; round < 4; ++round) {
            EnvelopeParams r;
            kivtest::ReadFrom(r, kivtest::Written(p));
            ASSERT_EQ(r.sustainLevel, first.sustainLevel) << "after " << round + 2 << " loads";
            p = r;
        }
    }
}

ChunkBytes Version0Body(float sustain)
{
    ChunkBytes b;
    // A version 0 body is these 37 bytes: sustain, then delay, attack, hold, decay, release and
    // aux time, decay and hold key scale, and the enabled flag.
    b.Add(sustain);
    for (float t : {0.0f, 0.1f, 0.0f, 2.0f, 4.0f, 0.0f})
        b.Add(t);
    b.Add(5.0f).Add(6.0f).Add(uint8_t(1));
    return b;
}

TEST(EnvelopeParams, OlderVersionsKeepTheLaterFields)
{
    EnvelopeParams base;
    // Fields a version 0 body lacks. Reading into a copy of base shows that a field absent from
    // the chunk keeps what the object held.
    base.attackMod = 0.5f;
    base.shape = 4;
    base.auxFlag = 1;
    base.attackShape = 3;

    EnvelopeParams r0 = base;
    kivtest::ReadFrom(r0, Version0Body(0.5f).Chunk("ENVL", 0));
    EXPECT_EQ(r0.sustainLevel, k100Percent / 2);
    EXPECT_EQ(r0.attackTime, TimeValue(0.1f));
    EXPECT_EQ(r0.releaseTime, TimeValue(4.0));
    EXPECT_EQ(r0.decayKeyScale, 5.0f);
    EXPECT_EQ(r0.attackMod, 0.5f);
    EXPECT_EQ(r0.shape, 4);

    ChunkBytes v1 = Version0Body(1.0f);
    // The nine modulation amounts. Their zeros replace the 0.5 in base, which shows that they are
    // read from a version 1 chunk.
    for (int i = 0; i < 9; ++i)
        v1.Add(0.0f);
    EnvelopeParams r1 = base;
    kivtest::ReadFrom(r1, v1.Chunk("ENVL", 1));
    EXPECT_EQ(r1.attackMod, 0.0f);
    EXPECT_EQ(r1.shape, 4);
    EXPECT_EQ(r1.auxFlag, 1);
    EXPECT_EQ(r1.attackShape, 3);

    ChunkBytes v3 = v1;
    // Shape and auxFlag are in a version 3 body, but attackShape is not, so it keeps its 3.
    v3.Add(int32_t(1)).Add(uint8_t(0));
    EnvelopeParams r3 = base;
    kivtest::ReadFrom(r3, v3.Chunk("ENVL", 3));
    EXPECT_EQ(r3.shape, 1);
    EXPECT_EQ(r3.auxFlag, 0);
    EXPECT_EQ(r3.attackShape, 3);
}

// Times and levels below zero read as none; numbers that are no numbers
// read as the field's default; a sustain level above full reads as full.
TEST(EnvelopeParams, DamagedNumbersReadAsNoneOrTheirDefault)
{
    struct Case {
        float stored;
        int32_t sustain;
        int32_t delay;
        int32_t release;
    };
    // Negative infinity gives the default and not none, so being finite has to be tested before
    // the sign. 261247053 is the default release of 10 s.
    const Case cases[] = {
        {-0.5f, 0, kHardZero, kHardZero},
        {0.0f, 0, kHardZero, kHardZero},
        {std::nanf(""), k100Percent, kHardZero, 261247053},
        {INFINITY, k100Percent, kHardZero, 261247053},
        {-INFINITY, k100Percent, kHardZero, 261247053},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ChunkBytes b;
        b.Add(c.stored);
        for (int i = 0; i < 6; ++i)
            b.Add(c.stored);
        b.Add(0.0f).Add(0.0f).Add(uint8_t(1));
        EnvelopeParams r;
        // Neither the default nor an expected result, so a reader that left the field alone on a
        // bad number would fail.
        r.sustainLevel = 123;
        kivtest::ReadFrom(r, b.Chunk("ENVL", 0));
        EXPECT_EQ(r.sustainLevel, c.sustain);
        EXPECT_EQ(r.delayTime, c.delay);
        EXPECT_EQ(r.releaseTime, c.release);
    }
    ChunkBytes huge = Version0Body(1e30f);
    EnvelopeParams r;
    kivtest::ReadFrom(r, huge.Chunk("ENVL", 0));
    EXPECT_EQ(r.sustainLevel, k100Percent);
}

// A sustain modulation that is no number, read from a 94-byte chunk, once
// drove the level far below zero when the decay began (an integer
// conversion of NaN): the level stays within none and full through every
// stage.
TEST_F(EnvelopeTest, ASustainModulationThatIsNoNumberKeepsTheLevelInRange)
{
    ChunkBytes b;
    b.Add(0.5f);                                   // sustain
    for (float t : {0.0f, 0.02f, 0.0f, 0.05f, 0.1f, 0.0f})
        b.Add(t);                                  // delay ... aux
    b.Add(0.0f).Add(0.0f).Add(uint8_t(1));
    b.Add(std::nanf(""));                          // sustain modulation
    // The other eight modulation amounts; the reader expects nine in this version.
    for (int i = 0; i < 8; ++i)
        b.Add(0.0f);
    b.Add(int32_t(0)).Add(uint8_t(0)).Add(int32_t(0));
    const std::string chunk = b.Chunk("ENVL", 4);
    ASSERT_EQ(chunk.size(), 94u);
    kivtest::ReadFrom(params, chunk);
    EXPECT_EQ(params.sustainMod, 0.0f);
    env.Start(&synth, &params, 60, 100, false);
    // Covers the 0.02 s attack and the 0.05 s decay, where the sustain level becomes the target,
    // with blocks to spare.
    for (int i = 0; i < 40; ++i) {
        env.Update(&synth);
        ASSERT_GE(env.level, 0.0) << i;
        ASSERT_LE(env.level, 1.0) << i;
    }
    EXPECT_EQ(env.stage, Envelope::kSustain);
    EXPECT_EQ(env.level, 0.5);

    // Set by hand, the amount is ignored rather than reaching the level.
    params.sustainMod = std::nanf("");
    EXPECT_EQ(params.GetSustainLevel(nullptr), k100Percent / 2);
}

TEST(EnvelopeParams, ShortChunkIsAFormatErrorAndChangesNothing)
{
    // The header says version 4, but the body ends at 37 of the 82 bytes. The 64 zeros behind it
    // exceed the missing 45, so a reader that ran past the chunk's end would report no error.
    const std::string bytes = Version0Body(0.5f).Chunk("ENVL", 4) + std::string(64, '\0');
    EnvelopeParams r;
    EXPECT_EQ(kivtest::ReadError(r, bytes), "Error in file format");
    // The body does hold a complete sustain of 0.5, so nothing may be stored until the whole body
    // has been read.
    EXPECT_EQ(r.sustainLevel, k100Percent);
    EXPECT_EQ(r.releaseTime, 261247053);
}

} // namespace
