// The disk streamer under load: 64 and 128 streams of distinct 16- and
// 24-bit stereo files, read by the real reader thread while one consumer
// drains every stream's ring at 44.1 kHz in 64-frame blocks (paced in real
// time, as an audio callback would). The files' pages are dropped from the
// system cache first where that is permitted, so the reader meets the disk.
//
// Each run prints:
//   underruns     blocks a voice met without its data (goal: 0)
//   reader_MBps   bytes the reader read and converted per second of its
//                 busy time (passes, not rests)
//   raw_MBps      the reference measured in the same run: plain positioned
//                 reads of the same files in the same page size, cache
//                 dropped likewise
//   ratio         reader_MBps / raw_MBps
//   pass_ms       the mean time of one pass over all streams
//   needed_MBps   what real-time playback of the streams consumes
//
//   bench_disk_streaming --benchmark_filter=Streams
#include "engine/sampler/DFDEngine.h"
#include "engine/sampler/DFDFileView.h"
#include "engine/sampler/SampleDataDFD.h"
#include "platform/FileAccess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvane;

constexpr int kRate = 44100;
constexpr int kBlock = 64;
constexpr double kSeconds = 3.0;

void Put32(std::vector<char>& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}
void Put16(std::vector<char>& s, uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void PutId(std::vector<char>& s, const char* id) { s.insert(s.end(), id, id + 4); }

// A plain stereo PCM file of frames frames of noise.
void WriteWav(const std::string& path, int bits, long frames, uint32_t seed)
{
    const int align = bits / 8 * 2;
    const uint32_t dataBytes = uint32_t(frames * align);
    std::vector<char> h;
    PutId(h, "RIFF");
    Put32(h, 36 + dataBytes);
    PutId(h, "WAVE");
    PutId(h, "fmt ");
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, 2);
    Put32(h, kRate);
    Put32(h, uint32_t(kRate * align));
    Put16(h, uint16_t(align));
    Put16(h, uint16_t(bits));
    PutId(h, "data");
    Put32(h, dataBytes);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), std::streamsize(h.size()));
    std::mt19937 rng(seed);
    std::vector<char> chunk(1 << 16);
    for (uint32_t done = 0; done < dataBytes;) {
        const uint32_t n = std::min<uint32_t>(uint32_t(chunk.size()), dataBytes - done);
        for (uint32_t i = 0; i < n; ++i)
            chunk[i] = char(rng() >> 24);
        out.write(chunk.data(), n);
        done += n;
    }
}

struct Folder {
    Folder()
    {
        path = fs::temp_directory_path() / ("kiv-bench-stream-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

// Positioned reads of whole files in pages: the reference.
double RawMegabytesPerSecond(const std::vector<std::string>& paths, uint32_t page)
{
    auto& files = kivplatform::SystemFiles();
    for (const auto& p : paths)
        files.DropCache(p);
    std::vector<char> buffer(page);
    uint64_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<int> handles;
    std::vector<int64_t> sizes;
    for (const auto& p : paths) {
        handles.push_back(files.Open(p));
        int64_t size = 0;
        files.FileSize(p, size);
        sizes.push_back(size);
    }
    // Round-robin, one page per file per pass, as the reader goes.
    for (int64_t offset = 0;; offset += page) {
        bool any = false;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (offset >= sizes[i])
                continue;
            const size_t n = size_t(std::min<int64_t>(page, sizes[i] - offset));
            if (files.ReadAt(handles[i], offset, buffer.data(), n, false))
                bytes += n;
            any = true;
        }
        if (!any)
            break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int h : handles)
        files.Close(h);
    return double(bytes) / 1e6 / seconds;
}

void Streams(benchmark::State& state)
{
    const int streams = int(state.range(0));
    const int bits = int(state.range(1));
    const long frames = long((kSeconds + 1.5) * kRate);
    Folder folder;
    std::vector<std::string> paths;
    for (int i = 0; i < streams; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%03d.wav", i);
        paths.push_back((folder.path / name).string());
        WriteWav(paths.back(), bits, frames, uint32_t(1000 * bits + i));
    }
    const double rawMBps = RawMegabytesPerSecond(paths, DFDFile::kDefaultPageSize);

    for (auto _ : state) {
        for (const auto& p : paths)
            kivplatform::SystemFiles().DropCache(p);
        DFDEngine engine(streams, DFDFile::kDefaultPageSize);
        std::vector<DFDFile*> files;
        std::vector<std::unique_ptr<SampleDataDFD>> data;
        std::vector<std::unique_ptr<DFDFileView>> views;
        for (const auto& p : paths) {
            files.push_back(new DFDFile(p, &engine));
            data.push_back(std::make_unique<SampleDataDFD>(files.back(), 0, -1));
        }
        // The preloads are in memory; the stream data is not.
        for (const auto& p : paths)
            kivplatform::SystemFiles().DropCache(p);
        const uint64_t bytesBefore = engine.BytesRead();
        const uint64_t passesBefore = engine.Passes();
        const uint64_t nanosBefore = engine.PassNanoseconds();
        for (int i = 0; i < streams; ++i) {
            views.push_back(std::make_unique<DFDFileView>(&engine));
            views.back()->SetFile(unsigned(i), files[size_t(i)], data[size_t(i)]->GetStartPtr(),
                                  data[size_t(i)]->GetLoopStartPtr());
        }

        // The consumer: every 64 frames of real time, each voice asks for its
        // block (and again where the window ends inside it) and sums it.
        const long blocks = long(kSeconds * kRate / kBlock);
        const auto t0 = std::chrono::steady_clock::now();
        double sum = 0;
        for (long b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(t0 + std::chrono::nanoseconds(int64_t(1e9 * double(b * kBlock) / kRate)));
            const int first = int(b * kBlock);
            for (auto& view : views) {
                for (int f = first; f < first + kBlock;) {
                    void* p = nullptr;
                    const long long limit = view->GetDFDData(&p, f);
                    if (!p)
                        break;
                    const float* d = static_cast<const float*>(p);
                    const int end = int(std::min<long long>(limit, first + kBlock));
                    for (; f < end; ++f)
                        sum += d[2 * f];
                    if (end <= f && limit <= f)
                        break;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
        const double busySeconds = double(engine.PassNanoseconds() - nanosBefore) / 1e9;
        const uint64_t passes = engine.Passes() - passesBefore;
        const double readerMBps = double(engine.BytesRead() - bytesBefore) / 1e6 / std::max(busySeconds, 1e-9);
        state.counters["underruns"] = double(engine.Underruns());
        state.counters["reader_MBps"] = readerMBps;
        state.counters["raw_MBps"] = rawMBps;
        state.counters["ratio"] = readerMBps / rawMBps;
        state.counters["pass_ms"] = passes ? busySeconds * 1e3 / double(passes) : 0.0;
        state.counters["needed_MBps"] = double(streams) * kRate * 2 * (bits / 8) / 1e6;
        state.counters["realtime_reader"] = engine.ReaderIsRealTime() ? 1 : 0;
        views.clear();
        data.clear();
    }
}

BENCHMARK(Streams)
    ->ArgNames({"streams", "bits"})
    ->Args({64, 16})
    ->Args({64, 24})
    ->Args({128, 16})
    ->Args({128, 24})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
