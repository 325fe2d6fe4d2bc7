// Speed of SRConvert on 10 s of stereo audio, 48 -> 44.1 kHz and
// 44.1 -> 96 kHz, beside a plain linear-interpolation loop over the same data
// in the same run. Each result carries output frames per second; the last
// lines print SRConvert's time as a ratio to the linear loop's (goal: at most
// 2.0).
#include "engine/sampler/SRConvert.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using corvane::SRConvert;

namespace {

struct Ratio {
    int L, M, sourceRate;
};
const Ratio kRatios[] = {{147, 160, 48000}, {320, 147, 44100}};

std::vector<float> Noise(size_t samples)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(samples);
    for (float& x : v)
        x = dist(rng);
    return v;
}

void BM_SRConvert(benchmark::State& state)
{
    const Ratio r = kRatios[state.range(0)];
    const int frames = r.sourceRate * 10;
    const std::vector<float> in = Noise(size_t(frames) * 2);
    SRConvert src;
    int largest = 0;
    src.SRCInit(r.L, r.M, 2, frames, &largest);
    std::vector<float> out(size_t(largest) * 2);
    int produced = 0;
    for (auto _ : state) {
        // Each pass converts the file anew from silence and phase 0.
        state.PauseTiming();
        src.SRCInit(r.L, r.M, 2, frames, &largest);
        state.ResumeTiming();
        produced = src.SRCProcess(in.data(), out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * produced, benchmark::Counter::kIsRate);
}

// The reference: one linear interpolation per channel and output frame.
void BM_LinearInterpolation(benchmark::State& state)
{
    const Ratio r = kRatios[state.range(0)];
    const int frames = r.sourceRate * 10;
    const std::vector<float> in = Noise(size_t(frames) * 2);
    const long long outFrames = SRConvert::OutputFramesFor(r.L, r.M, frames);
    std::vector<float> out(size_t(outFrames) * 2);
    const double step = double(r.M) / double(r.L);
    for (auto _ : state) {
        double pos = 0.0;
        for (long long j = 0; j < outFrames; ++j, pos += step) {
            const long long i = (long long)pos;
            const float f = float(pos - double(i));
            const long long k = i + 1 < frames ? i + 1 : i;
            out[2 * j] = in[2 * i] + (in[2 * k] - in[2 * i]) * f;
            out[2 * j + 1] = in[2 * i + 1] + (in[2 * k + 1] - in[2 * i + 1]) * f;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * double(outFrames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SRConvert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearInterpolation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* names[] = {"48 -> 44.1 kHz", "44.1 -> 96 kHz"};
    for (int i = 0; i < 2; ++i) {
        char srcName[64];
        char linearName[64];
        std::snprintf(srcName, sizeof srcName, "BM_SRConvert/%d", i);
        std::snprintf(linearName, sizeof linearName, "BM_LinearInterpolation/%d", i);
        const auto a = reporter.times.find(srcName);
        const auto b = reporter.times.find(linearName);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("SRConvert / linear interpolation, %s: %.2f x the time\n", names[i],
                        a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
