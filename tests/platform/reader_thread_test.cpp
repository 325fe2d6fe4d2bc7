/*
 * Drives a wake-up object and a thread wrapper through their rules: a signal is kept until one
 * wait takes it, and a thread runs one body at a time but can be started again after a join.
 * Promises order the two threads, so no test rests on sleeping.
 */
#include "platform/ReaderThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using namespace std::chrono_literals;

TEST(Wakeup, TimesOutWithoutASignal)
{
    kivplatform::Wakeup w;
    EXPECT_FALSE(w.Wait(1ms));
}

TEST(Wakeup, ASignalGivenBeforeTheWaitIsKeptAndBurstsCostOneWakeUp)
{
    kivplatform::Wakeup w;
    w.Signal();
    w.Signal();
    w.Signal();
    EXPECT_TRUE(w.Wait(0ns));
    EXPECT_FALSE(w.Wait(0ns));
}

TEST(Wakeup, ASignalFromAnotherThreadEndsALongWait)
{
    kivplatform::Wakeup w;
    std::promise<void> waiting;
    kivplatform::Thread t;
    std::atomic<bool> woke{false};
    ASSERT_TRUE(t.Start([&] {
        waiting.set_value();
        // Hours: only the signal can end this wait in a passing run.
        woke.store(w.Wait(std::chrono::hours(1)));
    }));
    // The body is running by now but may not have reached Wait yet; a signal is kept, so either
    // order passes.
    waiting.get_future().wait();
    w.Signal();
    t.Join();
    EXPECT_TRUE(woke.load());
    EXPECT_FALSE(t.Running());
}

TEST(Thread, RunsOnceJoinsAndRefusesASecondStartWhileRunning)
{
    kivplatform::Thread t;
    // Holds the first body open until the checks on Running and the refused start are done.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> runs{0};
    ASSERT_TRUE(t.Start([&] {
        released.wait();
        runs.fetch_add(1);
    }));
    EXPECT_TRUE(t.Running());
    EXPECT_FALSE(t.Start([&] { runs.fetch_add(1); }));
    release.set_value();
    t.Join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(t.Start([&] { runs.fetch_add(1); }));  // may start again once ended
    t.Join();
    EXPECT_EQ(runs.load(), 2);
}

} // namespace
