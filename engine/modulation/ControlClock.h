// The control period as control-rate modules (LFOs, envelopes) read it from
// their synth's engine: seconds per control block and the same period as a
// time value.
#pragma once

#include <cstdint>

namespace corvane {

class Synth;

struct ControlClock {
    double blockSeconds;  // the engine's controlPeriod
    int32_t blockTC;      // the engine's controlPeriodTimecents

    // Audio thread. A synth without an engine (only in isolated set-ups)
    // runs on the plug-in's 10 ms period.
    static ControlClock Of(const Synth* synth);
};

} // namespace corvane
