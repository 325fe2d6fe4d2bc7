// The resonator voice: pitch, glide, layer keys, half-rate processing, the
// end-of-note rules and the bounded table reads.
#include "engine/resonator/resonator_fixtures.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/resonator/Maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace corvane;
using namespace kivtest;

SampleFile Noise(int frames = 2000)
{
    SampleFile f;
    f.frames = frames;
    f.bits = 16;
    return f;
}

TEST(TavelinVoice, FirstPitchAtKey69)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise());
    rig.Load([] { return std::vector<Zone*>{MakeResonatorZone("l1.wav", "")}; });
    rig.On(69, 100);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->CurrentPitch(), 0);
    // The channel's pitch at key 69 with the default zone pitch, tuning and
    // depths: -65408 (1/32768 octave), which the resonator turns into a
    // delay step of 16962 at 44.1 kHz.
    PFilter expected;
    expected.set_pitch_finetune(0, 2);
    expected.set_pitch(-65408, true);
    EXPECT_EQ(v->Resonator(0).target_delay_step(), expected.target_delay_step());
    EXPECT_EQ(v->Resonator(0).target_delay_step(), 16962);
    EXPECT_EQ(v->Resonator(0).delay_step(), 16962);  // jumped there at once
    // A key 12 higher is one octave up.
    rig.synth->AllNotesOff(0, 0);
    rig.On(81, 100);
    v = rig.Active();
    ASSERT_NE(v, nullptr);
    PFilter octave;
    octave.set_pitch_finetune(0, 2);
    octave.set_pitch(-65408 + 32768, true);
    EXPECT_EQ(v->Resonator(0).target_delay_step(), octave.target_delay_step());
}

// A voice never writes the zone it plays (the UI thread may be saving it):
// a cutoff below the audible range plays at 20 Hz and stays as it was.
TEST(TavelinVoice, PlayingLeavesTheZonesCutoffAsItWas)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise());
    rig.Load([] { return std::vector<Zone*>{MakeResonatorZone("l1.wav", "")}; });
    TavelinZone* zone = rig.Zones()[0];
    for (TavelinParams* p : zone->params)
        p->filterFrequency = 5.0f;
    rig.On(60, 100);
    ASSERT_NE(rig.Active(), nullptr);
    std::vector<float> l, r;
    rig.Render(441, l, r);
    for (TavelinParams* p : zone->params)
        EXPECT_EQ(p->filterFrequency, 5.0f);
}

TEST(TavelinVoice, ZonesWhoseLayersHaveNoDataEndAtOnce)
{
    ResonatorRig rig;
    rig.Load([] { return std::vector<Zone*>{MakeResonatorZone("", "")}; });
    rig.On(60);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->finished);
    std::vector<float> l, r;
    rig.Render(441, l, r);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
    EXPECT_EQ(v->GetTavelinZone(), nullptr);
    EXPECT_EQ(rig.Zones()[0]->refCount, 1);  // only the region's
}

TEST(TavelinVoice, LayerKeysMoveByWholeSemitonesOfTheCoarseTune)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise());
    rig.Load([] {
        TavelinZone* z = MakeResonatorZone("l1.wav", "l1.wav");
        z->SetParamValue(185, 5);    // layer 1: +5 semitones
        z->SetParamValue(187, -12);  // layer 2: an octave down
        return std::vector<Zone*>{z};
    });
    rig.On(60);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->LayerVoice(0).key, 65);
    EXPECT_EQ(v->LayerVoice(1).key, 48);
    rig.synth->AllNotesOff(0, 0);
    rig.On(125);
    v = rig.Active();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->LayerVoice(0).key, 127);  // held to the key range
}

TEST(TavelinVoice, PortamentoSpreadsTheGlide)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise(20000));
    rig.Load([] {
        TavelinZone* z = MakeResonatorZone("l1.wav", "");
        z->SetParamValue(189, 100);
        return std::vector<Zone*>{z};
    });
    rig.On(60);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->glideSteps, 1);
    const int32_t start = v->CurrentPitch();
    v->NoteRePitch(rig.Zones()[0], 72);
    EXPECT_EQ(v->glideSteps, 500);
    EXPECT_EQ(v->TargetPitch(), int32_t(3LL * 838860800 / 128));
    v->ControlUpdate();
    // Six moves of 1/500 of the remaining distance.
    double current = start;
    for (int i = 0; i < 6; ++i)
        current += std::trunc((double(v->TargetPitch()) - current) / 500.0);
    EXPECT_EQ(v->CurrentPitch(), int32_t(current));

    // Large settings do not overflow; none gives one step.
    TavelinZone* z = rig.Zones()[0];
    z->portamento = 1e30f;
    v->NoteRePitch(z, 60);
    EXPECT_GE(v->glideSteps, 1);
    z->portamento = std::numeric_limits<float>::quiet_NaN();
    v->NoteRePitch(z, 60);
    EXPECT_EQ(v->glideSteps, 1);
    z->portamento = 0.0f;
    v->NoteRePitch(z, 60);
    EXPECT_EQ(v->glideSteps, 1);
}

struct RateCase {
    int rate;
    bool half;
};

class TavelinVoiceRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(TavelinVoiceRates, ResonatorsRunAtHalfRateFrom88200)
{
    const RateCase c = GetParam();
    ResonatorRig rig(c.rate);
    SampleFile f = Noise(20000);
    f.rate = c.rate;
    rig.Write("l1.wav", f);
    rig.Load([] { return std::vector<Zone*>{MakeResonatorZone("l1.wav", "l1.wav")}; });
    rig.On(60);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->RunsAtHalfRate(), c.half);
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_EQ(v->Resonator(ch).sample_rate(), c.half ? c.rate / 2 : c.rate);
    std::vector<float> l, r;
    rig.Render(c.rate / 10 + 37, l, r);
    EXPECT_GT(Rms(l, 0, l.size()), 0.0);
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x));
}

INSTANTIATE_TEST_SUITE_P(Rates, TavelinVoiceRates,
                         ::testing::Values(RateCase{44100, false}, RateCase{48000, false},
                                           RateCase{88200, true}, RateCase{96000, true},
                                           RateCase{192000, true}));

// With no resonator and no filter on any channel the chains pass the input
// through, so the half-rate path shows itself: even frames keep every second
// input frame, odd ones the mean of their neighbours, and the last odd frame
// of an odd-length block holds the last value.
TEST(TavelinVoiceHalfRate, RebuildsEveryFrameOfOddAndLongBlocks)
{
    ResonatorRig rig(96000);
    rig.Write("l1.wav", Noise());
    rig.Load([] {
        TavelinZone* z = MakeResonatorZone("l1.wav", "l1.wav", 0);
        return std::vector<Zone*>{z};
    });
    rig.On(60);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    for (int frames : {1, 2, 7, 960, 961, 4096, 4097, 5001}) {
        SCOPED_TRACE(frames);
        std::vector<double> a(size_t(frames) * 2), b(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            a[size_t(2 * i)] = i;
            a[size_t(2 * i + 1)] = -i;
            b[size_t(2 * i)] = 2 * i;
            b[size_t(2 * i + 1)] = 3 * i;
        }
        v->Process(a.data(), b.data(), frames, 2);
        for (int i = 0; i < frames; ++i) {
            double expect;
            if (i % 2 == 0)
                expect = i;
            else if (i + 1 < frames)
                expect = i;  // mean of i - 1 and i + 1
            else
                expect = i - 1;  // held
            ASSERT_EQ(a[size_t(2 * i)], expect) << "frame " << i;
            ASSERT_EQ(a[size_t(2 * i + 1)], -expect) << "frame " << i;
            ASSERT_EQ(b[size_t(2 * i)], 2 * expect) << "frame " << i;
            ASSERT_EQ(b[size_t(2 * i + 1)], 3 * expect) << "frame " << i;
        }
    }
}

TEST(TavelinVoiceEnd, ChainAEndsWhenOneOfItsResonatorsEnvelopesEnds)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise(200000));
    rig.Load([] {
        // Chain B has no layer data and no resonator: it has ended from the
        // start. Chain A: channel 1 would ring for long, channel 0 not.
        TavelinZone* z = MakeResonatorZone("l1.wav", "", 2);
        z->SetPFiltParam(3, 177, 0);
        z->SetPFiltParam(1, 177, 2);
        z->SetPFiltParam(1, 113, 30.0);
        return std::vector<Zone*>{z};
    });
    rig.On(60);
    std::vector<float> l, r;
    rig.Render(4410, l, r);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);  // channel 0's envelope sustains
    rig.Off(60);
    rig.Render(44100 / 2, l, r);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
}

TEST(TavelinVoiceEnd, WithoutPassOnOfChannelTwoTheVoiceEndsWithChainB)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise(200000));
    rig.Write("short.wav", Noise(300));
    rig.Load([] {
        TavelinZone* z = MakeResonatorZone("l1.wav", "short.wav", 2);
        z->SetPFiltParam(3, 177, 0);  // chain B: no resonator, ends with its layer
        z->SetPFiltParam(2, 173, 0);
        return std::vector<Zone*>{z};
    });
    rig.On(60);
    std::vector<float> l, r;
    rig.Render(441 * 3, l, r);
    EXPECT_TRUE(rig.synth->activeVoices.empty());
}

TEST(TavelinVoiceBounds, OutOfRangeSettingsStayInsideTheTables)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise());
    rig.Write("t.wav", Noise(500));
    rig.Load([] {
        TavelinZone* z = MakeResonatorZone("l1.wav", "l1.wav", 3);
        z->setting179 = 5.0f;    // amplitude table index far above 127
        z->setting180 = -3.0f;   // and below 0
        z->setting182 = -1e9f;
        z->setting184 = 1e9f;
        for (int c = 0; c < 6; ++c) {
            TavelinParams& p = *z->params[size_t(c)];
            p.setting190 = c % 2 ? 500 : -7;  // no such controller
            p.setting155 = 1e30f;
            p.setting156 = c % 2 ? -1e30f : 0.0f;
            p.setting191_197.fill(c % 2 ? 1e30f : -1e30f);
            p.setting172 = std::numeric_limits<float>::infinity();
            p.filterType = c == 4 ? 15 : 3;
            p.filterFrequency = c == 1 ? 5.0f : 1e9f;
            p.filterQ = 1e6f;
            p.setting105 = -1e30f;
            p.setting204 = 3.0f;
        }
        AddTransientNamed(*z, 0, "t.wav");
        AddTransientNamed(*z, 4, "t.wav");
        return std::vector<Zone*>{z};
    });
    for (int velocity : {0, 1, 127}) {
        rig.On(64 + velocity % 5, velocity);
        std::vector<float> l, r;
        rig.Render(2000, l, r);
        rig.synth->AllNotesOff(0, 0);
    }
    // Filter frequencies below 18 Hz are held before their logarithm.
    rig.On(60);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    rig.Zones()[0]->params[1]->filterFrequency = 3.0f;
    const double f = v->CalcFilterFreq(1);
    EXPECT_TRUE(std::isfinite(f));
    EXPECT_GE(f, 20.0);
    EXPECT_LE(f, 20000.0);
}

// A stored input gain far out of range (an instrument file, the editor) is
// held where it is used: its square overflowed single precision and the
// whole mix became infinite. The zone keeps the value it was given.
TEST(TavelinVoiceBounds, AWildInputGainKeepsTheOutputFinite)
{
    const float wild[] = {5.7e22f, -1e30f, std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
    for (float gain : wild) {
        SCOPED_TRACE(gain);
        ResonatorRig rig;
        rig.Write("l1.wav", Noise());
        rig.Load([gain] {
            TavelinZone* z = MakeResonatorZone("l1.wav", "l1.wav", 4);
            for (int c = 0; c < 6; ++c)
                z->params[size_t(c)]->inputGain = gain;
            return std::vector<Zone*>{z};
        });
        rig.On(60, 127);
        TavelinVoice* v = rig.Active();
        ASSERT_NE(v, nullptr);
        const float held = std::isnan(gain) ? 0.0f : std::copysign(1000.0f, gain);
        for (int c = 0; c < 6; ++c) {
            const float applied = v->CalcPFiltInputGain(c);
            EXPECT_TRUE(std::isfinite(applied));
            rig.Zones()[0]->params[size_t(c)]->inputGain = held;
            EXPECT_EQ(applied, v->CalcPFiltInputGain(c));
            rig.Zones()[0]->params[size_t(c)]->inputGain = gain;
        }
        std::vector<float> l, r;
        rig.Render(4000, l, r);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
        EXPECT_EQ(std::isnan(gain), std::isnan(rig.Zones()[0]->params[0]->inputGain));
    }
}

// A layer sample stored with an absurd gain (any positive float reads as a
// gain) drives the resonators' single-precision loops past their range: the
// delay lines filled with infinities, then with NaN, and the voice sent
// them to the mix for as long as it rang. Such a voice is ended, silent,
// the block its output leaves every sound it could make; a voice of the
// same zone at an ordinary gain rings on.
TEST(TavelinVoiceBounds, AVoiceWhoseOutputRunsAwayEnds)
{
    for (const float gain : {1.0f, 8e32f, std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(gain);
        ResonatorRig rig;
        rig.Write("l1.wav", Noise());
        rig.Load([gain] {
            TavelinZone* z = MakeResonatorZone("l1.wav", "l1.wav", 2);
            for (int l = 0; l < 2; ++l)
                z->layers[size_t(l)]->sample.SetGainLinear(gain);
            return std::vector<Zone*>{z};
        });
        rig.On(82, 107);
        ASSERT_NE(rig.Active(), nullptr);
        std::vector<float> l, r;
        float loudest = 0.0f;
        for (int block = 0; block < 8 && rig.Active(); ++block) {
            rig.Render(512, l, r);
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << block << " " << i;
                loudest = std::max({loudest, std::fabs(l[i]), std::fabs(r[i])});
            }
        }
        if (gain == 1.0f) {
            EXPECT_NE(rig.Active(), nullptr);
            EXPECT_GT(loudest, 0.01f);
        } else {
            EXPECT_EQ(rig.Active(), nullptr);
        }
    }
}

TEST(TavelinVoice, DelayedTriggersWaitAndLowerThePriority)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise(50000));
    rig.Load([] {
        TavelinZone* z = MakeResonatorZone("l1.wav", "");
        z->SetParamValue(96, 2);
        return std::vector<Zone*>{z};
    });
    rig.On(60);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsDelayed());
    EXPECT_EQ(v->Priority(), 2000.0f - 500.0f);
    EXPECT_FALSE(v->NoteOff(0, 0));  // only clears the flag
    EXPECT_FALSE(v->IsDelayed());
    std::vector<float> l, r;
    rig.Render(441, l, r);
    EXPECT_EQ(v->Priority(), 1000.0f);  // sounding
}

TEST(TavelinVoice, TransientsAreChosenPerChannelAndClearedAtTheEnd)
{
    ResonatorRig rig;
    rig.Write("l1.wav", Noise(1000));
    rig.Write("t.wav", Noise(500));
    rig.Load([] {
        TavelinZone* z = MakeResonatorZone("l1.wav", "", 2);
        AddTransientNamed(*z, 0, "t.wav")->keyHi = 50;
        AddTransientNamed(*z, 0, "t.wav");
        z->SetPFiltParam(0, 204, 50);  // transient level
        return std::vector<Zone*>{z};
    });
    rig.On(60);
    TavelinVoice* v = rig.Active();
    ASSERT_NE(v, nullptr);
    TavelinZone* z = rig.Zones()[0];
    EXPECT_EQ(v->ChosenTransient(0), z->params[0]->transients[1]);
    EXPECT_EQ(v->ChosenTransient(1), nullptr);
    // The transient is in the delay line.
    bool loaded = false;
    for (int s = 0; s < 500 && !loaded; ++s)
        loaded = v->Resonator(0).delay_slot(s).v[0] != 0.0f;
    EXPECT_TRUE(loaded);
    rig.synth->AllNotesOff(0, 0);
    EXPECT_EQ(v->ChosenTransient(0), nullptr);
    EXPECT_EQ(v->GetTavelinZone(), nullptr);
}

// The transient's level in the delay line against velocity: with its
// velocity sensitivity raised, a harder strike loads a louder transient;
// without it, every strike loads the same.
TEST(TavelinVoice, ARaisedVelocitySensitivityMakesAHarderStrikeLouder)
{
    auto level = [](float sensitivity, int velocity) {
        ResonatorRig rig;
        rig.Write("l1.wav", Noise(1000));
        rig.Write("t.wav", Noise(500));
        rig.Load([sensitivity] {
            TavelinZone* z = MakeResonatorZone("l1.wav", "", 2);
            AddTransientNamed(*z, 0, "t.wav");
            z->SetPFiltParam(0, 204, 50);  // transient level
            z->params[0]->setting105 = sensitivity;
            return std::vector<Zone*>{z};
        });
        rig.On(60, velocity);
        TavelinVoice* v = rig.Active();
        EXPECT_NE(v, nullptr);
        double sum = 0.0;
        for (int s = 0; v && s < 500; ++s)
            sum += std::fabs(double(v->Resonator(0).delay_slot(s).v[0]));
        return sum;
    };
    const int velocities[] = {20, 64, 100, 127};
    double last = 0.0;
    for (int velocity : velocities) {
        SCOPED_TRACE(velocity);
        const double now = level(1.0f, velocity);
        EXPECT_GT(now, last * 1.05);
        last = now;
    }
    // At full sensitivity the level follows the velocity curve.
    EXPECT_NEAR(level(1.0f, 64) / level(1.0f, 127),
                double(Maths::vel0_table[64]) / Maths::vel0_table[127], 1e-3);
    const double flat = level(0.0f, 127);
    EXPECT_GT(flat, 0.0);
    for (int velocity : velocities)
        EXPECT_NEAR(level(0.0f, velocity), flat, flat * 1e-6) << velocity;
}

} // namespace

// The runaway check looks at both sides of every frame: one value beyond the
// level either way, infinite or not a number, anywhere in the block, ends
// the voice; values up to the level, zeros of either sign and denormals do
// not.
TEST(TavelinVoiceBounds, RunawayCheckSeesEveryValueOfTheBlock)
{
    constexpr double kLevel = TavelinVoice::kRunawayLevel;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        bool ranAway;
    } cases[] = {
        {0.0, false},
        {-0.0, false},
        {0.5, false},
        {std::numeric_limits<double>::denorm_min(), false},
        {kLevel, false},
        {-kLevel, false},
        {std::nextafter(kLevel, kInf), true},
        {-std::nextafter(kLevel, kInf), true},
        {kInf, true},
        {-kInf, true},
        {nan, true},
        {-nan, true},
    };
    constexpr int kFrames = 7;
    for (const auto& c : cases) {
        for (int at = 0; at < 2 * kFrames; ++at) {
            std::vector<double> block(2 * kFrames, 0.25);
            block[size_t(at)] = c.value;
            EXPECT_EQ(TavelinVoice::RanAway(block.data(), kFrames), c.ranAway) << c.value << " at " << at;
            // Frames past the block's length are not looked at.
            EXPECT_FALSE(TavelinVoice::RanAway(block.data(), at / 2)) << c.value << " at " << at;
        }
    }
    EXPECT_FALSE(TavelinVoice::RanAway(nullptr, 0));
}
