#include "engine/sampler/DFDEngine.h"
#include "engine/synth/SynthEngine.h"

#include "engine/sampler/stream_fixtures.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace corvane {
namespace {

using kivtest::PassWakeup;

DFDEngine::Setup Synchronous(kivplatform::IWakeup* wakeup = nullptr)
{
    DFDEngine::Setup s;
    s.startThread = false;
    s.wakeup = wakeup;
    return s;
}

std::vector<FILEINFO*> TakeAll(DFDEngine& e)
{
    std::vector<FILEINFO*> out;
    while (FILEINFO* r = e.GetDiskBuffer())
        out.push_back(r);
    return out;
}

class DFDEngineTest : public ::testing::Test {
protected:
};

TEST_F(DFDEngineTest, PoolOfSixtyFourRecordsOfFourPages)
{
    DFDEngine e(64, 65536, Synchronous());
    EXPECT_EQ(e.RecordCount(), 64);
    EXPECT_EQ(e.FreeCount(), 64u);
    EXPECT_EQ(e.Settings().DFD_PAGE_SIZE.load(), 65536u);
    EXPECT_EQ(e.Settings().DFD_VOICE_BUFF_SIZE.load(), 262144u);
    EXPECT_EQ(e.Settings().OFFSET_MASK.load(), ~uint64_t(65535));
    auto records = TakeAll(e);
    ASSERT_EQ(records.size(), 64u);
    EXPECT_EQ(e.GetDiskBuffer(), nullptr);
    for (FILEINFO* r : records) {
        ASSERT_NE(r->ring, nullptr);
        EXPECT_EQ(r->ring->Size(), 131078);  // 262144 / 2 + 6
        EXPECT_EQ(r->position.load(), -1);
        EXPECT_FALSE(r->active.load());
    }
    for (FILEINFO* r : records)
        e.FreeDiskBuffer(r);
    EXPECT_EQ(e.FreeCount(), 64u);
}

TEST_F(DFDEngineTest, PageSizeChangesRebuildThePoolWithTheSameCount)
{
    struct Case { unsigned asked; uint32_t page; int ring; } cases[] = {
        {32768, 32768, 65542},
        {131072, 131072, 262150},
        {200000, 131072, 262150},  // capped: a bigger page would overrun the scratch buffers
        {1000, 1024, 2054},        // rounded up to a power of two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        DFDEngine e(8, 65536, Synchronous());
        FILEINFO* before = e.GetDiskBuffer();
        e.FreeDiskBuffer(before);
        e.SetDFDBuffSize(65536);  // the size it has: nothing changes
        EXPECT_TRUE(e.IsFree(before));

        e.SetDFDBuffSize(c.asked);
        EXPECT_EQ(e.GetPageSize(), c.page);
        EXPECT_EQ(e.Settings().DFD_PAGE_SIZE.load(), c.page);
        EXPECT_EQ(e.Settings().DFD_VOICE_BUFF_SIZE.load(), 4 * c.page);
        EXPECT_EQ(e.Settings().OFFSET_MASK.load(), ~uint64_t(c.page - 1));
        EXPECT_EQ(e.RecordCount(), 8);
        auto records = TakeAll(e);
        ASSERT_EQ(records.size(), 8u);
        for (FILEINFO* r : records)
            EXPECT_EQ(r->ring->Size(), c.ring);
        for (FILEINFO* r : records)
            e.FreeDiskBuffer(r);
    }
    DFDEngine e(2, 200000, Synchronous());
    EXPECT_EQ(e.GetPageSize(), 131072u);
}

// Two instruments in one host stream with their own page sizes: neither's
// setting reaches the other's engine.
TEST_F(DFDEngineTest, TwoEnginesKeepTheirOwnPageSettings)
{
    DFDEngine a(1, 32768, Synchronous());
    DFDEngine b(1, 16384, Synchronous());
    EXPECT_EQ(a.Settings().DFD_PAGE_SIZE.load(), 32768u);
    EXPECT_EQ(b.Settings().DFD_PAGE_SIZE.load(), 16384u);
    a.SetDFDBuffSize(65536);
    EXPECT_EQ(a.Settings().DFD_PAGE_SIZE.load(), 65536u);
    EXPECT_EQ(b.Settings().DFD_PAGE_SIZE.load(), 16384u);
    EXPECT_EQ(b.Settings().OFFSET_MASK.load(), ~uint64_t(16383));
    b.Settings().SetUseMemMapping(true);
    EXPECT_FALSE(a.Settings().DFD_MEM_MAPPING.load());
}

TEST_F(DFDEngineTest, ResizingTouchesOnlyIdleRecords)
{
    DFDEngine e(4, 65536, Synchronous());
    FILEINFO* out1 = e.GetDiskBuffer();
    FILEINFO* out2 = e.GetDiskBuffer();
    e.AllocateBuffers(6);
    EXPECT_EQ(e.FreeCount(), 4u);
    e.AllocateBuffers(1);  // five to go, only four idle
    EXPECT_EQ(e.FreeCount(), 0u);
    EXPECT_EQ(e.RecordCount(), 1);
    e.FreeDiskBuffer(out1);  // the records out with voices survived
    e.FreeDiskBuffer(out2);
    EXPECT_EQ(e.FreeCount(), 2u);
    e.SetVoiceCount(3);
    EXPECT_EQ(e.FreeCount(), 3u);
    EXPECT_EQ(e.RecordCount(), 3);
    e.SetVoiceCount(0);
    EXPECT_EQ(e.FreeCount(), 0u);
}

TEST_F(DFDEngineTest, ARecordLetGoReturnsToThePoolAtTheReadersNextVisit)
{
    PassWakeup wake;
    DFDEngine e(2, 65536, Synchronous(&wake));
    FILEINFO* r = e.GetDiskBuffer();
    ASSERT_TRUE(e.AddFileReader(r));
    EXPECT_TRUE(r->active.load());
    EXPECT_EQ(e.ActiveCount(), 1u);
    EXPECT_EQ(e.ServePass(), 1);  // served, stays queued
    EXPECT_EQ(e.ActiveCount(), 1u);

    EXPECT_TRUE(e.RemoveFileReader(r));
    EXPECT_FALSE(r->active.load());
    EXPECT_FALSE(e.IsFree(r));  // not before the reader's visit
    EXPECT_EQ(e.ActiveCount(), 1u);
    EXPECT_EQ(e.ServePass(), 1);
    EXPECT_TRUE(e.IsFree(r));
    EXPECT_EQ(e.ActiveCount(), 0u);
    EXPECT_EQ(e.ServePass(), 0);
    EXPECT_FALSE(e.RemoveFileReader(nullptr));
}

TEST_F(DFDEngineTest, OfflineRecordsAreNotQueuedAndGoBackAtOnce)
{
    DFDEngine e(2, 65536, Synchronous());
    e.SetOfflineRender(true);
    EXPECT_TRUE(e.GetIsOfflineRender());
    FILEINFO* r = e.GetDiskBuffer();
    EXPECT_FALSE(e.AddFileReader(r));
    EXPECT_TRUE(r->active.load());
    EXPECT_EQ(e.ActiveCount(), 0u);
    EXPECT_FALSE(e.RemoveFileReader(r));
    EXPECT_TRUE(e.IsFree(r));
}

// A stream queued before offline rendering began is still the reader's: let
// go offline, it must reach the pool once, not twice.
TEST_F(DFDEngineTest, OfflineSwitchWhileQueuedNeverPoolsARecordTwice)
{
    DFDEngine e(3, 65536, Synchronous());
    FILEINFO* r = e.GetDiskBuffer();
    ASSERT_TRUE(e.AddFileReader(r));
    e.SetOfflineRender(true);
    EXPECT_FALSE(e.RemoveFileReader(r));
    EXPECT_FALSE(e.IsFree(r));
    e.ServePass();
    auto records = TakeAll(e);
    std::set<FILEINFO*> distinct(records.begin(), records.end());
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(distinct.size(), 3u);
}

// The engine fits the synth engine's seam: destroying the synth engine
// stops and joins the reader before the streaming engine is freed.
TEST(StreamThreaded, SynthEngineJoinsTheReaderOnDestruction)
{
    PassWakeup wake;
    DFDEngine::Setup s;
    s.wakeup = &wake;
    auto* streaming = new DFDEngine(4, 65536, s);
    wake.WaitUntil([&] { return streaming->ThreadState() == DFDEngine::kRunning; });
    {
        SynthEngine engine(44100, 0.010);
        engine.SetStreamingEngine(std::unique_ptr<StreamingEngine>(streaming));
        EXPECT_EQ(engine.GetStreamingEngine(), streaming);
        EXPECT_TRUE(streaming->HasReaderThread());
    }
    // Reaching here means the join returned; ASan reports any use after free.
}

TEST(StreamThreaded, AStopAskedBeforeTheReaderRunsIsNotLost)
{
    PassWakeup wake;
    std::promise<void> stopAsked;
    auto asked = stopAsked.get_future().share();
    DFDEngine::Setup s;
    s.wakeup = &wake;
    // The reader is held at its first instruction until the stop is asked.
    s.onReaderStart = [asked] { asked.wait(); };
    DFDEngine e(2, 65536, s);
    std::thread stopper([&] { e.StopReader(); });
    // StopReader stores the flag before it signals; the signal reaches the
    // wake-up whether or not the reader waits yet. Release the reader only
    // once the stop is certainly asked: when the wake-up is signalled.
    wake.WaitUntil([&] { return wake.Signals() > 0; });
    stopAsked.set_value();
    stopper.join();
    EXPECT_EQ(e.ThreadState(), DFDEngine::kStopped);
    EXPECT_FALSE(e.HasReaderThread());
}

TEST(StreamThreaded, AnIdleReaderOnlyWaitsWithItsFiveMillisecondTimeOut)
{
    PassWakeup wake;
    DFDEngine::Setup s;
    s.wakeup = &wake;
    DFDEngine e(2, 65536, s);
    wake.WaitUntil([&] { return wake.Waits() > 3; });
    EXPECT_EQ(wake.Pauses(), 0u);  // no pass without streams
    EXPECT_EQ(wake.LastTimeout(), std::chrono::milliseconds(5));
    EXPECT_EQ(e.FreeCount(), 2u);
}

TEST(StreamThreaded, TheReaderReturnsARecordLetGoAndRestsTwoMillisecondsAfterAPass)
{
    PassWakeup wake;
    DFDEngine::Setup s;
    s.wakeup = &wake;
    DFDEngine e(2, 65536, s);
    FILEINFO* r = e.GetDiskBuffer();
    ASSERT_TRUE(e.AddFileReader(r));
    wake.WaitUntil([&] { return wake.Pauses() > 0; });
    EXPECT_EQ(wake.LastPause(), std::chrono::milliseconds(2));
    EXPECT_TRUE(e.RemoveFileReader(r));
    wake.WaitUntil([&] { return e.IsFree(r); });
    EXPECT_EQ(e.ActiveCount(), 0u);
}

} // namespace
} // namespace corvane
