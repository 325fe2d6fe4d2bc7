// A sample zone's numbered parameters as modulation offsets reach them
// (OffsetParamValue: a get, the bounds, a set, each through the id table),
// beside the same conversions written straight into the fields as the
// reference. Prints the table path's time as a ratio to the reference.
#include "engine/modulation/EngineUnits.h"
#include "engine/sampler/SamplerZone.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// Cutoff (stored float), pan (percent), attack (log-form time), fine tune
// (integer, recomputes the pitch).
constexpr int kIds[] = {27, 88, 3, 54};

void BM_OffsetThroughTable(benchmark::State& state)
{
    SamplerZone zone;
    zone.SetParamValue(27, 1000);
    zone.SetParamValue(3, 0.01);
    double offset = 1e-3;
    for (auto _ : state) {
        for (int id : kIds)
            benchmark::DoNotOptimize(zone.OffsetParamValue(id, offset, -1e6, 1e6));
        offset = -offset;
    }
    benchmark::DoNotOptimize(zone.pitch);
}
BENCHMARK(BM_OffsetThroughTable);

// The reference: the same four conversions, each field named in the code.
void BM_OffsetDirect(benchmark::State& state)
{
    SamplerZone zone;
    zone.SetParamValue(27, 1000);
    zone.SetParamValue(3, 0.01);
    double offset = 1e-3;
    auto bound = [](double v) { return std::min(std::max(v, -1e6), 1e6); };
    for (auto _ : state) {
        zone.filterFrequency = float(bound(double(zone.filterFrequency) + offset));
        zone.pan = SaturateToInt32(bound(double(zone.pan) / 655360.0 + offset) * 655360.0);
        EnvelopeParams& amp = zone.envelopes[SamplerZone::kAmpEnv];
        const double attack = bound(EngineUnitsToLinear(amp.attackTime) + offset);
        amp.attackTime = attack > 0.0 ? SaturateToInt32(78643200.0 * std::log2(attack)) : kHardZero;
        zone.fineTune = SaturateToInt32(bound(double(zone.fineTune) + offset));
        zone.UpdatePitch();
        benchmark::ClobberMemory();
        offset = -offset;
    }
    benchmark::DoNotOptimize(zone.pitch);
}
BENCHMARK(BM_OffsetDirect);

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
    const auto table = reporter.times.find("BM_OffsetThroughTable");
    const auto direct = reporter.times.find("BM_OffsetDirect");
    if (table != reporter.times.end() && direct != reporter.times.end() && direct->second > 0)
        std::printf("four parameter offsets through the id table / written directly: %.2f x the time\n",
                    table->second / direct->second);
    benchmark::Shutdown();
    return 0;
}
