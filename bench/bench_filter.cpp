// Speed of Filter::Process per type on stereo control blocks of 441 frames,
// beside a plain direct-form-I biquad loop as the reference. Each result
// carries frames per second ("frames/s"); the biquad types (1-10) should run
// within 1.5 x of the reference with the same number of sections.
//
//   bench_filter --benchmark_filter='Filter|Reference'
#include "engine/dsp/Filter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using corvane::Filter;

namespace {

constexpr int kFrames = 441;
constexpr double kRate = 44100.0;

std::vector<double> Noise()
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    std::vector<double> buffer(2 * kFrames);
    for (double& v : buffer)
        v = dist(rng);
    return buffer;
}

void SetUp(Filter& f, int type)
{
    f.SetSampleRate(kRate);
    f.Reset();
    f.SetEnvAmpGain(1.0);
    f.SetParams(type, 1000.0, 6.0);
    f.SetSaturation(64.0f, true);
}

void Report(benchmark::State& state)
{
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// Process on one stereo block per iteration. With controlUpdate the same
// settings are handed over before every block, as a voice's control update
// does: unchanged settings must not cost a coefficient computation.
void RunFilter(benchmark::State& state, bool controlUpdate)
{
    const int type = int(state.range(0));
    Filter f;
    SetUp(f, type);
    std::vector<double> buffer = Noise();
    for (auto _ : state) {
        if (controlUpdate) {
            f.SetParams(type, 1000.0, 6.0);
            f.SetSaturation(64.0f, false);
        }
        f.Process(buffer.data(), kFrames, 2);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(Filter::TypeName(type));
    Report(state);
}

void BM_FilterProcess(benchmark::State& state) { RunFilter(state, false); }
BENCHMARK(BM_FilterProcess)->DenseRange(1, 18);

void BM_FilterControlBlock(benchmark::State& state) { RunFilter(state, true); }
BENCHMARK(BM_FilterControlBlock)->DenseRange(1, 18);

// The reference: a textbook direct-form-I low-pass over interleaved stereo,
// one or two sections in series, each its own pass over the block.
void BM_ReferenceBiquad(benchmark::State& state)
{
    const int sections = int(state.range(0));
    const double w = 2.0 * M_PI * 1000.0 / kRate, alpha = std::sin(w) / (2.0 * 1.4);
    const double n = 1.0 + alpha, c = std::cos(w);
    const double b0 = (1 - c) / 2 / n, b1 = (1 - c) / n, b2 = b0;
    const double a1 = -2 * c / n, a2 = (1 - alpha) / n;
    double z[2][2][4] = {};  // section, channel, {x1, x2, y1, y2}
    std::vector<double> buffer = Noise();
    for (auto _ : state) {
        for (int s = 0; s < sections; ++s)
            for (int i = 0; i < kFrames; ++i)
                for (int ch = 0; ch < 2; ++ch) {
                    double* d = z[s][ch];
                    const double x = buffer[2 * i + ch];
                    const double y = b0 * x + b1 * d[0] + b2 * d[1] - a1 * d[2] - a2 * d[3] +
                                     Filter::DENORMAL;
                    d[1] = d[0];
                    d[0] = x;
                    d[3] = d[2];
                    d[2] = y;
                    buffer[2 * i + ch] = y;
                }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(sections == 1 ? "one section" : "two sections");
    Report(state);
}
BENCHMARK(BM_ReferenceBiquad)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
