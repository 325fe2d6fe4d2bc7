/*
 * Picks the control period, in seconds and engine units, from the synth's engine if it holds a
 * positive one, otherwise from the fixed default.
 */
#include "engine/ControlClock.h"

#include "engine/EngineUnits.h"
#include "engine/Synth.h"
#include "engine/SynthEngine.h"

namespace corvane {

ControlClock ControlClock::Of(const Synth* synth)
{
    if (synth && synth->engine && synth->engine->controlPeriod > 0.0)
        return {synth->engine->controlPeriod, synth->engine->controlPeriodTimecents};
    return {SynthEngine::kDefaultControlSeconds,
            LinearToEngineUnits(SynthEngine::kDefaultControlSeconds)};
}

} // namespace corvane
