// The hand-off between the audio thread's calls and a thread that waits for
// the call under way: driven step by step with latches, never by timing.
#include "engine/core/CallMarker.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace {

using corvane::CallMarker;

TEST(CallMarker, NoCallInsideMeansNoWait)
{
    CallMarker marker;
    int pauses = 0;
    marker.WaitForCallUnderWay([&] { ++pauses; });
    EXPECT_EQ(pauses, 0);
    {
        CallMarker::Scope call(marker);
        EXPECT_TRUE(marker.Inside());
    }
    EXPECT_FALSE(marker.Inside());
    EXPECT_EQ(marker.Calls(), 1u);
    marker.WaitForCallUnderWay([&] { ++pauses; });
    EXPECT_EQ(pauses, 0);
}

TEST(CallMarker, TheWaitLastsUntilTheCallUnderWayHasEnded)
{
    CallMarker marker;
    std::latch inside(1);
    std::latch release(1);
    std::atomic<bool> left{false};
    std::thread caller([&] {
        {
            CallMarker::Scope call(marker);
            inside.count_down();
            release.wait();
            left.store(true);  // still inside: the scope ends below
        }
    });
    inside.wait();
    int pauses = 0;
    marker.WaitForCallUnderWay([&] {
        // The waiter is waiting now: only then may the call end.
        if (++pauses == 1)
            release.count_down();
        std::this_thread::yield();
    });
    EXPECT_GE(pauses, 1);
    EXPECT_TRUE(left.load());
    EXPECT_FALSE(marker.Inside());
    caller.join();
}

TEST(CallMarker, ALaterCallDoesNotProlongTheWait)
{
    CallMarker marker;
    std::latch firstInside(1);
    std::latch endFirst(1);
    std::latch secondInside(1);
    std::latch endSecond(1);
    std::thread caller([&] {
        {
            CallMarker::Scope call(marker);
            firstInside.count_down();
            endFirst.wait();
        }
        CallMarker::Scope call(marker);
        secondInside.count_down();
        endSecond.wait();
    });
    firstInside.wait();
    int pauses = 0;
    marker.WaitForCallUnderWay([&] {
        if (++pauses == 1) {
            // The first call ends and a second begins while we wait.
            endFirst.count_down();
            secondInside.wait();
        }
    });
    // Back although the caller is inside again (the second call saw
    // whatever the waiter stored before it waited).
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(marker.Inside());
    EXPECT_EQ(marker.Calls(), 2u);
    endSecond.count_down();
    caller.join();
}

} // namespace
