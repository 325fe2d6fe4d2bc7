// The resonator zone: its two parameter-id tables, the layer tuning, round
// robin, transients (choice, adding from disk, removing, sharing) and
// connections, and copies.
#include "engine/resonator/TavelinZone.h"

#include "engine/core/EngineConstants.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"
#include "engine/sampler/wav_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;
using namespace kivtest;

namespace {

// Scales a natural logarithm to the stored unit. ln(2) * kLn is 78643200, or 1200 * 65536, so
// doubling a time or a rate adds that much, and the LFO row that sets 2 Hz expects exactly this
// number.
constexpr double kLn = 113458154.63963893;

// Gives the stored form of a time in seconds: 1 s is 0, shorter times are negative, and the
// fraction is cut toward zero. The argument must be above zero, because the logarithm of 0 is
// minus infinity and has no int32_t value. The rows for zero and negative times therefore expect
// kHardZero instead.
int32_t TimeUnits(double seconds) { return int32_t(std::trunc(std::log(seconds) * kLn)); }

// Sample data with a path and no file behind it.
SampleData* Described(const std::string& path)
{
    // The object comes back without a reference of its own. Whoever takes it through SetSampleData
    // raises refCount, as the layer test shows with a count of 1 after one hand-over.
    auto* d = new SampleData(false);
    d->filePath = path;
    return d;
}

// Puts a transient straight into a channel's list, bypassing AddTransient and so the disk. The
// channel is not checked here and must be 0 to 5. Call order matters to the tests, since the
// position in the list is the index used for selecting and removing, and it decides which of
// several matches is found.
TavelinTransient* AddDescribed(TavelinZone& z, int channel, const std::string& path, int keyLo,
                               int keyHi, int velLo = 0, int velHi = 127)
{
    auto* t = new TavelinTransient();
    t->keyLo = keyLo;
    t->keyHi = keyHi;
    t->velLo = velLo;
    t->velHi = velHi;
    t->SetSampleData(Described(path));
    // The list holds the raw pointer, so the transient now belongs to the zone; the pointer
    // returned to the test is only for looking at it.
    z.params[size_t(channel)]->transients.push_back(t);
    return t;
}

// --- Per-channel ids -----------------------------------------------------------------

struct ChannelCase {
    const char* what;
    int id;
    // The value goes in through SetPFiltParam and readBack is what GetPFiltParam must return. They
    // differ where the set changes the input: 7.9 comes back as 7, and a time of -2 comes back as
    // 0.
    double value;
    double readBack;
    // Reads the field behind the id directly, so a wrong conversion cannot hide behind an equally
    // wrong one on the way back. Returning double lets integer and float fields share one table.
    std::function<double(TavelinParams&)> stored;
    double expectStored;
};

TEST(TavelinZoneParams, ChannelIdsConvertAtTheBoundary)
{
    // Expected values are in the stored unit. Sustain has 655360 steps per percent, so 50 becomes
    // 32768000 and 100 becomes 65536000, while the percent ids 106 and 107 store a plain fraction,
    // 50 becoming 0.5.
    const std::vector<ChannelCase> cases = {
        {"filter type truncates", 26, 7.9, 7.0, [](TavelinParams& p) { return p.filterType; }, 7},
        {"cutoff raw", 27, 1234.5, 1234.5, [](TavelinParams& p) { return p.filterFrequency; }, 1234.5},
        {"percent", 106, 50.0, 50.0, [](TavelinParams& p) { return p.setting106; }, 0.5},
        {"percent 107", 107, 25.0, 25.0, [](TavelinParams& p) { return p.setting107; }, 0.25},
        {"time", 109, 0.5, 0.5, [](TavelinParams& p) { return p.envelopes[0].attackTime; },
         double(TimeUnits(0.5))},
        {"time zero is off", 111, 0.0, 0.0, [](TavelinParams& p) { return p.envelopes[0].decayTime; },
         double(kHardZero)},
        {"negative time is off", 113, -2.0, 0.0,
         [](TavelinParams& p) { return p.envelopes[0].releaseTime; }, double(kHardZero)},
        {"sustain percent", 112, 50.0, 50.0,
         [](TavelinParams& p) { return p.envelopes[0].sustainLevel; }, 32768000.0},
        {"LFO rate in Hz", 117, 2.0, 2.0, [](TavelinParams& p) { return p.lfos[0].rate; }, 78643200.0},
        {"env 4 shape", 125, 1.0, 1.0, [](TavelinParams& p) { return p.envelopes[3].shape; }, 1},
        {"env 2 attack", 144, 0.25, 0.25, [](TavelinParams& p) { return p.envelopes[1].attackTime; },
         double(TimeUnits(0.25))},
        {"env 3 sustain", 164, 100.0, 100.0,
         [](TavelinParams& p) { return p.envelopes[2].sustainLevel; }, 65536000.0},
        {"LFO 3 waveform", 168, 2.0, 2.0, [](TavelinParams& p) { return p.lfos[2].waveform; }, 2},
        {"LFO 4 rate", 137, 4.0, 4.0, [](TavelinParams& p) { return p.lfos[3].rate; },
         double(TimeUnits(4.0))},
        {"resonator type", 177, 3.0, 3.0, [](TavelinParams& p) { return p.resonatorType; }, 3},
        {"controller number", 190, 1.0, 1.0, [](TavelinParams& p) { return p.setting190; }, 1},
        {"setting 196", 196, 64.5, 64.5, [](TavelinParams& p) { return p.setting191_197[5]; }, 64.5},
        {"aux flag", 198, 1.0, 1.0, [](TavelinParams& p) { return p.envelopes[2].auxFlag; }, 1},
        {"selected transient", 203, 2.0, 2.0, [](TavelinParams& p) { return p.selectedTransient; }, 2},
        {"input gain", 205, 4.5, 4.5, [](TavelinParams& p) { return p.inputGain; }, 4.5},
        {"tempo sync", 220, 1.0, 1.0, [](TavelinParams& p) { return p.lfos[2].tempoSync; }, 1},
        {"filter first", 221, 1.0, 1.0, [](TavelinParams& p) { return p.filterFirst; }, 1},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.what);
        TavelinZone z;
        EXPECT_TRUE(z.SetPFiltParam(3, c.id, c.value));
        EXPECT_DOUBLE_EQ(c.stored(*z.params[3]), c.expectStored);
        // Times and rates pass through a truncated logarithm, so they return slightly off. The
        // tolerance is relative above 1 and absolute below it: 1234.5 may be off by about 0.0012,
        // and 0.5 by 0.000001.
        EXPECT_NEAR(z.GetPFiltParam(3, c.id), c.readBack, 1e-6 * std::max(1.0, c.readBack));
        // The other channels keep their own settings.
        TavelinZone fresh;
        // The neighbour is compared with a new zone and not with zero, because some defaults are
        // not zero; the input gain, for one, starts at 3.
        EXPECT_EQ(z.GetPFiltParam(2, c.id), fresh.GetPFiltParam(2, c.id));
    }
}

TEST(TavelinZoneParams, SyncNoteValuesLockTheRestart)
{
    struct Case {
        double value;
        float restart;
        int32_t locked;
    };
    // The first three values are three times a power of two, and each gives a restart of one third
    // of itself: 0.75 / 3 = 0.25. For 3.0 and 2.0 the restart is 1 in both cases, so only
    // retrigSync tells the locked value from the free one.
    for (const Case& c : {Case{0.75, 0.25f, 1}, Case{1.5, 0.5f, 1}, Case{3.0, 1.0f, 1},
                          Case{2.0, 1.0f, 0}}) {
        SCOPED_TRACE(c.value);
        TavelinZone z;
        ASSERT_TRUE(z.SetPFiltParam(1, 215, c.value));  // LFO 4
        const LFOParams& lfo = z.params[1]->lfos[3];
        EXPECT_FLOAT_EQ(lfo.syncFactor, float(c.value));
        EXPECT_FLOAT_EQ(lfo.retrigFactor, c.restart);
        EXPECT_EQ(lfo.retrigSync, c.locked);
        EXPECT_DOUBLE_EQ(z.GetPFiltParam(1, 215), c.value);
    }
}

TEST(TavelinZoneParams, ChannelIdsRefuseWhatTheyDoNotHold)
{
    TavelinZone z;
    // Written to the field directly, since the id refuses a set. Starting from 4 lets the later
    // read show that the refused 5 left no trace.
    z.params[0]->setting178 = 4;
    // Channels run from 0 to 5. A bad channel reads as 0.0, which is also a legal value, so only
    // the false from a set reveals the mistake.
    EXPECT_EQ(z.GetPFiltParam(6, 26), 0.0);
    EXPECT_EQ(z.GetPFiltParam(-1, 177), 0.0);
    EXPECT_FALSE(z.SetPFiltParam(6, 26, 3));
    EXPECT_FALSE(z.SetPFiltParam(-1, 26, 3));
    // 178 is read only.
    EXPECT_FALSE(z.SetPFiltParam(0, 178, 5));
    EXPECT_EQ(z.GetPFiltParam(0, 178), 4.0);
    // Zone-level ids and the gaps are not channel ids.
    for (int id : {0, 25, 29, 46, 102, 174, 175, 176, 179, 185, 189, 207, 212, 222, 1000}) {
        // Some of these, such as 46, 207 and 212, are accepted by SetParamValue. The two id tables
        // are separate, and a number valid in one says nothing about the other.
        SCOPED_TRACE(id);
        EXPECT_FALSE(z.SetPFiltParam(0, id, 1.0));
        EXPECT_EQ(z.GetPFiltParam(0, id), 0.0);
    }
    // Id 27 does exist, so here it is the value that is refused: NaN returns false and the cutoff
    // keeps its default of 0.
    EXPECT_FALSE(z.SetPFiltParam(0, 27, std::nan("")));
    EXPECT_EQ(z.params[0]->filterFrequency, 0.0f);
}

TEST(TavelinZoneParams, TransientRangesGoToTheSelectedTransient)
{
    TavelinZone z;
    // No transient: reads 0, a set is taken without effect.
    EXPECT_EQ(z.GetPFiltParam(2, 199), 0.0);
    // True means that the id is known, not that something was stored. This differs from an unknown
    // id, which returns false.
    EXPECT_TRUE(z.SetPFiltParam(2, 199, 40));
    TavelinTransient* a = AddDescribed(z, 2, "a.wav", 0, 127);
    TavelinTransient* b = AddDescribed(z, 2, "b.wav", 0, 127);
    // Id 203 picks the transient by its index in the list, so 1 is b. Ids 199 to 202 then act on b
    // alone, in the order high key, low key, high velocity, low velocity.
    ASSERT_TRUE(z.SetPFiltParam(2, 203, 1));
    EXPECT_TRUE(z.SetPFiltParam(2, 199, 60.7));
    EXPECT_TRUE(z.SetPFiltParam(2, 200, 12));
    EXPECT_TRUE(z.SetPFiltParam(2, 201, 100));
    EXPECT_TRUE(z.SetPFiltParam(2, 202, 5));
    // The range fields hold whole numbers, so 60.7 is cut to 60 and not rounded to 61.
    EXPECT_EQ(b->keyHi, 60);
    EXPECT_EQ(b->keyLo, 12);
    EXPECT_EQ(b->velHi, 100);
    EXPECT_EQ(b->velLo, 5);
    EXPECT_EQ(a->keyHi, 127);
    EXPECT_EQ(z.GetPFiltParam(2, 200), 12.0);
    // An index outside the list.
    ASSERT_TRUE(z.SetPFiltParam(2, 203, 5));
    // Selecting index 5 in a list of two succeeds, so the selection can point past the end. Reads
    // then give 0 and sets do nothing, as with an empty list.
    EXPECT_EQ(z.GetPFiltParam(2, 199), 0.0);
    EXPECT_TRUE(z.SetPFiltParam(2, 199, 1));
    EXPECT_EQ(b->keyHi, 60);
}

// --- Zone-level ids ------------------------------------------------------------------

TEST(TavelinZoneParams, LayerIdsSetBothLayersAndReadTheFirst)
{
    TavelinZone z;
    // Id 26 also exists in the channel table, where it is the filter type. Here it goes to the
    // layers, because SetParamValue and SetPFiltParam look ids up separately.
    for (int id : {3, 18, 26, 46, 53, 72, 84, 86, 88, 95, 207, 212}) {
        SCOPED_TRACE(id);
        const double before = z.layers[0]->GetParamValue(id);
        // Most ids take 0.75; ids 84, 95 and 26 get values of their own. The checks below compare
        // the layers with each other, not with v.
        const double v = id == 84 ? 50.0 : id == 95 ? 1.0 : id == 26 ? 4.0 : 0.75;
        EXPECT_TRUE(z.SetParamValue(id, v));
        EXPECT_EQ(z.layers[0]->GetParamValue(id), z.layers[1]->GetParamValue(id));
        EXPECT_EQ(z.GetParamValue(id), z.layers[0]->GetParamValue(id));
        (void)before;
    }
    // 87 is accepted and changes neither layer.
    const double gain0 = z.layers[0]->GetParamValue(87);
    // Both gains are read from the layers themselves, because the zone's getter shows the first
    // layer only and would miss a change in the second.
    const int32_t g0 = z.layers[0]->sample.gain;
    const int32_t g1 = z.layers[1]->sample.gain;
    EXPECT_TRUE(z.SetParamValue(87, 25.0));
    EXPECT_EQ(z.layers[0]->sample.gain, g0);
    EXPECT_EQ(z.layers[1]->sample.gain, g1);
    EXPECT_EQ(z.GetParamValue(87), gain0);
}

TEST(TavelinZoneParams, OwnIdsAndTheZoneBase)
{
    TavelinZone z;
    struct Case {
        int id;
        double value;
        double readBack;
    };
    // One zone takes all the cases in turn, so the checks after the loop see their combined
    // result. Ids 79 and 176 hold whole numbers: 5.9 reads back as 5 and 1.5 as 1.
    for (const Case& c : {Case{79, 5.9, 5}, Case{96, 2, 2}, Case{174, 1, 1}, Case{175, 2, 2},
                          Case{176, 1.5, 1}, Case{179, 0.5, 0.5}, Case{180, 0.25, 0.25},
                          Case{181, 40, 40}, Case{182, 12, 12}, Case{183, 60, 60},
                          Case{184, 3, 3}, Case{189, 0.75, 0.75}, Case{80, 10, 10},
                          Case{81, 90, 90}, Case{85, 3, 3}}) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(z.SetParamValue(c.id, c.value));
        EXPECT_DOUBLE_EQ(z.GetParamValue(c.id), c.readBack);
    }
    EXPECT_EQ(z.triggerType, 2u);
    EXPECT_TRUE(z.IsRenderDelayed());
    // Only id 189 was given 0.75 above, which ties the portamento getter to that id.
    EXPECT_EQ(z.GetPortamento(), 0.75f);
    EXPECT_FALSE(z.SetParamValue(300, 1));
    // A known id still refuses NaN, so false can mean a bad value as well as an unknown id.
    EXPECT_FALSE(z.SetParamValue(181, std::nan("")));
    // Get, offset, clamp, set.
    EXPECT_TRUE(z.OffsetParamValue(181, 80, 0, 100));
    // The loop left 40 here; 40 + 80 = 120, which the upper limit cuts to 100.
    EXPECT_EQ(z.velocitySensitivity1, 100.0f);
}

TEST(TavelinZoneParams, LayerTuneIsTheClampedSumOfCoarseAndFine)
{
    struct Case {
        int coarseId, fineId;
        double coarse, fine;
        int layer;
        double expectCents;
    };
    // The sum is coarse * 100 plus the truncated fine value, held to -1200 to 1200. So 3 and -25
    // give 275, -2 and -50.7 give -200 - 50 = -250, and 12 and 30 give 1230, cut to 1200.
    for (const Case& c : {Case{185, 186, 13, 0, 0, 1200}, Case{185, 186, -13, 0, 0, -1200},
                          Case{185, 186, 3, -25, 0, 275}, Case{187, 188, -2, -50.7, 1, -250},
                          Case{187, 188, 12, 30, 1, 1200}}) {
        SCOPED_TRACE(c.coarse);
        TavelinZone z;
        ASSERT_TRUE(z.SetParamValue(c.coarseId, c.coarse));
        ASSERT_TRUE(z.SetParamValue(c.fineId, c.fine));
        // Cents are stored times 65536, so 275 becomes 18022400. The other layer must stay at 0,
        // which shows that each id pair reaches one layer.
        EXPECT_EQ(z.layerTune[size_t(c.layer)], int32_t(c.expectCents * 65536));
        EXPECT_EQ(z.layerTune[size_t(1 - c.layer)], 0);
        // The clamp applies to the sum only. A coarse value of 13 reads back as 13 although the
        // layer sounds at 1200 cents, so the inputs must be kept apart from the result.
        EXPECT_DOUBLE_EQ(z.GetParamValue(c.coarseId), c.coarse);
        EXPECT_DOUBLE_EQ(z.GetParamValue(c.fineId), std::trunc(c.fine));
    }
    // Absurd values saturate instead of overflowing.
    TavelinZone z;
    EXPECT_TRUE(z.SetParamValue(185, 1e30));
    EXPECT_EQ(z.layerTune[0], 1200 * 65536);
}

// --- Round robin ---------------------------------------------------------------------

TEST(TavelinZoneRoundRobin, RegistrationFollowsGroupMemberAndMode)
{
    // The manager is declared before the zone and so is destroyed after it. The order matters
    // because a zone takes its membership out of the manager when it is destroyed.
    TriggerManager manager;
    TavelinZone z;
    z.SetTriggerManager(&manager);
    EXPECT_EQ(z.GetTrigger(), nullptr);
    // Registration needs a group (98), a member (99) and a mode (97), and happens once the last of
    // them is set. Until then GetTrigger returns null.
    ASSERT_TRUE(z.SetParamValue(98, 1));
    EXPECT_EQ(z.GetTrigger(), nullptr);  // no mode, no member yet
    ASSERT_TRUE(z.SetParamValue(99, 4));
    EXPECT_EQ(z.GetTrigger(), nullptr);  // no mode
    ASSERT_TRUE(z.SetParamValue(97, 2));  // down
    ASSERT_NE(z.GetTrigger(), nullptr);
    EXPECT_EQ(z.GetTrigger()->groupID, 1);
    EXPECT_EQ(z.GetTrigger()->mode, uint32_t(Trigger::kDown));
    EXPECT_EQ(z.GetParamValue(97), 2.0);

    // A new group moves the registration; the manager stays.
    ASSERT_TRUE(z.SetParamValue(98, 5));
    ASSERT_NE(z.GetTrigger(), nullptr);
    EXPECT_EQ(z.GetTrigger()->groupID, 5);
    // A group whose last member leaves is erased from the map, so it can no longer be looked up by
    // its number.
    EXPECT_EQ(manager.triggers.count(1), 0u);
    EXPECT_EQ(manager.triggers.at(5)->members.count(4), 1u);
    EXPECT_EQ(z.GetTriggerManager(), &manager);

    // A new member moves it within the group.
    ASSERT_TRUE(z.SetParamValue(99, 7));
    EXPECT_EQ(manager.triggers.at(5)->members.count(4), 0u);
    // The map value counts the uses of a member number. One zone must count once, or its removal
    // would leave a stale member behind.
    EXPECT_EQ(manager.triggers.at(5)->members.at(7), 1u);
    // The same group again changes nothing (no second use).
    ASSERT_TRUE(z.SetParamValue(98, 5));
    EXPECT_EQ(manager.triggers.at(5)->members.at(7), 1u);

    // A mode change reaches the trigger.
    ASSERT_TRUE(z.SetParamValue(97, 4));
    EXPECT_EQ(z.GetTrigger()->mode, uint32_t(Trigger::kRandom));

    // Mode 0 unregisters; the zone still reports the mode it had.
    ASSERT_TRUE(z.SetParamValue(97, 0));
    EXPECT_EQ(z.GetTrigger(), nullptr);
    EXPECT_EQ(manager.triggers.count(5), 0u);
    // Id 97 therefore cannot tell whether the zone takes part in round robin; GetTrigger can.
    EXPECT_EQ(z.GetParamValue(97), 4.0);
}

TEST(TavelinZoneRoundRobin, ModeTakesZeroToFourOnly)
{
    TriggerManager manager;
    TavelinZone z;
    z.SetTriggerManager(&manager);
    // Group 0 and member 0 are real numbers and not a sign for unset: the zone registers with
    // them.
    z.SetParamValue(98, 0);
    z.SetParamValue(99, 0);
    ASSERT_TRUE(z.SetParamValue(97, 1));
    const uint32_t word = z.triggerWord;
    // The values of 1e12 do not fit an int32_t, and C++ leaves such a cast undefined, so the range
    // has to be checked on the double. A refused mode leaves both the stored word and the running
    // trigger as they were.
    for (double bad : {5.0, -1.0, 30.0, 1e12, -1e12}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(z.SetParamValue(97, bad));
        EXPECT_EQ(z.triggerWord, word);
        ASSERT_NE(z.GetTrigger(), nullptr);
        EXPECT_EQ(z.GetTrigger()->mode, uint32_t(Trigger::kUp));
    }
}

TEST(TavelinZoneRoundRobin, MembersTakeTurnsAndCheckZoneFollowsTriggerTypes)
{
    TriggerManager manager;
    TavelinZone a, b;
    for (TavelinZone* z : {&a, &b}) {
        z->SetParamValue(97, 1);
        z->SetParamValue(98, 0);
        z->SetParamValue(99, z == &a ? 0 : 1);
        // The manager arrives last here, after the settings, and the zones still register. Either
        // order of setup works.
        z->SetTriggerManager(&manager);
    }
    std::string order;
    for (int note = 0; note < 4; ++note) {
        // Update runs once per note, before either zone is asked, so both answer for the same
        // turn. The expected "abab" is one letter for each of the four notes.
        manager.Update();
        order += a.CheckZone(60, 100, true) ? "a" : "";
        order += b.CheckZone(60, 100, true) ? "b" : "";
    }
    EXPECT_EQ(order, "abab");

    TavelinZone z;
    // This zone has no manager, so only its ranges and its trigger type decide the answer. Key 21
    // lies just above the range.
    z.keyLow = 10;
    z.keyHigh = 20;
    struct Case {
        uint32_t type;
        int key, velocity;
        bool noteOn, expect;
    };
    // Types 0 and 2 answer a note on and not a note off. Type 1 is the reverse and stays silent
    // for a release with velocity 0. Type 3 does not answer a note on.
    for (const Case& c : {Case{0, 15, 64, true, true}, Case{0, 15, 64, false, false},
                          Case{0, 21, 64, true, false}, Case{1, 15, 64, true, false},
                          Case{1, 15, 64, false, true}, Case{1, 15, 0, false, false},
                          Case{2, 15, 64, true, true}, Case{2, 15, 64, false, false},
                          Case{3, 15, 64, true, false}}) {
        z.triggerType = c.type;
        EXPECT_EQ(z.CheckZone(c.key, c.velocity, c.noteOn), c.expect)
            << "type " << c.type << " key " << c.key << " noteOn " << c.noteOn;
        // AnswersNoteOn has no note-off form, so it is compared for note-on cases only, where it
        // must agree with CheckZone.
        if (c.noteOn) {
            EXPECT_EQ(z.AnswersNoteOn(c.key, c.velocity), c.expect)
                << "type " << c.type << " key " << c.key;
        }
    }
}

// --- Transients ----------------------------------------------------------------------

TEST(TavelinZoneTransients, FirstAddedMatchingTransientWins)
{
    TavelinZone z;
    AddDescribed(z, 1, "low.wav", 0, 59);
    TavelinTransient* wide = AddDescribed(z, 1, "wide.wav", 0, 127);
    TavelinTransient* late = AddDescribed(z, 1, "late.wav", 40, 80, 0, 127);
    AddDescribed(z, 5, "soft.wav", 0, 127, 0, 63);
    // Left uninitialised on purpose of the check below: a null in out[0] shows that
    // GetTransientData writes an entry even for a channel without a match.
    SampleData* out[6];
    // Key 50 lies in the ranges of low, wide and late, and low was added first. Key 60 is past the
    // end of low, so wide wins over late. Velocity 63 is still inside the range of soft, as the
    // limits are inclusive.
    ASSERT_TRUE(z.GetTransientData(50, 100, out));
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1]->GetFilePath(), "low.wav");
    EXPECT_EQ(out[5], nullptr);  // velocity outside
    ASSERT_TRUE(z.GetTransientData(60, 63, out));
    EXPECT_EQ(out[1], wide->sampleData);
    EXPECT_NE(out[1], late->sampleData);
    EXPECT_EQ(out[5]->GetFilePath(), "soft.wav");
    EXPECT_FALSE(z.GetTransientData(60, 63, nullptr));

    std::vector<SampleData*> all;
    z.GetTransientSamples(&all);
    ASSERT_EQ(all.size(), 4u);
    // The samples are listed by channel and then in the order added, so late, third in channel 1,
    // comes before the one from channel 5.
    EXPECT_EQ(all[2], late->sampleData);
}

TEST(TavelinZoneTransients, RemovingResetsTheSelection)
{
    TavelinZone z;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        AddDescribed(z, 4, name, 0, 127);
    z.SetPFiltParam(4, 203, 2);
    z.RemoveTransient(4, 0);
    ASSERT_EQ(z.params[4]->transients.size(), 2u);
    // The selection does not follow its transient: index 2 was c.wav, which has moved to index 1,
    // yet the selection is now 0.
    EXPECT_EQ(z.params[4]->selectedTransient, 0);
    std::vector<std::string> paths;
    z.GetTransientSamplesPerFilter(4, &paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"b.wav", "c.wav"}));
    // Out of range: nothing.
    z.SetPFiltParam(4, 203, 1);
    // Index 2 is one past the end of the two that remain. The selection is moved to 1 beforehand
    // so that a call which removed nothing but still reset it would show.
    z.RemoveTransient(4, 2);
    z.RemoveTransient(4, -1);
    z.RemoveTransient(6, 0);
    z.RemoveTransient(-1, 0);
    EXPECT_EQ(z.params[4]->transients.size(), 2u);
    EXPECT_EQ(z.params[4]->selectedTransient, 1);
    // Channel numbers outside 0-5 list nothing.
    paths.clear();
    z.GetTransientSamplesPerFilter(6, &paths);
    z.GetTransientSamplesPerFilter(-1, &paths);
    EXPECT_TRUE(paths.empty());
}

class TavelinZoneFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder ends in a separator, so cutting it from the front of a path leaves
        // "hits/click.wav" without a leading slash.
        folders.sampleDirectory = dir.path.string() + "/";
        std::filesystem::create_directories(dir.path / "hits");
        dir.Write("hits/click.wav", WavBuilder()
                                        .Chunk("fmt ", FmtBody(1, 44100, 16))
                                        .Chunk("data", Pcm16({1000, -2000, 3000, -4000}))
                                        .Bytes());
    }
    // A zone as its synth hands it the engine's folders.
    TavelinZone& Zone()
    {
        // Tests must reach the zone through this method, since the bare member has not been given
        // its folders and could not resolve a relative path.
        zone.SetFolders(folders);
        return zone;
    }

    // Members are destroyed in reverse order, so the zone goes before the temporary folder its
    // samples came from.
    TempDir dir;
    SampleFolders folders;
    TavelinZone zone;
};

TEST_F(TavelinZoneFiles, AddTransientKeepsPathsInsideTheSampleFolderRelative)
{
    TavelinZone& z = Zone();
    z.AddTransient(0, dir.File("hits/click.wav"), 44100);
    ASSERT_EQ(z.params[0]->transients.size(), 1u);
    TavelinTransient* t = z.params[0]->transients[0];
    EXPECT_EQ(t->keyLo, 0);
    EXPECT_EQ(t->keyHi, 127);
    EXPECT_EQ(t->velLo, 0);
    EXPECT_EQ(t->velHi, 127);
    ASSERT_NE(t->sampleData, nullptr);
    EXPECT_EQ(t->sampleData->GetFilePath(), "hits/click.wav");
    EXPECT_FALSE(t->sampleData->IsAbsolutePath());
    EXPECT_TRUE(t->sampleData->IsDataLoaded());
    EXPECT_EQ(t->sampleData->refCount, 1);

    // A relative path is taken as it is.
    z.AddTransient(1, "hits/click.wav", 22050);
    ASSERT_EQ(z.params[1]->transients.size(), 1u);
    // The file's header says 44100, but the loaded data reports the rate passed to AddTransient.
    EXPECT_EQ(z.params[1]->transients[0]->sampleData->GetSampleRate(), 22050);
}

TEST_F(TavelinZoneFiles, AddTransientStripsOnlyALeadingFolder)
{
    // The folder's text further inside a path is not a prefix: nothing is
    // cut, so the path stays whole (and does not load against the folder).
    const std::string folder = folders.sampleDirectory;
    const std::string inside = "nested" + folder + "hits/click.wav";
    TavelinZone& z = Zone();
    z.AddTransient(2, inside, 44100);
    EXPECT_TRUE(z.params[2]->transients.empty());

    // Backslashes count as separators on both sides.
    std::string windows = dir.File("hits\\click.wav");
    z.AddTransient(2, windows, 44100);
    ASSERT_EQ(z.params[2]->transients.size(), 1u);
    EXPECT_EQ(z.params[2]->transients[0]->sampleData->GetFilePath(), "hits/click.wav");
}

TEST_F(TavelinZoneFiles, AFileThatDoesNotLoadAddsNothingAndAnEmptyPathAddsAnEmptyTransient)
{
    TavelinZone& z = Zone();
    z.AddTransient(3, "missing.wav", 44100);
    EXPECT_TRUE(z.params[3]->transients.empty());
    z.AddTransient(3, "", 44100);
    ASSERT_EQ(z.params[3]->transients.size(), 1u);
    ASSERT_NE(z.params[3]->transients[0]->sampleData, nullptr);
    // The empty transient has a data object with nothing loaded, so code that finds sampleData set
    // must still ask IsDataLoaded.
    EXPECT_FALSE(z.params[3]->transients[0]->sampleData->IsDataLoaded());
    // No channel 6 or -1.
    z.AddTransient(6, "hits/click.wav", 44100);
    z.AddTransient(-1, "hits/click.wav", 44100);
    // The limit is one and not zero because channel 3 already holds its empty transient.
    for (TavelinParams* p : z.params)
        EXPECT_LE(p->transients.size(), 1u);
}

TEST_F(TavelinZoneFiles, CopiedTransientsLoadDataOfTheirOwn)
{
    TavelinZone& z = Zone();
    z.AddTransient(0, "hits/click.wav", 44100);
    z.params[1]->transients.push_back(new TavelinTransient());  // without data
    // Changed after loading, so the 30 found in the copy must come from the transient's settings
    // and not from the defaults of a new one.
    z.params[0]->transients[0]->keyLo = 30;
    TavelinZone copy(z);
    TavelinTransient* t = copy.params[0]->transients[0];
    EXPECT_EQ(t->keyLo, 30);
    ASSERT_NE(t->sampleData, nullptr);
    // Transients do not share data when a zone is copied, unlike layers, whose copies point to the
    // same object. Each copied transient with a path costs another load.
    EXPECT_NE(t->sampleData, z.params[0]->transients[0]->sampleData);
    EXPECT_TRUE(t->sampleData->IsDataLoaded());
    EXPECT_EQ(t->sampleData->refCount, 1);
    EXPECT_NE(t->GetObjectID(), z.params[0]->transients[0]->GetObjectID());
    ASSERT_EQ(copy.params[1]->transients.size(), 1u);
    EXPECT_EQ(copy.params[1]->transients[0]->sampleData, nullptr);
}

TEST(TavelinZoneTransients, SharedDataIsHandedOverWithoutBeingFreed)
{
    TavelinZone z;
    AddDescribed(z, 0, "kick.wav", 0, 127);
    AddDescribed(z, 3, "kick.wav", 0, 127);
    TavelinTransient* other = AddDescribed(z, 3, "snare.wav", 0, 127);
    SampleData* shared = Described("kick.wav");
    shared->refCount = 1;  // the loader's own reference
    z.SetTransientSample("kick.wav", shared);
    EXPECT_EQ(z.params[0]->transients[0]->sampleData, shared);
    EXPECT_EQ(z.params[3]->transients[0]->sampleData, shared);
    // One reference from the loader and one for each of the two matching transients, which sit in
    // different channels.
    EXPECT_EQ(shared->refCount, 3);
    // Handing the same data again (a second region) keeps it alive.
    z.SetTransientSample("kick.wav", shared);
    // The transients already hold this object. Dropping the old reference and taking the new one
    // must cancel out, without the count reaching zero in between.
    EXPECT_EQ(shared->refCount, 3);
    z.params[0]->transients[0]->SetSampleData(shared);
    EXPECT_EQ(shared->refCount, 3);
    EXPECT_EQ(other->sampleData->GetFilePath(), "snare.wav");
    // Exact match only.
    z.SetTransientSample("Kick.wav", shared);
    EXPECT_EQ(shared->refCount, 3);
    // Gives back the loader's reference. The two held by the transients remain until the zone lets
    // go of them.
    ReleaseSampleData(shared);
}

// --- Connections, copies, tempo --------------------------------------------------------

TEST(TavelinZoneConnections, QuickSlotsFollowTheFirstConnection)
{
    TavelinZone z;
    ControlConnectionParams p;
    p.source = 1;
    p.amount = 0.5;
    for (int d : {11, 22, 34, 35, 4}) {
        p.destination = d;
        EXPECT_EQ(z.SetConnection(p), d);
    }
    EXPECT_NE(z.QuickConnection(11), nullptr);
    EXPECT_EQ(z.QuickConnection(22), z.GetConnection(22));
    EXPECT_NE(z.QuickConnection(34), nullptr);
    // Destination 35 has a connection but no quick slot, so a null from QuickConnection does not
    // prove that there is none; GetConnection does.
    EXPECT_EQ(z.QuickConnection(35), nullptr);
    EXPECT_NE(z.GetConnection(35), nullptr);
    EXPECT_EQ(z.QuickConnection(10), nullptr);
    // Changing keeps the object; source -1 removes it and clears the slot.
    ControlConnection* c = z.GetConnection(22);
    p.destination = 22;
    p.amount = 0.75;
    z.SetConnection(p);
    EXPECT_EQ(z.GetConnection(22), c);
    // The change is written into the existing object, so a pointer taken earlier sees the new
    // amount. After the removal below, c must not be used.
    EXPECT_EQ(c->amount, 0.75);
    p.source = -1;
    z.SetConnection(p);
    EXPECT_EQ(z.GetConnection(22), nullptr);
    EXPECT_EQ(z.QuickConnection(22), nullptr);
    // Removing what is not there creates nothing.
    p.destination = 30;
    z.SetConnection(p);
    EXPECT_EQ(z.GetConnection(30), nullptr);
    // Five were made and one removed; the request for 30 added nothing.
    EXPECT_EQ(z.connections.size(), 4u);
    // The remaining connections are deleted with the zone (leak check).
}

TEST(TavelinZoneCopy, CopiesSettingsLayersAndMembershipButNotConnections)
{
    TriggerManager manager;
    TavelinZone z;
    z.name = "bell";
    z.SetParamValue(3, 0.125);
    z.SetParamValue(185, 2);
    z.SetParamValue(174, 2);
    z.SetPFiltParam(5, 177, 6);
    z.SetPFiltParam(5, 109, 0.5);
    z.SetParamValue(97, 1);
    z.SetParamValue(98, 3);
    z.SetParamValue(99, 1);
    z.SetTriggerManager(&manager);
    ControlConnectionParams p;
    p.source = 2;
    p.destination = 13;
    z.SetConnection(p);
    z.SetSampleData(0, Described("layer.wav"));
    // Fixes the starting count, so that the 2 expected after cloning is the layer's reference plus
    // that of its copy.
    z.GetSampleData(0)->refCount = 1;  // only the layer's reference

    std::unique_ptr<Zone> clone(z.Clone());
    auto* copy = dynamic_cast<TavelinZone*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKind(), ZoneKind::kResonator);
    EXPECT_EQ(copy->name, "bell");
    EXPECT_NE(copy->GetObjectID(), z.GetObjectID());
    EXPECT_EQ(copy->GetParamValue(3), z.GetParamValue(3));
    // Two semitones are 200 cents, stored times 65536.
    EXPECT_EQ(copy->layerTune[0], 200 * 65536);
    EXPECT_EQ(copy->setting174, 2);
    EXPECT_EQ(copy->params[5]->resonatorType, 6);
    EXPECT_EQ(copy->params[5]->envelopes[0].attackTime, z.params[5]->envelopes[0].attackTime);
    EXPECT_EQ(copy->params[0]->envelopes[0].shape, 3);
    EXPECT_NE(copy->params[5], z.params[5]);
    EXPECT_NE(copy->layers[0], z.layers[0]);
    EXPECT_EQ(copy->layers[0]->refCount, 1);
    EXPECT_EQ(copy->GetSampleData(0), z.GetSampleData(0));  // the layer copy shares it
    EXPECT_EQ(z.GetSampleData(0)->refCount, 2);
    EXPECT_TRUE(copy->connections.empty());
    EXPECT_EQ(copy->QuickConnection(13), nullptr);
    ASSERT_NE(copy->GetTrigger(), nullptr);
    EXPECT_EQ(copy->GetTrigger(), z.GetTrigger());
    // The clone registers under the same group and member number, so that member now counts two
    // uses. Destroying the clone takes back one use and leaves the original registered.
    EXPECT_EQ(manager.triggers.at(3)->members.at(1), 2u);
    clone.reset();
    EXPECT_EQ(manager.triggers.at(3)->members.at(1), 1u);
    EXPECT_EQ(z.GetSampleData(0)->refCount, 1);
}

TEST(TavelinZoneLayers, LayerAccessAndTempo)
{
    TavelinZone z;
    EXPECT_EQ(z.GetSample(0), &z.layers[0]->sample);
    EXPECT_EQ(z.GetSample(1), &z.layers[1]->sample);
    EXPECT_EQ(z.GetSample(2), nullptr);
    EXPECT_EQ(z.GetSample(-1), nullptr);
    EXPECT_EQ(z.GetSampleData(2), nullptr);
    z.SetSampleData(2, nullptr);  // nothing
    z.SetSampleData(-1, nullptr);
    SampleData* d = Described("x.wav");
    z.SetSampleData(1, d);
    EXPECT_EQ(z.GetSampleData(1), d);
    // Storing the data in a layer takes the one reference it has.
    EXPECT_EQ(d->refCount, 1);

    z.SetTimeInfo(133.0);
    // The tempo must reach the LFOs of all six channels as well as those of both layers.
    for (TavelinParams* p : z.params)
        for (const LFOParams& lfo : p->lfos)
            EXPECT_EQ(lfo.tempo, 133.0);
    EXPECT_EQ(z.layers[0]->lfos[0].tempo, 133.0);
    EXPECT_EQ(z.layers[1]->lfos[2].tempo, 133.0);
}

TEST(TavelinZoneDefaults, AFreshZoneHoldsItsDefaults)
{
    TavelinZone z;
    EXPECT_EQ(z.zonePitch, 838860800);
    EXPECT_EQ(z.setting79, -1);
    EXPECT_EQ(z.setting179, 0.125f);
    for (TavelinParams* p : z.params) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->envelopes[0].shape, 3);
        EXPECT_EQ(p->envelopes[1].shape, 2);
        EXPECT_EQ(p->inputGain, 3.0f);
        // The f suffix matters: EXPECT_EQ compares exactly, and 0.22 as a double differs from the
        // stored float.
        EXPECT_EQ(p->setting120, 0.22f);
        // On the logarithmic scale of the rate ids this is about 0.61 Hz; negative numbers are
        // rates below 1 Hz.
        EXPECT_EQ(p->lfos[0].rate, -55791973);
    }
    for (SamplerZone* layer : z.layers) {
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->refCount, 1);
    }
    EXPECT_FALSE(z.IsRenderDelayed());
}

} // namespace
