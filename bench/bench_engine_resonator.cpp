// The whole engine rendering resonator voices: N sounding notes of a
// resonator zone with both layers and a transient per channel, at 44.1 and
// 96 kHz (half-rate resonators), in three loads:
//   0 "two"   a resonator and a biquad filter in each chain (channels 0, 3)
//   1 "six"   resonators on all six channels, a biquad filter on each
//   2 "ladder" as 1, with ladder (character) filters on three channels
// Each iteration renders one second in 10 ms host blocks; the counter
// "realtime" is audio seconds per second of CPU (one core).
#include "engine/model/InstrumentManager.h"
#include "engine/resonator/TavelinSynth.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"
#include "tests/engine/sampler/wav_fixtures.h"
#include "tests/engine/test_voice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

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
    InstrumentManager manager(&engine);
    kivtest::TreeLoader loader;
    auto* entry = new InstrumentEntry(engine.effectsMixer);
    entry->location = velmora::InstrumentLocation(0u);
    entry->SetLoader(&loader);
    const int id = manager.AddInstrument(entry);
    loader.makers[id] = [load] { return kivtest::MakePlayInstrument({BenchZone(load)}); };
    TavelinSynth* synth = engine.CreateTavelinSynth(&manager, dir.path.string() + "/", rate, voices, 16);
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
