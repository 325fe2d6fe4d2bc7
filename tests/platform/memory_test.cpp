// Preparing memory for writing is only a hint: it never changes what the
// memory holds, whatever the range's alignment or size.
#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

TEST(PrepareForWriting, LeavesContentsAsTheyAreForAnyRange)
{
    struct Case {
        size_t offset;
        size_t bytes;
    };
    const size_t size = size_t(1) << 20;
    for (const Case& c : {Case{0, size}, Case{13, size - 13}, Case{100, 3000}, Case{4095, 2}, Case{7, 0}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " bytes " << c.bytes);
        auto* block = static_cast<unsigned char*>(std::calloc(size, 1));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < size; i += 997)
            block[i] = static_cast<unsigned char>(i * 7 + 1);
        std::vector<unsigned char> before(block, block + size);
        kivplatform::PrepareForWriting(block + c.offset, c.bytes);
        EXPECT_EQ(std::memcmp(block, before.data(), size), 0);
        std::free(block);
    }
    EXPECT_FALSE(kivplatform::PrepareForWriting(nullptr, 4096));
}

// Zeroed memory is zero however the process used memory before it: each
// block is written all over and freed, and the next block of that size
// (which a heap would hand back) must read as zeros again, on either side of
// the size from which blocks are mapped by themselves.
TEST(AllocateZeroed, IsZeroAfterTheSameSizeWasWrittenAndFreed)
{
    for (size_t bytes : {size_t(1), size_t(100), size_t(65535), size_t(65536), size_t(1) << 20}) {
        SCOPED_TRACE(bytes);
        for (int round = 0; round < 3; ++round) {
            auto* block = static_cast<unsigned char*>(kivplatform::AllocateZeroed(bytes));
            ASSERT_NE(block, nullptr);
            const std::vector<unsigned char> zeros(bytes, 0);
            EXPECT_EQ(std::memcmp(block, zeros.data(), bytes), 0);
            std::memset(block, 0xA5, bytes);
            kivplatform::FreeZeroed(block, bytes);
        }
    }
    kivplatform::FreeZeroed(nullptr, 1 << 20);
}
