// Cost of playing a standard MIDI file, per event, beside the reference of
// decoding the same channel messages from an in-memory byte stream with the
// plain MidiStreamParser (no clock, no tracks to choose between). Both
// dispatch into a synth that only counts its calls. The player is driven as
// the engine drives it, one 10 ms block per Process call; "ratio" is the
// player's time per event over the reference's, both measured in the same
// iterations.
//
//   bench_midi_file
#include "engine/midi/MidiFileParser.h"
#include "engine/midi/MidiParser.h"
#include "engine/synth/Synth.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace corvane;

class CountingSynth : public Synth {
public:
    CountingSynth() : Synth(nullptr, nullptr, 1, 16, 44100) {}
    void NoteOn(Note, int, int) override { ++calls; }
    void NoteOff(Note, int, int) override { ++calls; }
    void ControlChange(int, int, unsigned char) override { ++calls; }
    void SetPitchBend(int, unsigned short) override { ++calls; }
    long calls = 0;
};

constexpr int kTracks = 8;
constexpr int kEventsPerTrack = 4000;  // each a note on, note off, controller or bend
constexpr int kTotalEvents = kTracks * kEventsPerTrack;

std::string Be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

// The channel messages of one track (with running status), and its deltas.
std::string Messages(int track, bool withDeltas)
{
    std::string out;
    const char channel = char(track & 0x0F);
    for (int i = 0; i < kEventsPerTrack; ++i) {
        if (withDeltas)
            out.push_back(char((i * 7 + track) % 23));  // deltas 0-22, single bytes
        switch (i % 4) {
        case 0: out += {char(0x90 | channel), char(i % 128), 100}; break;
        case 1: out += {char(i % 128), 0}; break;  // running status: note off
        case 2: out += {char(0xB0 | channel), 7, char(i % 128)}; break;
        case 3: out += {char(0xE0 | channel), 0, char(i % 128)}; break;
        }
    }
    return out;
}

std::string FileBytes()
{
    std::string file = "MThd" + Be32(6) + std::string{0, 1, 0, char(kTracks), 0x01, char(0xE0)};
    for (int t = 0; t < kTracks; ++t) {
        const std::string body = Messages(t, true) + std::string{0, char(0xFF), 0x2F, 0};
        file += "MTrk" + Be32(uint32_t(body.size())) + body;
    }
    return file;
}

// The player reads the whole file when it is made, so the file is removed
// again at once.
std::unique_ptr<MidiFileParser> OpenPlayer()
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kiv-bench-" + std::to_string(getpid()) + ".mid"))
                                 .string();
    std::ofstream(path, std::ios::binary) << FileBytes();
    auto player = std::make_unique<MidiFileParser>(path.c_str());
    std::filesystem::remove(path);
    return player;
}

// One pass of the reference over the same messages; returns its seconds.
class Reference {
public:
    Reference()
    {
        for (int t = 0; t < kTracks; ++t)
            bytes_ += Messages(t, false);
        parser_.synths.push_back(&synth_);
        parser_.stream = &in_;
        in_.str(bytes_);
    }
    double Pass()
    {
        in_.clear();
        in_.seekg(0);
        parser_.runningStatus = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTotalEvents; ++i)
            parser_.ProcessEvent();
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(synth_.calls);
        return std::chrono::duration<double>(stop - start).count();
    }

private:
    std::string bytes_;
    std::istringstream in_;
    CountingSynth synth_;
    MidiStreamParser parser_;
};

// Each iteration plays the whole file (kTotalEvents events) in 10 ms blocks,
// then runs one reference pass; the reported time is the player's alone.
void BM_PlayerIn10msBlocks(benchmark::State& state)
{
    std::unique_ptr<MidiFileParser> opened = OpenPlayer();
    MidiFileParser& player = *opened;
    CountingSynth synth;
    player.AttachSynth(&synth);
    Reference reference;
    double playerSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state) {
        player.Reset();
        const auto start = std::chrono::steady_clock::now();
        while (!player.finished)
            player.Process(0.01);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        playerSeconds += seconds;
        referenceSeconds += reference.Pass();
    }
    if (synth.calls != long(state.iterations()) * kTotalEvents)
        state.SkipWithError("the player did not play every event");
    const double passes = double(state.iterations()) * kTotalEvents;
    state.counters["ns/event"] = 1e9 * playerSeconds / passes;
    state.counters["reference ns/event"] = 1e9 * referenceSeconds / passes;
    state.counters["ratio"] = playerSeconds / referenceSeconds;
}

} // namespace

BENCHMARK(BM_PlayerIn10msBlocks)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
