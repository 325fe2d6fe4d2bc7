/*
 * Converts parameter values between the host's 0..1 range and engine units, using each parameter's
 * scale, and writes flagged host values onto zones. Both directions clamp their input to the range
 * they convert from.
 */
#include "engine/control/HostParameters.h"

namespace kiv {

double ToEngineValue(const HostParameter& p, double normalised)
{
    const double v = std::clamp(normalised, 0.0, 1.0);
    switch (p.scale) {
    case ParamScale::kLog:
        return LogValue(p.min, p.max, v);
    case ParamScale::kMenu:
        return std::floor(MenuEntry(p.max, v));
    case ParamScale::kLinear:
        break;
    }
    return LinearValue(p.min, p.max, v);
}

double ToHostValue(const HostParameter& p, double engine)
{
    // Clamping would let a NaN through, so it is caught first; infinities give 0 too, not the
    // nearer bound.
    if (!std::isfinite(engine))
        return 0.0;
    const double v = std::clamp(engine, p.min, p.max);
    double host = 0.0;
    switch (p.scale) {
    case ParamScale::kLog:
        host = LogNormalised(p.min, p.max, v);
        break;
    case ParamScale::kMenu:
        host = MenuNormalised(p.max, std::floor(v));
        break;
    case ParamScale::kLinear:
        host = LinearNormalised(p.min, p.max, v);
        break;
    }
    return std::clamp(host, 0.0, 1.0);
}

void ApplyHostValues(const HostValues& values, corvane::Zone* const* first, corvane::Zone* const* last)
{
    for (std::size_t i = 0; i < kHostParameters.size(); ++i) {
        // Bit i stands for table entry i: a mask of 5 writes entries 0 and 2 and leaves the others
        // untouched.
        if (!(values.mask & (1u << i)))
            continue;
        const HostParameter& p = kHostParameters[i];
        const double engine = ToEngineValue(p, values.values[i]);
        for (corvane::Zone* const* zone = first; zone != last; ++zone)
            if (*zone)
                (*zone)->SetParamValue(p.engineId, engine);
    }
}

} // namespace kiv
