#include "tools/kivhost/WavWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kivhost {

namespace {

// The body goes out through a buffer of this size filled in place.
constexpr std::size_t kBufferBytes = std::size_t(1) << 16;
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 64;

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

std::string Header(int channels, int sampleRate, WavFormat format, uint64_t dataBytes)
{
    const uint32_t bytesPerSample = format == WavFormat::Pcm24 ? 3 : 4;
    const uint32_t blockAlign = bytesPerSample * uint32_t(channels);
    std::string header;
    header += "RIFF";
    Put32(header, uint32_t(4 + 8 + 16 + 8 + dataBytes));
    header += "WAVEfmt ";
    Put32(header, 16);
    Put16(header, format == WavFormat::Pcm24 ? 1 : 3);
    Put16(header, uint32_t(channels));
    Put32(header, uint32_t(sampleRate));
    Put32(header, uint32_t(sampleRate) * blockAlign);
    Put16(header, blockAlign);
    Put16(header, bytesPerSample * 8);
    header += "data";
    Put32(header, uint32_t(dataBytes));
    return header;
}

// The 24-bit code of a sample: v * 8388607 rounded half away from zero,
// v clipped to [-1, 1], anything not finite silent. The product x of a
// float and 8388607 is exact in a double, and so is x plus or minus one half
// unless x is so small (below 2^-6) that the sum cannot reach a whole
// number either way; so cutting the fraction off the sum rounds exactly as
// lround does, ties included, without a library call per sample.
inline int32_t Pcm24Code(float s)
{
    if (!(std::fabs(s) <= std::numeric_limits<float>::max()))
        return 0;  // NaN, infinities
    const double v = std::min(std::max(double(s), -1.0), 1.0);
    const double x = v * 8388607.0;
    return int32_t(x + std::copysign(0.5, x));
}

// Whether all of n samples are finite (a loop without branches).
bool AllFinite(const float* p, std::size_t n)
{
    int bad = 0;
    for (std::size_t j = 0; j < n; ++j)
        bad |= !(std::fabs(p[j]) <= std::numeric_limits<float>::max());
    return bad == 0;
}

// The codes of n finite samples of each side, interleaved; a loop without
// branches, several samples per instruction.
void FiniteStereoCodes(const float* l, const float* r, int32_t* codes, std::size_t n)
{
    auto code = [](float s) {
        const double v = std::min(std::max(double(s), -1.0), 1.0);
        const double x = v * 8388607.0;
        return int32_t(x + std::copysign(0.5, x));
    };
    for (std::size_t j = 0; j < n; ++j) {
        codes[2 * j] = code(l[j]);
        codes[2 * j + 1] = code(r[j]);
    }
}

inline void Put24(char* at, int32_t code)
{
    const uint32_t u = uint32_t(code);
    at[0] = char(u & 0xFF);
    at[1] = char((u >> 8) & 0xFF);
    at[2] = char((u >> 16) & 0xFF);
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
    const uint64_t blockAlign = (format == WavFormat::Pcm24 ? 3 : 4) * uint64_t(channels.size());
    if (frames * blockAlign > kMaxDataBytes) {
        error = "too long for a WAV file";
        return false;
    }
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back(c.data());
    WavStream stream;
    if (!stream.Open(path, int(channels.size()), sampleRate, format) ||
        !stream.Append(pointers.data(), std::size_t(frames)) || !stream.Finish()) {
        error = stream.Error();
        return false;
    }
    return true;
}

bool WavStream::Fail(const std::string& why)
{
    if (error_.empty())
        error_ = why;
    open_ = false;
    return false;
}

bool WavStream::Open(const std::string& path, int channelCount, int sampleRate, WavFormat format)
{
    if (channelCount < 1 || channelCount > 64 || sampleRate <= 0)
        return Fail("nothing to write");
    path_ = path;
    channels_ = channelCount;
    format_ = format;
    bytesPerSample_ = format == WavFormat::Pcm24 ? 3 : 4;
    dataBytes_ = 0;
    used_ = 0;
    buffer_.assign(kBufferBytes + 4 * 64, 0);
    file_.open(path, std::ios::binary | std::ios::trunc);
    // The sizes are written again by Finish.
    const std::string header = Header(channelCount, sampleRate, format, 0);
    file_.write(header.data(), std::streamsize(header.size()));
    if (!file_)
        return Fail("cannot write " + path);
    open_ = true;
    return true;
}

void WavStream::Flush()
{
    file_.write(buffer_.data(), std::streamsize(used_));
    used_ = 0;
}

bool WavStream::Append(const float* const* channels, std::size_t frames)
{
    if (!open_)
        return Fail("cannot write " + path_);
    if (dataBytes_ + uint64_t(frames) * bytesPerSample_ * uint64_t(channels_) > kMaxDataBytes)
        return Fail("too long for a WAV file");
    const std::size_t frameBytes = bytesPerSample_ * std::size_t(channels_);
    // Whole frames that still fit the buffer before it must go out.
    auto room = [&] { return (kBufferBytes - used_ + frameBytes - 1) / frameBytes; };
    std::size_t i = 0;
    while (i < frames) {
        const std::size_t n = std::min(frames - i, room());
        char* at = buffer_.data() + used_;
        if (format_ == WavFormat::Pcm24) {
            if (channels_ == 2) {
                // The codes of a run of frames first, then their bytes, each
                // code stored as four and the fourth overwritten by the next
                // (the buffer has room past its end for the last one).
                static_assert(std::endian::native == std::endian::little);
                constexpr std::size_t kRun = 256;
                int32_t codes[2 * kRun];
                for (std::size_t from = 0; from < n; from += kRun) {
                    const std::size_t m = std::min(kRun, n - from);
                    const float* l = channels[0] + i + from;
                    const float* r = channels[1] + i + from;
                    if (AllFinite(l, m) && AllFinite(r, m)) {
                        FiniteStereoCodes(l, r, codes, m);
                    } else {
                        for (std::size_t j = 0; j < m; ++j) {
                            codes[2 * j] = Pcm24Code(l[j]);
                            codes[2 * j + 1] = Pcm24Code(r[j]);
                        }
                    }
                    for (std::size_t j = 0; j < 2 * m; ++j, at += 3)
                        std::memcpy(at, &codes[j], 4);
                }
            } else {
                for (std::size_t j = i; j < i + n; ++j)
                    for (int c = 0; c < channels_; ++c, at += 3)
                        Put24(at, Pcm24Code(channels[c][j]));
            }
        } else {
            for (std::size_t j = i; j < i + n; ++j)
                for (int c = 0; c < channels_; ++c, at += 4) {
                    uint32_t u;
                    std::memcpy(&u, &channels[c][j], 4);
                    at[0] = char(u & 0xFF);
                    at[1] = char((u >> 8) & 0xFF);
                    at[2] = char((u >> 16) & 0xFF);
                    at[3] = char(u >> 24);
                }
        }
        used_ = std::size_t(at - buffer_.data());
        if (used_ >= kBufferBytes)
            Flush();
        i += n;
    }
    dataBytes_ += uint64_t(frames) * bytesPerSample_ * uint64_t(channels_);
    if (!file_)
        return Fail("cannot write " + path_);
    return true;
}

bool WavStream::Finish()
{
    if (!open_)
        return Fail("cannot write " + path_);
    Flush();
    file_.seekp(4);
    std::string riff;
    Put32(riff, uint32_t(4 + 8 + 16 + 8 + dataBytes_));
    file_.write(riff.data(), 4);
    file_.seekp(40);
    std::string data;
    Put32(data, uint32_t(dataBytes_));
    file_.write(data.data(), 4);
    file_.close();
    open_ = false;
    if (!file_)
        return Fail("cannot write " + path_);
    return true;
}

} // namespace kivhost
