// What the disk reader thread needs of the system: a wake-up that other
// threads signal and that the reader waits on with a time-out, a sleep
// between passes, and a thread of its own that runs at raised priority
// where the system allows it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kivplatform {

// A wake-up: Signal from any thread ends the current or next Wait.
class IWakeup {
public:
    virtual ~IWakeup() = default;
    // Any thread (the audio thread included: the lock is held only for the
    // counter update, never across a wait or any I/O).
    virtual void Signal() = 0;
    // Reader thread: returns true when signalled (now or since the last
    // wait), false when the time-out passed first.
    virtual bool Wait(std::chrono::nanoseconds timeout) = 0;
    // Reader thread: the rest after a pass over the streams.
    virtual void Pause(std::chrono::nanoseconds duration) = 0;
};

// Mutex, condition variable and a counter of signals. A Wait consumes every
// signal given before it, so a burst of signals costs one wake-up.
class Wakeup : public IWakeup {
public:
    void Signal() override;
    bool Wait(std::chrono::nanoseconds timeout) override;
    void Pause(std::chrono::nanoseconds duration) override;

private:
    std::mutex lock_;
    std::condition_variable cv_;
    uint64_t signals_ = 0;  // guarded by lock_
};

// A joinable thread. Start runs fn on a new thread and then tries to raise
// its priority; a refusal (no permission) is ignored, the thread then runs
// at normal priority.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Joins a thread still running: the owner must have asked it to end.
    ~Thread();

    // UI thread. False when a thread is already running or none could be made.
    bool Start(std::function<void()> fn);
    // UI thread: waits for the thread to end; nothing when none runs.
    void Join();
    bool Running() const { return thread_.joinable(); }
    // Whether the raised priority was granted.
    bool RealTime() const { return realTime_; }

    // Asks for a real-time (FIFO) priority below the usual audio priorities
    // for the given thread; false when the system refuses.
    static bool RaisePriority(std::thread& thread);

private:
    std::thread thread_;
    bool realTime_ = false;
};

} // namespace kivplatform
