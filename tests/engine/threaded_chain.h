// Tools for deterministic tests of the effect chain with a real audio
// thread: a gate that a thread blocks on until the test lets it pass, a
// render thread that counts the renders it has run, and a chain that lets
// the test see (and hold) the UI thread inside its wait for the render.
#pragma once

#include "engine/effects/EffectsMixer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kivtest {

// A thread calling Pass() waits there until the test allows it through.
// Arrivals are counted, so the test knows when a thread is waiting. The
// time limits only end a test that would otherwise hang on a fault; no
// result depends on them.
class Gate {
public:
    static constexpr std::chrono::seconds kGiveUp{20};

    void Pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_ || permits_ > 0; });
        if (!open_)
            --permits_;
    }
    // True once n threads have arrived in all.
    bool WaitForArrivals(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGiveUp, [&] { return arrivals_ >= n; });
    }
    // Lets one more waiting (or later) thread through.
    void Allow()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++permits_;
        changed_.notify_all();
    }
    // Lets everyone through from now on.
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int Arrivals()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrivals_ = 0;
    int permits_ = 0;
    bool open_ = false;
};

// A flag one thread raises and another waits for.
class Signal {
public:
    void Raise()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, Gate::kGiveUp, [this] { return raised_; });
    }
    bool IsRaised()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return raised_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// The audio thread: renders the chain block after block, without pause,
// until stopped, and counts the renders that have returned.
class RenderThread {
public:
    explicit RenderThread(corvane::EffectsMixer& chain, int frames = 64)
        : chain_(chain), frames_(frames), thread_([this] { Run(); })
    {
    }
    ~RenderThread() { Stop(); }

    // Returns once n renders have run in all (false only when the chain
    // never gets there).
    bool WaitForRenders(long n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return rendered_.wait_for(lock, Gate::kGiveUp, [&] { return renders_ >= n; });
    }
    long Renders()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return renders_;
    }
    void Stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run()
    {
        std::vector<float> left(size_t(frames_), 0.1f), right(size_t(frames_), 0.2f);
        float* buffers[2] = {left.data(), right.data()};
        while (!stop_.load()) {
            chain_.Render(buffers, frames_, 2);
            std::lock_guard<std::mutex> lock(mutex_);
            ++renders_;
            rendered_.notify_all();
        }
    }

    corvane::EffectsMixer& chain_;
    int frames_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable rendered_;
    long renders_ = 0;
    std::thread thread_;  // last: starts once everything above is set up
};

// A chain whose wait for the running render calls onPause at each pause
// (set it before any thread uses the chain).
class WatchedChain : public corvane::EffectsMixer {
public:
    using EffectsMixer::EffectsMixer;
    std::function<void()> onPause;

protected:
    void PauseWhileWaiting() const override
    {
        if (onPause)
            onPause();
        else
            EffectsMixer::PauseWhileWaiting();
    }
};

} // namespace kivtest
