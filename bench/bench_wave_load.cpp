// Loading a 60 s stereo 24-bit WAV file (48 kHz) as floats at the file's
// own rate, from the page cache, beside a plain read of the same file's
// bytes in the same run. Prints the load's speed in GB/s (goal: at least 1)
// and its time as a ratio to the plain read.
#include "engine/sampler/WaveFileReader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using corvane::WaveFileReader;

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = kRate * 60;

std::string g_file;
long long g_bytes = 0;

void WriteFixture()
{
    g_file = (std::filesystem::temp_directory_path() /
              ("kiv-bench-" + std::to_string(std::random_device{}()) + ".wav"))
                 .string();
    // Two channels of 3 bytes make 6 bytes a frame: 2,880,000 frames give 17,280,000 bytes.
    const uint32_t dataBytes = uint32_t(kFrames) * 6;
    // Both helpers write the integer's bytes as they lie in memory, which matches WAV's
    // little-endian fields on a little-endian host.
    auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make the 36.
    u32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(out, 16);
    u16(out, 1);
    u16(out, 2);
    u32(out, kRate);
    u32(out, kRate * 6);
    u16(out, 6);
    u16(out, 24);
    out.write("data", 4);
    u32(out, dataBytes);
    std::vector<char> data(dataBytes);
    // The fixed seed gives the same sample bytes on each run; just the file name is random.
    std::mt19937 rng(5);
    for (char& c : data)
        c = char(rng());
    out.write(data.data(), std::streamsize(data.size()));
    out.close();
    g_bytes = (long long)std::filesystem::file_size(g_file);
}

void BM_LoadWave(benchmark::State& state)
{
    for (auto _ : state) {
        // The reader is built anew in each iteration, so its construction is timed with the read.
        WaveFileReader reader(g_file.c_str());
        float* samples = nullptr;
        long long frames = kFrames;
        int bits = 0, rate = 0, channels = 0;
        reader.ReadAudio(&samples, frames, bits, rate, channels);
        benchmark::DoNotOptimize(samples);
        // ReadAudio hands over the sample array, which is freed here, within the timed loop.
        delete[] samples;
    }
    // Counts the file's bytes, not the floats produced (4 bytes a sample against 3 in the file),
    // so the rate compares directly with the plain read's.
    state.SetBytesProcessed(int64_t(state.iterations()) * g_bytes);
}

// The reference: the file's bytes read into a buffer of their size.
void BM_PlainRead(benchmark::State& state)
{
    for (auto _ : state) {
        std::ifstream in(g_file, std::ios::binary);
        // A plain new char[] leaves the buffer uninitialised; std::make_unique would zero it first
        // and add that time to the reference.
        std::unique_ptr<char[]> bytes(new char[size_t(g_bytes)]);
        in.read(bytes.get(), std::streamsize(g_bytes));
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_bytes);
}

BENCHMARK(BM_LoadWave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Skips aggregate rows such as mean and median. Of several runs with the same name, the
        // last one's time stays in the map.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Must come before the benchmarks run, since both read the path and size it stores.
    WriteFixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto load = reporter.seconds.find("BM_LoadWave");
    const auto plain = reporter.seconds.find("BM_PlainRead");
    if (load != reporter.seconds.end() && load->second > 0) {
        // Bytes over seconds per iteration: a load of 10 ms would print 17,280,044 / 0.010 / 1e9,
        // about 1.73 GB/s. A benchmark filter that leaves the load out suppresses the whole line.
        std::printf("60 s stereo 24-bit WAV load: %.2f GB/s", double(g_bytes) / load->second / 1e9);
        if (plain != reporter.seconds.end() && plain->second > 0)
            std::printf(", %.2f x the time of a plain read of its bytes", load->second / plain->second);
        std::printf("\n");
    }
    // With an error code, a failed removal is ignored instead of throwing.
    std::error_code ignored;
    std::filesystem::remove(g_file, ignored);
    benchmark::Shutdown();
    return 0;
}
