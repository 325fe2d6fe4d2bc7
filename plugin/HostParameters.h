// The instrument's 16 host parameters: the names and units the host shows,
// the range in engine units, how the host's 0..1 maps onto it, and the zone
// parameter each one drives. The plug-in answers the host from this table
// and the editor's controls for the same parameters share it.
#pragma once

#include "engine/model/ZoneParams.h"

#include <array>

namespace kiv {

enum class ParamScale { kLinear, kLog, kMenu };

struct HostParameter {
    const char* name;   // as reported, at most 8 characters
    const char* units;  // the label, at most 8 characters
    double min;
    double max;
    ParamScale scale;
    int engineId;  // the zone parameter it sets
};

inline constexpr int kNumHostParameters = 16;

inline constexpr std::array<HostParameter, kNumHostParameters> kHostParameters = {{
    {"Tune", "", -24.0, 24.0, ParamScale::kLinear, corvane::ZoneParamId::kSampleTune},
    {"Fine", "", -50.0, 50.0, ParamScale::kLinear, corvane::ZoneParamId::kFineTune},
    {"BndAmt", "sec", 0.0, 100.0, ParamScale::kLinear, corvane::ZoneParamId::kPitchEnvAmount},
    {"Speed", "sec", 0.0, 2.0, ParamScale::kLog, corvane::ZoneParamId::kPitchDecay},
    {"Filt Atk", "sec", 0.0, 1.0, ParamScale::kLinear, corvane::ZoneParamId::kFilterAttack},
    {"Filt Dec", "sec", 0.0, 5.0, ParamScale::kLinear, corvane::ZoneParamId::kFilterDecay},
    {"Filt Sus", "%", 0.0, 100.0, ParamScale::kLinear, corvane::ZoneParamId::kFilterSustain},
    {"Filt Rel", "sec", 0.0, 5.0, ParamScale::kLinear, corvane::ZoneParamId::kFilterRelease},
    {"Cuttoff", "", 20.1, 19999.0, ParamScale::kLog, corvane::ZoneParamId::kFilterFrequency},
    {"Q", "", 0.0, 20.0, ParamScale::kLinear, corvane::ZoneParamId::kFilterResonance},
    {"F Type", "", 0.0, 10.0, ParamScale::kMenu, corvane::ZoneParamId::kFilterType},
    {"FiltEnvA", "", 0.0, 100.0, ParamScale::kLinear, corvane::ZoneParamId::kFilterEnvAmount},
    {"Volume", "", 0.0, 200.0, ParamScale::kLinear, corvane::ZoneParamId::kSampleVolume},
    {"Pan", "", -50.0, 50.0, ParamScale::kLinear, corvane::ZoneParamId::kPan},
    {"Attack", "sec", 0.0, 1.0, ParamScale::kLinear, corvane::ZoneParamId::kAmpAttack},
    {"Decay", "sec", 0.0, 5.0, ParamScale::kLinear, corvane::ZoneParamId::kAmpDecay},
}};

// The engine value of a host value in 0..1.
double ToEngineValue(const HostParameter& p, double normalised);
// The host value (0..1) of an engine value; values outside the range are
// clamped to it first.
double ToHostValue(const HostParameter& p, double engine);

} // namespace kiv
