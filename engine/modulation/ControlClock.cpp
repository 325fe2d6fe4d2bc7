#include "engine/modulation/ControlClock.h"

#include "engine/modulation/EngineUnits.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"

namespace corvane {

ControlClock ControlClock::Of(const Synth* synth)
{
    if (synth && synth->engine && synth->engine->controlPeriod > 0.0)
        return {synth->engine->controlPeriod, synth->engine->controlPeriodTimecents};
    return {SynthEngine::kDefaultControlSeconds,
            LinearToEngineUnits(SynthEngine::kDefaultControlSeconds)};
}

} // namespace corvane
