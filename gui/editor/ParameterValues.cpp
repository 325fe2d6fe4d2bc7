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
    const int step = std::min(int((1.0f + max) * value), int(max));
    return std::clamp(step, 0, kLastSyncStep);
}

// The sync step of an engine value divided by max; false when the value is
// no entry of the table (up to step max).
bool syncNormalised(float max, float value, float& out)
{
    if (value == kSyncTable[0]) {
        out = 0.0f;
        return true;
    }
    for (int k = 1; k < max + 1 && k <= kLastSyncStep; ++k)
        if (kSyncTable[std::size_t(k)] == value) {
            out = max != 0.0f ? float(k) / max : 0.0f;
            return true;
        }
    return false;
}

float linearNormalised(const guiParam& r, float value)
{
    return kiv::LinearNormalised(r.min, r.max, value);
}

// Copies at most 8 characters and a NUL.
void copy8(char* text, const char* from)
{
    std::snprintf(text, 9, "%.8s", from);
}

} // namespace

bool isSyncMenuParameter(int engineId)
{
    return engineId == 207 || engineId == 209 || engineId == 211;
}

bool isLogKind(int kind)
{
    return kind == kKindLogKnob || kind == kKindLogValue;
}

bool isLinearKind(int kind)
{
    switch (kind) {
    case kKindKnob:
    case kKindShownKnob:
    case kKindHorizontalStrip:
    case kKindSyncSwitch:
    case kKindLinearValue:
    case kKindLinearIndicator:
    case kKindEnvelopeAttack:
    case kKindEnvelopeField64:
    case kKindEnvelopeDecay:
    case kKindEnvelopeSustain:
    case kKindEnvelopeRelease:
    case kKindModWheel:
    case kKindPitchBend:
        return true;
    default:
        return false;
    }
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
    if (!IsParamUsed(index) || r.scope == kScopeIgnored || !std::isfinite(value) || value < 0.0f ||
        value > 1.0f)
        return change;
    change.accepted = true;
    change.writesEngine = true;
    if (guard || r.kind >= kKindPreview)
        return change;

    change.recordUpdated = true;
    switch (r.kind) {
    case kKindLogKnob: {
        change.setsControl = true;
        change.controlValue = value;
        r.controlValue = value;
        const float old = r.engineValue;
        if (r.min == 0.0f && value == 0.0f) {
            r.engineValue = 0.0f;
            r.offsetAmount = -old;
        } else {
            r.engineValue = logEngineValue(r.min, r.max, value);
            r.offsetAmount = r.engineValue - old;
        }
        break;
    }
    case kKindKnob:
    case kKindLogValue:
    case kKindLinearValue:
    case kKindHorizontalStrip:
    case kKindSyncSwitch:
    case kKindModWheel:
    case kKindPitchBend:
        change.setsControl = true;
        change.controlValue = value;
        r.controlValue = value;
        r.engineValue = kiv::LinearValue(r.min, r.max, value);
        r.offsetAmount = r.engineValue * (r.max - r.min);
        if (r.kind == kKindKnob || r.kind == kKindLogValue || r.kind == kKindLinearValue)
            break;
        if (r.engineParamId == kSyncLfoRate)
            r.engineValue = syncValue(syncStep(r.max, value));
        if (r.kind == kKindModWheel) {
            change.midiStatus = 0xB0;
            change.midiData1 = 1;
            change.midiData2 = int(r.max * value);
            change.writesEngine = false;
        } else if (r.kind == kKindPitchBend) {
            change.midiStatus = 0xE0;
            change.midiData1 = 0;
            change.midiData2 = int(r.max * value);
            change.writesEngine = false;
        }
        break;
    case kKindButton:
    case kKindEffectSwitch: {
        const float b = value < 0.5f ? 0.0f : 1.0f;
        r.controlValue = b;
        r.engineValue = kiv::LinearValue(r.min, r.max, b);
        change.setsControl = true;
        change.controlValue = b;
        break;
    }
    case kKindMenu: {
        r.controlValue = value;
        const float i = kiv::MenuEntry(r.max, value);
        if (r.scope == kScopeEffect) {
            r.engineValue = value;
        } else if (isSyncMenuParameter(r.engineParamId)) {
            r.engineValue = syncValue(int(i));
        } else {
            r.engineValue = float(int(i));
            r.controlValue = kiv::MenuNormalised(r.max, float(int(i)));
        }
        change.menuEntry = int(i);
        break;
    }
    case kKindEnvelopeAttack:
    case kKindEnvelopeField64:
    case kKindEnvelopeDecay:
    case kKindEnvelopeSustain:
    case kKindEnvelopeRelease:
        r.engineValue = r.controlValue = kiv::LinearValue(r.min, r.max, value);
        change.showsValueField = true;
        break;
    default:
        change.recordUpdated = false;
        break;
    }
    return change;
}

float hostValueOf(const guiParam& r, float engineValue)
{
    if (!std::isfinite(engineValue))
        return 0.0f;
    float v = engineValue;
    if (r.scope == kScopeInstrument || r.scope == kScopeZone || r.scope == kScopeResonator)
        v = std::clamp(v, std::min(r.min, r.max), std::max(r.min, r.max));
    if (r.scope != kScopeEffect && r.scope >= kScopeInstrument && r.scope <= kScopeSpare5) {
        if (isLogKind(r.kind)) {
            v = logNormalised(r.min, r.max, v);
        } else if (isLinearKind(r.kind)) {
            float step = 0.0f;
            if (r.engineParamId != kSyncLfoRate)
                v = linearNormalised(r, v);
            else if (syncNormalised(r.max, v, step))
                v = step;
        } else if (r.kind == kKindMenu) {
            float step = 0.0f;
            if (!isSyncMenuParameter(r.engineParamId))
                v = kiv::MenuNormalised(r.max, r.engineValue);
            else if (syncNormalised(r.max, v, step))
                v = step;
        }
    }
    if (!std::isfinite(v))
        return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

void scaleToVstRange(const guiParam& r, float& value)
{
    if (isLogKind(r.kind))
        value = std::max(0.0f, logNormalised(r.min, r.max, value));
    else if (isLinearKind(r.kind))
        value = linearNormalised(r, value);
    else
        value = 0.0f;
}

RefreshChange refreshRecord(guiParam& r, float value, bool previewOn)
{
    RefreshChange change;
    if (!std::isfinite(value))
        value = 0.0f;
    const bool effect = r.scope == kScopeEffect;
    if (!effect) {
        value = std::clamp(value, std::min(r.min, r.max), std::max(r.min, r.max));
        r.engineValue = value;
    }
    switch (r.kind) {
    case kKindLogKnob:
    case kKindLogValue:
    case kKindKnob:
    case kKindLinearValue:
        if (isLogKind(r.kind))
            r.controlValue = std::max(0.0f, logNormalised(r.min, r.max, value));
        else
            r.controlValue = effect ? value : linearNormalised(r, value);
        change.showsValueBox = true;
        change.valueBoxNumber = effect ? kiv::LinearValue(r.min, r.max, r.controlValue) : r.engineValue;
        change.setsControl = true;
        change.controlValue = r.controlValue;
        break;
    case kKindShownKnob:
    case kKindHorizontalStrip:
    case kKindSyncSwitch:
    case kKindLinearIndicator:
    case kKindModWheel:
    case kKindPitchBend: {
        float step = 0.0f;
        if (r.engineParamId == kSyncLfoRate && syncNormalised(r.max, value, step))
            r.controlValue = step;
        else
            r.controlValue = linearNormalised(r, value);
        change.setsControl = true;
        change.controlValue = r.kind == kKindPitchBend ? 0.5f : r.controlValue;
        change.showsValueBox = true;
        change.valueBoxNumber = r.engineValue;
        break;
    }
    case kKindButton:
    case kKindEffectSwitch:
        change.setsControl = true;
        change.controlValue = value;
        break;
    case kKindMenu: {
        int entry = 0;
        if (effect) {
            r.controlValue = value;
            entry = int(kiv::MenuEntry(r.max, value));
        } else if (isSyncMenuParameter(r.engineParamId)) {
            float step = 0.0f;
            if (syncNormalised(r.max, value, step)) {
                r.controlValue = step;
                entry = int(std::lround(step * r.max));
            }
        } else {
            entry = int(value);
            r.controlValue = kiv::MenuNormalised(r.max, value);
        }
        change.menuEntry = entry;
        break;
    }
    case kKindEnvelopeAttack:
    case kKindEnvelopeField64:
    case kKindEnvelopeDecay:
    case kKindEnvelopeSustain:
    case kKindEnvelopeRelease:
        // The field shows the engine value and the record keeps it in engine
        // units (the host's display reads it); the control and the envelope
        // node take the normalised position.
        change.showsValueField = true;
        r.controlValue = linearNormalised(r, value);
        change.controlValue = r.controlValue;
        change.movesEnvelopeNode = true;
        break;
    case kKindPreview:
        change.setsControl = true;
        change.controlValue = previewOn ? 1.0f : 0.0f;
        break;
    default:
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
    copy8(text, index >= 0 && index < kNumControls && IsParamUsed(int(index)) ? records[std::size_t(index)].units
                                                                              : "");
}

float GetParameterDisplay(const ControlRecords& records, long index)
{
    if (index < 0 || index >= kNumControls || !IsParamUsed(int(index)))
        return 0.0f;
    const guiParam& r = records[std::size_t(index)];
    return r.scope == kScopeIgnored ? 0.0f : r.engineValue;
}

void getIsLinScale(const ControlRecords& records, float* out, long index)
{
    if (!out)
        return;
    const bool linear = index >= 0 && index < kNumControls && isLinearKind(records[std::size_t(index)].kind);
    *out = linear ? 1.0f : 0.0f;
}

void logscaleStringConvert(float value, char* text, std::size_t size)
{
    const double gain = std::pow(10.0, (double(value) * 96.0 - 90.0) / 20.0);
    const double db = value == 0.0f ? 20.0 * std::log10(0.0) : 20.0 * std::log10(gain);
    std::snprintf(text, size, gain > 1.0 ? "+%.1f db" : "%.1f db", db);
}

void translateVal(float db, float& value)
{
    const double x = std::pow(10.0, double(db) / 20.0);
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
        offsets.rtas = true;
    } else if (opcode == kVendorAUNT && index == kVendorPRAM && ptr) {
        // The record number comes from the host as a float: anything that
        // is not a record of the table answers "not linear".
        const long record = std::isfinite(opt) && opt > -1.0f && opt < float(kNumControls) ? long(opt) : -1;
        getIsLinScale(records, static_cast<float*>(ptr), record);
    }
    return 0;
}

} // namespace kiveditor
