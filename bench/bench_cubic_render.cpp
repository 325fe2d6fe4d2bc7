// The cubic render routines against the linear ones: two engines, each
// with the same 64 sounding voices of looping 16-bit noise files (stereo or
// mono, from memory, a few cents off the root key so every frame falls
// between two), one whose voices play linearly and one whose voices are in
// cubic mode. Their host blocks of 512 frames take turns, so both meet the
// same machine; the filter is bypassed.
//
// Each run prints:
//   ns_voice_frame  the cubic engine's render time per voice and output
//                   frame (median block)
//   linear_ns       the same for the linear engine, measured in the same run
//   vs_linear       the median over the block pairs of the cubic block's
//                   time over the linear block's
//
//   bench_cubic_render
#include "engine/model/InstrumentManager.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/sampler/SamplerVoice.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"
#include "tests/engine/sampler/wav_fixtures.h"
#include "tests/engine/test_voice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane;

constexpr int kRate = 44100;
constexpr int kFrames = 44100;
constexpr int kVoices = 64;
constexpr int kBlock = 512;
constexpr int kBlocks = 400;

std::string NoiseWav(int channels, uint32_t seed)
{
    std::string pcm;
    uint32_t x = seed;
    for (int i = 0; i < kFrames * channels; ++i) {
        x = x * 1664525u + 1013904223u;
        const int16_t v = int16_t(int32_t(x) >> 17);
        pcm += char(v & 0xFF);
        pcm += char((v >> 8) & 0xFF);
    }
    return kivtest::WavBuilder().Chunk("fmt ", kivtest::FmtBody(channels, kRate, 16)).Chunk("data", pcm).Bytes();
}

// One engine playing kVoices looping notes, one file per key.
struct Player {
    Player(const kivtest::TempDir& dir, int channels, int interpolation)
        : engine(kRate, 0.010), manager(engine.effectsMixer)
    {
        auto* entry = new InstrumentEntry(engine.effectsMixer);
        entry->location = velmora::InstrumentLocation(0u);
        entry->SetLoader(&loader);
        const int id = manager.AddInstrument(entry);
        const std::string folder = dir.path.string() + "/";
        loader.makers[id] = [folder, channels] {
            std::vector<Zone*> zones;
            for (int k = 0; k < kVoices; ++k) {
                auto* z = new SamplerZone();
                z->keyLow = z->keyHigh = k;
                auto* d = new SampleData(true);
                d->filePath = folder + std::to_string(channels) + "-" + std::to_string(k) + ".wav";
                d->frameCount = d->fileFrameCount = kFrames;
                d->SetSampleRate(kRate);
                d->fileSampleRate = kRate;
                d->channels = channels;
                d->bitsPerSample = 16;
                z->sample.SetSampleData(d);
                z->sample.rootKey = k;
                z->sample.end = kFrames - 1;
                z->sample.loopFlag = 1;
                z->sample.loopStart = 1000;
                z->sample.loopEnd = kFrames - 1000;
                z->sample.tune = 7 * 65536;
                z->playFlag = 1;
                z->envelopes[SamplerZone::kAmpEnv].enabled = false;
                zones.push_back(z);
            }
            return kivtest::MakePlayInstrument(zones);
        };
        synth = CreateSamplerSynth(engine, &manager, folder, kRate, kVoices, 16, 0, false, 65536);
        for (int v = 0; v < kVoices; ++v)
            synth->GetVoice(v)->interpolationMode = interpolation;
        synth->ProgramChange(0, 0);
        for (int k = 0; k < kVoices; ++k)
            synth->NoteOn(Note{0, k}, 127, 0);
    }
    ~Player() { engine.DestroySynth(synth); }

    // One host block; its time in ns.
    double Block()
    {
        float* outs[2] = {left.data(), right.data()};
        const auto t0 = std::chrono::steady_clock::now();
        engine.Render(outs, kBlock, 2);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(left.data());
        return ns;
    }

    SynthEngine engine;
    kivtest::TreeLoader loader;
    InstrumentManager manager;
    SamplerSynth* synth = nullptr;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
};

double Median(std::vector<double> v)
{
    const auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

void CubicRender(benchmark::State& state)
{
    const int channels = int(state.range(0));
    kivtest::TempDir dir;
    for (int k = 0; k < kVoices; ++k)
        dir.Write(std::to_string(channels) + "-" + std::to_string(k) + ".wav", NoiseWav(channels, uint32_t(k + 1)));
    for (auto _ : state) {
        Player linear(dir, channels, 0);
        Player cubic(dir, channels, 1);
        std::vector<double> linearNs, cubicNs, ratios;
        double total = 0.0;
        for (int b = 0; b < kBlocks; ++b) {
            const double l = linear.Block();
            const double c = cubic.Block();
            linearNs.push_back(l);
            cubicNs.push_back(c);
            ratios.push_back(c / std::max(l, 1.0));
            total += c;
        }
        state.SetIterationTime(total * 1e-9);
        const double voiceFrames = double(kVoices) * kBlock;
        state.counters["ns_voice_frame"] = Median(cubicNs) / voiceFrames;
        state.counters["linear_ns"] = Median(linearNs) / voiceFrames;
        state.counters["vs_linear"] = Median(ratios);
        state.counters["sounding"] = double(cubic.synth->activeVoices.size());
    }
}

BENCHMARK(CubicRender)->ArgName("channels")->Arg(1)->Arg(2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
