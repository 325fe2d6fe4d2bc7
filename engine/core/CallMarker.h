// The hand-off between a thread that makes calls (the audio thread's render)
// and a thread that must know when a call that may have seen an old flag
// has ended (the UI thread, before it frees what the call reads).
//
// The caller marks itself inside (Scope) and then reads the other side's
// flag; the other side stores its flag and then waits for the call under
// way (WaitForCallUnderWay). Each side stores its own flag and then reads
// the other's, which only sequential consistency orders: with
// acquire/release alone both loads could see the old values. So every
// access here, and to the flags it guards, is sequentially consistent.
//
// The wait ends when the call that was running when it looked has ended,
// even if the caller is already inside a later call (which sees the new
// flag): a caller that never pauses cannot keep the waiting side here.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace corvane {

class CallMarker {
public:
    // Calling thread: inside from construction to destruction.
    class Scope {
    public:
        explicit Scope(CallMarker& marker) : marker_(marker)
        {
            marker_.calls_.fetch_add(1);
            marker_.inside_.store(true);
        }
        ~Scope() { marker_.inside_.store(false); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CallMarker& marker_;
    };

    // Any thread.
    bool Inside() const { return inside_.load(); }
    uint64_t Calls() const { return calls_.load(); }

    // The waiting thread, after storing its own flag: returns once the call
    // under way (if any) has ended. pause() runs between looks.
    template <typename Pause> void WaitForCallUnderWay(Pause&& pause) const
    {
        if (!inside_.load())
            return;
        const uint64_t running = calls_.load();
        while (inside_.load() && calls_.load() == running)
            pause();
    }
    void WaitForCallUnderWay() const
    {
        WaitForCallUnderWay([] { std::this_thread::yield(); });
    }

private:
    std::atomic<bool> inside_{false};  // calling thread writes
    std::atomic<uint64_t> calls_{0};   // calling thread writes: calls begun so far
};

} // namespace corvane
