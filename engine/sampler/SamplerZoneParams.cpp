// The sample zone's numbered parameters: one table of (id, field,
// conversion) drives GetParamValue and SetParamValue. Each conversion turns
// a value in user units into the field's stored form and back:
//
//   kInt        trunc(x), saturated; read back as stored
//   kLog        seconds, Hz or a gain factor: 0 is kHardZero (off), else
//               trunc(78643200 x log2 x); back 2^(v / 78643200), 0 for kHardZero
//   kPercent    trunc(x x 655360) (100 % is 65536000); back v / 655360
//   kHundredths the float x / 100; back v x 100
//   kStored     the float as given
//   kVolume     percent as trunc(log10(x / 100) x 13107200) (centibels x
//               65536); 0 % (or less) stores the lowest value, which reads
//               back as exactly 0
//   kSampleTune semitones as trunc(x x 100 x 65536); back v / 65536 / 100
//   kFrame      a frame index: trunc(x) held to 0..2^32-1
//   kByte       trunc(x) as one byte
//
// and the ids with rules of their own (coarse and fine tune, key tracking,
// loop end, round robin, tempo-sync note values, the read-only volume id 0).
#include "engine/sampler/SamplerZone.h"

#include "engine/core/SharedField.h"
#include "engine/model/ZoneParams.h"
#include "engine/modulation/EngineUnits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace corvane {

namespace {

enum class Conv : uint8_t {
    kInt,
    kLog,
    kPercent,
    kHundredths,
    kStored,
    kVolume,
    kVolumeGetOnly,
    kSampleTune,
    kFrame,
    kByte,
    kLoopEnd,
    kCoarseTune,
    kFineTune,
    kKeyTracking,
    kRoundRobinMode,
    kTriggerGroup,
    kTriggerMember,
    kSyncNoteValue,
};

using FieldPtr = ZoneParamTable::Field;
using ParamEntry = ZoneParamTable::Entry<SamplerZone, Conv>;

// Field accessors, one instantiation per field.
template <auto Member> FieldPtr Own(SamplerZone& z) { return &(z.*Member); }
template <auto Member, size_t I> FieldPtr OwnAt(SamplerZone& z) { return &(z.*Member)[I]; }
template <size_t E, auto Member> FieldPtr Env(SamplerZone& z) { return &(z.envelopes[E].*Member); }
template <size_t L, auto Member> FieldPtr Lfo(SamplerZone& z) { return &(z.lfos[L].*Member); }
template <auto Member> FieldPtr Smp(SamplerZone& z) { return &(z.sample.*Member); }
FieldPtr None(SamplerZone&) { return std::monostate{}; }

constexpr size_t A = SamplerZone::kAmpEnv;
constexpr size_t P = SamplerZone::kPitchEnv;
constexpr size_t F = SamplerZone::kFilterEnv;
using E = EnvelopeParams;
using L = LFOParams;
using Z = SamplerZone;
using S = Sample;

// Every id the zone answers, in id order. The envelope's first and second
// float fields are its decay and hold key scales; its integer setting is its
// curve shape.
constexpr ParamEntry kParams[] = {
    {0, Smp<&S::gain>, Conv::kVolumeGetOnly},
    {1, Env<A, &E::shape>, Conv::kInt},
    {2, Env<A, &E::delayTime>, Conv::kLog},
    {ZoneParamId::kAmpAttack, Env<A, &E::attackTime>, Conv::kLog},
    {4, Env<A, &E::holdTime>, Conv::kLog},
    {ZoneParamId::kAmpDecay, Env<A, &E::decayTime>, Conv::kLog},
    {6, Env<A, &E::sustainLevel>, Conv::kPercent},
    {7, Env<A, &E::releaseTime>, Conv::kLog},
    {8, Own<&Z::gain>, Conv::kLog},
    {9, Env<A, &E::holdKeyScale>, Conv::kStored},
    {10, Env<A, &E::decayKeyScale>, Conv::kStored},
    {11, OwnAt<&Z::gainScaling, 1>, Conv::kHundredths},
    {12, OwnAt<&Z::gainScaling, 2>, Conv::kHundredths},
    {13, OwnAt<&Z::gainScaling, 3>, Conv::kHundredths},
    {14, Lfo<0, &L::waveform>, Conv::kInt},
    {15, Lfo<0, &L::rate>, Conv::kLog},
    {16, Lfo<0, &L::delayTime>, Conv::kLog},
    {17, Lfo<0, &L::fadeTime>, Conv::kLog},
    {18, OwnAt<&Z::gainScaling, 0>, Conv::kHundredths},
    {ZoneParamId::kFilterType, Own<&Z::filterType>, Conv::kInt},
    {ZoneParamId::kFilterFrequency, Own<&Z::filterFrequency>, Conv::kStored},
    {ZoneParamId::kFilterResonance, Own<&Z::filterResonance>, Conv::kStored},
    {29, Env<F, &E::delayTime>, Conv::kLog},
    {ZoneParamId::kFilterAttack, Env<F, &E::attackTime>, Conv::kLog},
    {31, Env<F, &E::holdTime>, Conv::kLog},
    {ZoneParamId::kFilterDecay, Env<F, &E::decayTime>, Conv::kLog},
    {ZoneParamId::kFilterSustain, Env<F, &E::sustainLevel>, Conv::kPercent},
    {ZoneParamId::kFilterRelease, Env<F, &E::releaseTime>, Conv::kLog},
    {ZoneParamId::kFilterEnvAmount, OwnAt<&Z::filterScaling, 1>, Conv::kHundredths},
    {36, OwnAt<&Z::filterScaling, 0>, Conv::kStored},
    {37, Env<F, &E::holdKeyScale>, Conv::kStored},
    {38, Env<F, &E::decayKeyScale>, Conv::kStored},
    {39, OwnAt<&Z::filterScaling, 3>, Conv::kHundredths},
    {40, OwnAt<&Z::filterScaling, 4>, Conv::kHundredths},
    {41, OwnAt<&Z::filterScaling, 5>, Conv::kHundredths},
    {42, Lfo<2, &L::waveform>, Conv::kInt},
    {43, Lfo<2, &L::rate>, Conv::kLog},
    {44, Lfo<2, &L::delayTime>, Conv::kLog},
    {45, Lfo<2, &L::fadeTime>, Conv::kLog},
    {46, OwnAt<&Z::filterScaling, 2>, Conv::kHundredths},
    {53, Own<&Z::coarseTune>, Conv::kCoarseTune},
    {ZoneParamId::kFineTune, Own<&Z::fineTune>, Conv::kFineTune},
    {55, Env<P, &E::delayTime>, Conv::kLog},
    {56, Env<P, &E::attackTime>, Conv::kLog},
    {57, Env<P, &E::holdTime>, Conv::kLog},
    {ZoneParamId::kPitchDecay, Env<P, &E::decayTime>, Conv::kLog},
    {59, Env<P, &E::sustainLevel>, Conv::kPercent},
    {60, Env<P, &E::releaseTime>, Conv::kLog},
    {ZoneParamId::kPitchEnvAmount, Own<&Z::pitchEnvAmount>, Conv::kHundredths},
    {62, Own<&Z::pitchParam>, Conv::kKeyTracking},
    {63, Env<P, &E::holdKeyScale>, Conv::kStored},
    {64, Env<P, &E::decayKeyScale>, Conv::kStored},
    {65, OwnAt<&Z::pitchScaling, 1>, Conv::kHundredths},
    {66, OwnAt<&Z::pitchScaling, 2>, Conv::kHundredths},
    {67, OwnAt<&Z::pitchScaling, 3>, Conv::kHundredths},
    {68, Lfo<1, &L::waveform>, Conv::kInt},
    {69, Lfo<1, &L::rate>, Conv::kLog},
    {70, Lfo<1, &L::delayTime>, Conv::kLog},
    {71, Lfo<1, &L::fadeTime>, Conv::kLog},
    {72, OwnAt<&Z::pitchScaling, 0>, Conv::kHundredths},
    {ZoneParamId::kTriggerSetting, Own<&Z::triggerParam>, Conv::kInt},
    {ZoneParamId::kRootKey, Smp<&S::rootKey>, Conv::kInt},
    {ZoneParamId::kSampleTune, Smp<&S::tune>, Conv::kSampleTune},
    {ZoneParamId::kSampleVolume, Smp<&S::gain>, Conv::kVolume},
    {ZoneParamId::kPan, Own<&Z::pan>, Conv::kPercent},
    {89, Own<&Z::useGainScale>, Conv::kByte},
    {90, Own<&Z::gainScale>, Conv::kStored},
    {91, Smp<&S::start>, Conv::kFrame},
    {92, Smp<&S::end>, Conv::kFrame},
    {93, Smp<&S::loopStart>, Conv::kFrame},
    {94, Smp<&S::loopEnd>, Conv::kLoopEnd},
    {ZoneParamId::kLoopFlag, Smp<&S::loopFlag>, Conv::kInt},
    {ZoneParamId::kTriggerType, Own<&Z::triggerType>, Conv::kInt},
    {ZoneParamId::kRoundRobinMode, None, Conv::kRoundRobinMode},
    {ZoneParamId::kTriggerGroup, Own<&Z::triggerGroup>, Conv::kTriggerGroup},
    {ZoneParamId::kTriggerMember, Own<&Z::triggerMember>, Conv::kTriggerMember},
    {206, Own<&Z::saturation>, Conv::kStored},
    {207, Lfo<0, &L::syncFactor>, Conv::kSyncNoteValue},
    {208, Lfo<0, &L::tempoSync>, Conv::kInt},
    {209, Lfo<2, &L::syncFactor>, Conv::kSyncNoteValue},
    {210, Lfo<2, &L::tempoSync>, Conv::kInt},
    {211, Lfo<1, &L::syncFactor>, Conv::kSyncNoteValue},
    {212, Lfo<1, &L::tempoSync>, Conv::kInt},
    {222, Own<&Z::portamento>, Conv::kStored},
};

constexpr auto kIndex = ZoneParamTable::BuildIndex<SamplerZone::kLastParam>(kParams);
static_assert(ZoneParamTable::IdsAscendWithin(kParams, 0, SamplerZone::kLastParam),
              "parameter ids must be unique, ascending and within 0-222");

const ParamEntry* Find(int id) { return ZoneParamTable::Find(kParams, kIndex, id); }

constexpr double kLogFormUnits = 78643200.0;    // 1200 x 65536: one octave or doubling
constexpr double kPercentUnits = 655360.0;      // 100 % is k100Percent
constexpr double kVolumeUnits = 13107200.0;     // 200 x 65536: log10 to centibels x 65536
constexpr int32_t kVolumeOff = std::numeric_limits<int32_t>::min();

int32_t LogForm(double x)
{
    if (!(x > 0.0))
        return kHardZero;
    return SaturateToInt32(kLogFormUnits * std::log2(x));
}

double LogFormBack(double v)
{
    return v == double(kHardZero) ? 0.0 : std::exp2(v / kLogFormUnits);
}

int32_t VolumeForm(double percent)
{
    if (!(percent > 0.0))
        return kVolumeOff;
    return SaturateToInt32(std::log10(percent / 100.0) * kVolumeUnits);
}

double VolumeFormBack(double v)
{
    return v == double(kVolumeOff) ? 0.0 : 100.0 * std::pow(10.0, v / kVolumeUnits);
}

// trunc(x) as a frame index, held to what 32 bits count: below 0 gives 0,
// beyond the range its last frame (never a wrap to a frame elsewhere).
long long FrameIndex(double x)
{
    if (std::isnan(x))
        return 0;
    return (long long)std::clamp(std::trunc(x), 0.0, double(std::numeric_limits<uint32_t>::max()));
}

// Key tracking in the upper 16 bits: trunc(x x 100), kept within what 16
// bits hold so that a large value does not wrap to the opposite sign.
int32_t KeyTrackingForm(double x)
{
    int32_t hundredths = SaturateToInt32(x * 100.0);
    hundredths = std::clamp(hundredths, int32_t(std::numeric_limits<int16_t>::min()),
                            int32_t(std::numeric_limits<int16_t>::max()));
    return int32_t(uint32_t(hundredths) << 16);
}

double ReadField(const FieldPtr& field) { return ZoneParamTable::Read(field); }
void WriteField(const FieldPtr& field, double value) { ZoneParamTable::Write(field, value); }

} // namespace

double SamplerZone::GetParamValue(int id)
{
    const ParamEntry* entry = Find(id);
    if (!entry)
        return Zone::GetParamValue(id);
    const double v = ReadField(entry->field(*this));
    switch (entry->conv) {
    case Conv::kInt:
    case Conv::kStored:
    case Conv::kFrame:
    case Conv::kByte:
    case Conv::kLoopEnd:
    case Conv::kFineTune:
    case Conv::kTriggerGroup:
    case Conv::kTriggerMember:
    case Conv::kSyncNoteValue:
        return v;
    case Conv::kLog: return LogFormBack(v);
    case Conv::kPercent: return v / kPercentUnits;
    case Conv::kHundredths: return v * 100.0;
    case Conv::kVolume:
    case Conv::kVolumeGetOnly: return VolumeFormBack(v);
    case Conv::kSampleTune: return v / 65536.0 / 100.0;
    case Conv::kCoarseTune: return double(LoadShared(coarseTune) / 100);
    case Conv::kKeyTracking: return double(int16_t(uint32_t(LoadShared(pitchParam)) >> 16)) / 100.0;
    case Conv::kRoundRobinMode: return RoundRobinModeOf(LoadShared(triggerWord));
    }
    return 0.0;
}

bool SamplerZone::SetParamValue(int id, double value)
{
    if (std::isnan(value))
        return false;
    const ParamEntry* entry = Find(id);
    if (!entry || entry->conv == Conv::kVolumeGetOnly)
        return Zone::SetParamValue(id, value);
    const FieldPtr field = entry->field(*this);
    switch (entry->conv) {
    case Conv::kInt: WriteField(field, ParamToInt(value)); break;
    case Conv::kLog: WriteField(field, LogForm(value)); break;
    case Conv::kPercent: WriteField(field, SaturateToInt32(value * kPercentUnits)); break;
    case Conv::kHundredths: WriteField(field, value / 100.0); break;
    case Conv::kStored: WriteField(field, value); break;
    case Conv::kVolume: WriteField(field, VolumeForm(value)); break;
    case Conv::kSampleTune: WriteField(field, SaturateToInt32(value * 100.0 * 65536.0)); break;
    case Conv::kFrame: WriteField(field, double(FrameIndex(value))); break;
    case Conv::kByte: WriteField(field, double(uint8_t(ParamToInt(value)))); break;
    case Conv::kLoopEnd: {
        // 0 (or less) gives 1; a loop end below the end frame is kept; anything else
        // is the end frame. The voice limits every edit point to the data
        // when a note starts.
        long long loopEnd = sample.end;
        if (value <= 0.0)
            loopEnd = 1;
        else if (const long long frame = FrameIndex(value); frame < sample.end)
            loopEnd = frame;
        StoreShared(sample.loopEnd, loopEnd);
        break;
    }
    case Conv::kCoarseTune:
        StoreShared(coarseTune, SaturateToInt32(value * 100.0));
        UpdatePitch();
        break;
    case Conv::kFineTune:
        StoreShared(fineTune, ParamToInt(value));
        UpdatePitch();
        break;
    case Conv::kKeyTracking: StoreShared(pitchParam, KeyTrackingForm(value)); break;
    case Conv::kRoundRobinMode: SetRoundRobinMode(value); break;
    case Conv::kTriggerGroup: SetTriggerGroup(value); break;
    case Conv::kTriggerMember: SetTriggerMember(value); break;
    case Conv::kSyncNoteValue:
        ZoneParamTable::SetSyncNoteValue(lfos[id == 207 ? 0 : id == 209 ? 2 : 1], value);
        break;
    case Conv::kVolumeGetOnly: break;
    }
    return true;
}

bool SamplerZone::OffsetParamValue(int id, double offset, double min, double max)
{
    double v = GetParamValue(id) + offset;
    if (min > v)
        v = min;
    if (!(max > v))
        v = max;
    return SetParamValue(id, v);
}

void SamplerZone::UpdatePitch()
{
    double total = double(coarseTune) + double(fineTune) + 1200.0 * double(pitchOctaves[1]) +
                   1200.0 * double(pitchOctaves[0]);
    if (std::isnan(total))
        total = 0.0;
    if (total < -1200.0)
        total = -1200.0;
    if (total > 1200.0)
        total = 1200.0;
    pitch = int32_t(total * 65536.0);
}

} // namespace corvane
