/*
 * Converts through one saturating cast, after turning away inputs that have no logarithm or level.
 */
#include "engine/modulation/EngineUnits.h"

#include <limits>

namespace corvane {

int32_t SaturateToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    const double v = std::trunc(x);
    // Infinities stop at these limits, since casting an out-of-range double is undefined.
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int32_t LinearToEngineUnits(double x)
{
    // Negated so that NaN fails the test too.
    if (!(x > 0.0) || !std::isfinite(x))
        return kHardZero;
    return SaturateToInt32(std::log(x) * kConvLinearToCents);
}

int32_t SampleRateToCents(int rate)
{
    return rate > 0 ? LinearToEngineUnits(double(rate)) : kHardZero;
}

int32_t FractionToSustainLevel(double fraction)
{
    if (!(fraction > 0.0))
        return 0;
    // Fractions above 1.0 give more than full level; only int32 limits them.
    return SaturateToInt32(fraction / kSustainLevelToFraction);
}

} // namespace corvane
