// Helpers of the tools' tests: reading the WAV files kivhost writes, running
// kivhost, and MIDI files of notes at given ticks.
#pragma once

#include "engine/midi/smf_bytes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kivtest {

namespace smf = kivtest::smf;


struct Wav {
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<float> left, right;
};

inline uint32_t Le(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// Reads the plain WAV files kivhost writes: fmt then data, stereo.
inline Wav ReadWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
        b.compare(36, 4, "data") != 0)
        return w;
    w.format = int(Le(b, 20, 2));
    w.channels = int(Le(b, 22, 2));
    w.rate = int(Le(b, 24, 4));
    w.bits = int(Le(b, 34, 2));
    const size_t bytes = std::min<size_t>(Le(b, 40, 4), b.size() - 44);
    const size_t width = size_t(w.bits / 8);
    if (w.channels != 2 || width == 0)
        return w;
    for (size_t at = 44; at + 2 * width <= 44 + bytes; at += 2 * width) {
        for (int c = 0; c < 2; ++c) {
            const size_t p = at + size_t(c) * width;
            float s;
            if (w.format == 3) {
                const uint32_t u = Le(b, p, 4);
                std::memcpy(&s, &u, 4);
            } else {
                int32_t v = int32_t(Le(b, p, 3) << 8) >> 8;
                s = float(v / 8388607.0);
            }
            (c == 0 ? w.left : w.right).push_back(s);
        }
    }
    return w;
}

inline long FirstAbove(const std::vector<float>& x, float level)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > level)
            return long(i);
    return -1;
}

// Runs kivhost with arguments; returns its exit status and its output.
inline int RunKivhost(const std::string& args, std::string* output = nullptr,
               const std::string& env = "")
{
    const std::string command = env + " '" KIVHOST_EXE "' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        text += line;
    if (output)
        *output = text;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One-track file at 480 ticks a quarter, default tempo (1 tick = 1/960 s):
// a note-on and its note-off 100 ticks later for every tick given.
inline std::string NotesAt(const std::vector<uint32_t>& ticks, int key)
{
    std::string events;
    uint32_t now = 0;
    std::vector<std::pair<uint32_t, bool>> all;
    for (uint32_t t : ticks) {
        all.push_back({t, true});
        all.push_back({t + 100, false});
    }
    std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [t, on] : all) {
        events += smf::Ev(t - now, {on ? 0x90 : 0x80, key, on ? 127 : 0});
        now = t;
    }
    return smf::Header(0, 1, 480) + smf::Track(events + smf::EndOfTrack());
}

inline long FrameOfTick(uint32_t tick, int rate) { return std::lround(tick / 960.0 * rate); }

} // namespace kivtest
