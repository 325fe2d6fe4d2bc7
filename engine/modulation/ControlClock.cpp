/*
 * Derives both forms of the default period from one constant, and falls back to it without a
 * source.
 */
#include "engine/modulation/ControlClock.h"

#include "engine/modulation/EngineUnits.h"

namespace corvane {

ControlClock ControlClock::Default()
{
    return {kDefaultSeconds, LinearToEngineUnits(kDefaultSeconds)};
}

ControlClock ControlClock::Of(const ControlClockSource* source)
{
    return source ? source->GetControlClock() : Default();
}

} // namespace corvane
