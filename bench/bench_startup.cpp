// Start-up: the plug-in opened, the peer kit's program loaded and its first
// block rendered, as a host does it (the bundle loaded through the VST 2.4
// entry point by kivhost's offline host), beside the time to read the same
// bytes: the instrument file and each WAV's preload (its first 128 KB and a
// frame), read as the preloads are read (past the page cache).
//
// The peer kit is made once by ../shared/peer/make-kit.sh (KIV_PEER_DIR
// overrides the folder) and peerkit, in a scratch folder with its own data
// folder (XDG_DATA_HOME); without the kit maker the bench is skipped.
//
// Printed after the runs: the start-up's median time against the goal of
// 40 ms (warm: the plug-in's code and the kit in the page cache, but for
// the preloads, which are read past it by design), and its ratio to the
// reading of its bytes.
//
//   bench_startup [--benchmark_repetitions=9]
#include "tools/kivhost/OfflineHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kBlock = 256;
constexpr size_t kPreloadBytes = 131072;

struct PeerKit {
    PeerKit()
    {
        const char* peerDir = std::getenv("KIV_PEER_DIR");
        const fs::path maker =
            fs::path(peerDir ? peerDir : KIV_SOURCE_DIR "/../shared/peer") / "make-kit.sh";
        if (!fs::exists(maker)) {
            error = "no " + maker.string() + " (set KIV_PEER_DIR)";
            return;
        }
        folder = fs::temp_directory_path() / ("kiv-bench-startup-" + std::to_string(::getpid()));
        const fs::path instruments = folder / "instrument";
        const fs::path data = folder / "xdg" / "Brennick" / "RPD" / "TheKiv";
        fs::create_directories(instruments / "Samples");
        fs::create_directories(data / "Effects" / "x64");
        std::ofstream(data / "TheKiv.txt") << (instruments / "Samples").string() << "\n";
        const std::string make = "'" + maker.string() + "' '" + (folder / "kit").string() + "' >/dev/null";
        const std::string peerkit = "'" KIV_BUILD_DIR "/tools/peerkit' '" + (folder / "kit" / "samples").string() +
                                    "' '" + (instruments / "Peer.qrv").string() + "' >/dev/null";
        if (std::system(make.c_str()) != 0 || std::system(peerkit.c_str()) != 0) {
            error = "the peer kit could not be made";
            return;
        }
        ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
        files.push_back((instruments / "Peer.qrv").string());
        for (const auto& entry : fs::directory_iterator(folder / "kit" / "samples"))
            if (entry.path().extension() == ".wav")
                files.push_back(entry.path().string());
        std::sort(files.begin() + 1, files.end());
    }
    ~PeerKit()
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }
    fs::path folder;
    std::vector<std::string> files;  // the instrument file, then the WAVs
    std::string error;
};

PeerKit& Kit()
{
    static PeerKit kit;
    return kit;
}

void BM_StartUp(benchmark::State& state)
{
    if (!Kit().error.empty()) {
        state.SkipWithError(Kit().error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        kivhost::OfflineHost host;
        std::string error;
        if (!host.Load(KIV_BUILD_DIR "/KivInstrument.vst", kRate, kBlock, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const kivhost::RenderResult first = host.Render({}, double(kBlock) / kRate);
        const auto t1 = std::chrono::steady_clock::now();
        if (first.channels.empty() || first.channels[0].size() < size_t(kBlock)) {
            state.SkipWithError("no first block");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetLabel("plug-in opened, peer kit loaded, first block");
}
BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: the instrument file whole and each WAV's first 128 KB and
// a frame, each opened, read and closed, the WAVs' pages then dropped from
// the cache as the preloads drop theirs.
void BM_ReadTheSameBytes(benchmark::State& state)
{
    if (!Kit().error.empty()) {
        state.SkipWithError(Kit().error.c_str());
        return;
    }
    std::vector<char> buffer(kPreloadBytes + 64);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (size_t i = 0; i < Kit().files.size(); ++i) {
            const int fd = ::open(Kit().files[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                state.SkipWithError("a kit file cannot be opened");
                return;
            }
            const ssize_t got = ::pread(fd, buffer.data(), i == 0 ? buffer.size() : kPreloadBytes + 4, 0);
            if (i > 0)
                ::posix_fadvise(fd, 0, off_t(kPreloadBytes + 4), POSIX_FADV_DONTNEED);
            ::close(fd);
            bytes += got > 0 ? size_t(got) : 0;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = double(bytes);
    state.SetLabel("instrument file and 16 preloads");
}
BENCHMARK(BM_ReadTheSameBytes)->Unit(benchmark::kMillisecond);

// Prints the start-up against its goal and the reading of its bytes.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                seconds_[r.run_name.function_name].push_back(r.GetAdjustedRealTime() / 1e3);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double startUp = Median("BM_StartUp"), read = Median("BM_ReadTheSameBytes");
        if (startUp <= 0.0)
            return;
        std::printf("\nStart-up (median): %.1f ms (goal <= 40 ms: %.2fx of it)\n", startUp * 1e3,
                    startUp / 0.040);
        if (read > 0.0)
            std::printf("Reading the same bytes: %.2f ms; start-up / reading: %.1fx\n", read * 1e3,
                        startUp / read);
    }

private:
    double Median(const std::string& name)
    {
        auto it = seconds_.find(name);
        if (it == seconds_.end() || it->second.empty())
            return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    std::map<std::string, std::vector<double>> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
