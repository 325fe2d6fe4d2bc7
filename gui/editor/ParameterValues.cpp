/*
 * Converts a record's value between the host's 0..1, engine units and the position of its control,
 * and writes the texts that the host shows. A host write goes through applyHostValue, a host read
 * through hostValueOf, and a refresh from the engine through refreshRecord. Each looks up the
 * traits of the record's kind and switches on them, while the scope decides on clamping and on
 * effect slots, which already hold 0..1. The write and the refresh store into the record and
 * return a change structure; the caller must carry that out, as no control or engine is touched
 * here.
 */
#include "gui/editor/ParameterValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kiveditor {

namespace {

constexpr int kLastSyncStep = int(kSyncTable.size()) - 1;

// The step of a host value on a sync parameter: int((1 + max) * value),
// at most max and never past the table.
int syncStep(float max, float value)
{
    // With max 8, a value of 0.5 gives int(9 * 0.5) = 4, the entry of 1.5 beats. A value of 1
    // gives 9, one step too far, which the min brings back to 8.
    const int step = std::min(int((1.0f + max) * value), int(max));
    return std::clamp(step, 0, kLastSyncStep);
}

// The sync step of an engine value divided by max; false when the value is
// no entry of the table (up to step max).
bool syncNormalised(float max, float value, float& out)
{
    // Step 0 is position 0 whatever max is, so it is matched before the loop and needs no
    // division.
    if (value == kSyncTable[0]) {
        out = 0.0f;
        return true;
    }
    // Exact comparison works because syncValue hands out the table's own entries. With max 8, 2.0
    // beats is found at k = 5 and gives 0.625, which syncStep turns back into int(5.625) = 5.
    for (int k = 1; k < max + 1 && k <= kLastSyncStep; ++k)
        if (kSyncTable[std::size_t(k)] == value) {
            out = max != 0.0f ? float(k) / max : 0.0f;
            return true;
        }
    // out is left as it was, so callers must test the result before they use it.
    return false;
}

float linearNormalised(const guiParam& r, float value)
{
    return kiv::LinearNormalised(r.min, r.max, value);
}

// Whether a host read clamps a value of the scope to min .. max before it
// scales it.
bool clampsForHost(Scope scope)
{
    switch (scope) {
    case Scope::kInstrument:
    case Scope::kZone:
    case Scope::kResonator:
        return true;
    case Scope::kEditor:
    case Scope::kEffect:
    case Scope::kUnclampedA:
    case Scope::kUnclampedB:
    case Scope::kIgnored:
        break;
    }
    return false;
}

// Whether a host read scales a value of the scope by the record's kind (an
// effect slot's values are 0..1 already).
bool scalesForHost(Scope scope)
{
    switch (scope) {
    case Scope::kInstrument:
    case Scope::kZone:
    case Scope::kResonator:
    // These two are scaled without having been clamped, so their result can leave 0..1 until the
    // last clamp of hostValueOf.
    case Scope::kUnclampedA:
    case Scope::kUnclampedB:
        return true;
    case Scope::kEditor:
    case Scope::kEffect:
    case Scope::kIgnored:
        break;
    }
    return false;
}

// Copies at most 8 characters and a NUL.
void copy8(char* text, const char* from)
{
    // The precision stops the read after 8 characters, even without a NUL among them; the size of
    // 9 leaves room for the one that snprintf adds.
    std::snprintf(text, 9, "%.8s", from);
}

} // namespace

bool isSyncMenuParameter(int engineId)
{
    return engineId == 207 || engineId == 209 || engineId == 211;
}

float logNormalised(float min, float max, float value)
{
    return float(kiv::LogNormalised(min, max, value));
}

float logEngineValue(float min, float max, float normalised)
{
    return float(kiv::LogValue(min, max, normalised));
}

float syncValue(int step)
{
    return kSyncTable[std::size_t(std::clamp(step, 0, kLastSyncStep))];
}

HostValueChange applyHostValue(guiParam& r, int index, float value, bool guard)
{
    HostValueChange change;
    // A NaN passes both range comparisons, since each is false for it; only the isfinite test
    // refuses it.
    if (!IsParamUsed(index) || r.scope == Scope::kIgnored || !std::isfinite(value) || value < 0.0f ||
        value > 1.0f)
        return change;
    change.accepted = true;
    change.writesEngine = true;
    // Under the guard the caller still goes on to the engine steps, but the record stays untouched
    // and recordUpdated stays false.
    if (guard)
        return change;

    const KindTraits& traits = traitsOf(r.kind);
    change.recordUpdated = true;
    switch (traits.host) {
    case HostTakes::kLogKnob: {
        change.setsControl = true;
        change.controlValue = value;
        r.controlValue = value;
        // Read before engineValue is overwritten: the offset is the distance from the old value to
        // the new one.
        const float old = r.engineValue;
        // A logarithmic scale has no point for 0, so the bottom of a range that starts at 0 is
        // stored directly as 0.
        if (r.min == 0.0f && value == 0.0f) {
            r.engineValue = 0.0f;
            r.offsetAmount = -old;
        } else {
            r.engineValue = logEngineValue(r.min, r.max, value);
            r.offsetAmount = r.engineValue - old;
        }
        break;
    }
    case HostTakes::kLinear:
    case HostTakes::kSteps:
        change.setsControl = true;
        change.controlValue = value;
        r.controlValue = value;
        r.engineValue = kiv::LinearValue(r.min, r.max, value);
        r.offsetAmount = r.engineValue * (r.max - r.min);
        // The linear kinds end here; only the stepped ones go on to the sync table and the MIDI
        // messages.
        if (traits.host == HostTakes::kLinear)
            break;
        if (r.engineParamId == kSyncLfoRate)
            r.engineValue = syncValue(syncStep(r.max, value));
        switch (traits.sends) {
        case Sends::kModWheel:
            // Control change on the first channel, controller 1 being the modulation wheel. With
            // max 127, a value of 0.5 sends int(63.5) = 63.
            change.midiStatus = 0xB0;
            change.midiData1 = 1;
            change.midiData2 = int(r.max * value);
            change.writesEngine = false;
            break;
        case Sends::kPitchBend:
            change.midiStatus = 0xE0;
            // The low seven bits of the bend stay 0; the position travels in the high seven bits
            // alone.
            change.midiData1 = 0;
            change.midiData2 = int(r.max * value);
            change.writesEngine = false;
            break;
        case Sends::kNothing:
            break;
        }
        break;
    case HostTakes::kButton: {
        // The switch point belongs to the upper half: 0.5 is on, 0.49 is off.
        const float b = value < 0.5f ? 0.0f : 1.0f;
        r.controlValue = b;
        r.engineValue = kiv::LinearValue(r.min, r.max, b);
        change.setsControl = true;
        change.controlValue = b;
        break;
    }
    case HostTakes::kMenu: {
        r.controlValue = value;
        const float i = kiv::MenuEntry(r.max, value);
        // An effect slot keeps the host's 0..1 as its engine value, a sync menu stores beats, and
        // other menus store the entry index.
        if (r.scope == Scope::kEffect) {
            r.engineValue = value;
        } else if (isSyncMenuParameter(r.engineParamId)) {
            r.engineValue = syncValue(int(i));
        } else {
            r.engineValue = float(int(i));
            // Snaps the position to the chosen entry: entry 3 with max 4 is kept as 0.75, whatever
            // nearby value the host sent.
            r.controlValue = kiv::MenuNormalised(r.max, float(int(i)));
        }
        change.menuEntry = int(i);
        break;
    }
    case HostTakes::kField:
        r.engineValue = r.controlValue = kiv::LinearValue(r.min, r.max, value);
        change.showsValueField = true;
        break;
    case HostTakes::kNothing:
        // The value is still accepted and writesEngine stays true; only the record is left alone.
        change.recordUpdated = false;
        break;
    }
    return change;
}

float hostValueOf(const guiParam& r, float engineValue)
{
    // Must come before the clamp, which would let a NaN through.
    if (!std::isfinite(engineValue))
        return 0.0f;
    float v = engineValue;
    // std::clamp needs its low bound first, so the ends are sorted in case min is above max.
    if (clampsForHost(r.scope))
        v = std::clamp(v, std::min(r.min, r.max), std::max(r.min, r.max));
    if (scalesForHost(r.scope)) {
        float step = 0.0f;
        switch (traitsOf(r.kind).scaling) {
        case Scaling::kLog:
            v = logNormalised(r.min, r.max, v);
            break;
        case Scaling::kLinear:
            if (r.engineParamId != kSyncLfoRate)
                v = linearNormalised(r, v);
            else if (syncNormalised(r.max, v, step))
                v = step;
            break;
        case Scaling::kMenu:
            if (!isSyncMenuParameter(r.engineParamId))
                v = kiv::MenuNormalised(r.max, r.engineValue);
            else if (syncNormalised(r.max, v, step))
                v = step;
            break;
        case Scaling::kNone:
            break;
        }
    }
    // Checked again because the scaling may itself give a result that is not finite.
    if (!std::isfinite(v))
        return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

void scaleToVstRange(const guiParam& r, float& value)
{
    switch (traitsOf(r.kind).scaling) {
    case Scaling::kLog:
        // Only the logarithmic result is held at 0 from below; neither scaling is limited above 1
        // here.
        value = std::max(0.0f, logNormalised(r.min, r.max, value));
        break;
    case Scaling::kLinear:
        value = linearNormalised(r, value);
        break;
    case Scaling::kMenu:
    case Scaling::kNone:
        value = 0.0f;
        break;
    }
}

RefreshChange refreshRecord(guiParam& r, float value, bool previewOn)
{
    RefreshChange change;
    if (!std::isfinite(value))
        value = 0.0f;
    const bool effect = r.scope == Scope::kEffect;
    // An effect slot's value is a position, not engine units: clamping 0.4 to a range of 20..20000
    // would turn it into 20.
    if (!effect) {
        value = std::clamp(value, std::min(r.min, r.max), std::max(r.min, r.max));
        r.engineValue = value;
    }
    const KindTraits& traits = traitsOf(r.kind);
    switch (traits.shows) {
    case Shows::kValueBox:
        if (traits.scaling == Scaling::kLog)
            r.controlValue = std::max(0.0f, logNormalised(r.min, r.max, value));
        else
            r.controlValue = effect ? value : linearNormalised(r, value);
        change.showsValueBox = true;
        // Needs the controlValue set just above: an effect slot at 0.5 on a range of 0..200 shows
        // 100.
        change.valueBoxNumber = effect ? kiv::LinearValue(r.min, r.max, r.controlValue) : r.engineValue;
        change.setsControl = true;
        change.controlValue = r.controlValue;
        break;
    case Shows::kShownValue: {
        float step = 0.0f;
        if (r.engineParamId == kSyncLfoRate && syncNormalised(r.max, value, step))
            r.controlValue = step;
        else
            r.controlValue = linearNormalised(r, value);
        change.setsControl = true;
        // A pitch-bend switch rests in its middle.
        change.controlValue = traits.sends == Sends::kPitchBend ? 0.5f : r.controlValue;
        change.showsValueBox = true;
        change.valueBoxNumber = r.engineValue;
        break;
    }
    case Shows::kButton:
        change.setsControl = true;
        change.controlValue = value;
        break;
    case Shows::kMenu: {
        int entry = 0;
        if (effect) {
            r.controlValue = value;
            entry = int(kiv::MenuEntry(r.max, value));
        } else if (isSyncMenuParameter(r.engineParamId)) {
            float step = 0.0f;
            // A value outside the table selects entry 0 and leaves the record's controlValue as it
            // was.
            if (syncNormalised(r.max, value, step)) {
                r.controlValue = step;
                // Rounded, not truncated: k / max * max can land just under k in floating point
                // and would select the entry before.
                entry = int(std::lround(step * r.max));
            }
        } else {
            entry = int(value);
            r.controlValue = kiv::MenuNormalised(r.max, value);
        }
        change.menuEntry = entry;
        break;
    }
    case Shows::kField:
        // The field shows the engine value and the record keeps it in engine
        // units (the host's display reads it); the control and the envelope
        // node take the normalised position.
        change.showsValueField = true;
        r.controlValue = linearNormalised(r, value);
        change.controlValue = r.controlValue;
        change.movesEnvelopeNode = true;
        break;
    case Shows::kPreview:
        change.setsControl = true;
        // Shows the caller's preview state; the value read from the engine does not reach the
        // control.
        change.controlValue = previewOn ? 1.0f : 0.0f;
        break;
    case Shows::kNothing:
        break;
    }
    return change;
}

void formatValueBox(float value, const char* units, char* text, std::size_t size)
{
    std::snprintf(text, size, "%.1f%s", double(value), units ? units : "");
}

void GetParameterNameAtIndex(const ControlRecords& records, int index, char* text)
{
    if (!text)
        return;
    copy8(text, IsParamUsed(index) ? records[std::size_t(index)].name : "Reserved");
}

void GetParameterLabel(const ControlRecords& records, long index, char* text)
{
    if (!text)
        return;
    // The range is tested on the long before the cast, so a huge index cannot be narrowed into a
    // valid one.
    copy8(text, index >= 0 && index < kNumControls && IsParamUsed(int(index)) ? records[std::size_t(index)].units
                                                                              : "");
}

float GetParameterDisplay(const ControlRecords& records, long index)
{
    if (index < 0 || index >= kNumControls || !IsParamUsed(int(index)))
        return 0.0f;
    const guiParam& r = records[std::size_t(index)];
    return r.scope == Scope::kIgnored ? 0.0f : r.engineValue;
}

void getIsLinScale(const ControlRecords& records, float* out, long index)
{
    if (!out)
        return;
    const bool linear = index >= 0 && index < kNumControls &&
                        traitsOf(records[std::size_t(index)].kind).scaling == Scaling::kLinear;
    *out = linear ? 1.0f : 0.0f;
}

void logscaleStringConvert(float value, char* text, std::size_t size)
{
    // The 0..1 range spans 96 dB: 0.9375 gives 90 - 90 = 0 dB, and 1 gives +6 dB.
    const double gain = std::pow(10.0, (double(value) * 96.0 - 90.0) / 20.0);
    // Position 0 means silence, not -90 dB: log10(0) is minus infinity, which prints as "-inf db".
    const double db = value == 0.0f ? 20.0 * std::log10(0.0) : 20.0 * std::log10(gain);
    // printf writes no plus by itself, so a gain above 1, that is above 0 dB, gets one from the
    // format.
    std::snprintf(text, size, gain > 1.0 ? "+%.1f db" : "%.1f db", db);
}

void translateVal(float db, float& value)
{
    const double x = std::pow(10.0, double(db) / 20.0);
    // Minus infinity dB makes x 0 and returns to position 0. Otherwise -12 dB gives 78 / 96 =
    // 0.8125; nothing is clamped, so levels under -90 dB come out negative.
    value = x == 0.0 ? 0.0f : float((20.0 * std::log10(x) + 90.0) / 96.0);
}

long vendorSpecific(const ControlRecords& records, WindowOffsets& offsets, long opcode, long index, void* ptr,
                    float opt)
{
    if (opcode == kVendorPTLS) {
        if (index == kVendorOffY)
            offsets.y = opt;
        else if (index == kVendorOffX)
            offsets.x = opt;
        // Set for this opcode whatever the index, even when neither offset was changed.
        offsets.rtas = true;
    } else if (opcode == kVendorAUNT && index == kVendorPRAM && ptr) {
        // The record number comes from the host as a float: anything that
        // is not a record of the table answers "not linear".
        const long record = std::isfinite(opt) && opt > -1.0f && opt < float(kNumControls) ? long(opt) : -1;
        // ptr must point to a float. The cast drops the fraction, so 3.7 asks about record 3 and
        // -0.5 about record 0.
        getIsLinScale(records, static_cast<float*>(ptr), record);
    }
    return 0;
}

} // namespace kiveditor
