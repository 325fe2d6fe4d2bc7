// Writes interleaved stereo (or any channel count) float frames to a WAV
// file as 24-bit PCM or 32-bit IEEE float. Samples beyond ±1 are clipped in
// the 24-bit form only.
#pragma once

#include <string>
#include <vector>

namespace kivhost {

enum class WavFormat { Pcm24, Float32 };

// channels[c][i] is sample i of channel c; all channels the same length.
// Returns false (and says why in error) when the file cannot be written or
// the data would not fit a WAV file's 32-bit sizes.
bool WriteWav(const std::string& path, const std::vector<std::vector<float>>& channels,
              int sampleRate, WavFormat format, std::string& error);

} // namespace kivhost
