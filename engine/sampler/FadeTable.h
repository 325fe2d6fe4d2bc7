// The declick ramp shared by every sample synth of the process: Fade_Length
// entries rising in equal dB steps from silence towards full level, one
// step short of 0 dB. Voices scale the first and last Fade_Length frames of
// a sample by it.
//
// Threads: BuildFadeTable runs on the UI thread when a sample synth is made
// or its sample rate is set, while the plug-in shell holds rendering off;
// voices read the table on the audio thread. It is never built on the audio
// thread, and it is a fixed array, so building it allocates nothing.
#pragma once

namespace corvane {

constexpr int fadeTableMaxLength = 192;

// Entry 0 is 0.0; entry k (1 <= k < Fade_Length) is 10^((k x 100 / n - 100) / 20).
extern double Fade_Table[fadeTableMaxLength];
// Entries in use: min(sample rate / 1000, 192); 0 before the first build.
extern int Fade_Length;

// Fills the table for a synth running at sampleRate (rates below 1000 give
// a table of length 0: no declick). The last synth to set its rate wins.
void BuildFadeTable(int sampleRate);

} // namespace corvane
