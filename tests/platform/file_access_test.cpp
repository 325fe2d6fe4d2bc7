/*
 * Checks that real files and an in-memory fake answer the same calls alike: size, open, ranged
 * reads cached and uncached, and close. One parameterised fixture hands both through an
 * IFileAccess pointer to the same test bodies, filled with the same 1000 patterned bytes. Two
 * plain tests then cover folders and cache dropping on disk, and failed reads and counters in
 * memory.
 */
#include "platform/FileAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kivplatform::IFileAccess;

class TempDir {
public:
    TempDir()
    {
        // The process id keeps test programs running at the same time apart, and the counter keeps
        // the folders of one process apart: process 812 makes kiv_platform_812_0, then
        // kiv_platform_812_1.
        path_ = fs::temp_directory_path() /
                ("kiv_platform_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // The stream is closed when this returns, so the bytes are in the file before the caller opens
    // it. The name is read as UTF-8, and the file lasts only as long as this TempDir.
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const fs::path p = path_ / fs::u8path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    static inline int counter_ = 0;
};

// Neighbouring bytes differ, so a read shifted by one shows: 3, 10, 17, 24 and so on, wrapping
// from 255 at index 36 to 6 at index 37. The pattern repeats after 256 bytes.
std::vector<uint8_t> Bytes(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

// The real files and the in-memory fake keep the same contract.
class FileAccessContract : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const auto bytes = Bytes(1000);
        if (GetParam()) {
            files_ = &kivplatform::SystemFiles();
            path_ = dir_.File("s\xC3\xA4mple \xE2\x99\xAA.wav", bytes);  // non-ASCII name
        } else {
            memory_.Put("/mem/s\xC3\xA4mple.wav", bytes);
            files_ = &memory_;
            path_ = "/mem/s\xC3\xA4mple.wav";
        }
    }

    TempDir dir_;
    kivplatform::MemoryFiles memory_;
    IFileAccess* files_ = nullptr;
    std::string path_;
};

TEST_P(FileAccessContract, ReadsExactRangesAndFailsShortReads)
{
    int64_t size = 0;
    ASSERT_TRUE(files_->FileSize(path_, size));
    EXPECT_EQ(size, 1000);

    const IFileAccess::Handle h = files_->Open(path_);
    ASSERT_NE(h, IFileAccess::kInvalidHandle);
    const auto bytes = Bytes(1000);

    // With bytes asked for, offset + count may reach 1000 but not pass it: 990 + 10 fits, 990 + 11
    // = 1001 does not.
    struct Case { int64_t offset; size_t count; bool ok; } cases[] = {
        {0, 1000, true}, {990, 10, true}, {500, 0, true}, {1000, 0, true},
        {990, 11, false},  // ends past the file: a short read is a failure
        {1001, 0, true},  // nothing asked, nothing missing
        {-1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " count " + std::to_string(c.count));
        // One byte more than asked, so that data() points at real storage even when count is 0.
        std::vector<uint8_t> out(c.count + 1, 0xEE);
        for (bool uncached : {false, true}) {
            EXPECT_EQ(files_->ReadAt(h, c.offset, out.data(), c.count, uncached), c.ok);
            if (c.ok) {
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(c.count), bytes.begin() + c.offset));
            }
        }
    }
    files_->Close(h);
    std::vector<uint8_t> out(4);
    EXPECT_FALSE(files_->ReadAt(h, 0, out.data(), 4, false));  // closed
}

TEST_P(FileAccessContract, MissingFilesDoNotOpen)
{
    int64_t size = 0;
    EXPECT_EQ(files_->Open(path_ + ".missing"), IFileAccess::kInvalidHandle);
    EXPECT_FALSE(files_->FileSize(path_ + ".missing", size));
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, FileAccessContract, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "System" : "Memory"; });

TEST(SystemFiles, FolderIsNoFileAndDropCacheIsHarmless)
{
    TempDir dir;
    int64_t size = 0;
    EXPECT_FALSE(kivplatform::SystemFiles().FileSize(dir.Path().string(), size));
    const std::string path = dir.File("a.raw", Bytes(64));
    kivplatform::SystemFiles().DropCache(path);
    kivplatform::SystemFiles().DropCache(path + ".missing");
    const auto h = kivplatform::SystemFiles().Open(path);
    uint8_t b[64];
    EXPECT_TRUE(kivplatform::SystemFiles().ReadAt(h, 0, b, 64, true));
    kivplatform::SystemFiles().Close(h);
}

TEST(MemoryFiles, FailsTheAskedNumberOfReadsAndCountsHandles)
{
    kivplatform::MemoryFiles files;
    files.Put("a", Bytes(10));
    const auto h = files.Open("a");
    EXPECT_EQ(files.OpenHandles(), 1);
    // The two failures are used up by cached and uncached reads alike, and a failed read is still
    // counted: three reads in all, the last two of them uncached.
    files.FailNextReads(2);
    uint8_t b[4];
    EXPECT_FALSE(files.ReadAt(h, 0, b, 4, false));
    EXPECT_FALSE(files.ReadAt(h, 0, b, 4, true));
    EXPECT_TRUE(files.ReadAt(h, 0, b, 4, true));
    EXPECT_EQ(files.Reads(), 3);
    EXPECT_EQ(files.UncachedReads(), 2);
    files.Close(h);
    EXPECT_EQ(files.OpenHandles(), 0);
}

} // namespace
