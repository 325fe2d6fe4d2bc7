/*
 * Converts a parameter value between the host's 0..1 and engine units, with one stateless function
 * per direction, each switching on the parameter's scale.
 */
#include "plugin/HostParameters.h"

#include <algorithm>
#include <cmath>

namespace kiv {

double ToEngineValue(const HostParameter& p, double normalised)
{
    const double v = std::clamp(normalised, 0.0, 1.0);
    switch (p.scale) {
    case ParamScale::kLog: {
        // The added 1 keeps the logarithm finite when min is 0: for a range of 0..2, a v of 0.5
        // gives sqrt(3) - 1, about 0.73.
        const double low = std::log10(1.0 + p.min);
        const double high = std::log10(1.0 + p.max);
        return std::pow(10.0, low + v * (high - low)) - 1.0;
    }
    case ParamScale::kMenu:
        // With max 10 the range splits into 11 equal steps: 0.5 gives 5.5, so 5, and the cap holds
        // 1.0 at 10 instead of 11.
        return std::floor(std::min(p.max, (1.0 + p.max) * v));
    case ParamScale::kLinear:
        break;
    }
    return p.min + v * (p.max - p.min);
}

double ToHostValue(const HostParameter& p, double engine)
{
    if (!std::isfinite(engine))
        return 0.0;
    const double v = std::clamp(engine, p.min, p.max);
    double host = 0.0;
    switch (p.scale) {
    case ParamScale::kLog: {
        const double low = std::log10(1.0 + p.min);
        const double high = std::log10(1.0 + p.max);
        host = (std::log10(1.0 + v) - low) / (high - low);
        break;
    }
    case ParamScale::kMenu:
        host = p.max > 0.0 ? std::floor(v) / p.max : 0.0;
        break;
    case ParamScale::kLinear:
        host = (v - p.min) / (p.max - p.min);
        break;
    }
    return std::clamp(host, 0.0, 1.0);
}

} // namespace kiv
