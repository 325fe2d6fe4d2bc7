// The controller state of one MIDI channel as the instrument reads it:
// articulation groups test it on each note and modulation connections take
// their channel sources from it. A synth's channel keeps it up to date.
//
// Threads: written by MIDI handling and read by note handling and control
// updates, all on the audio thread.
#pragma once

namespace corvane {

struct ChannelControls {
    static constexpr int kNumControllers = 120;
    static constexpr int kNumKeys = 128;

    double pitchBend = 0.0;                    // current bend in cents
    double controllers[kNumControllers] = {};  // scaled controller values 0-119
    double polyPressure[kNumKeys] = {};        // per-key pressure, value / 127
    double channelPressure = 0.0;              // value / 127
};

} // namespace corvane
