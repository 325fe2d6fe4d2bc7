// The whole engine under load: 64 and 128 voices of looping stereo 24-bit
// samples (each voice its own file), played from memory and streamed from
// disk through the reader thread, with the voice filter bypassed and on,
// rendered in host blocks of 64 and 512 frames at 44.1 kHz. Blocks are paced
// in real time (as a host's audio callback would be), so the reader meets
// the load it would meet in use; only the time spent inside the engine's
// Render is counted.
//
// Each run prints:
//   rtf            audio seconds rendered per second spent rendering
//   ns_voice_frame render time per voice and output frame (median block)
//   underruns      stream underruns during the run (goal: 0)
//   ref_ns         the reference measured in the same run: a plain loop
//                  that interpolates the same voices' frames and adds them
//                  into a stereo mix, a block of it after each of the
//                  engine's in the same paced slot (median block)
//   vs_ref         the median over the blocks of the engine's time over the
//                  reference's in the same slot (a block that lost its core
//                  to another process does not sway it)
//   vs_memory      streamed runs: vs_ref over that of the memory run with
//                  the same voices, filter and block (goal: <= 1.15); each
//                  run against its own reference, so that a change of the
//                  machine's load between the two runs cancels out
//
// Goals: memory voices with the filter bypassed at most 1.3x the reference
// and 2 ns per voice-frame on one core; streamed within 1.15x of memory; no
// underruns.
//
//   bench_engine --benchmark_filter=Engine
//
// Resonator voices (BM_ResonatorVoices): N sounding notes of a resonator
// zone with both layers and a transient per channel, at 44.1 and 96 kHz
// (half-rate resonators), in three loads:
//   0 a resonator and a biquad filter in each chain (channels 0 and 3)
//   1 resonators on all six channels, a biquad filter on each
//   2 as 1, with ladder (character) filters on three channels
// Each iteration renders one second in 10 ms host blocks; "realtime" is
// audio seconds per CPU second (one core). Goal: 64 voices at 44.1 kHz at
// 8x real time or more.
//
//   bench_engine --benchmark_filter=Resonator
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/sampler/DFDEngine.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"
#include "engine/resonator/TavelinSynth.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/resonator/TavelinZone.h"
#include "platform/FileAccess.h"
#include "tests/engine/sampler/wav_fixtures.h"
#include "tests/engine/test_voice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvane;

constexpr int kRate = 44100;
constexpr int kFrames = 66150;      // 1.5 s per file, well beyond the preloads
constexpr int kLoopStart = 12000;
constexpr int kLoopEnd = 66000;
constexpr double kSeconds = 2.0;    // audio rendered per run
constexpr int kMaxVoices = 128;

// Noise files, one per voice, with their float frames kept for the
// reference loop.
struct Corpus {
    Corpus()
    {
        folder = fs::temp_directory_path() / ("kiv-bench-engine-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        for (int v = 0; v < kMaxVoices; ++v) {
            std::mt19937 rng(uint32_t(1000 + v));
            std::string bytes;
            auto put32 = [&](uint32_t x) {
                for (int i = 0; i < 4; ++i)
                    bytes += char((x >> (8 * i)) & 0xFF);
            };
            auto put16 = [&](uint16_t x) {
                bytes += char(x & 0xFF);
                bytes += char(x >> 8);
            };
            const uint32_t dataBytes = uint32_t(kFrames) * 6u;
            bytes += "RIFF";
            put32(36 + dataBytes);
            bytes += "WAVEfmt ";
            put32(16);
            put16(1);
            put16(2);
            put32(kRate);
            put32(kRate * 6);
            put16(6);
            put16(24);
            bytes += "data";
            put32(dataBytes);
            bytes.reserve(44 + size_t(dataBytes));
            std::vector<float> floats(size_t(kFrames) * 2);
            for (float& f : floats) {
                const int32_t s = int32_t(rng() >> 8) - (1 << 23);
                bytes += char(s & 0xFF);
                bytes += char((s >> 8) & 0xFF);
                bytes += char((s >> 16) & 0xFF);
                f = float(double(s) / 8388608.0);
            }
            std::string name = std::to_string(v);
            name += ".wav";
            const std::string path = (folder / name).string();
            std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            paths.push_back(path);
            data.push_back(std::move(floats));
        }
    }
    ~Corpus()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
    std::vector<std::string> paths;
    std::vector<std::vector<float>> data;
};

Corpus& Files()
{
    static Corpus corpus;
    return corpus;
}

// Serves the instrument: one looping zone per voice, key k on file k.
class OneInstrument : public InstrumentLoader {
public:
    explicit OneInstrument(bool filter) : filter_(filter) {}
    Instrument* LoadInstrument(int) override
    {
        auto* inst = new Instrument();
        auto* art = new Articulation;
        auto* layer = new Layer;
        auto* region = new Region;
        const Corpus& c = Files();
        for (int k = 0; k < kMaxVoices; ++k) {
            auto* z = new SamplerZone();
            z->keyLow = z->keyHigh = k;
            auto* d = new SampleData(true);
            d->filePath = c.paths[size_t(k)];
            d->frameCount = d->fileFrameCount = kFrames;
            d->SetSampleRate(kRate);
            d->fileSampleRate = kRate;
            d->channels = 2;
            d->bitsPerSample = 24;
            z->sample.SetSampleData(d);
            z->sample.rootKey = k;
            z->sample.end = kFrames - 1;
            z->sample.loopFlag = 1;
            z->sample.loopStart = kLoopStart;
            z->sample.loopEnd = kLoopEnd;
            z->sample.tune = 7 * 65536;  // a few cents off: fractional positions
            z->playFlag = 1;             // declick
            if (filter_) {
                z->filterType = Filter::kLoPass2Pole;
                z->filterFrequency = 3000.0f;
                z->filterResonance = 3.0f;
            }
            region->AddZone(z);
        }
        layer->regions.push_back(region);
        art->layers.push_back(layer);
        inst->articulations.push_back(art);
        return inst;
    }
    void UnloadInstrument(int) override {}

private:
    bool filter_;
};

// The reference: interpolate each voice's frames at the same increment and
// add them into a stereo double mix, one host block at a time. The engine's
// run renders one of its blocks right after each of the engine's, in the
// same paced slot, so both meet the same caches and the same machine (a
// loop run flat out after the engine's run keeps its data streaming
// through warm caches, which no voice in a host meets).
class ReferenceLoop {
public:
    ReferenceLoop(int voices, int block)
        : voices_(voices), block_(block), mix_(size_t(block) * 2),
          positions_(static_cast<size_t>(voices), double(kLoopStart))
    {
    }

    // Renders one block; its time in ns.
    double Block()
    {
        const Corpus& c = Files();
        const double inc = std::exp2(7.0 / 1200.0);
        const auto t0 = std::chrono::steady_clock::now();
        std::fill(mix_.begin(), mix_.end(), 0.0);
        for (int v = 0; v < voices_; ++v) {
            const float* d = c.data[size_t(v)].data();
            double pos = positions_[size_t(v)];
            for (int i = 0; i < block_; ++i) {
                const int64_t k = int64_t(pos);
                const double t = pos - double(k);
                const float* p = d + k * 2;
                mix_[size_t(i) * 2] += (double(p[0]) + double(p[2] - p[0]) * t) * 0.7;
                mix_[size_t(i) * 2 + 1] += (double(p[1]) + double(p[3] - p[1]) * t) * 0.7;
                pos += inc;
                if (pos >= kLoopEnd - 1)
                    pos -= kLoopEnd - kLoopStart;
            }
            positions_[size_t(v)] = pos;
        }
        benchmark::DoNotOptimize(mix_.data());
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    int voices_;
    int block_;
    std::vector<double> mix_;
    std::vector<double> positions_;
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

std::map<std::tuple<int, int, int>, double>& MemoryResults()
{
    static std::map<std::tuple<int, int, int>, double> results;
    return results;
}

void Engine(benchmark::State& state)
{
    const int voices = int(state.range(0));
    const bool streamed = state.range(1) != 0;
    const bool filter = state.range(2) != 0;
    const int block = int(state.range(3));
    const Corpus& corpus = Files();

    for (auto _ : state) {
        SynthEngine engine(kRate, 0.010);
        InstrumentManager manager(engine.effectsMixer);
        OneInstrument loader(filter);
        auto* entry = new InstrumentEntry(engine.effectsMixer);
        entry->location = velmora::InstrumentLocation(0);
        entry->SetLoader(&loader);
        manager.AddInstrument(entry);
        if (streamed)
            for (const std::string& p : corpus.paths)
                kivplatform::SystemFiles().DropCache(p);
        SamplerSynth* synth = CreateSamplerSynth(engine, &manager, corpus.folder.string() + "/", kRate,
                                                        voices, 16, 0, streamed, 65536);
        synth->ProgramChange(0, 0);
        for (int k = 0; k < voices; ++k)
            synth->NoteOn(Note{0, k}, 127, 0);
        auto* dfd = dynamic_cast<DFDEngine*>(engine.GetStreamingEngine());

        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        float* outs[2] = {left.data(), right.data()};
        const int blocks = int(kSeconds * kRate / block);
        ReferenceLoop reference(voices, block);
        double renderNs = 0.0;
        std::vector<double> blockNs, referenceNs, blockRatios;
        blockNs.reserve(size_t(blocks));
        referenceNs.reserve(size_t(blocks));
        blockRatios.reserve(size_t(blocks));
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(int64_t(1e9 * double(b) * block / kRate)));
            const auto t0 = std::chrono::steady_clock::now();
            engine.Render(outs, block, 2);
            const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            const double ref = reference.Block();
            renderNs += ns;
            blockNs.push_back(ns);
            referenceNs.push_back(ref);
            blockRatios.push_back(ns / std::max(ref, 1.0));
        }
        const uint64_t underruns = dfd ? dfd->Underruns() : 0;
        const int sounding = int(synth->activeVoices.size());
        engine.DestroySynth(synth);
        state.SetIterationTime(renderNs * 1e-9);

        const double frames = double(blocks) * block;
        const double voiceFrames = double(voices) * block;
        const double vsRef = Median(blockRatios);
        state.counters["rtf"] = frames / kRate / (renderNs * 1e-9);
        state.counters["ns_voice_frame"] = Median(blockNs) / voiceFrames;
        state.counters["underruns"] = double(underruns);
        state.counters["sounding"] = sounding;
        state.counters["ref_ns"] = Median(referenceNs) / voiceFrames;
        state.counters["vs_ref"] = vsRef;
        const auto key = std::make_tuple(voices, int(filter), block);
        if (!streamed) {
            MemoryResults()[key] = vsRef;
        } else if (MemoryResults().count(key)) {
            state.counters["vs_memory"] = vsRef / MemoryResults()[key];
        }
    }
}

void Args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"voices", "streamed", "filter", "block"});
    for (int streamed : {0, 1})
        for (int voices : {64, 128})
            for (int filter : {0, 1})
                for (int block : {64, 512})
                    b->Args({voices, streamed, filter, block});
}

BENCHMARK(Engine)->Apply(Args)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// --- Resonator voices ---------------------------------------------------------

namespace {

using namespace corvane;

// A mono 16-bit WAV of noise, frames long.
std::string NoiseWav(int frames, int rate, uint32_t seed)
{
    std::string pcm;
    uint32_t x = seed;
    for (int i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        const int16_t v = int16_t(int32_t(x) >> 18);
        pcm += char(v & 0xFF);
        pcm += char((v >> 8) & 0xFF);
    }
    return kivtest::WavBuilder()
        .Chunk("fmt ", kivtest::FmtBody(1, rate, 16))
        .Chunk("data", pcm)
        .Bytes();
}

SampleData* Named(const std::string& path, long long frames)
{
    auto* d = new SampleData(false);
    d->filePath = path;
    d->frameCount = frames;
    d->fileFrameCount = frames;
    return d;
}

TavelinZone* BenchZone(int load)
{
    auto* z = new TavelinZone();
    for (int l = 0; l < 2; ++l) {
        z->SetSampleData(l, Named("layer.wav", 441000));
        z->layers[size_t(l)]->sample.end = 441000;
    }
    for (int c = 0; c < TavelinZone::kNumChannels; ++c) {
        const bool used = load > 0 || c == 0 || c == 3;
        z->SetPFiltParam(c, 177, used ? 1 + c : 0);  // every resonator kind but Thru
        z->SetPFiltParam(c, 173, 1);         // pass on
        z->SetPFiltParam(c, 172, 0.9);       // ringing
        z->SetPFiltParam(c, 26, !used ? 0 : load == 2 && c % 2 == 0 ? 14 : 3);
        z->SetPFiltParam(c, 27, 3000);
        z->SetPFiltParam(c, 204, 40);
        auto* t = new TavelinTransient();
        t->SetSampleData(Named("t.wav", 2000));
        z->params[size_t(c)]->transients.push_back(t);
    }
    z->SetParamValue(175, 2);
    return z;
}

void BM_ResonatorVoices(benchmark::State& state)
{
    const int voices = int(state.range(0));
    const int rate = int(state.range(1));
    const int load = int(state.range(2));
    kivtest::TempDir dir;
    dir.Write("layer.wav", NoiseWav(441000, 44100, 11));
    dir.Write("t.wav", NoiseWav(2000, 44100, 5));
    SynthEngine engine(rate, 0.010);
    InstrumentManager manager(engine.effectsMixer);
    kivtest::TreeLoader loader;
    auto* entry = new InstrumentEntry(engine.effectsMixer);
    entry->location = velmora::InstrumentLocation(0u);
    entry->SetLoader(&loader);
    const int id = manager.AddInstrument(entry);
    loader.makers[id] = [load] { return kivtest::MakePlayInstrument({BenchZone(load)}); };
    TavelinSynth* synth = CreateTavelinSynth(engine, &manager, dir.path.string() + "/", rate, voices, 16);
    synth->ProgramChange(0, 0);
    for (int k = 0; k < voices; ++k)
        synth->NoteOn(Note{0, 30 + k}, 100, 0);

    const int block = rate / 100;
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* outs[2] = {left.data(), right.data()};
    int64_t seconds = 0;
    for (auto _ : state) {
        for (int b = 0; b < 100; ++b)
            engine.Render(outs, block, 2);
        ++seconds;
        benchmark::DoNotOptimize(left.data());
    }
    // Audio seconds per CPU second of this thread.
    state.counters["realtime"] = benchmark::Counter(double(seconds), benchmark::Counter::kIsRate);
    state.counters["sounding"] = double(synth->activeVoices.size());
    engine.DestroySynth(synth);
}
BENCHMARK(BM_ResonatorVoices)
    ->ArgNames({"voices", "rate", "load"})
    ->ArgsProduct({{32, 64}, {44100, 96000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
