// Note handling of the synth with the test voice kind: starting notes on
// free voices, stealing from a full pool, and the render pass that returns
// ended voices to the free list.
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "tests/engine/test_voice.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;
using kivtest::PlayZone;
using kivtest::SynthFixture;

// Notes on a pool of 64 voices whose notes end one block after their
// note-off: each iteration plays a note and releases it.
void BM_NoteOnOffRender(benchmark::State& state)
{
    SynthFixture f;
    f.Play(64, [] { return std::vector<Zone*>{new PlayZone(), new PlayZone(0, 127, 1)}; });
    int key = 0;
    for (auto _ : state) {
        f.On(key);
        f.Off(key);
        f.Render();
        key = (key + 1) & 127;
    }
    benchmark::DoNotOptimize(f.synth->activeVoices.size());
}
BENCHMARK(BM_NoteOnOffRender);

// A full pool: every note steals by score among 64 sounding voices.
void BM_StealFromFullPool(benchmark::State& state)
{
    SynthFixture f;
    f.Play(64, [] { return std::vector<Zone*>{new PlayZone()}; });
    for (int k = 0; k < 64; ++k)
        f.On(k);
    f.Render();
    int key = 64;
    for (auto _ : state) {
        f.On(key);
        f.Render();  // the stolen voice takes its waiting note
        key = 64 + ((key + 1) & 63);
    }
    benchmark::DoNotOptimize(f.synth->activeVoices.size());
}
BENCHMARK(BM_StealFromFullPool);

} // namespace

BENCHMARK_MAIN();
