// The declick ramp of one sample synth: `length` entries rising in equal dB
// steps from silence towards full level, one step short of 0 dB. Voices
// scale the first and last `length` frames of a sample by it.
//
// Each sample synth owns its table, built for its own rate, so instruments
// at different rates in one host each declick at their own length and a
// rate change of one never touches what another's voices read.
//
// Threads: Build runs on the UI thread when the synth is made or its sample
// rate is set, while the plug-in shell holds rendering off; the synth's
// voices read the table on the audio thread. It is a fixed array, so
// building it allocates nothing.
#pragma once

namespace corvane {

constexpr int fadeTableMaxLength = 192;

struct FadeTable {
    // Entry 0 is 0.0; entry k (1 <= k < length) is 10^((k x 100 / n - 100) / 20).
    double entries[fadeTableMaxLength] = {};
    // Entries in use: min(sample rate / 1000, 192); 0 before the first build.
    int length = 0;

    // Fills the table for a synth running at sampleRate (rates below 1000
    // give a table of length 0: no declick).
    void Build(int sampleRate);
};

} // namespace corvane
