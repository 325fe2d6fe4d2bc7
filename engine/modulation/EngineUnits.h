// Conversions between linear values (seconds, Hz, fractions) and the engine's
// logarithmic units (timecents and cents x 65536). Every conversion is
// defined for every input: values without a logarithm give kHardZero, and
// results are saturated to the int32 range, so a damaged file or an odd
// modulation value never reaches undefined behaviour.
//
// Threads: pure functions, any thread.
#pragma once

#include "engine/core/EngineConstants.h"

#include <cmath>
#include <cstdint>

namespace corvane {

// trunc(x) saturated to int32; NaN gives 0.
int32_t SaturateToInt32(double x);

// trunc(ln(x) x kConvLinearToCents): seconds to a time value, Hz to a rate
// value. x <= 0, NaN and infinities give kHardZero.
int32_t LinearToEngineUnits(double x);

// 2^(v / 78643200) for any value or sum of values (no special case).
inline double EngineUnitsToRatio(double v) { return std::exp2(v * kConvCentsToLinear); }

// A stored time or rate value in seconds or Hz; kHardZero is 0.
inline double EngineUnitsToLinear(int32_t v)
{
    return v == kHardZero ? 0.0 : EngineUnitsToRatio(double(v));
}

// A sustain fraction (1.0 = full level) in tenths of a percent x 65536.
// Fractions <= 0 and NaN give 0; the result is saturated to int32.
int32_t FractionToSustainLevel(double fraction);

// The cents form of a sample rate (cents above 1 Hz x 65536, truncated), the
// one computation the engine, in-memory sample data and streamed sample data
// all use, so that equal rates give the identical integer. A rate of 0 or
// below gives kHardZero.
int32_t SampleRateToCents(int rate);

// Source frames per output frame for data whose rate is sourceCents played
// at an engine rate of targetCents: 2^((source - target) / 78643200). Equal
// rates give exactly 1.0.
inline double RateCentsToIncrement(int32_t sourceCents, int32_t targetCents)
{
    return EngineUnitsToRatio(double(int64_t(sourceCents) - int64_t(targetCents)));
}

constexpr double kSustainLevelToFraction = 1.52587890625e-08;  // 1 / 65536000

} // namespace corvane
