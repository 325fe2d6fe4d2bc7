// Shared pieces of the fuzz harnesses: the libFuzzer entry point's
// declaration, a hard check that stops the run with a message (so the input
// is kept as a finding), byte streams, a private scratch file for the readers
// that take a path, a zone kind with its own chunk, a hosted effect that
// keeps a byte state, and a helper for the write / read / write round trip.
//
// The harness sources build twice: with libFuzzer's main in the fuzz build
// (clang, KIV_FUZZ) and with replay_main.cpp in the normal builds, where
// CTest replays the seed corpus and every kept regression input.
#pragma once

#include "engine/effects/HostedEffect.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/model/Zone.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kivfuzz {

// A property that must hold for every input. A failure aborts, which both
// libFuzzer and the replay test report, with the input that caused it.
#define KIV_FUZZ_CHECK(cond)                                                                   \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

inline std::string AsString(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A read-write byte stream holding the input.
inline std::unique_ptr<std::stringstream> StreamOf(const std::string& bytes)
{
    return std::make_unique<std::stringstream>(
        bytes, std::ios::in | std::ios::out | std::ios::binary);
}

inline std::unique_ptr<std::stringstream> EmptyStream()
{
    return std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
}

// A file of this process's own for the readers that open a path; rewritten
// for every input and removed at exit. It lives in memory (/dev/shm) when it
// can: a file on disk rewritten thousands of times a second makes the disk,
// not the reader, the bottleneck.
class ScratchFile {
public:
    explicit ScratchFile(const char* suffix)
    {
        const char* chosen = std::getenv("KIV_FUZZ_TMPDIR");
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = chosen && *chosen               ? chosen
                             : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                             : tmp && *tmp                   ? tmp
                                                             : "/tmp";
        path_ = folder + "/kiv-fuzz-" + std::to_string(::getpid()) + suffix;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Write(const uint8_t* data, size_t size)
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        out.close();
        KIV_FUZZ_CHECK(out.good());
        return path_;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A zone kind with a chunk of its own ("TZNE", one field) before the base
// "ZONE" chunk, as the sound-making kinds store themselves, so the region's
// kind-by-kind zone reader is exercised.
class ChunkZone : public corvane::Zone {
public:
    static constexpr uint32_t kChunk = corvane::MakeFourCC("TZNE");

    ChunkZone() = default;
    ChunkZone(const ChunkZone&) = default;
    Zone* Clone() const override { return new ChunkZone(*this); }
    void Serialize(std::iostream* stream, bool write) override
    {
        unsigned int fourcc = kChunk;
        chunkVersion = 0;
        beginSerialization(stream, &fourcc, write);
        ioData(stream, pitch, write);
        endSerialization(stream, write);
        Zone::Serialize(stream, write);
    }

    int32_t pitch = 0;
};

// The zone kinds a region can read: the sample zone ("SZNE") and the chunk
// zone above.
inline void RegisterChunkZone()
{
    corvane::RegisterSamplerZoneKind();
    corvane::ZoneKindRegistry::Register("fuzz", corvane::ZoneKindRegistry::kResonatorZoneRank + 1,
                                        [] { return std::make_unique<ChunkZone>(); });
}

// A hosted effect whose state is a byte vector it takes as it comes.
class StateEffect : public velmora::IHostedEffect {
public:
    bool IsLoaded() const override { return true; }
    void Process(unsigned int, unsigned int, float**) override {}
    void Process(unsigned int, unsigned int, double**) override {}
    float GetParameter(unsigned int) override { return 0.0f; }
    void SetParameter(unsigned int, float) override {}
    unsigned int GetState(std::vector<unsigned char>& out) override
    {
        out = state;
        return unsigned(out.size());
    }
    bool SetState(unsigned int size, const unsigned char* data) override
    {
        state.assign(data, data + size);
        return true;
    }
    bool LoadPreset(const std::string&) override { return true; }
    void SetSampleRate(float) override {}
    void SetBlockSize(int) override {}
    int GetInitialDelay() override { return 0; }
    void SetTimeInfo(double) override {}
    void Suspend() override {}
    void Resume() override {}

    std::vector<unsigned char> state;
};

inline void InstallStateEffects()
{
    velmora::SetHostedEffectFactory(
        [](const std::string&, int, int) { return std::make_unique<StateEffect>(); });
}

// The bytes an object writes.
template <typename T> std::string Written(T& object)
{
    auto out = EmptyStream();
    object.Serialize(out.get(), true);
    return out->str();
}

// Writes what was read, reads that into a fresh object, writes again: both
// writes must be the same bytes (what reads is written whole and reads back
// as itself). make() gives the fresh object.
template <typename T, typename Make> void CheckRoundTrip(T& read, Make make)
{
    const std::string first = Written(read);
    auto again = make();
    auto in = StreamOf(first);
    again->Serialize(in.get(), false);
    const std::string second = Written(*again);
    if (first != second) {
        // Where the two writes part, for the one who reads the finding.
        size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at])
            ++at;
        std::fprintf(stderr, "round trip: %zu and %zu bytes, first difference at byte %zu:",
                     first.size(), second.size(), at);
        for (size_t i = at - std::min<size_t>(at, 8); i < at + 8; ++i)
            std::fprintf(stderr, " %02x/%02x", i < first.size() ? uint8_t(first[i]) : 0,
                         i < second.size() ? uint8_t(second[i]) : 0);
        std::fprintf(stderr, "\n");
        // Both writes in full, for a closer look.
        if (const char* dump = std::getenv("KIV_FUZZ_DUMP")) {
            std::ofstream(std::string(dump) + ".first", std::ios::binary) << first;
            std::ofstream(std::string(dump) + ".second", std::ios::binary) << second;
        }
    }
    KIV_FUZZ_CHECK(first == second);
}

// Renders a stereo block of `frames` through the engine; every sample out
// must be a number.
inline void RenderFinite(corvane::SynthEngine& engine, int frames)
{
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    engine.Render(out, frames, 2);
    for (int i = 0; i < frames; ++i)
        KIV_FUZZ_CHECK(std::isfinite(left[size_t(i)]) && std::isfinite(right[size_t(i)]));
}

} // namespace kivfuzz
