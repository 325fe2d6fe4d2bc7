#include "tools/kivhost/WavWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace kivhost {

namespace {

void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

bool WriteWav(const std::string& path, const std::vector<std::vector<float>>& channels,
              int sampleRate, WavFormat format, std::string& error)
{
    if (channels.empty() || channels.size() > 64 || sampleRate <= 0) {
        error = "nothing to write";
        return false;
    }
    const uint64_t frames = channels[0].size();
    for (const auto& c : channels)
        if (c.size() != frames) {
            error = "channels of different lengths";
            return false;
        }
    const uint32_t bytesPerSample = format == WavFormat::Pcm24 ? 3 : 4;
    const uint32_t blockAlign = bytesPerSample * uint32_t(channels.size());
    const uint64_t dataBytes = frames * blockAlign;
    if (dataBytes > 0xFFFFFFFFull - 64) {
        error = "too long for a WAV file";
        return false;
    }
    std::string header;
    header += "RIFF";
    Put32(header, uint32_t(4 + 8 + 16 + 8 + dataBytes));
    header += "WAVEfmt ";
    Put32(header, 16);
    Put16(header, format == WavFormat::Pcm24 ? 1 : 3);
    Put16(header, uint32_t(channels.size()));
    Put32(header, uint32_t(sampleRate));
    Put32(header, uint32_t(sampleRate) * blockAlign);
    Put16(header, blockAlign);
    Put16(header, bytesPerSample * 8);
    header += "data";
    Put32(header, uint32_t(dataBytes));

    std::string body;
    body.reserve(size_t(dataBytes));
    for (uint64_t i = 0; i < frames; ++i) {
        for (const auto& c : channels) {
            const float s = c[size_t(i)];
            if (format == WavFormat::Pcm24) {
                double v = std::isfinite(s) ? double(s) : 0.0;
                v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
                long q = std::lround(v * 8388607.0);
                const uint32_t u = uint32_t(q) & 0xFFFFFF;
                body += char(u & 0xFF);
                body += char((u >> 8) & 0xFF);
                body += char((u >> 16) & 0xFF);
            } else {
                uint32_t u;
                std::memcpy(&u, &s, 4);
                Put32(body, u);
            }
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(header.data(), std::streamsize(header.size()));
    file.write(body.data(), std::streamsize(body.size()));
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace kivhost
