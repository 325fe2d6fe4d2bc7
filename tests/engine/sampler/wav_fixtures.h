// WAV files built byte by byte in the test, written into a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kivtest {

inline std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string U16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

// The 16-byte body of a PCM "fmt " chunk.
inline std::string FmtBody(int channels, int rate, int bits)
{
    const int align = bits / 8 * channels;
    return U16(1) + U16(uint16_t(channels)) + U32(uint32_t(rate)) + U32(uint32_t(rate * align)) +
           U16(uint16_t(align)) + U16(uint16_t(bits));
}

inline std::string Pcm16(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += U16(uint16_t(int16_t(v)));
    return out;
}

inline std::string Pcm24(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        const uint32_t u = uint32_t(v) & 0xFFFFFFu;
        out += char(u & 0xFF);
        out += char((u >> 8) & 0xFF);
        out += char((u >> 16) & 0xFF);
    }
    return out;
}

// A "smpl" body: 36 fixed bytes (unity note at its place) and the loops.
inline std::string SmplBody(uint32_t unityNote, uint32_t loops, uint32_t start, uint32_t end,
                            bool withLoopRecord = true)
{
    std::string body = U32(0) + U32(0) + U32(22675) + U32(unityNote) + U32(0) + U32(0) + U32(0) +
                       U32(loops) + U32(0);
    if (withLoopRecord)
        body += U32(7) + U32(0) + U32(start) + U32(end) + U32(0) + U32(0);
    return body;
}

class WavBuilder {
public:
    // A chunk with its true size; an odd body gets its pad byte unless told not to.
    WavBuilder& Chunk(const char* id, const std::string& body, bool pad = true)
    {
        return Chunk(id, uint32_t(body.size()), body, pad);
    }
    // A chunk with a declared size that need not match its body.
    WavBuilder& Chunk(const char* id, uint32_t declaredSize, const std::string& body, bool pad = true)
    {
        chunks_ += std::string(id, 4) + U32(declaredSize) + body;
        if (pad && (body.size() & 1))
            chunks_ += '\0';
        return *this;
    }
    WavBuilder& Raw(const std::string& bytes)
    {
        chunks_ += bytes;
        return *this;
    }
    // No closing "junk" chunk (see Bytes).
    WavBuilder& NoTail()
    {
        tail_ = false;
        return *this;
    }
    // "RIFF", the size, "WAVE", the chunks. Without a given RIFF size the
    // true one is used and a 16-byte "junk" chunk closes the file, so that
    // the last real chunk does not stand in the file's last 24 bytes, which
    // the chunk walk never examines.
    std::string Bytes(std::optional<uint32_t> riffSize = std::nullopt) const
    {
        std::string chunks = chunks_;
        if (!riffSize && tail_)
            chunks += "junk" + U32(16) + std::string(16, '\0');
        return "RIFF" + U32(riffSize ? *riffSize : uint32_t(4 + chunks.size())) + "WAVE" + chunks;
    }

private:
    std::string chunks_;
    bool tail_ = true;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("kiv-wav-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path / name).string(); }
    // Writes bytes to name and returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string file = File(name);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return file;
    }

    std::filesystem::path path;
};

// A whole valid file with everything a reader meets: "bext", "fmt ", "LIST",
// "smpl" with a loop, odd-sized 24-bit stereo data.
inline std::string RichWav()
{
    std::string data = Pcm24({0x123456, -0x123456, 0x7FFFFF, -0x800000, 1, -1, 0, 42});
    return WavBuilder()
        .Chunk("bext", std::string(18, 'b'))
        .Chunk("fmt ", FmtBody(2, 44100, 24))
        .Chunk("LIST", std::string("INFOISFT") + U32(4) + std::string("kiv\0", 4))
        .Chunk("smpl", SmplBody(61, 1, 1, 3))
        .Chunk("data", data)
        .Chunk("junk", std::string(10, 'j'))
        .Bytes();
}

} // namespace kivtest
