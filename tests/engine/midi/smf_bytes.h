// Standard MIDI files for tests, written byte by byte, a temp folder to put
// them in, and a way to see when a player's events arrive.
#pragma once

#include "engine/midi/MidiFileParser.h"

#include "engine/recording_synth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivtest::smf {

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(uint8_t(v)));
    return out;
}

inline std::string Be32(uint32_t v)
{
    return Bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}

inline std::string Be16(uint16_t v) { return Bytes({v >> 8, v & 0xFF}); }

// A variable-length quantity as files carry it (any value up to 2^28 - 1).
inline std::string VarLen(uint32_t v)
{
    std::string out(1, char(v & 0x7F));
    while (v >>= 7)
        out.insert(out.begin(), char(0x80 | (v & 0x7F)));
    return out;
}

inline std::string Chunk(const char* id, const std::string& body)
{
    return std::string(id, 4) + Be32(uint32_t(body.size())) + body;
}

inline std::string Header(uint16_t format, uint16_t tracks, uint16_t division)
{
    return Chunk("MThd", Be16(format) + Be16(tracks) + Be16(division));
}

// One event: its delta time and its bytes.
inline std::string Ev(uint32_t delta, std::initializer_list<int> bytes)
{
    return VarLen(delta) + Bytes(bytes);
}

inline std::string EndOfTrack(uint32_t delta = 0) { return Ev(delta, {0xFF, 0x2F, 0x00}); }

inline std::string Tempo(uint32_t delta, uint32_t microseconds)
{
    return Ev(delta, {0xFF, 0x51, 0x03, int(microseconds >> 16), int(microseconds >> 8 & 0xFF),
                      int(microseconds & 0xFF)});
}

inline std::string Track(const std::string& events) { return Chunk("MTrk", events); }

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-midi-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string file = (path_ / name).string();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + file);
        return file;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The message text of what f throws ("no error" when it returns).
inline std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A call a synth received and the sample (1-based) of the Process step that
// delivered it.
struct Timed {
    std::string call;
    long sample;
};

// Drives the player one sample at a time for `seconds` at `rate`: an event
// due at t seconds arrives in the step that takes the clock to t or past it.
inline std::vector<Timed> PlayBySample(corvane::MidiFileParser& player, RecordingSynth& synth,
                                       double seconds, int rate = 44100)
{
    std::vector<Timed> out;
    const long steps = long(seconds * rate + 0.5);
    for (long i = 1; i <= steps; ++i) {
        const size_t before = synth.calls.size();
        player.Process(1.0 / rate);
        for (size_t k = before; k < synth.calls.size(); ++k)
            out.push_back({synth.calls[k], i});
    }
    return out;
}

} // namespace kivtest::smf
