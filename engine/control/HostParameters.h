// The instrument's 16 host parameters: the names and units the host shows,
// the range in engine units, how the host's 0..1 maps onto it, and the zone
// parameter each one drives. The plug-in answers the host from this table
// and the editor's control records 0-15 take their name, units, range and
// zone parameter from it; both scale values with the functions below (the
// plug-in in double, the editor's records in float).
//
// Constant data and pure functions: any thread; ApplyHostValues runs where
// zone parameters are written (the audio thread, or the UI thread while
// nothing renders) and allocates nothing.
#pragma once

#include "engine/model/ZoneParams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kiv {

enum class ParamScale { kLinear, kLog, kMenu };

struct HostParameter {
    const char* name;   // the host sees at most its first 8 characters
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
    {"FiltEnvAmt", "", 0.0, 100.0, ParamScale::kLinear, corvane::ZoneParamId::kFilterEnvAmount},
    {"Volume", "", 0.0, 200.0, ParamScale::kLinear, corvane::ZoneParamId::kSampleVolume},
    {"Pan", "", -50.0, 50.0, ParamScale::kLinear, corvane::ZoneParamId::kPan},
    {"Attack", "sec", 0.0, 1.0, ParamScale::kLinear, corvane::ZoneParamId::kAmpAttack},
    {"Decay", "sec", 0.0, 5.0, ParamScale::kLinear, corvane::ZoneParamId::kAmpDecay},
}};

// The scalings between a normalised 0..1 and min .. max. The linear and
// menu ones compute in the type they are given, so that the plug-in's
// doubles and the editor's floats each keep their own rounding; the
// logarithmic ones compute in double.

// min + n * (max - min).
template <class T>
constexpr T LinearValue(T min, T max, T normalised)
{
    return min + normalised * (max - min);
}

// (v - min) / (max - min); 0 for an empty range.
template <class T>
constexpr T LinearNormalised(T min, T max, T value)
{
    const T range = max - min;
    return range != T(0) ? (value - min) / range : T(0);
}

// 10^(log10(1 + min) + n * (log10(1 + max) - log10(1 + min))) - 1.
inline double LogValue(double min, double max, double normalised)
{
    const double low = std::log10(1.0 + min);
    const double high = std::log10(1.0 + max);
    return std::pow(10.0, low + normalised * (high - low)) - 1.0;
}

// (log10(1 + v) - log10(1 + min)) / (log10(1 + max) - log10(1 + min)); 0 for
// an empty range.
inline double LogNormalised(double min, double max, double value)
{
    const double low = std::log10(1.0 + min);
    const double high = std::log10(1.0 + max);
    if (high == low)
        return 0.0;
    return (std::log10(1.0 + value) - low) / (high - low);
}

// The entry of a menu of max + 1 entries that n picks: min(max, (1 + max) * n),
// still to be cut to a whole number.
template <class T>
constexpr T MenuEntry(T max, T normalised)
{
    return std::min(max, (T(1) + max) * normalised);
}

// An entry's normalised value: entry / max; 0 for a menu of one entry.
template <class T>
constexpr T MenuNormalised(T max, T entry)
{
    return max != T(0) ? entry / max : T(0);
}

// The engine value of a host value in 0..1 (clamped to it first).
double ToEngineValue(const HostParameter& p, double normalised);
// The host value (0..1) of an engine value; values outside the range are
// clamped to it first.
double ToHostValue(const HostParameter& p, double engine);

// Host values (0..1) of some of the parameters: bit i of mask says that
// values[i] is parameter i's.
struct HostValues {
    uint32_t mask = 0;
    std::array<float, kNumHostParameters> values{};
};

// Each value, through its parameter's scaling, onto the parameter's zone
// parameter of every zone of [first, last).
void ApplyHostValues(const HostValues& values, corvane::Zone* const* first, corvane::Zone* const* last);

} // namespace kiv
