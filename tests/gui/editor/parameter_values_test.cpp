// Host parameter values in and out of the control table: the scalings by
// kind, what the host may not set, the names and labels it reads, the
// refresh from the engine, and the wrapper's vendor queries.
#include "gui/editor/ControlTable.h"
#include "gui/editor/ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

using namespace kiveditor;

// The tables are filled anew for each test, so values set in one test do not reach the next.
class Values : public ::testing::Test
{
protected:
    Values() { initParameters(params, views); }
    // The index is not checked and a negative one would wrap to a huge one; tests of indexes
    // outside the table pass them to the functions directly.
    guiParam& record(int i) { return params[std::size_t(i)]; }
    ControlRecords params;
    ViewRecords views;
};

TEST_F(Values, HostValuesGiveEngineValuesByScaling)
{
    struct Case
    {
        int index;
        float host;
        float engine;
    };
    // The scale runs over log10(value + 1): the limits 20.1 and 19999 become 21.1 and 20000, whose
    // logarithmic middle is about 649.6, and taking the 1 off again gives 648.6.
    const double cutoffMid = std::pow(10.0, (std::log10(21.1) + std::log10(20000.0)) / 2) - 1;
    // Bend speed runs from 0 to 2 on the same shifted scale, so halfway is the square root of 3
    // less 1, about 0.73. The filter type cuts fractions off: 11 * 0.09 is 0.99, entry 0.
    const Case cases[] = {
        {8, 0.5f, float(cutoffMid)},  // about 648.6
        {8, 0.0f, 20.1f},   {8, 1.0f, 19999.0f},
        {9, 0.5f, 10.0f},   // Q
        {10, 0.5f, 5.0f},   // filter type: entry min(10, 11 * 0.5)
        {10, 1.0f, 10.0f},  {10, 0.09f, 0.0f},
        {12, 0.25f, 50.0f}, // volume
        {13, 0.5f, 0.0f},   {13, 0.0f, -50.0f},  // pan
        {14, 1.0f, 1.0f},   {15, 0.2f, 1.0f},    // attack, decay (seconds)
        {0, 0.75f, 12.0f},  // tune
        {3, 0.5f, float(std::pow(10.0, std::log10(3.0) / 2) - 1)},  // bend speed, logarithmic
        {5, 0.5f, 2.5f},    // filter decay value field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " at " << c.host);
        const HostValueChange change = applyHostValue(record(c.index), c.index, c.host, false);
        EXPECT_TRUE(change.accepted);
        EXPECT_TRUE(change.recordUpdated);
        EXPECT_TRUE(change.writesEngine);
        // The tolerance grows with the value: about 20 at 19999, but 0.001 for values up to 1.
        EXPECT_NEAR(record(c.index).engineValue, c.engine, 1e-3 * std::max(1.0f, std::fabs(c.engine)));
        // The host is shown the value in engine units, not the 0 to 1 it sent.
        EXPECT_FLOAT_EQ(GetParameterDisplay(params, c.index), record(c.index).engineValue);
    }
    // Repeated because the tolerance above, about 0.65 at this value, is too loose to show the
    // first decimal.
    applyHostValue(record(8), 8, 0.5f, false);
    EXPECT_NEAR(GetParameterDisplay(params, 8), 648.6f, 0.05f);
}

TEST_F(Values, EveryHostParameterComesBackAsTheHostSetIt)
{
    for (int index = 0; index < 16; ++index) {
        for (float host : {0.0f, 0.1f, 0.5f, 0.8f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << index << " at " << host);
            applyHostValue(record(index), index, host, false);
            // The way back starts from the stored engine value, so both scalings have to agree on
            // range and curve.
            const float back = hostValueOf(record(index), record(index).engineValue);
            // A menu keeps only its entry, so it gives back entry / 10 and not what was sent: 0.8
            // makes 8.8, entry 8, and returns 0.8, but 0.95 would return 1.
            if (record(index).kind == ControlKind::kMenu)
                EXPECT_NEAR(back, std::floor(std::min(10.0f, 11.0f * host)) / 10.0f, 1e-6);
            else
                EXPECT_NEAR(back, host, 1e-4);
        }
    }
}

TEST_F(Values, TheMenuSelectsItsEntryAndHoldsIndexOverMax)
{
    const HostValueChange change = applyHostValue(record(kFilterType), kFilterType, 0.5f, false);
    EXPECT_EQ(change.menuEntry, 5);
    // The control holds 5 / 10, the entry over the record's max, while the engine value stays the
    // bare entry number.
    EXPECT_FLOAT_EQ(record(kFilterType).controlValue, 0.5f);
    EXPECT_FLOAT_EQ(record(kFilterType).engineValue, 5.0f);
    // Eleven entries share the host's range: entry min(10, 11 v), so 0.95
    // and 0.55 reach entries 10 and 6 (10 v would give 9 and 5).
    for (const auto& [host, entry] : {std::pair{0.95f, 10}, std::pair{0.55f, 6}, std::pair{0.09f, 0}}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(applyHostValue(record(kFilterType), kFilterType, host, false).menuEntry, entry);
        EXPECT_FLOAT_EQ(record(kFilterType).engineValue, float(entry));
    }
}

TEST_F(Values, KindZeroAtZeroSetsExactlyZeroAndOffsetsByTheOldValue)
{
    // Starts away from zero, at 3^0.7 - 1 or about 1.16, so that the offset checked below has
    // something to show.
    applyHostValue(record(3), 3, 0.7f, false);
    const float old = record(3).engineValue;
    ASSERT_GT(old, 0.0f);
    applyHostValue(record(3), 3, 0.0f, false);
    // Compared exactly: a tiny remainder of the logarithmic formula would not do for zero.
    EXPECT_EQ(record(3).engineValue, 0.0f);
    // The offset is the new value less the old one, here 0 - 1.16.
    EXPECT_FLOAT_EQ(record(3).offsetAmount, -old);
}

TEST_F(Values, WhatTheHostMayNotSetChangesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A value that none of the calls below would produce, so any write shows.
    record(12).engineValue = 77.0f;
    // Values just outside 0 to 1 are refused, not clamped to the nearest limit.
    for (float bad : {nan, inf, -inf, -0.01f, 1.01f}) {
        SCOPED_TRACE(bad);
        const HostValueChange change = applyHostValue(record(12), 12, bad, false);
        EXPECT_FALSE(change.accepted);
        EXPECT_FALSE(change.writesEngine);
        EXPECT_EQ(record(12).engineValue, 77.0f);
    }
    guiParam spare;
    spare.kind = ControlKind::kKnob;
    spare.max = 1;
    // A usable knob record does not help: these indexes are refused by themselves, and the record
    // keeps its 0.
    for (int index : {-1, 16, 94}) {
        EXPECT_FALSE(applyHostValue(spare, index, 0.5f, false).accepted) << index;
        EXPECT_EQ(spare.engineValue, 0.0f);
    }
    spare.scope = Scope::kIgnored;
    // Index 0 is one the host may set, so the index cannot be the reason for this refusal.
    EXPECT_FALSE(applyHostValue(spare, 0, 0.5f, false).accepted);
}

TEST_F(Values, TheParameterChangeGuardAndPreviewKindKeepTheRecord)
{
    record(12).engineValue = 77.0f;
    // The last argument is the guard. Unguarded, 0.5 would store 100 in this record, whose range
    // is 0 to 200.
    const HostValueChange guarded = applyHostValue(record(12), 12, 0.5f, true);
    EXPECT_TRUE(guarded.accepted);
    EXPECT_TRUE(guarded.writesEngine);  // the engine still hears it
    EXPECT_FALSE(guarded.recordUpdated);
    EXPECT_EQ(record(12).engineValue, 77.0f);
    // Index 25 is accepted although 16 and 94 are not; the record is left as it was because of its
    // kind.
    const HostValueChange preview = applyHostValue(record(25), 25, 1.0f, false);
    EXPECT_TRUE(preview.accepted);
    EXPECT_FALSE(preview.recordUpdated);
}

TEST_F(Values, ButtonsAreOnFromHalfway)
{
    struct Case
    {
        float host;
        float on;
    };
    // The limit itself counts as on. The last case follows two that switch on, so it also shows
    // the button going off again.
    for (const Case& c : {Case{0.49f, 0.0f}, Case{0.5f, 1.0f}, Case{1.0f, 1.0f}, Case{0.0f, 0.0f}}) {
        const HostValueChange change = applyHostValue(record(kExclusiveZone), kExclusiveZone, c.host, false);
        EXPECT_EQ(change.controlValue, c.on) << c.host;
        EXPECT_EQ(record(kExclusiveZone).engineValue, c.on) << c.host;
    }
}

// A record of another table: a tempo-synced LFO rate with more steps than the
// sync table has entries.
guiParam syncRecord(ControlKind kind, int engineId, float max)
{
    guiParam r;
    r.kind = kind;
    r.scope = Scope::kZone;
    r.min = 0;
    r.max = max;
    // This id makes the difference below: with the sync rate's id, or 207 on a menu, the engine
    // gets a value from the sync table and not the step number.
    r.engineParamId = engineId;
    return r;
}

TEST(SyncSteps, StayInsideTheTableWhateverTheRecordsMax)
{
    // The table's last step is number 8. A max of 8 fits it exactly; with 12 or 40 a host value of
    // 1 asks for a step beyond it and has to stop at the last one.
    for (float max : {8.0f, 12.0f, 40.0f}) {
        SCOPED_TRACE(max);
        guiParam rate = syncRecord(ControlKind::kSyncSwitch, kSyncLfoRate, max);
        applyHostValue(rate, 0, 1.0f, false);
        EXPECT_EQ(rate.engineValue, 8.0f);
        applyHostValue(rate, 0, 0.0f, false);
        EXPECT_EQ(rate.engineValue, 0.25f);
        guiParam menu = syncRecord(ControlKind::kMenu, 207, max);
        const HostValueChange change = applyHostValue(menu, 0, 1.0f, false);
        EXPECT_EQ(menu.engineValue, 8.0f);
        // Only the engine value is held to the table; the menu entry still goes up to the record's
        // own max, so with 40 it is entry 40 while the engine gets 8.0.
        EXPECT_EQ(change.menuEntry, int(max));
        // Back to the host: an engine value that is no step looks through
        // the table only, and passes through unscaled (clamped to 1).
        EXPECT_EQ(hostValueOf(rate, 5.0f), 1.0f);
        // The value 8.0 is step 8, and the step is divided by the record's max: 1 for 8, about
        // 0.67 for 12, 0.2 for 40.
        EXPECT_FLOAT_EQ(hostValueOf(rate, 8.0f), 8.0f / max);
        // Step 0 gives 0. Had the value not been found in the table it would have passed through
        // as 0.25.
        EXPECT_EQ(hostValueOf(rate, 0.25f), 0.0f);
    }
    guiParam rate = syncRecord(ControlKind::kSyncSwitch, kSyncLfoRate, 8.0f);
    applyHostValue(rate, 0, 0.5f, false);  // step int(9 * 0.5) = 4
    EXPECT_EQ(rate.engineValue, 1.5f);
}

TEST(MidiKinds, SendAControllerOrPitchBendInsteadOfAnEngineWrite)
{
    // For this kind the engine id is the controller number, here 1, and comes out as the first
    // data byte.
    guiParam wheel = syncRecord(ControlKind::kModWheel, 1, 127);
    HostValueChange change = applyHostValue(wheel, 0, 0.5f, false);
    EXPECT_FALSE(change.writesEngine);
    EXPECT_EQ(change.midiStatus, 0xB0);
    EXPECT_EQ(change.midiData1, 1);
    // 127 * 0.5 is 63.5, and the fraction is cut off.
    EXPECT_EQ(change.midiData2, 63);
    guiParam bend = syncRecord(ControlKind::kPitchBend, 1, 127);
    change = applyHostValue(bend, 0, 1.0f, false);
    EXPECT_EQ(change.midiStatus, 0xE0);
    // A pitch bend sends its low seven bits first. They stay 0 and only the high byte follows the
    // host, so the top is 127 * 128 = 16256 and not 16383.
    EXPECT_EQ(change.midiData1, 0);
    EXPECT_EQ(change.midiData2, 127);
}

// The kinds no record of this window has, on a zone record over 10 .. 30:
// what a host value of 0.25 makes of the record, what the host reads back
// of an engine value of 15, and whether a refresh shows its control.
TEST(OtherKinds, TakeAndGiveHostValuesAsTheirKindsSay)
{
    using K = ControlKind;
    // Outside the record's range of 10 to 30, so it cannot be taken for an expected engine value.
    constexpr float kUnchanged = -1.0f;  // the record keeps its engine value
    struct Case
    {
        ControlKind kind;
        float engine;     // after the host's 0.25
        float hostReads;  // of 15
        bool refreshSetsControl;
    };
    // The shifted logarithm again, with 1 added to the value and to both limits: 15 in 10 to 30
    // reads as about 0.36, against 0.25 on a linear scale.
    const float logOf15 = float((std::log10(16.0) - std::log10(11.0)) / (std::log10(31.0) - std::log10(11.0)));
    // Linear kinds make 10 + 0.25 * 20 = 15 of the host's value. Kinds read unscaled give 15 held
    // to 1, which is why so many of them read 1.
    const Case cases[] = {
        {K::kShownKnob, kUnchanged, 0.25f, true},   // set by the editor, read linearly
        {K::kHorizontalStrip, 15.0f, 0.25f, true},
        {K::kLogValue, 15.0f, logOf15, true},       // takes the host's value linearly, reads it logarithmically
        {K::kLinearValue, 15.0f, 0.25f, true},
        {K::kLinearIndicator, kUnchanged, 0.25f, true},
        {K::kEffectSwitch, 10.0f, 1.0f, true},     // off below 0.5; read unscaled (held to 0..1)
        {K::kHorizontalSwitch, kUnchanged, 1.0f, false},
        {K::kHorizontalSwitchB, kUnchanged, 1.0f, false},
        {K::kVerticalStripA, kUnchanged, 1.0f, false},
        {K::kKickButtonC, kUnchanged, 1.0f, false},
        {K::kIntegerField, kUnchanged, 1.0f, false},
        {K::kUnusedA, kUnchanged, 1.0f, false},
        {K::kPreview, kUnchanged, 1.0f, true},     // shows whether the preview plays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        guiParam r;
        r.kind = c.kind;
        r.scope = Scope::kZone;
        r.min = 10.0f;
        r.max = 30.0f;
        // Neither 15 nor 10, the results of the kinds that store, so an untouched record can be
        // told from a written one.
        r.engineValue = 20.0f;
        const HostValueChange change = applyHostValue(r, 0, 0.25f, false);
        EXPECT_TRUE(change.accepted);
        // True for the kinds that keep their record too: the engine write does not depend on the
        // record having changed.
        EXPECT_TRUE(change.writesEngine);
        EXPECT_FLOAT_EQ(r.engineValue, c.engine == kUnchanged ? 20.0f : c.engine);
        EXPECT_EQ(change.recordUpdated, c.engine != kUnchanged);
        EXPECT_NEAR(hostValueOf(r, 15.0f), c.hostReads, 1e-5);
        // A refresh may store its value in the record, so it comes after the checks of what the
        // host's value did.
        EXPECT_EQ(refreshRecord(r, 15.0f, true).setsControl, c.refreshSetsControl);
    }
}

TEST_F(Values, HostValueOfClampsToTheRangeAndRefusesNotANumber)
{
    EXPECT_EQ(hostValueOf(record(12), 500.0f), 1.0f);
    EXPECT_EQ(hostValueOf(record(12), -5.0f), 0.0f);
    EXPECT_NEAR(hostValueOf(record(8), 648.6f), 0.5f, 1e-4);
    // Comparisons with NaN are false, so a plain clamp could let it through to the host.
    EXPECT_EQ(hostValueOf(record(12), std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // An effect-slot record's value is already normalised.
    guiParam effect = syncRecord(ControlKind::kKnob, 3, 100);
    // Scaled by the record's 0 to 100, the 0.3 below would come back as 0.003.
    effect.scope = Scope::kEffect;
    EXPECT_FLOAT_EQ(hostValueOf(effect, 0.3f), 0.3f);
}

TEST_F(Values, ScaleToVstRange)
{
    float v = 100.0f;
    // Works in place: the engine value goes in and the host value replaces it, here 100 of 200.
    scaleToVstRange(record(12), v);
    EXPECT_FLOAT_EQ(v, 0.5f);
    v = -1.0f + 1e-6f;  // log of almost 0: far below 0
    scaleToVstRange(record(8), v);
    EXPECT_EQ(v, 0.0f);
    // A menu gives 0 here whatever its entry, unlike hostValueOf, which reads entry 5 as 0.5.
    v = 5.0f;
    scaleToVstRange(record(kFilterType), v);
    EXPECT_EQ(v, 0.0f);
}

TEST_F(Values, NamesAndLabelsAreAtMostEightCharactersAndEnded)
{
    struct Case
    {
        int index;
        const char* name;
        const char* label;
    };
    // "Filt Sus" and "FiltEnvA" fill all eight places, "Instrume" is a longer name cut there, and
    // indexes without a parameter are called "Reserved" and have no label.
    const Case cases[] = {{11, "FiltEnvA", ""}, {2, "BndAmt", "sec"},  {6, "Filt Sus", "%"},
                          {16, "Reserved", ""}, {94, "Reserved", ""},  {-1, "Reserved", ""},
                          {17, "Instrume", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        char text[24];
        // Filled with X so that a text written without its closing zero would run on into them;
        // zeroed memory would hide that.
        std::memset(text, 'X', sizeof text);
        GetParameterNameAtIndex(params, c.index, text);
        EXPECT_STREQ(text, c.name);
        // Filled again, or the zero that ended the name could end the label as well.
        std::memset(text, 'X', sizeof text);
        GetParameterLabel(params, c.index, text);
        EXPECT_STREQ(text, c.label);
    }
    EXPECT_EQ(GetParameterDisplay(params, 16), 0.0f);
    EXPECT_EQ(GetParameterDisplay(params, -1), 0.0f);
    EXPECT_EQ(GetParameterDisplay(params, 94), 0.0f);
}

TEST_F(Values, RefreshShowsTheEngineValueInEachKindsWay)
{
    // Cutoff (logarithmic) at 648.6 sits halfway; its value box shows Hz.
    RefreshChange change = refreshRecord(record(8), 648.6f, false);
    EXPECT_NEAR(change.controlValue, 0.5f, 1e-4);
    EXPECT_TRUE(change.showsValueBox);
    EXPECT_FLOAT_EQ(change.valueBoxNumber, 648.6f);
    // Volume out of range is clamped and stored.
    change = refreshRecord(record(12), 250.0f, false);
    // The clamped value is what the record keeps, so the host reads 200 and not the engine's 250.
    EXPECT_EQ(record(12).engineValue, 200.0f);
    EXPECT_EQ(change.controlValue, 1.0f);
    // Filter type 4: entry 4, control 0.4.
    change = refreshRecord(record(kFilterType), 4.0f, false);
    EXPECT_EQ(change.menuEntry, 4);
    EXPECT_FLOAT_EQ(record(kFilterType).controlValue, 0.4f);
    // The preview key follows the editor's preview flag.
    EXPECT_EQ(refreshRecord(record(25), 0.0f, true).controlValue, 1.0f);
    // The engine value is 0 both times; the flag alone makes the difference.
    EXPECT_EQ(refreshRecord(record(25), 0.0f, false).controlValue, 0.0f);
}

TEST_F(Values, RefreshOfAnEnvelopeFieldKeepsEngineUnitsForTheHost)
{
    // Filter decay, 0..5 seconds: after a refresh at 2.5 s the host still
    // reads 2.5 s, and the envelope node moves halfway.
    const RefreshChange change = refreshRecord(record(5), 2.5f, false);
    EXPECT_TRUE(change.showsValueField);
    EXPECT_TRUE(change.movesEnvelopeNode);
    // The control gets the normalised value, 2.5 of 5 seconds, while the record keeps the seconds.
    EXPECT_FLOAT_EQ(change.controlValue, 0.5f);
    EXPECT_FLOAT_EQ(GetParameterDisplay(params, 5), 2.5f);
    // Had the refresh stored the control's 0.5 in the record, this would read 0.5 / 5 = 0.1 and
    // the parameter would jump.
    EXPECT_FLOAT_EQ(hostValueOf(record(5), record(5).engineValue), 0.5f);
}

TEST(LogScaleText, DecibelsFromMinusNinetyToPlusSix)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // The text follows 96 * value - 90: 0.9375 gives 90 - 90 = 0 and 0.5 gives 48 - 90 = -42. Zero
    // is the exception, written as -inf and not as -90.
    const Case cases[] = {{1.0f, "+6.0 db"}, {0.9375f, "0.0 db"}, {0.5f, "-42.0 db"}, {0.0f, "-inf db"}};
    for (const Case& c : cases) {
        char text[32];
        logscaleStringConvert(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
    float v = 0;
    // The way back, (dB + 90) / 96: -42 gives 48 / 96.
    translateVal(-42.0f, v);
    EXPECT_NEAR(v, 0.5f, 1e-6);
    translateVal(6.0f, v);
    EXPECT_NEAR(v, 1.0f, 1e-6);
}

TEST_F(Values, VendorQueriesSetTheWindowOffsetsAndAnswerLinearScales)
{
    WindowOffsets offsets;
    EXPECT_EQ(vendorSpecific(params, offsets, kVendorPTLS, kVendorOffY, nullptr, 22.0f), 0);
    EXPECT_EQ(offsets.y, 22.0f);
    EXPECT_TRUE(offsets.rtas);
    EXPECT_EQ(vendorSpecific(params, offsets, kVendorPTLS, kVendorOffX, nullptr, 7.0f), 0);
    EXPECT_EQ(offsets.x, 7.0f);
    // A fresh set of offsets, so the flag seen below comes from this call: an unknown index still
    // sets it but moves neither offset.
    WindowOffsets other;
    vendorSpecific(params, other, kVendorPTLS, 1234, nullptr, 9.0f);
    EXPECT_TRUE(other.rtas);
    EXPECT_EQ(other.x, 0.0f);
    EXPECT_EQ(other.y, 0.0f);

    struct Case
    {
        // The record number arrives as a float, so the cases include numbers that no int can hold.
        float record;
        float linear;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Volume and filter decay are linear, cutoff is logarithmic and 10 is the menu. Converting
    // 1e30 or NaN to int is undefined in C++, so those two need a range check before the
    // conversion.
    const Case cases[] = {{12, 1}, {5, 1}, {8, 0}, {10, 0}, {16, 0}, {93, 0},
                          {94, 0}, {-3, 0}, {1e30f, 0}, {nan, 0}};
    for (const Case& c : cases) {
        // Neither answer is -1, so an output left unwritten shows, also where 0 is expected.
        float out = -1;
        EXPECT_EQ(vendorSpecific(params, other, kVendorAUNT, kVendorPRAM, &out, c.record), 0);
        EXPECT_EQ(out, c.linear) << c.record;
    }
    float untouched = -1;
    // Either half of the query being unknown is enough for the output to be left alone.
    vendorSpecific(params, other, kVendorAUNT, 1, &untouched, 12);
    vendorSpecific(params, other, 42, kVendorPRAM, &untouched, 12);
    EXPECT_EQ(untouched, -1);
    // With nowhere to put the answer the query still returns 0 and writes nothing.
    EXPECT_EQ(vendorSpecific(params, other, kVendorAUNT, kVendorPRAM, nullptr, 12), 0);
}

} // namespace
