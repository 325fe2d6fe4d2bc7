// Writes interleaved stereo (or any channel count) float frames to a WAV
// file as 24-bit PCM or 32-bit IEEE float. Samples beyond ±1 are clipped in
// the 24-bit form only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kivhost {

enum class WavFormat { Pcm24, Float32 };

// channels[c][i] is sample i of channel c; all channels the same length.
// Returns false (and says why in error) when the file cannot be written or
// the data would not fit a WAV file's 32-bit sizes.
bool WriteWav(const std::string& path, const std::vector<std::vector<float>>& channels,
              int sampleRate, WavFormat format, std::string& error);

// The same file written block by block while it is rendered, so that no
// whole render is held in memory: Open, Append every block, Finish (which
// writes the final sizes into the header). A failure at any step makes the
// later steps fail too; the reason is in Error().
class WavStream {
public:
    // 1 to 64 channels at a positive rate; truncates or creates the file.
    bool Open(const std::string& path, int channelCount, int sampleRate, WavFormat format);
    // frames samples of each of the channel arrays (channels[c][i]).
    bool Append(const float* const* channels, std::size_t frames);
    bool Finish();
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& why);
    void Flush();

    std::ofstream file_;
    std::string path_;
    std::string error_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    uint64_t dataBytes_ = 0;
    int channels_ = 0;
    uint32_t bytesPerSample_ = 0;
    WavFormat format_ = WavFormat::Pcm24;
    bool open_ = false;
};

} // namespace kivhost
