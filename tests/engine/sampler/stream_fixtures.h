// Streamed-sample fixtures: WAV files of awkward lengths written into a temp
// folder, their in-memory data for comparison, and a wake-up that lets
// threaded tests follow the reader's passes without sleeping.
#pragma once

#include "engine/sampler/DFDEngine.h"
#include "engine/sampler/DFDFile.h"
#include "engine/sampler/SampleData.h"
#include "platform/ReaderThread.h"
#include "engine/sampler/wav_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kivtest {

struct StreamWav {
    int channels = 1;
    int bits = 16;
    int frames = 0;
    // Bytes of a chunk placed before "fmt " (moves the data offset); 0: none.
    int padBefore = 0;
    uint32_t seed = 1;
};

// The PCM bytes of w: a fixed-seed noise, full scale.
inline std::string StreamPcm(const StreamWav& w)
{
    std::string out;
    uint32_t x = w.seed * 2654435761u + 12345u;
    const int samples = w.frames * w.channels;
    out.reserve(size_t(samples) * size_t(w.bits / 8));
    for (int i = 0; i < samples; ++i) {
        x = x * 1664525u + 1013904223u;
        const uint32_t v = x >> 8;
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
        if (w.bits == 24)
            out += char((v >> 16) & 0xFF);
    }
    return out;
}

// A whole file: ["bext" pad], "fmt ", "data", and a trailing "LIST" chunk
// of non-zero bytes that must never be read as audio.
inline std::string StreamWavBytes(const StreamWav& w)
{
    WavBuilder b;
    if (w.padBefore > 0)
        b.Chunk("bext", std::string(size_t(w.padBefore), 'p'));
    return b.Chunk("fmt ", FmtBody(w.channels, 44100, w.bits))
        .Chunk("data", StreamPcm(w))
        .Chunk("LIST", std::string(64, '\x7f'))
        .NoTail()
        .Bytes();
}

// The file's samples as the in-memory loader gives them.
inline std::vector<float> InMemory(const std::string& path)
{
    corvane::SampleData data(true);
    EXPECT_TRUE(data.doLoadSampleData(path, 44100));
    const float* s = data.GetSamples();
    return std::vector<float>(s, s + data.GetNumFrames() * data.GetNumChannels());
}

// The real wake-up, with the rest after each pass replaced by a count that
// tests can wait on (so the reader runs as fast as it can).
class PassWakeup : public kivplatform::IWakeup {
public:
    void Signal() override
    {
        signals_.fetch_add(1);
        real_.Signal();
        Notify();
    }
    bool Wait(std::chrono::nanoseconds timeout) override
    {
        lastTimeout_.store(timeout.count());
        waits_.fetch_add(1);
        Notify();
        return real_.Wait(timeout);
    }
    void Pause(std::chrono::nanoseconds duration) override
    {
        lastPause_.store(duration.count());
        pauses_.fetch_add(1);
        Notify();
        std::this_thread::yield();
    }
    // Blocks until pred() holds, checking again after every signal, wait and
    // pass of the reader.
    template <typename Pred>
    void WaitUntil(Pred pred)
    {
        for (;;) {
            const uint64_t seen = events_.load();
            if (pred())
                return;
            std::unique_lock<std::mutex> hold(lock_);
            cv_.wait(hold, [&] { return events_.load() != seen; });
        }
    }
    uint64_t Signals() const { return signals_.load(); }
    uint64_t Waits() const { return waits_.load(); }
    uint64_t Pauses() const { return pauses_.load(); }
    std::chrono::nanoseconds LastTimeout() const { return std::chrono::nanoseconds(lastTimeout_.load()); }
    std::chrono::nanoseconds LastPause() const { return std::chrono::nanoseconds(lastPause_.load()); }

private:
    void Notify()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            events_.fetch_add(1);
        }
        cv_.notify_all();
    }

    kivplatform::Wakeup real_;
    std::mutex lock_;
    std::condition_variable cv_;
    std::atomic<uint64_t> events_{0};
    std::atomic<uint64_t> signals_{0};
    std::atomic<uint64_t> waits_{0};
    std::atomic<uint64_t> pauses_{0};
    std::atomic<int64_t> lastTimeout_{0};
    std::atomic<int64_t> lastPause_{0};
};

} // namespace kivtest
