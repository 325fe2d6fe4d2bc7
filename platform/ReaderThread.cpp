/*
 * Puts a thread to sleep on a signal counter with a time-out, and runs a function on a new thread
 * whose priority its starter raises.
 */
#include "platform/ReaderThread.h"

#include <pthread.h>
#include <sched.h>

namespace kivplatform {

void Wakeup::Signal()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++signals_;
    }
    cv_.notify_one();
}

bool Wakeup::Wait(std::chrono::nanoseconds timeout)
{
    std::unique_lock<std::mutex> hold(lock_);
    // Testing the counter makes an earlier signal return at once and lets a spurious wake-up go
    // back to waiting.
    const bool signalled = cv_.wait_for(hold, timeout, [this] { return signals_ != 0; });
    signals_ = 0;
    return signalled;
}

void Wakeup::Pause(std::chrono::nanoseconds duration)
{
    std::this_thread::sleep_for(duration);
}

Thread::~Thread()
{
    Join();
}

bool Thread::Start(std::function<void()> fn)
{
    // A thread whose function has returned stays joinable, so Join must come before another Start.
    if (thread_.joinable() || !fn)
        return false;
    try {
        thread_ = std::thread(std::move(fn));
    } catch (const std::system_error&) {
        return false;
    }
    realTime_ = RaisePriority(thread_);
    return true;
}

void Thread::Join()
{
    if (thread_.joinable())
        thread_.join();
}

bool Thread::RaisePriority(std::thread& thread)
{
    // Hosts run their audio threads at FIFO priorities well above the
    // minimum; the reader sits just above normal threads and below them.
    sched_param param{};
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    if (lowest < 0)
        return false;
    // Linux's FIFO minimum is 1, which gives 10.
    param.sched_priority = lowest + 9;
    return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param) == 0;
}

} // namespace kivplatform
