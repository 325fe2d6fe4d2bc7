// One MIDI channel of a synth: the controller, bend and pressure state that
// articulation groups, modulation connections and voices read.
//
// Threads: written by MIDI handling on the audio thread and read there by
// note handling and voice control updates; no locks.
#pragma once

#include <cstdint>

namespace corvane {

class SynthChannel {
public:
    static constexpr int kNumControllers = 120;
    static constexpr int kNumKeys = 128;

    double pitchBend = 0.0;                       // current bend in cents
    double controllers[kNumControllers] = {};     // scaled controller values 0-119, 0..1
    double polyPressure[kNumKeys] = {};           // per-key pressure, value / 127
    double channelPressure = 0.0;                 // value / 127
    int32_t keyOffset = 0;                        // added to every key before zones are searched
};

} // namespace corvane
