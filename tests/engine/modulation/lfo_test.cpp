/*
 * Drives an LFO block by block and checks its state, phase and output, then checks how its
 * parameters are written to and read from a chunk. Start() binds the parameters and enters the
 * delay; each Update() then moves one control block on, through the delay and any fade-in to the
 * steady run, and Value() gives the output scaled to 0..1. Times and rates are held as base-2
 * logarithms, with kHardZero standing for zero, which has no logarithm. Expected values are mostly
 * worked out from the formulas, so that a mistake in the LFO is not repeated in the test.
 */
#include "engine/core/EngineConstants.h"
#include "engine/core/EngineErrors.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/modulation/FunctionTable.h"
#include "engine/modulation/LFO.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"

#include "engine/chunk_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace corvane;
using kivtest::ChunkBytes;
using kivtest::Seconds;
using kivtest::TimeValue;

namespace {


class LFOTest : public ::testing::Test {
protected:
    // The synth is given the engine's address, so the engine has to be declared first: members are
    // built in this order and destroyed in reverse. A control block lasts 0.010 s.
    SynthEngine engine{44100, 0.010};
    Synth synth{&engine, nullptr, 1, 1, 44100};
    LFOParams params;
    LFO lfo;

    // The increment per block of a rate value as the formula gives it.
    double Inc(int32_t rate) const
    {
        // 78643200 units make one octave, a factor of two. Adding the logarithms of rate and block
        // length multiplies Hz by seconds, which gives cycles per block.
        return std::pow(2.0, (double(rate) + engine.controlPeriodTimecents) / 78643200.0);
    }
    static double SineValue(double phase)
    {
        // Rounds the phase to a table index with the 65535 scale but divides by 65536, as the sine
        // table does; without that rounding the results would differ in the low digits. The -1..1
        // sine is then mapped to 0..1.
        return (std::sin(6.283185307179586 * std::trunc(phase * 65535.0 + 0.5) / 65536.0) + 1.0) *
               0.5;
    }
};

// Even with no delay, Start() leaves the LFO in kDelay with output 0. The first update steps the
// phase before the output is taken, so the first value belongs to phase inc, not to phase 0.
TEST_F(LFOTest, DefaultLFOFirstValueAfterOneUpdate)
{
    lfo.Start(&synth, &params);
    EXPECT_EQ(lfo.state, LFO::kDelay);
    EXPECT_EQ(lfo.Value(), 0.0);
    EXPECT_EQ(lfo.table, SinTable::Instance());
    const double inc = Inc(-55791973);
    EXPECT_NEAR(inc, 0.6116 * 0.01, 1e-6);  // blockSeconds x Hz
    EXPECT_DOUBLE_EQ(lfo.phaseInc, inc);

    lfo.Update(&synth);
    EXPECT_EQ(lfo.state, LFO::kRunning);  // zero delay, zero fade
    EXPECT_DOUBLE_EQ(lfo.phase, inc);
    EXPECT_DOUBLE_EQ(lfo.Value(), SineValue(inc));
    EXPECT_NEAR(lfo.Value(), 0.5192, 1e-4);

    lfo.Update(&synth);
    EXPECT_DOUBLE_EQ(lfo.Value(), SineValue(2 * inc));
}

TEST_F(LFOTest, WaveformsPickTheirTables)
{
    // Numbers that match no waveform, here 4 and 0xFFFFFFFF, fall back to the sine.
    const struct {
        uint32_t waveform;
        const FunctionTable* table;
    } cases[] = {{0, SinTable::Instance()}, {1, TriTable::Instance()}, {2, SqrTable::Instance()},
                 {3, SawTable::Instance()}, {4, SinTable::Instance()}, {0xFFFFFFFF, SinTable::Instance()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waveform);
        params.waveform = c.waveform;
        lfo.Start(&synth, &params);
        EXPECT_EQ(lfo.table, c.table);
        lfo.Update(&synth);
        EXPECT_DOUBLE_EQ(lfo.Value(), (c.table->NextValue(lfo.phaseInc) + 1.0) * 0.5);
    }
}

TEST_F(LFOTest, DelayHoldsZeroThenFadeStartsAtTwiceTheStep)
{
    // Four blocks make 0.04 s, still inside the delay; the fifth reaches 0.05 s and ends it. The
    // phase stands still until then, so the wave begins at its start.
    params.delayTime = TimeValue(0.045);
    params.fadeTime = TimeValue(0.1);
    lfo.Start(&synth, &params);
    for (int i = 0; i < 4; ++i) {
        lfo.Update(&synth);
        ASSERT_EQ(lfo.state, LFO::kDelay) << i;
        ASSERT_EQ(lfo.Value(), 0.0) << i;
        ASSERT_EQ(lfo.phase, 0.0) << i;
    }
    lfo.Update(&synth);
    // Block length over fade length: 0.01 / 0.1 gives a gain step of 0.1 per block, so the first
    // faded value has a gain of 0.2.
    const double fadeStep = 0.01 / std::pow(2.0, params.fadeTime / 78643200.0);
    EXPECT_NEAR(fadeStep, 0.1, 1e-6);
    EXPECT_EQ(lfo.state, LFO::kFadeIn);
    EXPECT_DOUBLE_EQ(lfo.Value(), SineValue(lfo.phaseInc) * 2 * fadeStep);
    // The limit of 20 turns a fade that never ends into a failed check instead of an endless loop.
    for (int i = 0; i < 20 && lfo.state == LFO::kFadeIn; ++i)
        lfo.Update(&synth);
    EXPECT_EQ(lfo.state, LFO::kRunning);
    lfo.Update(&synth);
    EXPECT_DOUBLE_EQ(lfo.Value(), SineValue(lfo.phase));
}

// The output is worked out when it is first read: an oscillator read only
// now and then gives, whenever it is read, what one read after every update
// gives - through the delay, the fade-in and the run, a restart, and a value
// set by hand, for every waveform.
TEST_F(LFOTest, AValueReadLateIsTheValueReadAtOnce)
{
    params.delayTime = TimeValue(0.02);
    params.fadeTime = TimeValue(0.08);
    params.rate = LFO::RateValue(7.3);
    for (uint32_t waveform : {LFOParams::kSine, LFOParams::kTriangle, LFOParams::kSquare,
                              LFOParams::kSaw}) {
        SCOPED_TRACE(waveform);
        params.waveform = waveform;
        LFO eager, late;
        eager.Start(&synth, &params);
        late.Start(&synth, &params);
        bool sawFade = false;
        for (int block = 0; block < 60; ++block) {
            SCOPED_TRACE(block);
            // The late LFO was last read at block 38, so this restart comes while the output of
            // block 39 is still unread; that output must not show up afterwards.
            if (block == 40) {
                eager.Start(&synth, &params);
                late.Start(&synth, &params);
            }
            eager.Update(&synth);
            late.Update(&synth);
            const double value = eager.Value();
            sawFade = sawFade || eager.state == LFO::kFadeIn;
            // The late LFO has not been read since block 23, so the value set by hand must also
            // win over an output that is still waiting to be worked out.
            if (block == 25) {
                eager.SetValue(0.25);
                late.SetValue(0.25);
                ASSERT_EQ(late.Value(), 0.25);
                continue;
            }
            if (block % 3 == 2 || block == 41) {
                ASSERT_EQ(late.Value(), value);
            }
        }
        // Guards the test itself: if the timing above never reached the fade-in, the comparison
        // would pass without covering it.
        EXPECT_TRUE(sawFade);
        EXPECT_EQ(late.Value(), eager.Value());
    }
}

TEST_F(LFOTest, ZeroFadeGivesFullOutputWhenTheDelayEnds)
{
    // The first block ends at 0.01 s, inside the delay, and the second at 0.02 s, past it.
    params.delayTime = TimeValue(0.015);
    lfo.Start(&synth, &params);
    lfo.Update(&synth);
    EXPECT_EQ(lfo.Value(), 0.0);
    lfo.Update(&synth);
    EXPECT_EQ(lfo.state, LFO::kRunning);
    EXPECT_DOUBLE_EQ(lfo.Value(), SineValue(lfo.phaseInc));
}

TEST_F(LFOTest, FreeRateChangeIsFollowedAtTheNextUpdate)
{
    lfo.Start(&synth, &params);
    lfo.Update(&synth);
    const double first = lfo.phase;
    // Only the parameter object is changed, with no new Start(). The LFO goes on reading the
    // object it was started with, so that object must outlive its use. 5 Hz x 0.01 s gives 0.05
    // cycles per block.
    params.rate = LFO::RateValue(5.0);
    lfo.Update(&synth);
    EXPECT_EQ(lfo.currentRate, params.rate);
    EXPECT_NEAR(lfo.phaseInc, 0.05, 1e-6);
    EXPECT_DOUBLE_EQ(lfo.phase, first + lfo.phaseInc);
}

TEST_F(LFOTest, TempoChangeUnderSyncChangesTheRateAndKeepsThePhase)
{
    params.tempoSync = 1;
    params.tempo = 120.0;  // 2 beats per second, one cycle per beat
    lfo.Start(&synth, &params);
    EXPECT_EQ(lfo.currentRate, LFO::RateValue(2.0f));
    lfo.Update(&synth);
    EXPECT_NEAR(lfo.phase, 0.02, 1e-6);
    const double before = lfo.phase;

    // The new step is added to the old phase, 0.02 + 0.04 = 0.06, so a tempo change causes no jump
    // in the wave.
    params.tempo = 240.0;
    lfo.Update(&synth);
    EXPECT_EQ(lfo.currentRate, LFO::RateValue(4.0));
    EXPECT_NEAR(lfo.phaseInc, 0.04, 1e-6);
    EXPECT_DOUBLE_EQ(lfo.phase, before + lfo.phaseInc);
}

TEST_F(LFOTest, TempoLockedRestartResetsThePhaseOneIncrementIntoACycle)
{
    params.tempoSync = 1;
    params.tempo = 60.0;
    params.syncFactor = 0.3f;   // 0.3 Hz: 0.003 cycles per block
    params.retrigSync = 1;
    params.retrigFactor = 40.0f;  // 40 restarts per second: 0.4 per block
    lfo.Start(&synth, &params);
    EXPECT_NEAR(lfo.retrigInc, 0.4, 1e-6);
    lfo.Update(&synth);
    lfo.Update(&synth);
    const double inc = lfo.phaseInc;
    EXPECT_NEAR(lfo.phase, 2 * inc, 1e-12);
    // The restart phase runs 0.4, 0.8, 1.2 and wraps to 0.2. Keeping that remainder holds the
    // average restart rate; setting it to 0 would make restarts too rare. The main phase becomes
    // one increment, as after a fresh start.
    lfo.Update(&synth);  // restart phase passes 1
    EXPECT_DOUBLE_EQ(lfo.phase, inc);
    EXPECT_NEAR(lfo.retrigPhase, 0.2, 1e-6);
    lfo.Update(&synth);
    EXPECT_DOUBLE_EQ(lfo.phase, 2 * inc);
}

TEST_F(LFOTest, RestartRateIsOffUnlessAsked)
{
    params.tempoSync = 1;
    params.retrigSync = 0;
    // Start() must overwrite this, or a reused LFO would restart its wave at a rate its parameters
    // do not ask for.
    lfo.retrigRate = 12345;  // left over from an earlier note
    lfo.Start(&synth, &params);
    EXPECT_EQ(lfo.retrigRate, kHardZero);
    EXPECT_EQ(lfo.retrigInc, 0.0);

    LFO fresh;
    EXPECT_EQ(fresh.retrigRate, kHardZero);
    EXPECT_EQ(fresh.state, LFO::kOff);
    fresh.Update(&synth);  // never started: nothing happens
    EXPECT_EQ(fresh.Value(), 0.0);
}

TEST_F(LFOTest, ZeroRatesAndTemposStandStill)
{
    struct Case {
        const char* what;
        int32_t rate;
        uint32_t sync;
        double tempo;
    };
    // A rate of 0 means 1 Hz on the logarithmic scale, so the tempo rows would move if the free
    // rate were used. Tempos with no logarithm have to become kHardZero instead.
    const Case cases[] = {{"0 Hz", kHardZero, 0, 60.0},
                          {"tempo 0", 0, 1, 0.0},
                          {"negative tempo", 0, 1, -120.0},
                          {"NaN tempo", 0, 1, std::nan("")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        params.rate = c.rate;
        params.tempoSync = c.sync;
        params.tempo = c.tempo;
        lfo.Start(&synth, &params);
        EXPECT_EQ(lfo.currentRate, kHardZero);
        EXPECT_EQ(lfo.phaseInc, 0.0);
        for (int i = 0; i < 3; ++i)
            lfo.Update(&synth);
        EXPECT_EQ(lfo.phase, 0.0);
        // The sine at phase 0 is 0, which maps to the middle of 0..1; standing still does not mean
        // silence.
        EXPECT_EQ(lfo.Value(), 0.5);
    }
}

TEST_F(LFOTest, FastRatesKeepThePhaseInsideOneCycle)
{
    // These make 0.99, 2.5 and 10000 cycles per block, so taking off a single whole cycle would
    // not bring the phase back below 1.
    for (double hz : {99.0, 250.0, 1e6}) {
        SCOPED_TRACE(hz);
        params.rate = LFO::RateValue(hz);
        params.waveform = LFOParams::kSaw;
        lfo.Start(&synth, &params);
        for (int i = 0; i < 50; ++i) {
            lfo.Update(&synth);
            ASSERT_GE(lfo.phase, 0.0);
            ASSERT_LT(lfo.phase, 1.0);
            ASSERT_GE(lfo.Value(), 0.0);
            ASSERT_LE(lfo.Value(), 1.0);
        }
    }
    // 250 Hz is 2.5 cycles per block: the phase alternates 0.5, 0.
    params.rate = LFO::RateValue(250.0);
    lfo.Start(&synth, &params);
    lfo.Update(&synth);
    EXPECT_NEAR(lfo.phase, 0.5, 1e-6);
    lfo.Update(&synth);
    // Rounding may leave the phase just above 0 or just below 1, which are neighbours on the
    // cycle. Shifting by half a cycle puts both near 0.5: 0.9999999 becomes 0.4999999.
    EXPECT_NEAR(std::fmod(lfo.phase + 0.5, 1.0), 0.5, 1e-6);
}

TEST(LFOParams, RoundTripWritesSecondsAndHz)
{
    LFOParams p;
    p.delayTime = TimeValue(0.25);
    p.fadeTime = kHardZero;
    p.rate = TimeValue(3.0);
    p.waveform = 2;
    p.tempoSync = 1;
    p.syncFactor = 0.5f;
    p.retrigSync = 1;
    p.retrigFactor = 4.0f;
    const std::string bytes = kivtest::Written(p);
    // A 12-byte header, with the version at offset 8, then eight fields of four bytes each.
    ASSERT_EQ(bytes.size(), 12u + 32);
    EXPECT_EQ(bytes.substr(0, 4), "LFOS");
    EXPECT_EQ(kivtest::ReadAt<uint32_t>(bytes, 8), 2u);
    EXPECT_NEAR(kivtest::ReadAt<float>(bytes, 12), 0.25f, 1e-6);
    EXPECT_EQ(kivtest::ReadAt<float>(bytes, 16), 0.0f);
    EXPECT_NEAR(kivtest::ReadAt<float>(bytes, 20), 3.0f, 1e-5);

    LFOParams r;
    r.tempo = 133.0;
    kivtest::ReadFrom(r, bytes);
    // Rounding to float32 shifts the logarithm by less than 7 units, so 64 leaves room while still
    // catching a real error.
    EXPECT_NEAR(r.delayTime, p.delayTime, 64);  // through float32 seconds
    EXPECT_EQ(r.fadeTime, kHardZero);
    EXPECT_NEAR(r.rate, p.rate, 64);
    EXPECT_EQ(r.waveform, 2u);
    EXPECT_EQ(r.tempoSync, 1u);
    EXPECT_EQ(r.syncFactor, 0.5f);
    EXPECT_EQ(r.retrigSync, 1);
    EXPECT_EQ(r.retrigFactor, 4.0f);
    EXPECT_EQ(r.tempo, 133.0) << "tempo is not stored";
    EXPECT_EQ(r.GetChunkVersion(), 2);
}

TEST(LFOParams, OlderVersionsKeepTheLaterFields)
{
    // These values differ from the ones stored below, so a field the older chunk lacks can be seen
    // to keep what the object held before.
    LFOParams base;
    base.tempoSync = 1;
    base.syncFactor = 2.0f;
    base.retrigSync = 1;
    base.retrigFactor = 3.0f;

    ChunkBytes v0;
    v0.Add(0.5f).Add(0.0f).Add(2.0f).Add(uint32_t(3));
    LFOParams r0 = base;
    kivtest::ReadFrom(r0, v0.Chunk("LFOS", 0));
    EXPECT_EQ(r0.delayTime, TimeValue(0.5));
    EXPECT_EQ(r0.rate, TimeValue(2.0));
    EXPECT_EQ(r0.waveform, 3u);
    EXPECT_EQ(r0.tempoSync, 1u);
    EXPECT_EQ(r0.syncFactor, 2.0f);
    EXPECT_EQ(r0.retrigFactor, 3.0f);

    ChunkBytes v1 = v0;
    // Version 1 adds the tempo sync pair to the four fields of version 0; the restart pair comes
    // only with version 2.
    v1.Add(uint32_t(0)).Add(0.25f);
    LFOParams r1 = base;
    kivtest::ReadFrom(r1, v1.Chunk("LFOS", 1));
    EXPECT_EQ(r1.tempoSync, 0u);
    EXPECT_EQ(r1.syncFactor, 0.25f);
    EXPECT_EQ(r1.retrigSync, 1);
    EXPECT_EQ(r1.retrigFactor, 3.0f);
}

TEST(LFOParams, NonPositiveAndDamagedNumbersReadAsZero)
{
    ChunkBytes b;
    b.Add(-1.0f).Add(std::nanf("")).Add(0.0f).Add(uint32_t(0));
    LFOParams r;
    kivtest::ReadFrom(r, b.Chunk("LFOS", 0));
    EXPECT_EQ(r.delayTime, kHardZero);
    EXPECT_EQ(r.fadeTime, kHardZero);
    EXPECT_EQ(r.rate, kHardZero);

    ChunkBytes huge;
    // The logarithm of 3e38 is about 127.8 octaves, or 1e10 units, beyond int32, so it must be
    // limited before the conversion. 1.0 gives 0, which is an ordinary value and not kHardZero.
    huge.Add(3e38f).Add(1e-38f).Add(1.0f).Add(uint32_t(0));
    kivtest::ReadFrom(r, huge.Chunk("LFOS", 0));
    EXPECT_EQ(r.delayTime, INT32_MAX);  // saturated
    EXPECT_EQ(r.fadeTime, TimeValue(1e-38));
    EXPECT_EQ(r.rate, 0);
}

TEST(LFOParams, ShortChunkIsAFormatErrorAndChangesNothing)
{
    ChunkBytes b;
    b.Add(0.5f).Add(0.5f).Add(0.5f).Add(uint32_t(1));  // a version-0 body
    std::string bytes = b.Chunk("LFOS", 2);            // claims version 2
    // With these bytes the stream itself does not run out, so the error has to come from the
    // chunk's own size: 16 bytes where version 2 needs 32.
    bytes += std::string(64, '\0');                    // following data
    LFOParams r;
    // The first four values could be read, so a reader that stored each one at once would leave
    // the object half changed when the error came.
    const LFOParams before = r;
    EXPECT_EQ(kivtest::ReadError(r, bytes), "Error in file format");
    EXPECT_EQ(r.delayTime, before.delayTime);
    EXPECT_EQ(r.waveform, before.waveform);
}

} // namespace
