// The resonator zone's two parameter-id tables.
//
// Zone level (GetParamValue / SetParamValue): the sample-layer ids pass to
// both embedded sample zones (read from layer 1), the zone's own settings,
// the round-robin ids and the layer tuning; anything else goes to the Zone
// base.
//
// Per channel (GetPFiltParam / SetPFiltParam), one table of (id, field,
// conversion):
//
//   kRaw   the value as stored (integer fields truncated, saturated)
//   kPct   a fraction: stores x / 100, reads back v x 100
//   kTime  seconds (or Hz for an LFO rate): 0 (or less) is kHardZero,
//          else trunc(ln x x 113458154.63963893); back 2^(v / 78643200)
//   kSus   percent of full level: trunc(x / 1.52587890625e-06); back
//          v x 1.52587890625e-08 x 100
//   kSync  an LFO's tempo-sync note value, also setting its restart
//   kGetOnly  read only (set refused)
//   kTransientRange  the selected transient's ranges (199-202)
#include "engine/resonator/TavelinZone.h"

#include "engine/core/SharedField.h"
#include "engine/model/ZoneParams.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/sampler/SamplerZone.h"

#include <array>
#include <cmath>
#include <type_traits>
#include <variant>

namespace corvane {

namespace {

// --- Zone level ----------------------------------------------------------------------

bool IsLayerParam(int id)
{
    // An id listed here is handled before the switches in GetParamValue and SetParamValue, so a
    // zone-level id with its own case must stay outside these ranges or its case is never reached.
    // Ids from 26 up also occur in the per-channel table, where the same number can address a
    // different setting; the function called decides which meaning applies.
    return (id >= 3 && id <= 18) || (id >= 26 && id <= 46) || (id >= 53 && id <= 72) ||
           id == ZoneParamId::kRootKey || id == ZoneParamId::kSampleTune ||
           (id >= ZoneParamId::kPan && id <= ZoneParamId::kLoopFlag) || (id >= 207 && id <= 212);
}

// Kept out of IsLayerParam because reading and writing differ: the value comes from layer 1, while
// a write is accepted without reaching either layer.
constexpr int kLayerVolume = ZoneParamId::kSampleVolume;
constexpr int kSetting79 = ZoneParamId::kTriggerSetting;
constexpr int kTriggerTypeId = ZoneParamId::kTriggerType;
constexpr int kRoundRobinId = ZoneParamId::kRoundRobinMode;
constexpr int kTriggerGroupId = ZoneParamId::kTriggerGroup;
constexpr int kTriggerMemberId = ZoneParamId::kTriggerMember;
// The suffix counts layers from 1, the arrays from 0: kCoarse1 and kFine1 feed layerTune[0],
// kCoarse2 and kFine2 feed layerTune[1].
constexpr int kCoarse1 = 185;
constexpr int kFine1 = 186;
constexpr int kCoarse2 = 187;
constexpr int kFine2 = 188;
constexpr int kPortamentoId = 189;

// --- Per channel -----------------------------------------------------------------------

enum class Conv : uint8_t { kRaw, kPct, kTime, kSus, kSync, kGetOnly, kTransientRange };

using FieldPtr = ZoneParamTable::Field;
using ParamEntry = ZoneParamTable::Entry<TavelinParams, Conv>;

// The member pointer is a template argument, so each instantiation is a plain function from a
// TavelinParams to the address of one of its fields. That lets one constexpr table serve all six
// channels: the channel is bound only when entry->field(*p) is called, and the type of the
// returned pointer tells Read and Write how the field is stored.
template <auto Member> FieldPtr Own(TavelinParams& p) { return &(p.*Member); }
template <size_t I> FieldPtr Ctl(TavelinParams& p) { return &p.setting191_197[I]; }
// The first argument is the position in the envelopes array, which does not follow id order: ids
// 125-135 use element 3, while 143-150 use element 1.
template <size_t E, auto Member> FieldPtr Env(TavelinParams& p) { return &(p.envelopes[E].*Member); }
template <size_t L, auto Member> FieldPtr Lfo(TavelinParams& p) { return &(p.lfos[L].*Member); }
// For entries whose value lives in the selected transient instead of in TavelinParams. It returns
// an empty variant, so field() can be called on every entry before its conversion is looked at.
FieldPtr None(TavelinParams&) { return std::monostate{}; }

using P = TavelinParams;
using E = EnvelopeParams;
using L = LFOParams;

// Every per-channel id, ascending. Envelopes: [0] amplitude (1), [1] pitch
// (2), [2] height (3), [3] filter (4); LFOs likewise.
constexpr ParamEntry kChannelParams[] = {
    {ZoneParamId::kFilterType, Own<&P::filterType>, Conv::kRaw},
    {ZoneParamId::kFilterFrequency, Own<&P::filterFrequency>, Conv::kRaw},
    {ZoneParamId::kFilterResonance, Own<&P::filterQ>, Conv::kRaw},
    {103, Env<0, &E::shape>, Conv::kRaw},
    {104, Env<0, &E::attackShape>, Conv::kRaw},
    {105, Own<&P::setting105>, Conv::kRaw},
    {106, Own<&P::setting106>, Conv::kPct},
    {107, Own<&P::setting107>, Conv::kPct},
    {108, Env<0, &E::delayTime>, Conv::kTime},
    {109, Env<0, &E::attackTime>, Conv::kTime},
    {110, Env<0, &E::holdTime>, Conv::kTime},
    {111, Env<0, &E::decayTime>, Conv::kTime},
    {112, Env<0, &E::sustainLevel>, Conv::kSus},
    {113, Env<0, &E::releaseTime>, Conv::kTime},
    {114, Env<0, &E::holdKeyScale>, Conv::kRaw},
    {115, Env<0, &E::decayKeyScale>, Conv::kRaw},
    {116, Lfo<0, &L::waveform>, Conv::kRaw},
    {117, Lfo<0, &L::rate>, Conv::kTime},
    {118, Lfo<0, &L::delayTime>, Conv::kTime},
    {119, Lfo<0, &L::fadeTime>, Conv::kTime},
    {120, Own<&P::setting120>, Conv::kRaw},
    {121, Own<&P::setting121>, Conv::kPct},
    {122, Own<&P::setting122>, Conv::kPct},
    {123, Own<&P::setting123>, Conv::kPct},
    {124, Own<&P::setting124>, Conv::kPct},
    {125, Env<3, &E::shape>, Conv::kRaw},
    {126, Env<3, &E::attackShape>, Conv::kRaw},
    {127, Own<&P::setting127>, Conv::kPct},
    {128, Env<3, &E::delayTime>, Conv::kTime},
    {129, Env<3, &E::attackTime>, Conv::kTime},
    {130, Env<3, &E::holdTime>, Conv::kTime},
    {131, Env<3, &E::decayTime>, Conv::kTime},
    {132, Env<3, &E::sustainLevel>, Conv::kSus},
    {133, Env<3, &E::releaseTime>, Conv::kTime},
    {134, Env<3, &E::holdKeyScale>, Conv::kRaw},
    {135, Env<3, &E::decayKeyScale>, Conv::kRaw},
    {136, Lfo<3, &L::waveform>, Conv::kRaw},
    {137, Lfo<3, &L::rate>, Conv::kTime},
    {138, Lfo<3, &L::delayTime>, Conv::kTime},
    {139, Lfo<3, &L::fadeTime>, Conv::kTime},
    {140, Own<&P::setting140>, Conv::kRaw},
    {141, Own<&P::setting141>, Conv::kPct},
    {142, Own<&P::setting142>, Conv::kPct},
    {143, Env<1, &E::delayTime>, Conv::kTime},
    {144, Env<1, &E::attackTime>, Conv::kTime},
    {145, Env<1, &E::holdTime>, Conv::kTime},
    {146, Env<1, &E::decayTime>, Conv::kTime},
    {147, Env<1, &E::sustainLevel>, Conv::kSus},
    {148, Env<1, &E::releaseTime>, Conv::kTime},
    {149, Env<1, &E::holdKeyScale>, Conv::kRaw},
    {150, Env<1, &E::decayKeyScale>, Conv::kRaw},
    {151, Lfo<1, &L::waveform>, Conv::kRaw},
    {152, Lfo<1, &L::rate>, Conv::kTime},
    {153, Lfo<1, &L::delayTime>, Conv::kTime},
    {154, Lfo<1, &L::fadeTime>, Conv::kTime},
    {155, Own<&P::setting155>, Conv::kRaw},
    {156, Own<&P::setting156>, Conv::kRaw},
    {157, Own<&P::setting157>, Conv::kRaw},
    {158, Own<&P::setting158>, Conv::kPct},
    {159, Own<&P::setting159>, Conv::kPct},
    {160, Env<2, &E::delayTime>, Conv::kTime},
    {161, Env<2, &E::attackTime>, Conv::kTime},
    {162, Env<2, &E::holdTime>, Conv::kTime},
    {163, Env<2, &E::decayTime>, Conv::kTime},
    {164, Env<2, &E::sustainLevel>, Conv::kSus},
    {165, Env<2, &E::releaseTime>, Conv::kTime},
    {166, Env<2, &E::holdKeyScale>, Conv::kRaw},
    {167, Env<2, &E::decayKeyScale>, Conv::kRaw},
    {168, Lfo<2, &L::waveform>, Conv::kRaw},
    {169, Lfo<2, &L::rate>, Conv::kTime},
    {170, Lfo<2, &L::delayTime>, Conv::kTime},
    {171, Lfo<2, &L::fadeTime>, Conv::kTime},
    {172, Own<&P::setting172>, Conv::kRaw},
    {173, Own<&P::setting173>, Conv::kRaw},
    {177, Own<&P::resonatorType>, Conv::kRaw},
    {178, Own<&P::setting178>, Conv::kGetOnly},
    {190, Own<&P::setting190>, Conv::kRaw},
    {191, Ctl<0>, Conv::kRaw},
    {192, Ctl<1>, Conv::kRaw},
    {193, Ctl<2>, Conv::kRaw},
    {194, Ctl<3>, Conv::kRaw},
    {195, Ctl<4>, Conv::kRaw},
    {196, Ctl<5>, Conv::kRaw},
    {197, Ctl<6>, Conv::kRaw},
    {198, Env<2, &E::auxFlag>, Conv::kRaw},
    {199, None, Conv::kTransientRange},
    {200, None, Conv::kTransientRange},
    {201, None, Conv::kTransientRange},
    {202, None, Conv::kTransientRange},
    {203, Own<&P::selectedTransient>, Conv::kRaw},
    {204, Own<&P::setting204>, Conv::kRaw},
    {205, Own<&P::inputGain>, Conv::kRaw},
    {206, Own<&P::setting206>, Conv::kRaw},
    {213, Lfo<0, &L::syncFactor>, Conv::kSync},
    {214, Lfo<0, &L::tempoSync>, Conv::kRaw},
    {215, Lfo<3, &L::syncFactor>, Conv::kSync},
    {216, Lfo<3, &L::tempoSync>, Conv::kRaw},
    {217, Lfo<1, &L::syncFactor>, Conv::kSync},
    {218, Lfo<1, &L::tempoSync>, Conv::kRaw},
    {219, Lfo<2, &L::syncFactor>, Conv::kSync},
    {220, Lfo<2, &L::tempoSync>, Conv::kRaw},
    {221, Own<&P::filterFirst>, Conv::kRaw},
};

// These bounds are checked against the table at compile time. Adding an id 222, for example, also
// means raising kLastChannelParam, which sizes the index as well.
constexpr int kFirstChannelParam = 26;
constexpr int kLastChannelParam = 221;
// Built at compile time, so looking up an id needs no initialisation at run time and is ready for
// the audio thread from the start.
constexpr auto kIndex = ZoneParamTable::BuildIndex<kLastChannelParam>(kChannelParams);
static_assert(ZoneParamTable::IdsAscendWithin(kChannelParams, kFirstChannelParam, kLastChannelParam),
              "channel parameter ids must be unique, ascending, 26-221");

// Gives null for an id without an entry, which both per-channel functions test before they use the
// result.
const ParamEntry* Find(int id) { return ZoneParamTable::Find(kChannelParams, kIndex, id); }

// One stored unit is this many percent: 100 percent becomes 100 / 1.52587890625e-06 = 65536000.
// Reading multiplies by 1.52587890625e-08 to get 1.0, then by 100 to get 100 percent again.
constexpr double kSustainStep = 1.52587890625e-06;  // percent per unit / 100

double ReadField(const FieldPtr& field) { return ZoneParamTable::Read(field); }
void WriteField(const FieldPtr& field, double value) { ZoneParamTable::Write(field, value); }

// Finds the transient that ids 199-202 act on. Id 203 stores its index unchecked, so the index is
// tested here on each use, and an empty list or an index past the end gives null.
TavelinTransient* Selected(TavelinParams& p)
{
    // Loaded once into a local, so the value that passes the range test is the one used as the
    // index even if another thread stores a new selection in between.
    const int32_t i = LoadShared(p.selectedTransient);
    // The negative test has to come first: converted to size_t, -1 would become a huge number
    // rather than a negative one.
    if (i < 0 || size_t(i) >= p.transients.size())
        return nullptr;
    return p.transients[size_t(i)];
}

} // namespace

// --- Zone level ----------------------------------------------------------------------

double TavelinZone::GetParamValue(int id)
{
    if (IsLayerParam(id) || id == kLayerVolume)
        return layers[0]->GetParamValue(id);
    switch (id) {
    case kSetting79: return LoadShared(setting79);
    case kTriggerTypeId: return LoadShared(triggerType);
    // triggerWord holds a mode bit, not the mode number, so it is translated back to the number
    // that SetParamValue accepts for this id.
    case kRoundRobinId: return RoundRobinModeOf(LoadShared(triggerWord));
    case kTriggerGroupId: return LoadShared(triggerGroup);
    case kTriggerMemberId: return LoadShared(triggerMember);
    case 174: return LoadShared(setting174);
    case 175: return LoadShared(setting175);
    case 176: return LoadShared(setting176);
    case 179: return LoadShared(setting179);
    case 180: return LoadShared(setting180);
    case 181: return LoadShared(velocitySensitivity1);
    case 182: return LoadShared(setting182);
    case 183: return LoadShared(velocitySensitivity2);
    case 184: return LoadShared(setting184);
    // Stored in cents but exchanged in semitones: a field of 700 reads as 7.0. The fine ids use
    // cents on both sides and need no scaling.
    case kCoarse1: return LoadShared(layerCoarse1) / 100.0;
    case kFine1: return LoadShared(layerFine1);
    case kCoarse2: return LoadShared(layerCoarse2) / 100.0;
    case kFine2: return LoadShared(layerFine2);
    case kPortamentoId: return LoadShared(portamento);
    default: return Zone::GetParamValue(id);
    }
}

bool TavelinZone::SetParamValue(int id, double value)
{
    // Tested before anything is converted, since a NaN has no integer value and, once stored in a
    // float field, would spread through every calculation that uses it.
    if (std::isnan(value))
        return false;
    if (IsLayerParam(id)) {
        // Both layers get the same value, which is why reading layer 1 alone is enough. Their own
        // results are not passed on: the caller gets true for any layer id.
        layers[0]->SetParamValue(id, value);
        layers[1]->SetParamValue(id, value);
        return true;
    }
    switch (id) {
    // Reports success so that the caller does not take the id for an unknown one; a later read
    // still gives the layer's unchanged volume.
    case kLayerVolume: return true;
    case kSetting79: StoreShared(setting79, ParamToInt(value)); return true;
    // A negative number wraps to a large unsigned one, so -1 becomes 4294967295, which matches
    // none of the TriggerType values.
    case kTriggerTypeId: StoreShared(triggerType, uint32_t(ParamToInt(value))); return true;
    // Unlike its neighbours this case can fail, because a mode outside 0-4 is refused; the result
    // is therefore passed on.
    case kRoundRobinId: return SetRoundRobinMode(value);
    case kTriggerGroupId: SetTriggerGroup(value); return true;
    case kTriggerMemberId: SetTriggerMember(value); return true;
    case 174: StoreShared(setting174, ParamToInt(value)); return true;
    case 175: StoreShared(setting175, ParamToInt(value)); return true;
    case 176: StoreShared(setting176, ParamToInt(value)); return true;
    case 179: StoreShared(setting179, float(value)); return true;
    case 180: StoreShared(setting180, float(value)); return true;
    case 181: StoreShared(velocitySensitivity1, float(value)); return true;
    case 182: StoreShared(setting182, float(value)); return true;
    case 183: StoreShared(velocitySensitivity2, float(value)); return true;
    case 184: StoreShared(setting184, float(value)); return true;
    // Semitones come in and cents are stored, so 7 becomes 700. The field must be stored before
    // UpdateLayerTune runs, because the tune is derived from the coarse and fine fields; in the
    // other order it would lag one change behind. The 1200-cent limit applies to the derived tune,
    // and nothing here limits the field itself.
    case kCoarse1:
        StoreShared(layerCoarse1, float(ParamToInt(value * 100.0)));
        UpdateLayerTune(0);
        return true;
    case kFine1:
        StoreShared(layerFine1, float(ParamToInt(value)));
        UpdateLayerTune(0);
        return true;
    case kCoarse2:
        StoreShared(layerCoarse2, float(ParamToInt(value * 100.0)));
        UpdateLayerTune(1);
        return true;
    case kFine2:
        StoreShared(layerFine2, float(ParamToInt(value)));
        UpdateLayerTune(1);
        return true;
    case kPortamentoId: StoreShared(portamento, float(value)); return true;
    default: return Zone::SetParamValue(id, value);
    }
}

// Works in the units of GetParamValue, so offsets and limits for the coarse ids are semitones:
// with coarse at 5, an offset of 10 and limits -12 to 12, 15 is lowered to 12 and stored as 1200
// cents. The offset is added to the value stored now, so calling twice applies it twice.
bool TavelinZone::OffsetParamValue(int id, double offset, double min, double max)
{
    double v = GetParamValue(id) + offset;
    if (min > v)
        v = min;
    // Applied after the minimum, so the maximum wins if the limits are crossed. The negated
    // comparison is also true for a NaN, so a NaN sum ends up as max; if max itself is NaN,
    // SetParamValue refuses it.
    if (!(max > v))
        v = max;
    return SetParamValue(id, v);
}

// --- Per channel -------------------------------------------------------------------------

double TavelinZone::GetPFiltParam(int channel, int id)
{
    TavelinParams* p = GetParams(channel);
    const ParamEntry* entry = Find(id);
    if (!p || !entry)
        return 0.0;
    // Read before the conversion is known, also for the transient ranges, whose empty field yields
    // nothing of use; that case ignores v and asks the transient.
    const double v = ReadField(entry->field(*p));
    switch (entry->conv) {
    case Conv::kRaw:
    case Conv::kGetOnly:
    case Conv::kSync: return v;
    case Conv::kPct: return v * 100.0;
    // Stored times are logarithmic, 78643200 units per doubling: 0 units is 1 second, 78643200 is
    // 2 seconds and -78643200 is half a second. A stored 0 therefore does not mean off, and
    // kHardZero has to be caught before the power is taken.
    case Conv::kTime: return v == double(kHardZero) ? 0.0 : std::exp2(v / double(kConvPitchToCents));
    case Conv::kSus: return v * kSustainLevelToFraction * 100.0;
    case Conv::kTransientRange: {
        TavelinTransient* t = Selected(*p);
        return t ? t->GetParamValue(id) : 0.0;
    }
    }
    return 0.0;
}

bool TavelinZone::SetPFiltParam(int channel, int id, double value)
{
    TavelinParams* p = GetParams(channel);
    const ParamEntry* entry = Find(id);
    // Every refusal happens here, before a field is touched, so a false result means that nothing
    // was changed.
    if (!p || !entry || entry->conv == Conv::kGetOnly || std::isnan(value))
        return false;
    const FieldPtr field = entry->field(*p);
    switch (entry->conv) {
    case Conv::kRaw: WriteField(field, value); break;
    // The inverse of the getter: 50 is stored as 0.5 and reads back as 50. No range is enforced,
    // so 150 is stored as 1.5.
    case Conv::kPct: WriteField(field, value / 100.0); break;
    // The logarithm has no value at or below zero, which is why those inputs take the kHardZero
    // marker that the getter turns back into 0.0.
    case Conv::kTime:
        // Zero or a negative time is off; positive values saturate.
        WriteField(field, value > 0.0 ? double(LinearToEngineUnits(value)) : double(kHardZero));
        break;
    // Saturation matters above roughly 3276.8 percent, where the quotient no longer fits in 32
    // bits.
    case Conv::kSus: WriteField(field, double(SaturateToInt32(value / kSustainStep))); break;
    case Conv::kSync:
        // Needs the whole LFO rather than the field alone, because the restart setting changes
        // too. The id-to-LFO choice repeats the Lfo indices of the table (213 to 0, 215 to 3, 217
        // to 1, 219 to 2) and must be changed along with it; another kSync id would land on LFO 2.
        ZoneParamTable::SetSyncNoteValue(p->lfos[id == 213 ? 0 : id == 215 ? 3 : id == 217 ? 1 : 2],
                                         value);
        break;
    case Conv::kTransientRange:
        // Id 203 has to be set first to choose the transient. With none selected the value is
        // dropped, yet the call still returns true.
        if (TavelinTransient* t = Selected(*p))
            t->SetParamValue(id, value);
        break;
    // Already refused above; the case stays so that the switch names every Conv value.
    case Conv::kGetOnly: return false;
    }
    return true;
}

} // namespace corvane
