/*
 * Checks the sample buffers and the route that mixes one buffer into another with gain and pan.
 * The buffer tests cover clearing, resizing and borrowed memory. The route tests share a fixture
 * holding one engine, a stereo source and a stereo destination, and they set route fields directly
 * before calling Mix. Buffer state links the steps: a written source is mixed, and the
 * destination's state decides whether old samples are cleared or added to. Expected gains come
 * from an independent sine formula, so the route's table lookup is checked against the definition.
 */
#include "engine/dsp/AudioBuffer.h"
#include "engine/core/EngineConstants.h"
#include "engine/modulation/FunctionTable.h"
#include "engine/dsp/MixerRoute.h"
#include "engine/synth/SynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvane;

namespace {

// The sine period as a 65536-entry table would hold it.
double TableEntry(long index) { return std::sin(2.0 * M_PI * double(index) / 65536.0); }

struct PanGains {
    double left;
    double right;
};

// Equal-power gains straight from the definition: phase = clamp(pan + 0.5,
// 0, 1) / 4 cycles; left reads the cosine entry, right the sine entry.
PanGains Expected(double gain, double pan)
{
    // Pan runs from -0.5 (hard left, phase 0) through 0 (phase 0.125) to 0.5 (hard right, phase
    // 0.25); values outside that range are clamped to the nearer end.
    const double phase = std::clamp(pan + 0.5, 0.0, 1.0) * 0.25;
    // Adding 0.5 before the cast rounds to the nearest entry, and the further 16384 is a quarter
    // period, which turns the sine into a cosine. For pan 0, 0.125 * 65535 is 8191.875, so the
    // right side reads entry 8192 and the left entry 24576.
    return {TableEntry(long(phase * 65535.0 + 16384.5)) * gain,
            TableEntry(long(phase * 65535.0 + 0.5)) * gain};
}

TEST(AudioBuffer, ClearableStartsZeroedAndClearedOthersUntouched)
{
    AudioBuffer cleared(16, 2, true);
    EXPECT_EQ(cleared.state, AudioBuffer::kStateCleared);
    EXPECT_EQ(cleared.allocatedChannels, 2);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(cleared.data[i], 0.0);

    AudioBuffer kept(4, 1, false);
    EXPECT_EQ(kept.state, AudioBuffer::kStateNone);
    kept.data[0] = 0.5;
    kept.state = AudioBuffer::kStateWritten;
    // This buffer was made non-clearable, so DoClear must leave both the samples and the state
    // alone.
    kept.DoClear();
    EXPECT_EQ(kept.data[0], 0.5);
    EXPECT_EQ(kept.state, AudioBuffer::kStateWritten);

    cleared.data[3] = 1.0;
    cleared.state = AudioBuffer::kStateWritten;
    cleared.DoClear();
    EXPECT_EQ(cleared.data[3], 0.0);
    EXPECT_EQ(cleared.state, AudioBuffer::kStateCleared);
}

TEST(AudioBuffer, SetFrameSizeReallocatesZeroedAndKeepsState)
{
    AudioBuffer b(8, 2, true);
    b.data[0] = 3.0;
    b.state = AudioBuffer::kStateWritten;
    b.SetFrameSize(100);
    EXPECT_EQ(b.frames, 100);
    EXPECT_EQ(b.state, AudioBuffer::kStateWritten);
    // 100 frames of 2 channels make 200 samples. The 3.0 written earlier is gone although the
    // state still says written, so the state alone does not tell that the old samples survived a
    // resize.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(b.data[i], 0.0);
}

TEST(AudioBuffer, ExternalDataStaysTheCallers)
{
    std::vector<double> samples(8, 7.0);
    {
        AudioBuffer b(4, 2, true, samples.data());
        EXPECT_EQ(b.data, samples.data());
    }  // a free of the vector's memory would be reported by the sanitizer
    EXPECT_EQ(samples[0], 0.0);  // cleared on construction
}

// The engine's 0.010 s control block at 44100 Hz is 441 frames, and both buffers are sized to hold
// exactly one such block.
class MixerRouteTest : public ::testing::Test {
protected:
    SynthEngine engine{44100, 0.010};
    AudioBuffer source{441, 2, true};
    AudioBuffer destination{441, 2, true};

    // Fills the whole interleaved buffer whatever the current block length. Mix takes the source's
    // state back to none, so tests that mix several blocks call this before each one.
    void FillSource(double left, double right)
    {
        for (int i = 0; i < source.frames; ++i) {
            source.data[2 * i] = left;
            source.data[2 * i + 1] = right;
        }
        source.state = AudioBuffer::kStateWritten;
    }
    void MixBlock(MixerRoute& route, int frames)
    {
        // The block length and its inverse are set together so that they agree, and the
        // destination is cleared so that it afterwards holds this route's output alone.
        engine.blockFrames = frames;
        engine.blockFramesInverse = 1.0 / frames;
        destination.DoClear();
        route.Mix();
    }
};

TEST_F(MixerRouteTest, EqualPowerGainsFollowThePanFormula)
{
    const double pans[] = {0.0, -0.5, 0.5, -0.25, 0.25, 0.1, -0.9, 0.7, 3.0};
    for (double gain : {1.0, 0.5, 2.0}) {
        for (double pan : pans) {
            SCOPED_TRACE(testing::Message() << "gain " << gain << " pan " << pan);
            MixerRoute route(&engine, &source, &destination, gain, pan);
            const PanGains e = Expected(gain, pan);
            EXPECT_DOUBLE_EQ(route.leftGain, e.left);
            EXPECT_DOUBLE_EQ(route.rightGain, e.right);
            EXPECT_EQ(route.rampFrames, 0);
            // The two table indices lie a quarter period apart, so the squares of the gains add up
            // to gain squared at every pan.
            EXPECT_NEAR(route.leftGain * route.leftGain + route.rightGain * route.rightGain,
                        gain * gain, 1e-8 * gain * gain);
        }
    }
    MixerRoute centre(&engine, &source, &destination, 1.0, 0.0);
    EXPECT_NEAR(centre.leftGain, 0.70710678, 1e-4);
    EXPECT_NEAR(centre.rightGain, 0.70710678, 1e-4);

    MixerRoute hardLeft(&engine, &source, &destination, 1.0, -0.5);
    EXPECT_EQ(hardLeft.leftGain, 1.0);
    EXPECT_EQ(hardLeft.rightGain, 0.0);
    MixerRoute hardRight(&engine, &source, &destination, 1.0, 0.5);
    EXPECT_EQ(hardRight.rightGain, 1.0);
    EXPECT_LT(std::fabs(hardRight.leftGain), 1e-15);
}

// One route moved from pan to pan (and back, and to the same pan with a new
// gain) has at each the gains a route made for that pan and gain has.
TEST_F(MixerRouteTest, ARouteMovedFromPanToPanHasTheGainsOfAFreshOne)
{
    const struct {
        double pan, gain;
    } steps[] = {{0.0, 1.0}, {0.25, 1.0}, {0.25, 0.5}, {-0.5, 0.5}, {0.0, 2.0},
                 {0.5, 1.0}, {0.5, 1.0}, {7.0, 1.5},  {0.49, 1.0}, {0.0, 1.0}};
    MixerRoute moved(&engine, &source, &destination, 1.0, 0.0);
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "pan " << step.pan << " gain " << step.gain);
        moved.pan = step.pan;
        moved.gain = step.gain;
        // Passing true puts the new gains in force at once, without a ramp. The comparisons below
        // are exact, so anything left over from an earlier pan or gain would show.
        moved.UpdateGain(true);
        const MixerRoute fresh(&engine, &source, &destination, step.gain, step.pan);
        EXPECT_EQ(moved.leftGain, fresh.leftGain);
        EXPECT_EQ(moved.rightGain, fresh.rightGain);
        EXPECT_EQ(moved.leftTarget, fresh.leftTarget);
        EXPECT_EQ(moved.rightTarget, fresh.rightTarget);
    }
}

TEST_F(MixerRouteTest, GainsAreTheSharedSineTablesEntries)
{
    const SinTable& sine = *SinTable::Instance();
    MixerRoute centre(&engine, &source, &destination, 2.0, 0.0);
    // Entry 24576 is three eighths of the period and entry 8192 one eighth; the sine of both is
    // about 0.7071.
    EXPECT_EQ(centre.leftGain, sine.Entry(24576) * 2.0);
    EXPECT_EQ(centre.rightGain, sine.Entry(8192) * 2.0);
    // Hard right reads the half-period entry for the left side: sin(pi) in
    // double precision, not an exact 0.
    MixerRoute right(&engine, &source, &destination, 1.0, 0.5);
    EXPECT_EQ(right.leftGain, sine.Entry(32768));
    EXPECT_NE(right.leftGain, 0.0);
    EXPECT_EQ(right.rightGain, sine.Entry(16384));
}

TEST_F(MixerRouteTest, GainChangeRampsOverOneControlBlockAcrossSubBlocks)
{
    MixerRoute route(&engine, &source, &destination, 1.0, -0.5);  // left only
    FillSource(1.0, 1.0);
    route.gain = 0.5;
    route.gainChanged = true;

    // The first ramp frame still has the old gain and each later one moves by a step. After 100
    // frames the gain is 1 - 100 * 0.5 / 441, about 0.8866, with 341 frames left to go.
    const double step = (0.5 - 1.0) / 441.0;
    // Sub-blocks of 100 and 341 frames: the ramp runs on across them.
    MixBlock(route, 100);
    EXPECT_EQ(route.rampFrames, 341);
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR(destination.data[2 * i], 1.0 + step * i, 1e-12) << i;
    EXPECT_NEAR(route.leftGain, 1.0 + step * 100, 1e-12);

    FillSource(1.0, 1.0);
    MixBlock(route, 341);
    EXPECT_EQ(route.rampFrames, 0);
    // Frame 340 here is ramp frame 440, one step short of the target. The target is taken over
    // only after it, and exactly, so no rounding from the summed steps remains.
    EXPECT_NEAR(destination.data[2 * 340], 1.0 + step * 440, 1e-12);
    EXPECT_EQ(route.leftGain, route.leftTarget);  // lands on the target
    EXPECT_EQ(route.leftGain, 0.5);

    FillSource(1.0, 1.0);
    MixBlock(route, 441);
    for (int i = 0; i < 441; ++i)
        ASSERT_EQ(destination.data[2 * i], 0.5);
}

// A ramp that ends inside a block: the frames after it are mixed at the
// target gain, each side its own, added to what the destination holds.
TEST_F(MixerRouteTest, FramesAfterARampEndingInsideTheBlockMixAtTheTarget)
{
    MixerRoute route(&engine, &source, &destination, 1.0, 0.0);
    route.gain = 0.5;
    route.gainChanged = true;
    FillSource(0.75, -0.25);
    MixBlock(route, 300);  // 300 of the 441 ramp frames
    FillSource(0.75, -0.25);
    for (int i = 0; i < 441; ++i) {
        destination.data[2 * i] = 1.0;
        destination.data[2 * i + 1] = 2.0;
    }
    // The written state makes Mix add to the 1.0 and 2.0 instead of clearing them. MixBlock cannot
    // be used here because it clears the destination first.
    destination.state = AudioBuffer::kStateWritten;
    engine.blockFrames = 441;
    route.Mix();
    EXPECT_EQ(route.rampFrames, 0);
    // The first block used 300 of the 441 ramp frames, so the ramp ends after 141 frames of this
    // one.
    for (int i = 141; i < 441; ++i) {
        ASSERT_EQ(destination.data[2 * i], 1.0 + 0.75 * route.leftTarget) << i;
        ASSERT_EQ(destination.data[2 * i + 1], 2.0 + -0.25 * route.rightTarget) << i;
    }
    EXPECT_NE(destination.data[0], 1.0 + 0.75 * route.leftTarget);  // still ramping there
}

TEST_F(MixerRouteTest, GainToZeroEndsInExactSilence)
{
    MixerRoute route(&engine, &source, &destination, 1.0, 0.0);
    route.gain = 0.0;
    route.gainChanged = true;
    // The first block completes the ramp; the other two check that the gain stays at zero.
    for (int block = 0; block < 3; ++block) {
        FillSource(1.0, 1.0);
        MixBlock(route, 441);
    }
    EXPECT_EQ(route.leftGain, 0.0);
    EXPECT_EQ(route.rightGain, 0.0);
    EXPECT_EQ(route.rampFrames, 0);
    // A further change to zero starts no ramp.
    route.gainChanged = true;
    FillSource(1.0, 1.0);
    MixBlock(route, 441);
    EXPECT_EQ(route.rampFrames, 0);
    EXPECT_EQ(destination.data[0], 0.0);
}

TEST_F(MixerRouteTest, FirstRouteClearsDestinationSecondAdds)
{
    AudioBuffer mono(441, 1, true);
    for (int i = 0; i < 441; ++i)
        mono.data[i] = 0.25;
    mono.state = AudioBuffer::kStateWritten;
    FillSource(1.0, -1.0);

    for (int i = 0; i < 882; ++i)
        destination.data[i] = 99.0;  // stale data from an earlier block
    // With the state at none the first Mix must discard the 99.0 values. It then marks the
    // destination written, which is what makes the second route add.
    destination.state = AudioBuffer::kStateNone;
    engine.blockFrames = 441;

    MixerRoute stereo(&engine, &source, &destination, 1.0, -0.5);
    MixerRoute monoRoute(&engine, &mono, &destination, 1.0, 0.5);
    stereo.Mix();
    EXPECT_EQ(source.state, AudioBuffer::kStateNone);
    EXPECT_EQ(destination.state, AudioBuffer::kStateWritten);
    monoRoute.Mix();
    for (int i = 0; i < 441; ++i) {
        ASSERT_NEAR(destination.data[2 * i], 1.0 + 0.25 * monoRoute.leftGain, 1e-15);
        ASSERT_NEAR(destination.data[2 * i + 1], -1.0 * stereo.rightGain + 0.25, 1e-15);
    }

    // A destination that may not be cleared keeps what it holds.
    AudioBuffer keep(441, 2, false);
    for (int i = 0; i < 882; ++i)
        keep.data[i] = 1.0;
    // The mono buffer is mixed a second time without a refill, so the result rests on its samples
    // surviving the first mix: 1.0 + 0.25 * 1.0 = 1.25.
    MixerRoute into(&engine, &mono, &keep, 1.0, -0.5);
    into.Mix();
    EXPECT_EQ(keep.data[0], 1.25);
    EXPECT_EQ(keep.state, AudioBuffer::kStateWritten);
}

TEST_F(MixerRouteTest, FadesShapeTheSourceOverTheSubBlock)
{
    for (int n : {1, 2, 100, 441}) {
        SCOPED_TRACE(n);
        MixerRoute route(&engine, &source, &destination, 1.0, 0.0);
        engine.blockFrames = n;
        FillSource(1.0, 1.0);
        route.FadeOut();
        // The fade falls 90 dB over n frames in equal ratios. For n = 100 that is 0.9 dB a frame,
        // a factor of about 0.9016, already applied to the first frame. The last frame is forced
        // to zero, so with n = 1 there is no first step to check.
        const double step = std::pow(10.0, -90.0 / n / 20.0);
        if (n > 1) {
            EXPECT_NEAR(source.data[0], step, 1e-12);
        }
        EXPECT_EQ(source.data[2 * (n - 1)], 0.0);
        EXPECT_EQ(source.data[2 * (n - 1) + 1], 0.0);
        if (n > 2) {
            EXPECT_NEAR(source.data[2 * (n - 2)], std::pow(10.0, -90.0 / 20.0 * (n - 1) / n), 1e-9);
        }
        if (n < 441) {
            EXPECT_EQ(source.data[2 * n], 1.0);  // beyond the sub-block untouched
        }

        FillSource(1.0, 1.0);
        route.FadeIn();
        // The fade-in starts at -90 dB, about 0.0000316, and multiplies by 10^(4.5 / n) per frame.
        // The last frame therefore stays one step below full level, about 0.9016 for n = 100.
        EXPECT_NEAR(source.data[0], std::pow(10.0, -4.5), 1e-15);
        EXPECT_NEAR(source.data[1], std::pow(10.0, -4.5), 1e-15);
        EXPECT_NEAR(source.data[2 * (n - 1)], std::pow(10.0, -4.5) * std::pow(10.0, 4.5 * (n - 1) / n),
                    1e-9);
    }
}

TEST_F(MixerRouteTest, RouteWithoutEngineOrBuffersDoesNothing)
{
    MixerRoute route;
    EXPECT_EQ(route.leftGain, 0.0);
    EXPECT_NO_THROW(route.Mix());
    EXPECT_NO_THROW(route.FadeIn());
    EXPECT_NO_THROW(route.FadeOut());
    route.gain = 1.0;
    // Working out the gains needs neither engine nor buffers. The default pan is the centre, so a
    // gain of 1 gives about 0.7071 on the left.
    route.UpdateGain(true);
    EXPECT_NEAR(route.leftGain, 0.7071, 1e-4);
}

} // namespace
