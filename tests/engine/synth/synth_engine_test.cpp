/*
 * Drives SynthEngine through Render and checks what reaches the host, the synths, the MIDI file
 * players and the effects. AddRecorder gives the engine a recording synth that logs its
 * sub-blocks, control updates and calls, and HostBuffers supplies the output arrays. The central
 * rule under test is that Render cuts a host block at control block boundaries and carries the
 * unfinished part into the next call, so expected positions depend on the renders made earlier on
 * the same engine. The later tests cover failures, ownership, the order of destruction and the
 * error texts.
 */
#include "engine/dsp/AudioBuffer.h"
#include "engine/effects/EffectsMixer.h"
#include "engine/core/EngineConstants.h"
#include "engine/core/EngineErrors.h"
#include "engine/effects/HostedEffect.h"
#include "engine/synth/SynthEngine.h"

#include "engine/recording_synth.h"
#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace corvane;
using kivtest::PatternAt;
using kivtest::RecordingSynth;

namespace {

// The engine takes ownership and the returned pointer is only borrowed: it dies with the engine or
// with DestroySynth. A log passed in must outlive the engine, since the recorder writes to it even
// while it is being destroyed.
RecordingSynth* AddRecorder(SynthEngine& engine, std::vector<std::string>* log = nullptr,
                            int channels = 16)
{
    // The downcast holds because AddSynth hands back the very object it was given.
    return static_cast<RecordingSynth*>(
        engine.AddSynth(std::make_unique<RecordingSynth>(&engine, log, channels)));
}

// Host buffers pre-filled with garbage.
template <typename T> struct HostBuffers {
    // The samples live here and pointers refers into these vectors. A copy of the struct would
    // still point at the buffers of the original, so use it in place.
    std::vector<std::vector<T>> channels;
    std::vector<T*> pointers;
    // The default garbage is a value the tests never expect, so a frame that Render skips or adds
    // to, rather than overwrites, fails the comparison.
    HostBuffers(int count, int frames, T garbage = T(12345.0))
        : channels(size_t(count), std::vector<T>(size_t(frames), garbage))
    {
        // Runs after the channels have their final size; growing a channel later would leave its
        // pointer dangling.
        for (auto& c : channels)
            pointers.push_back(c.data());
    }
    T** data() { return pointers.data(); }
};

TEST(SynthEngine, ConstructionFixesControlBlock)
{
    SynthEngine engine(44100, 0.010);
    EXPECT_EQ(engine.sampleRate, 44100);
    // 44100 frames per second times 0.010 s gives 441 frames, and the period and its inverse
    // follow from that whole number.
    EXPECT_EQ(engine.controlFrames, 441);
    EXPECT_DOUBLE_EQ(engine.controlPeriod, 0.01);
    EXPECT_DOUBLE_EQ(engine.controlFramesInverse, 1.0 / 441);
    EXPECT_DOUBLE_EQ(engine.samplePeriod, 1.0 / 44100);
    // Truncation goes toward zero. It matters for the period below, whose logarithm is negative:
    // floor would give a value one lower there.
    EXPECT_EQ(engine.sampleRateCents, int32_t(std::trunc(std::log(44100.0) * kConvLinearToCents)));
    EXPECT_EQ(engine.controlPeriodTimecents,
              int32_t(std::trunc(std::log(0.01) * kConvLinearToCents)));
    // Zero frames left means the next Render starts with a control update.
    EXPECT_EQ(engine.framesToControl, 0);
    EXPECT_EQ(engine.blockFrames, 0);
    EXPECT_EQ(engine.numChannels, 2);
    EXPECT_EQ(engine.masterGain.load(), 1.0);
    ASSERT_NE(engine.mixBuffer, nullptr);
    EXPECT_EQ(engine.mixBuffer->frames, 441);
    EXPECT_EQ(engine.mixBuffer->channels, 2);
    ASSERT_NE(engine.effectsMixer, nullptr);
    EXPECT_EQ(engine.effectsMixer->GetChannels(), 2);
    EXPECT_EQ(engine.effectsMixer->GetSampleRate(), 44100);
}

TEST(SynthEngine, ControllerConversionCurve)
{
    SynthEngine engine(44100, 0.010);
    // Entry 0 is a fixed value outside the formula, which has no finite result for a zero
    // controller. That is why the loop below starts at 1.
    EXPECT_EQ(controllerConversionTable[0], -1e100);
    EXPECT_EQ(controllerConversionTable[127], 0.0);
    EXPECT_NEAR(controllerConversionTable[1], 0.8766, 1e-4);
    EXPECT_NEAR(controllerConversionTable[64], 0.1240, 1e-4);
    for (int i = 1; i < 128; ++i) {
        SCOPED_TRACE(i);
        const double f = i / 127.0;
        // For i = 64, f is 0.5039 and its square 0.2540, whose log10 is -0.5952; times -20/96 this
        // gives 0.1240. The curve falls from 0.8766 at 1 to exactly 0 at 127.
        EXPECT_NEAR(controllerConversionTable[i], -(20.0 / 96.0) * std::log10(f * f), 1e-12);
        if (i > 1) {
            EXPECT_LT(controllerConversionTable[i], controllerConversionTable[i - 1]);
        }
    }
}

TEST(SynthEngine, ThousandFramesRunThreeSubBlocksAndCarryTheRest)
{
    SynthEngine engine(44100, 0.010);
    RecordingSynth* synth = AddRecorder(engine);
    HostBuffers<float> out(2, 1000);
    engine.Render(out.data(), 1000, 2);
    // 1000 frames split into 441 + 441 + 118. The last piece leaves 441 - 118 = 323 frames of its
    // control block open.
    EXPECT_EQ(synth->blocks, (std::vector<int>{441, 441, 118}));
    EXPECT_EQ(synth->updates, (std::vector<long>{0, 441, 882}));
    EXPECT_EQ(engine.framesToControl, 323);

    HostBuffers<float> next(2, 500);
    engine.Render(next.data(), 500, 2);
    // The second call first finishes the open block with 323 frames and only then updates, at
    // frame 1323 = 3 * 441. The other 177 frames begin the fourth block.
    EXPECT_EQ(synth->blocks, (std::vector<int>{441, 441, 118, 323, 177}));
    EXPECT_EQ(synth->updates, (std::vector<long>{0, 441, 882, 1323}));
}

// Whatever the host block sizes, control updates fall exactly on control
// block boundaries and no sub-block crosses one.
TEST(SynthEngine, ControlUpdatesStayOnBoundariesForAnyHostBlockSize)
{
    // The sizes sit on, just beside and far from 441 and its double, where an error of one frame
    // in the carry would show.
    const int sizes[] = {1, 7, 64, 100, 128, 440, 441, 442, 512, 882, 1000, 4096};
    std::vector<std::vector<int>> plans;
    for (int s : sizes)
        plans.push_back({s});
    // The fixed seed makes the mixed plan the same in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::vector<int> mixed;
    for (int i = 0; i < 200; ++i)
        mixed.push_back(int(random() % 1500) + 1);
    plans.push_back(mixed);

    for (const auto& plan : plans) {
        SCOPED_TRACE(testing::Message() << "first host block " << plan[0] << ", plan of "
                                        << plan.size());
        SynthEngine engine(44100, 0.010);
        RecordingSynth* synth = AddRecorder(engine);
        long total = 0;
        // The plan starts over when it runs out, so even a plan with a single size reaches 20000
        // frames.
        for (int round = 0; total < 20000; ++round) {
            const int n = plan[size_t(round) % plan.size()];
            HostBuffers<float> out(2, n);
            engine.Render(out.data(), n, 2);
            total += n;
        }
        ASSERT_EQ(synth->framesRendered, total);
        // The division rounds up, because a control block that has been started has had its
        // update. 20000 frames give 46, while 20286 = 46 * 441 also gives 46: the next update
        // waits for the next frame.
        const long expectedUpdates = (total + 440) / 441;
        ASSERT_EQ(long(synth->updates.size()), expectedUpdates);
        for (size_t i = 0; i < synth->updates.size(); ++i)
            ASSERT_EQ(synth->updates[i], long(i) * 441) << i;
        long position = 0;
        for (int b : synth->blocks) {
            ASSERT_GE(b, 1);
            // The offset inside the control block plus the length may reach 441 but not pass it. A
            // sub-block at frame 1000 has offset 118 and so at most 323 frames.
            ASSERT_LE(position % 441 + b, 441) << "sub-block at " << position << " of " << b;
            position += b;
        }
    }
}

TEST(SynthEngine, SilentEngineZeroesHostBuffers)
{
    SynthEngine engine(44100, 0.010);
    for (int frames : {1, 441, 1000}) {
        SCOPED_TRACE(frames);
        // NaN survives both scaling and adding, so only a real overwrite of the host buffer can
        // produce the zeros.
        HostBuffers<float> f(2, frames, std::numeric_limits<float>::quiet_NaN());
        engine.Render(f.data(), frames, 2);
        for (auto& c : f.channels)
            for (float v : c)
                ASSERT_EQ(v, 0.0f);
        HostBuffers<double> d(2, frames, 7.5);
        engine.Render(d.data(), frames, 2);
        for (auto& c : d.channels)
            for (double v : c)
                ASSERT_EQ(v, 0.0);
    }
    // A synth without voices renders nothing into the mix either.
    AddRecorder(engine)->sounding = false;
    // The buffer starts at -1, so leaving it untouched because no voice sounds would also fail.
    HostBuffers<float> f(2, 300, -1.0f);
    engine.Render(f.data(), 300, 2);
    for (auto& c : f.channels)
        for (float v : c)
            ASSERT_EQ(v, 0.0f);
}

TEST(SynthEngine, MixReachesFloatAndDoubleHostsThroughMasterGain)
{
    for (double gain : {1.0, 0.5}) {
        SCOPED_TRACE(gain);
        SynthEngine engine(44100, 0.010);
        // The gain is set before the first render, so it applies from frame 0.
        engine.masterGain = gain;
        AddRecorder(engine)->writePattern = true;
        HostBuffers<float> f(2, 1000);
        engine.Render(f.data(), 1000, 2);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(f.channels[0][size_t(i)], float(gain * PatternAt(i))) << i;
            // The recorder writes the negated pattern to the right channel, which exposes swapped
            // or duplicated channels.
            ASSERT_EQ(f.channels[1][size_t(i)], float(-gain * PatternAt(i))) << i;
        }
        // The pattern runs on across calls and buffer types: this render begins at frame 1000, not
        // at 0.
        HostBuffers<double> d(2, 777);
        engine.Render(d.data(), 777, 2);
        for (int i = 0; i < 777; ++i) {
            const double v = gain * PatternAt(1000 + i);
            // The mix is single precision, so the expected value is rounded to float before it is
            // widened. Comparing with the unrounded double could fail in the low bits.
            ASSERT_EQ(d.channels[0][size_t(i)], double(float(v))) << i;
            ASSERT_EQ(d.channels[1][size_t(i)], double(float(-v))) << i;
        }
    }
}

TEST(SynthEngine, SynthWithoutSoundingVoicesRendersWithoutControlUpdate)
{
    SynthEngine engine(44100, 0.010);
    RecordingSynth* idle = AddRecorder(engine);
    RecordingSynth* busy = AddRecorder(engine);
    idle->sounding = false;
    HostBuffers<float> out(2, 1000);
    engine.Render(out.data(), 1000, 2);
    // A synth with nothing sounding is still called for the three sub-blocks but gets no control
    // update, and it does not hold back the updates of the synth beside it.
    EXPECT_TRUE(idle->updates.empty());
    EXPECT_EQ(idle->blocks.size(), 3u);
    EXPECT_EQ(busy->updates.size(), 3u);
}

TEST(SynthEngine, SampleRatesGiveTheirControlBlocks)
{
    struct Case {
        int rate;
        int frames;
    };
    // The block length is rounded to the nearest frame: 22050 * 0.010 is 220.5 and becomes 221.
    // The other rates divide evenly.
    const Case cases[] = {{8000, 80},   {22050, 221}, {32000, 320},  {44100, 441},
                          {48000, 480}, {88200, 882}, {96000, 960}, {192000, 1920}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SynthEngine made(c.rate, 0.010);
        EXPECT_EQ(made.controlFrames, c.frames);

        SynthEngine engine(44100, 0.010);
        RecordingSynth* synth = AddRecorder(engine);
        // 100 frames leave the control block unfinished, so the rate change below meets a carry of
        // 341 frames that it has to drop.
        HostBuffers<float> warm(2, 100);
        engine.Render(warm.data(), 100, 2);
        engine.SetSampleRate(c.rate);
        EXPECT_EQ(engine.sampleRate, c.rate);
        EXPECT_EQ(engine.controlFrames, c.frames);
        EXPECT_EQ(engine.mixBuffer->frames, c.frames);
        // The period is recomputed from the rounded block, so at 22050 it is 221 / 22050, slightly
        // over 0.01 s.
        EXPECT_DOUBLE_EQ(engine.controlPeriod, double(c.frames) / c.rate);
        EXPECT_DOUBLE_EQ(engine.samplePeriod, 1.0 / c.rate);
        EXPECT_EQ(engine.effectsMixer->GetSampleRate(), c.rate);
        EXPECT_EQ(synth->calls.back(), "SetSampleRate " + std::to_string(c.rate));

        // The control phase restarts: the next render begins with an update.
        synth->updates.clear();
        // The recorder's counters are cleared as well, so that the positions below count from the
        // rate change.
        synth->blocks.clear();
        synth->framesRendered = 0;
        // Three full blocks and 5 frames more, enough to open a fourth block and show its update
        // at 3 * c.frames.
        const int n = 3 * c.frames + 5;
        HostBuffers<double> out(2, n);
        engine.Render(out.data(), n, 2);
        EXPECT_EQ(synth->updates, (std::vector<long>{0, c.frames, 2L * c.frames, 3L * c.frames}));
    }
}

TEST(SynthEngine, SampleRateChangesKeepTheNominalControlPeriod)
{
    SynthEngine engine(44100, 0.010);
    // Each change must start from the nominal 0.010 s and not from the rounded period before it.
    // From 22050, the period 221 / 22050 would give 442 frames at 44100 instead of 441. A rate of
    // 7 has less than one frame per nominal period, so its rounding error would be far larger.
    const int path[] = {22050, 44100, 11025, 44100, 96000, 44100, 7, 44100};
    for (int rate : path)
        engine.SetSampleRate(rate);
    EXPECT_EQ(engine.controlFrames, 441);
    EXPECT_DOUBLE_EQ(engine.controlPeriod, 0.01);
}

TEST(SynthEngine, UnusableSampleRatesAreIgnored)
{
    SynthEngine engine(44100, 0.010);
    RecordingSynth* synth = AddRecorder(engine);
    // An unusable rate, whether zero, negative or absurdly large, changes nothing and is not
    // passed on to the synths, hence the empty call list.
    for (int rate : {0, -1, -44100, std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(rate);
        engine.SetSampleRate(rate);
        EXPECT_EQ(engine.sampleRate, 44100);
        EXPECT_EQ(engine.controlFrames, 441);
        EXPECT_TRUE(synth->calls.empty());
    }
    // The constructor has no earlier rate to keep, so it falls back to 44100.
    SynthEngine zero(0, 0.010);
    EXPECT_EQ(zero.sampleRate, 44100);
    EXPECT_EQ(zero.controlFrames, 441);
    EXPECT_GT(zero.samplePeriod, 0.0);
}

// A control period far below one frame must still give blocks of a frame,
// so Render always advances.
TEST(SynthEngine, TinyOrInvalidControlPeriodsStillAdvance)
{
    struct Case {
        double seconds;
        int frames;
    };
    // 1e-9 s is far less than a frame at 44100 and is raised to one frame. Zero, negative, NaN and
    // infinite periods count as invalid and fall back to 0.010 s, which is 441 frames.
    const Case cases[] = {{1e-9, 1},
                          {0.0, 441},
                          {-1.0, 441},
                          {std::numeric_limits<double>::quiet_NaN(), 441},
                          {std::numeric_limits<double>::infinity(), 441}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        SynthEngine engine(44100, c.seconds);
        EXPECT_EQ(engine.controlFrames, c.frames);
        RecordingSynth* synth = AddRecorder(engine);
        HostBuffers<float> out(2, 100);
        engine.Render(out.data(), 100, 2);
        EXPECT_EQ(synth->framesRendered, 100);
        // The minimum of one frame has to hold again after a rate change, where the tiny nominal
        // period is used anew.
        engine.SetSampleRate(8000);
        EXPECT_GE(engine.controlFrames, 1);
    }
}

// The host says how many outputs it gave; nothing beyond them is touched.
TEST(SynthEngine, WritesOnlyTheOutputsTheHostGave)
{
    SynthEngine engine(44100, 0.010);
    AddRecorder(engine)->writePattern = true;

    // One output: the pointer array has a single entry (the sanitizer
    // reports any read of a second one).
    auto one = std::make_unique<float*[]>(1);
    std::vector<float> left(600, 9.0f);
    one[0] = left.data();
    engine.Render(one.get(), 600, 1);
    EXPECT_EQ(left[10], float(PatternAt(10)));

    auto oneDouble = std::make_unique<double*[]>(1);
    std::vector<double> leftDouble(300, 9.0);
    oneDouble[0] = leftDouble.data();
    engine.Render(oneDouble.get(), 300, 1);
    // The first render consumed frames 0 to 599, so this one starts at pattern frame 600.
    EXPECT_EQ(leftDouble[0], double(float(PatternAt(600))));

    // No outputs at all still advances the engine.
    engine.Render(static_cast<float**>(nullptr), 100, 2);
    // A valid pointer array with a count of zero must behave like the null array above: 100 frames
    // pass and nothing is written.
    engine.Render(one.get(), 100, 0);

    // Four outputs: the extra two get silence.
    HostBuffers<float> four(4, 256);
    engine.Render(four.data(), 256, 4);
    // The pattern has advanced by 600 + 300 + 100 + 100 = 1100 frames, which proves that the two
    // renders without outputs counted.
    EXPECT_EQ(four.channels[0][0], float(PatternAt(1100)));
    for (int c = 2; c < 4; ++c)
        for (float v : four.channels[size_t(c)])
            ASSERT_EQ(v, 0.0f);

    // Nothing to render is harmless.
    engine.Render(four.data(), 0, 2);
    // A negative count must return at once, not be taken for a huge size.
    engine.Render(four.data(), -5, 2);
}

class ThrowingPlayer : public MidiFilePlayer {
public:
    // The counter is borrowed and only Process touches it, so it may end before the engine that
    // owns the player.
    explicit ThrowingPlayer(int* calls) : calls_(calls) {}
    void Process(double) override
    {
        // Counts before throwing, so the attempt is recorded even though the call fails.
        ++*calls_;
        throw std::runtime_error("Invalid tempo meta-event in file");
    }

private:
    int* calls_;
};

class CountingPlayer : public MidiFilePlayer {
public:
    // Records the seconds passed to each Process call; the vector is borrowed on the same terms as
    // the counter of ThrowingPlayer.
    explicit CountingPlayer(std::vector<double>* seconds) : seconds_(seconds) {}
    void Process(double s) override { seconds_->push_back(s); }

private:
    std::vector<double>* seconds_;
};

TEST(SynthEngine, NoExceptionEscapesRender)
{
    SynthEngine engine(44100, 0.010);
    int playerCalls = 0;
    std::vector<double> seconds;
    // The throwing player goes in first and the failing synths come before the healthy one, so the
    // healthy ones are reached only if the engine catches each failure on its own.
    engine.AddMidiFilePlayer(std::make_unique<ThrowingPlayer>(&playerCalls));
    engine.AddMidiFilePlayer(std::make_unique<CountingPlayer>(&seconds));
    RecordingSynth* failing = AddRecorder(engine);
    failing->throwInRender = true;
    RecordingSynth* failingUpdate = AddRecorder(engine);
    failingUpdate->throwInControlUpdate = true;
    RecordingSynth* healthy = AddRecorder(engine);
    healthy->writePattern = true;

    HostBuffers<float> out(2, 1000);
    EXPECT_NO_THROW(engine.Render(out.data(), 1000, 2));
    HostBuffers<double> outDouble(2, 500);
    EXPECT_NO_THROW(engine.Render(outDouble.data(), 500, 2));

    EXPECT_EQ(playerCalls, 1);  // a failed player is not advanced again
    // Players advance once per Render, not once per sub-block: two renders give two entries, the
    // first of 1000 / 44100 s.
    EXPECT_EQ(seconds.size(), 2u);
    EXPECT_DOUBLE_EQ(seconds[0], 1000.0 / 44100);
    EXPECT_EQ(healthy->framesRendered, 1500);
    // 1500 frames open control blocks at 0, 441, 882 and 1323.
    EXPECT_EQ(healthy->updates.size(), 4u);
    EXPECT_EQ(out.channels[0][999], float(PatternAt(999)));
}

TEST(SynthEngine, DestroySynthSilencesAndDeletesKnownSynthsOnly)
{
    std::vector<std::string> log;
    SynthEngine engine(44100, 0.010);
    RecordingSynth* synth = AddRecorder(engine, &log, 3);
    bool destroyed = false;
    synth->destroyed = &destroyed;

    // Built on the same engine but not added to it, so the lookup by pointer must fail and leave
    // the engine's own synth in place.
    RecordingSynth stranger(&engine);
    try {
        engine.DestroySynth(&stranger);
        FAIL() << "no exception";
    } catch (const SynthEngineException& e) {
        EXPECT_EQ(std::string(e.what()), "Synth object not found");
    }
    EXPECT_THROW(engine.DestroySynth(nullptr), SynthEngineException);
    EXPECT_EQ(engine.synths.size(), 1u);

    // The synth pointer dangles after this call, so the checks use the flag and the log instead.
    engine.DestroySynth(synth);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(engine.synths.empty());
    // The recorder has three channels; notes are stopped on each of them before the synth is
    // deleted.
    EXPECT_EQ(log, (std::vector<std::string>{"AllNotesOff 0 0", "AllNotesOff 1 0",
                                             "AllNotesOff 2 0", "destroyed"}));

    std::vector<double> seconds;
    MidiFilePlayer* player = engine.AddMidiFilePlayer(std::make_unique<CountingPlayer>(&seconds));
    CountingPlayer strangerPlayer(&seconds);
    // Players follow the same rule: an unknown pointer throws, a known one is removed.
    EXPECT_THROW(engine.DestroyMidiFileParser(&strangerPlayer), SynthEngineException);
    engine.DestroyMidiFileParser(player);
    EXPECT_TRUE(engine.midiFileParsers.empty());
}

TEST(SynthEngine, ForwardsVoiceCountOfflineFlagAndTempo)
{
    std::vector<std::string> log;
    SynthEngine engine(44100, 0.010);
    AddRecorder(engine, &log, 2);
    AddRecorder(engine, &log, 1);
    // The synths are handled one after the other, each silenced on its channels before it gets the
    // new count. The offline flag and the tempo are forwarded without stopping notes.
    engine.SetNumVoices(32);
    engine.SetOfflineProc(true);
    engine.SetTimeInfo(120.0);
    EXPECT_TRUE(engine.offlineRender);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "AllNotesOff 0 0", "AllNotesOff 1 0", "SetNumVoices 32", "AllNotesOff 0 0",
                       "SetNumVoices 32",
                       "SetOfflineRender 1", "SetOfflineRender 1", "SetTimeInfo 120",
                       "SetTimeInfo 120"}));
}

// A new voice count and the destruction of a synth stop the notes on every
// channel the synth has, and a synth without channels goes through both
// without complaint.
TEST(SynthEngine, VoiceCountAndDestructionSilenceEveryChannelTheSynthHas)
{
    for (int channels : {0, 1, 3}) {
        SCOPED_TRACE(channels);
        kivtest::SynthFixture f;
        f.Register(0, [] { return std::vector<Zone*>{new kivtest::PlayZone()}; });
        // Four voices at first, and three after SetNumVoices, are enough for one note on each of
        // up to three channels, so no note has to steal.
        auto* synth = static_cast<kivtest::PlaySynth*>(f.engine.AddSynth(
            std::make_unique<kivtest::PlaySynth>(&f.engine, &f.manager, 4, channels)));
        auto playOnEveryChannel = [&] {
            for (int c = 0; c < channels; ++c) {
                synth->ProgramChange(c, 0);
                synth->NoteOn(Note{c, 60}, 100, 0);
            }
            ASSERT_EQ(synth->activeVoices.size(), size_t(channels));
        };
        // Played twice because SetNumVoices ends the first set of notes, and the destruction below
        // needs voices that are sounding.
        playOnEveryChannel();
        EXPECT_NO_THROW(f.engine.SetNumVoices(3));
        EXPECT_TRUE(synth->activeVoices.empty());
        EXPECT_EQ(synth->numVoices, 3);

        playOnEveryChannel();
        // The voices are remembered here because the active list can no longer be read once the
        // synth is destroyed.
        std::vector<kivtest::PlayVoice*> voices;
        for (Voice* v : synth->activeVoices)
            voices.push_back(static_cast<kivtest::PlayVoice*>(v));
        // Starts at minus the stops made so far, and the hook adds the final totals, which leaves
        // only the stops made by the destruction. Three voices stopped once before give -3, then
        // +6, so 3.
        int stops = 0;
        for (kivtest::PlayVoice* v : voices)
            stops -= v->stops;
        // The totals must be read in this hook: after DestroySynth returns, the voices must not be
        // touched.
        synth->onDestroy = [&] {
            for (kivtest::PlayVoice* v : voices)
                stops += v->stops;
        };
        EXPECT_NO_THROW(f.engine.DestroySynth(synth));
        EXPECT_TRUE(f.engine.synths.empty());
        EXPECT_EQ(stops, channels);  // each sounding voice was stopped once
    }
}

class Streaming : public StreamingEngine {
public:
    // The log is written from the destructor too, so it has to outlive the engine that owns this
    // object.
    explicit Streaming(std::vector<std::string>* log) : log_(log) {}
    ~Streaming() override { log_->push_back("streaming freed"); }
    void StopReader() override { log_->push_back("reader joined"); }

private:
    std::vector<std::string>* log_;
};

TEST(SynthEngine, DestructionEndsSynthsThenJoinsTheReader)
{
    std::vector<std::string> log;
    {
        SynthEngine engine(44100, 0.010);
        AddRecorder(engine, &log);
        engine.SetStreamingEngine(std::make_unique<Streaming>(&log));
    }
    // The reader is joined while the streaming engine still exists, and both steps come after the
    // synths are gone. The log lives outside the inner scope because these entries are written
    // during the engine's destruction.
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed", "reader joined", "streaming freed"}));
}

// A hosted effect for the engine tests: doubles the audio, records tempo.
class Doubler : public velmora::IHostedEffect {
public:
    // The tempo is written through a borrowed pointer, so the variable must outlive the effect.
    explicit Doubler(double* tempo) : tempo_(tempo) {}
    bool IsLoaded() const override { return true; }
    void Process(unsigned int frames, unsigned int channels, float** b) override
    {
        for (unsigned c = 0; c < channels; ++c)
            for (unsigned i = 0; i < frames; ++i)
                b[c][i] *= 2.0f;
    }
    void Process(unsigned int frames, unsigned int channels, double** b) override
    {
        for (unsigned c = 0; c < channels; ++c)
            for (unsigned i = 0; i < frames; ++i)
                b[c][i] *= 2.0;
    }
    float GetParameter(unsigned int) override { return 0; }
    void SetParameter(unsigned int, float) override {}
    unsigned int GetState(std::vector<unsigned char>& s) override
    {
        s.clear();
        return 0;
    }
    bool SetState(unsigned int, const unsigned char*) override { return true; }
    // Accepts exactly this string, so the test can tell whether the engine passes a path on
    // unchanged.
    bool LoadPreset(const std::string& path) override { return path == "good.fxp"; }
    void SetSampleRate(float) override {}
    void SetBlockSize(int) override {}
    int GetInitialDelay() override { return 0; }
    void SetTimeInfo(double tempo) override { *tempo_ = tempo; }
    void Suspend() override {}
    void Resume() override {}

private:
    double* tempo_;
};

TEST(SynthEngine, EffectChainRunsInPlaceAfterTheMixCopy)
{
    double tempo = 0;
    // The factory is global and captures the local tempo by reference, so it is cleared at the end
    // of the test. The inner scope destroys the engine and its effects before that.
    velmora::SetHostedEffectFactory(
        [&tempo](const std::string&, int, int) { return std::make_unique<Doubler>(&tempo); });
    {
        SynthEngine engine(44100, 0.010);
        engine.AddEffect(VelmoraEffects::Reverb, "/effects/Reverb.vst");
        ASSERT_EQ(engine.effectsMixer->GetNumEffects(), 1);
        AddRecorder(engine)->writePattern = true;
        HostBuffers<float> out(2, 500);
        engine.Render(out.data(), 500, 2);
        // The output is twice the pattern only if the effect works on the finished copy of the
        // mix. Run before the copy, its result would be overwritten.
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(out.channels[0][size_t(i)], 2.0f * float(PatternAt(i))) << i;
        engine.SetTimeInfo(97.0);
        EXPECT_EQ(tempo, 97.0);

        std::string good = "/presets/good.fxp";
        std::string bad = "/presets/bad.fxp";
        EXPECT_FALSE(engine.LoadEffectSettings(VelmoraEffects::Reverb, good));  // path as given
        good = "good.fxp";
        EXPECT_TRUE(engine.LoadEffectSettings(VelmoraEffects::Reverb, good));
        EXPECT_FALSE(engine.LoadEffectSettings(VelmoraEffects::Reverb, bad));
        // No Delay effect was added, so even a preset that would load is refused.
        EXPECT_FALSE(engine.LoadEffectSettings(VelmoraEffects::Delay, good));
        // The name is that of the last preset tried on this effect, even though its load failed.
        EXPECT_EQ(engine.effectsMixer->GetEffect(0)->GetPresetName(), "bad.fxp");
    }
    velmora::SetHostedEffectFactory({});
}

TEST(EngineErrors, MessagesAreTheSystemsOwn)
{
    // The table points at the global strings themselves, so the texts are read from the engine and
    // compared in full.
    const std::pair<const std::string*, const char*> table[] = {
        {&ErrorMemoryAllocationFailed, "Memory allocation failed"},
        {&errorStringChannelOutOfRange, "Channel number out of range"},
        {&errorStringTrackOutOfRange, "Track number out of range"},
        {&errorStringFileOpenFailed, "File open failed"},
        {&errorStringFileReadError, "Error reading file"},
        {&errorStringFileWriteError, "Error writing file"},
        {&errorStringInvalidFileFormat, "Error in file format"},
        {&errorStringNoTracksInFile, "No tracks found in MIDI file"},
        {&errorStringInvalidTempoEvent, "Invalid tempo meta-event in file"},
        {&errorStringSmpteTimeFormat, "SMTPE time format is not supported"},
        {&errorStringDLSMissingLINSChunk, "DLS file has no lins chunk"},
        {&errorStringDLSMissingWVPLChunk, "DLS file has no wvpl chunk"},
        {&errorStringDLSMissingPTBLChunk, "DLS file has no ptbl chunk"},
        {&errorStringDLSExpectedPTBLChunk, "Expected ptbl chunk"},
        {&errorStringDLSExpectedLISTChunk, "Expected LIST chunk"},
        {&errorStringDLSExpectedLINSChunk, "Expected lins chunk"},
        {&errorStringDLSExpectedINSChunk, "Expected ins chunk"},
        {&errorStringDLSExpectedINSHChunk, "Expected insh chunk"},
        {&errorStringDLSMissingINSHChunk, "No insh chunk found in ins chunk"},
        {&errorStringDLSChunkSizeError, "Chunk size error in DLS file"},
        {&errorStringDLSWaveIndexOutOfRange, "Wave index out of range"},
        {&errorStringDLSUnsupportedSampleFormat, "Unsupported sample format"},
        {&errorStringSynthObjectNotFound, "Synth object not found"},
        {&errorStringSynthBufferSizeExceeded, "Synth buffer size exceeded"},
        {&errorStringInstrumentNotFound, "Instrument not found"},
        {&errorStringInstrumentAlreadyLoaded, "Instrument already loaded"},
        {&errorStringInstrumentAlreadyUnloaded, "Instrument already unloaded"},
        {&errorStringInvalidFilePath, "Invalid File Path"},
    };
    for (const auto& [value, text] : table) {
        SCOPED_TRACE(text);
        EXPECT_EQ(*value, text);
    }
    // The load-instrument error is an engine error.
    SynthEngineLoadInstrumentException e(errorStringInstrumentNotFound);
    // Binding to the base shows that a handler for SynthEngineException also catches the load
    // error and still gets its text.
    const SynthEngineException& base = e;
    EXPECT_EQ(std::string(base.what()), "Instrument not found");
}

} // namespace
