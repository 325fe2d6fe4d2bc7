/*
 * Exercises a float ring buffer from the outside, first on one thread and then between a producer
 * and a consumer. Writes and reads are all or nothing: a refused call is expected to leave the
 * positions where they were. Two forms of Read are covered, one that skips and hands out a pointer
 * into the storage, and one that copies samples out. The pointer form relies on two guard samples
 * after the array that mirror its first two, so several tests check those along with the counts.
 */
#include "engine/sampler/CircularBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace corvane {
namespace {

using Ring = CCircularBuffer<float>;

std::vector<float> Seq(int n, float from)
{
    std::vector<float> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Mode 1 of getCount gives the room left for writing; its bool result is dropped because zero is a
// valid answer here.
int Free(const Ring& r)
{
    int n = 0;
    r.getCount(n, 1);
    return n;
}

int Readable(const Ring& r)
{
    int n = 0;
    r.getCount(n, 0);
    return n;
}

// Storage holds Size() + 2 samples. The last two must equal indices 0 and 1, so that a reader at
// the last index can look ahead without wrapping.
void ExpectGuards(Ring& r)
{
    EXPECT_EQ(r.Data()[r.Size()], r.Data()[0]);
    EXPECT_EQ(r.Data()[r.Size() + 1], r.Data()[1]);
}

TEST(CircularBuffer, FreshAndFullCounts)
{
    Ring r(10);
    int n = -1;
    EXPECT_TRUE(r.getCount(n, 1));
    EXPECT_EQ(n, 10);
    // The result is false when the count is zero, yet n is still stored.
    EXPECT_FALSE(r.getCount(n, 0));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(r.IsEmpty());

    const auto s = Seq(10, 1);
    ASSERT_EQ(r.Write(s.data(), 10), Ring::kDone);
    EXPECT_FALSE(r.getCount(n, 1));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(r.getCount(n, 0));
    EXPECT_EQ(n, 10);
    EXPECT_TRUE(r.IsFull());
    // Equal positions occur both when full and when empty, so positions alone cannot tell the two
    // states apart.
    EXPECT_EQ(r.WritePosition(), r.ReadPosition());
}

TEST(CircularBuffer, RefusesAWriteThatWouldOverwriteUnreadSamples)
{
    Ring r(10);
    const auto s = Seq(6, 1);
    ASSERT_EQ(r.Write(s.data(), 6), Ring::kDone);
    const auto t = Seq(5, 100);
    // Only 4 places are free, so the block of 5 is refused whole rather than cut short.
    EXPECT_EQ(r.Write(t.data(), 5), Ring::kWriteRefused);
    EXPECT_EQ(r.WritePosition(), 6);
    EXPECT_EQ(Readable(r), 6);
    EXPECT_EQ(r.Data()[0], 1.0f);  // nothing written

    ASSERT_EQ(r.Write(t.data(), 4), Ring::kDone);
    EXPECT_EQ(r.WritePosition(), 0);
    EXPECT_TRUE(r.IsFull());
    EXPECT_EQ(r.Write(t.data(), 1), Ring::kWriteRefused);  // full
    EXPECT_EQ(r.Write(t.data(), -1), Ring::kWriteRefused);
    EXPECT_EQ(r.Write(t.data(), 11), Ring::kWriteRefused);
    EXPECT_EQ(r.Write(t.data(), 0), Ring::kDone);
    EXPECT_TRUE(r.IsFull());
}

TEST(CircularBuffer, WriteEndingAtTheArrayEndWrapsItsPositionAndTheNextFitsBeforeTheReader)
{
    Ring r(10);
    const auto s = Seq(10, 1);
    float* p = nullptr;
    ASSERT_EQ(r.Write(s.data(), 7), Ring::kDone);
    ASSERT_EQ(r.Read(&p, 4), Ring::kDone);  // read position 4
    ASSERT_EQ(r.Write(s.data(), 3), Ring::kDone);
    EXPECT_EQ(r.WritePosition(), 0);
    // 7 written, 4 read and 3 more written leave 6 unread, so 10 - 6 = 4 are free.
    EXPECT_EQ(Free(r), 4);
    const auto t = Seq(4, 50);
    ASSERT_EQ(r.Write(t.data(), 4), Ring::kDone);  // ends exactly at the reader
    EXPECT_TRUE(r.IsFull());
    EXPECT_EQ(r.Data()[3], 53.0f);
    ExpectGuards(r);
}

TEST(CircularBuffer, WrappingWritesAndSkipsKeepOrderAndGuards)
{
    Ring r(10);
    float next = 0;      // value of the next sample written
    float expected = 0;  // value expected at the read position
    float* p = nullptr;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Writes of 1 to 6 against skips of 0 to 3 fill the ring over time, so some writes are
        // refused and next must advance only on kDone.
        const int n = 1 + (round * 7) % 6;
        const auto s = Seq(n, next);
        if (r.Write(s.data(), n) == Ring::kDone)
            next += float(n);
        ExpectGuards(r);
        const int skip = (round * 5) % 4;
        if (r.Read(&p, skip) == Ring::kDone)
            expected += float(skip);
        ASSERT_GT(Readable(r), 0);
        EXPECT_EQ(*p, expected);
        EXPECT_EQ(p, r.Data() + r.ReadPosition());
        // The contiguous run from the read position holds the next values.
        const int run = r.GetLengthToEndFromPos(r.ReadPosition());
        ASSERT_GT(run, 0);
        ASSERT_LE(run, Readable(r));
        for (int i = 0; i < run; ++i)
            EXPECT_EQ(p[i], expected + float(i));
    }
}

TEST(CircularBuffer, SkipReadRules)
{
    Ring r(10);
    const auto s = Seq(10, 0);
    float* p = nullptr;
    // Read(out, 0) hands out the read position and changes nothing, even empty.
    ASSERT_EQ(r.Read(&p, 0), Ring::kDone);
    EXPECT_EQ(p, r.Data());
    EXPECT_EQ(r.Read(&p, 1), Ring::kReadRefused);  // nothing readable
    // The cast selects the pointer form; a bare nullptr would be ambiguous between the two Read
    // overloads.
    EXPECT_EQ(r.Read(static_cast<float**>(nullptr), 0), Ring::kReadRefused);

    ASSERT_EQ(r.Write(s.data(), 6), Ring::kDone);
    // A skip must leave at least one sample behind so the pointer handed out refers to valid data;
    // 5 of 6 is the most allowed.
    EXPECT_EQ(r.Read(&p, 6), Ring::kReadRefused);  // would reach the write position
    EXPECT_EQ(r.Read(&p, -1), Ring::kReadRefused);
    EXPECT_EQ(r.ReadPosition(), 0);
    ASSERT_EQ(r.Read(&p, 5), Ring::kDone);
    EXPECT_EQ(*p, 5.0f);
    EXPECT_EQ(p, r.Data() + 5);

    // Across the end of the array.
    ASSERT_EQ(r.Write(s.data(), 8), Ring::kDone);  // positions 6..9, 0..3
    ASSERT_EQ(r.Read(&p, 7), Ring::kDone);         // 5 + 7 = 12 -> index 2
    EXPECT_EQ(p, r.Data() + 2);
    EXPECT_EQ(*p, 6.0f);
}

TEST(CircularBuffer, ContiguousLengthFromAPosition)
{
    Ring r(10);
    const auto s = Seq(10, 0);
    float* p = nullptr;
    EXPECT_EQ(r.GetLengthToEndFromPos(0), 0);  // empty
    ASSERT_EQ(r.Write(s.data(), 10), Ring::kDone);
    EXPECT_EQ(r.GetLengthToEndFromPos(0), 10);  // full
    ASSERT_EQ(r.Read(&p, 6), Ring::kDone);
    ASSERT_EQ(r.Write(s.data(), 3), Ring::kDone);  // readable: 6..9, 0..2
    // With the reader at 6 and 7 readable, a run stops at the array end or at write position 3,
    // whichever comes first. Positions that are unreadable or out of range give 0.
    struct Case { int pos; int len; } cases[] = {
        {6, 4}, {9, 1}, {0, 3}, {2, 1}, {3, 0}, {5, 0}, {-1, 0}, {10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(r.GetLengthToEndFromPos(c.pos), c.len);
    }
}

TEST(CircularBuffer, CopyReadTakesOnlyWhatIsThere)
{
    Ring r(8);
    const auto s = Seq(8, 1);
    float out[8] = {};
    ASSERT_EQ(r.Write(s.data(), 6), Ring::kDone);
    ASSERT_EQ(r.Read(out, 4), Ring::kDone);
    ASSERT_EQ(r.Write(s.data(), 5), Ring::kDone);  // wraps: 6,7,0,1,2
    EXPECT_EQ(r.Read(out, 8), Ring::kReadRefused);  // 7 readable
    ASSERT_EQ(r.Read(out, 7), Ring::kDone);
    // The 5 and 6 are left from the first write; the rest is the second. Unlike a skip, a copying
    // read may drain the ring.
    const float want[] = {5, 6, 1, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_TRUE(r.IsEmpty());
}

TEST(CircularBuffer, ResetEmptiesAndClearZeroes)
{
    Ring r(4);
    const auto s = Seq(4, 1);
    ASSERT_EQ(r.Write(s.data(), 3), Ring::kDone);
    r.Reset();
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.Data()[0], 1.0f);
    EXPECT_EQ(r.WritePosition(), 0);
    r.Clear();
    // Six covers the 4 samples and both guards.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.Data()[i], 0.0f);
}

// One producer thread, one consumer thread: every sample arrives once, in
// order, and the guards never disagree with what the consumer has seen.
TEST(StreamThreaded, RingPassesASequenceBetweenTwoThreads)
{
    Ring r(64);
    // Every value stays below 2^24, so float holds each one exactly and equality is a fair check.
    constexpr int kTotal = 200000;
    std::thread producer([&] {
        int next = 0;
        std::vector<float> block(24);
        while (next < kTotal) {
            const int n = std::min(1 + next % 23, kTotal - next);
            for (int i = 0; i < n; ++i)
                block[size_t(i)] = float(next + i);
            if (r.Write(block.data(), n) == Ring::kDone)
                next += n;
            else
                std::this_thread::yield();
        }
    });
    int expected = 0;
    float* p = nullptr;
    // Stops one short because a skip can never consume the last sample.
    while (expected < kTotal - 1) {
        const int run = r.GetLengthToEndFromPos(r.ReadPosition());
        const int avail = Readable(r);  // read after run: never less than it
        // Two are needed: one to skip and one that must remain.
        if (avail < 2) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(r.Read(&p, 0), Ring::kDone);
        for (int i = 0; i < run; ++i)
            ASSERT_EQ(p[i], float(expected + i));
        // At the end of the array the next sample is read through the guard.
        if (avail > run) {
            // The producer may also have written between the two counts; p[run] is then an
            // ordinary slot, or the first sample if run was 0.
            ASSERT_EQ(p[run], float(expected + run)) << "run " << run;
        }
        // Skipping run - 1 rereads the run's last sample next time. A run of 1 at the array end
        // still skips 1, which wraps the reader to index 0.
        const int skip = std::max(run - 1, 1);
        ASSERT_EQ(r.Read(&p, skip), Ring::kDone);
        expected += skip;
    }
    producer.join();
}

} // namespace
} // namespace corvane
