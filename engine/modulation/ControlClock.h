// The control period as control-rate modules (LFOs, envelopes) read it from
// their owner (a synth, from its engine): seconds per control block and the
// same period as a time value.
#pragma once

#include <cstdint>

namespace corvane {

class ControlClockSource;

struct ControlClock {
    // The plug-in's control period.
    static constexpr double kDefaultSeconds = 0.010;

    double blockSeconds;  // the engine's controlPeriod
    int32_t blockTC;      // the engine's controlPeriodTimecents

    // The plug-in's 10 ms period.
    static ControlClock Default();
    // Audio thread. The source's period; without a source (only in isolated
    // set-ups) the default.
    static ControlClock Of(const ControlClockSource* source);
};

// What a control-rate module asks for its period.
class ControlClockSource {
public:
    virtual ControlClock GetControlClock() const = 0;

protected:
    ~ControlClockSource() = default;
};

} // namespace corvane
