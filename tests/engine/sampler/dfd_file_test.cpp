#include "engine/sampler/DFDFile.h"
#include "engine/sampler/DFDEngine.h"

#include "engine/sampler/stream_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane {
namespace {

using kivtest::StreamWav;

DFDEngine::Setup Synchronous(kivplatform::IFileAccess* files = nullptr)
{
    DFDEngine::Setup s;
    s.startThread = false;
    s.files = files;
    return s;
}

// A file held by the test, released at the end.
struct HeldFile {
    HeldFile(const std::string& path, DFDEngine* engine) : file(new DFDFile(path, engine))
    {
        file->AddRef();
    }
    ~HeldFile() { file->Release(); }
    DFDFile* file;
};

// A record with room for many pages, bound to file at position.
struct BigRecord {
    BigRecord(DFDFile* f, int64_t position)
    {
        record.byteCount = 4u << 20;
        record.AllocateDataBuffer(f->GetBitsPerSample(), f->GetChannels());
        record.file = f;
        record.active.store(true);
        record.position.store(position);
        f->OpenFile();
    }
    ~BigRecord() { record.file->CloseFile(); }
    FILEINFO record;
};

class DFDFileTest : public ::testing::Test {
protected:
    kivtest::TempDir dir_;
};

TEST_F(DFDFileTest, SetUpWaveFileReaderAnswers)
{
    DFDEngine e(1, 65536, Synchronous());
    const std::string good = kivtest::StreamWavBytes({1, 16, 100, 0, 1});
    const std::string eightBit = kivtest::WavBuilder()
                                     .Chunk("fmt ", kivtest::FmtBody(1, 44100, 8))
                                     .Chunk("data", std::string(100, 'x'))
                                     .Bytes();
    struct Case { const char* name; std::string bytes; int answer; bool loaded; } cases[] = {
        {"good.wav", good, 2, true},
        {"s\xC3\xA4mple \xE2\x99\xAA.wav", good, 2, true},  // a non-ASCII name is used as its bytes
        {"text.wav", "this is no wave file at all, only text", 0, false},
        {"eight.wav", eightBit, 0, false},
        {"missing.wav", "", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.answer == 1 ? dir_.File(c.name) : dir_.Write(c.name, c.bytes);
        DFDFile f(&e);
        EXPECT_EQ(f.SetUpWaveFileReader(path), c.answer);
        EXPECT_EQ(f.IsLoaded(), c.loaded);
        if (c.loaded) {
            long long frames = 0;
            int rate = 0, bits = 0, ch = 0;
            f.GetFileInfo(frames, rate, bits, ch);
            EXPECT_EQ(frames, 100);
            EXPECT_EQ(rate, 44100);
            EXPECT_EQ(bits, 16);
            EXPECT_EQ(ch, 1);
            EXPECT_EQ(f.GetDataOffset(), 44);
        }
    }
}

struct PageCase {
    StreamWav wav;
    int64_t position;
    bool ok;
    uint64_t first;
    uint64_t end;
};

class PageArithmetic : public ::testing::TestWithParam<PageCase> {
protected:
    kivtest::TempDir dir_;
};

// Each page yields exactly the frames that begin inside it: no frame is lost
// or repeated at a seam, the first page starts at the data offset, and the
// last stops at the end of the data chunk (the chunk after it is no audio).
TEST_P(PageArithmetic, PagesHoldExactlyTheFramesThatBeginInThem)
{
    const PageCase& c = GetParam();
    DFDEngine e(1, 65536, Synchronous());
    const std::string path = dir_.Write("page.wav", kivtest::StreamWavBytes(c.wav));
    const std::vector<float> ref = kivtest::InMemory(path);
    HeldFile held(path, &e);
    BigRecord big(held.file, c.position);
    FILEINFO& r = big.record;

    ASSERT_EQ(e.ReadPage(&r, 65536, DFDFile::fsFromStart, true), c.ok);
    if (!c.ok) {
        EXPECT_EQ(r.position.load(), c.position);
        EXPECT_EQ(r.byteCount, 0u);
        return;
    }
    EXPECT_EQ(r.position.load(), c.position + 65536);
    EXPECT_EQ(r.firstFrame.load(), c.first);
    EXPECT_EQ(r.endFrame.load(), c.end);
    int readable = 0;
    r.ring->getCount(readable, 0);
    const int ch = c.wav.channels;
    ASSERT_EQ(readable, int(c.end - c.first) * ch);
    std::vector<float> got(static_cast<size_t>(readable));
    ASSERT_EQ(r.ring->Read(got.data(), readable), 0);
    for (int i = 0; i < readable; ++i)
        ASSERT_EQ(got[size_t(i)], ref[size_t(c.first) * size_t(ch) + size_t(i)]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    MonoAndStereo, PageArithmetic,
    ::testing::Values(
        // 16-bit mono, 100000 frames, data at byte 44.
        PageCase{{1, 16, 100000, 0, 3}, 0, true, 0, 32746},  // read from byte 44, 44 bytes fewer
        PageCase{{1, 16, 100000, 0, 3}, 65536, true, 32746, 65514},
        PageCase{{1, 16, 100000, 0, 3}, 131072, true, 65514, 98282},
        PageCase{{1, 16, 100000, 0, 3}, 196608, true, 98282, 100000},
        PageCase{{1, 16, 100000, 0, 3}, 262144, false, 0, 0},
        // 24-bit stereo (block align 6), 40000 frames: 10922 or 10923 frames a page.
        PageCase{{2, 24, 40000, 0, 4}, 0, true, 0, 10916},
        PageCase{{2, 24, 40000, 0, 4}, 65536, true, 10916, 21838},
        PageCase{{2, 24, 40000, 0, 4}, 131072, true, 21838, 32761},
        PageCase{{2, 24, 40000, 0, 4}, 196608, true, 32761, 40000},
        // A data chunk ending 4 bytes into a page, inside the bytes up to its
        // first frame boundary: the page has no frame, and no huge copy.
        PageCase{{2, 24, 10916, 0, 5}, 65536, true, 10916, 10916},
        PageCase{{2, 24, 10916, 0, 5}, 0, true, 0, 10916},
        // Data starting at byte 70052, beyond the first page: a page that
        // starts before the data is read from the data offset.
        PageCase{{1, 16, 50000, 70000, 6}, 65536, true, 0, 30510},
        PageCase{{1, 16, 50000, 70000, 6}, 0, true, 0, 0},  // wholly before the data
        PageCase{{1, 16, 50000, 70000, 6}, 131072, true, 30510, 50000},
        PageCase{{1, 16, 50000, 70000, 6}, -1, false, 0, 0}));

TEST_F(DFDFileTest, AFullRingOrAFailedReadLeavesThePositionForALaterTry)
{
    const std::string bytes = kivtest::StreamWavBytes({1, 16, 100000, 0, 7});
    const std::string path = dir_.Write("retry.wav", bytes);
    kivplatform::MemoryFiles files;
    files.Put(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    DFDEngine e(1, 65536, Synchronous(&files));
    HeldFile held(path, &e);

    FILEINFO r;
    r.byteCount = 65536 + 2;  // room for one page only
    r.AllocateDataBuffer(16, 1);
    r.file = held.file;
    r.active.store(true);
    r.position.store(0);
    held.file->OpenFile();

    ASSERT_TRUE(e.ReadPage(&r, 65536, DFDFile::fsFromStart, true));
    EXPECT_EQ(r.position.load(), 65536);
    const uint64_t bytesBefore = r.byteCount;
    EXPECT_FALSE(e.ReadPage(&r, 65536, DFDFile::fsFromStart, true));  // ring full
    EXPECT_EQ(r.position.load(), 65536);
    EXPECT_EQ(r.byteCount, bytesBefore);
    EXPECT_EQ(r.endFrame.load(), 32746u);

    r.ring->Reset();
    files.FailNextReads(1);
    EXPECT_FALSE(e.ReadPage(&r, 65536, DFDFile::fsFromStart, true));  // read error
    EXPECT_EQ(r.position.load(), 65536);
    EXPECT_EQ(r.byteCount, 0u);
    EXPECT_EQ(r.endFrame.load(), 32746u);  // nothing published
    EXPECT_TRUE(r.ring->IsEmpty());
    ASSERT_TRUE(e.ReadPage(&r, 65536, DFDFile::fsFromStart | DFDFile::noCacheMask, true));
    EXPECT_EQ(r.firstFrame.load(), 32746u);
    EXPECT_EQ(files.UncachedReads(), 1);

    r.active.store(false);  // a stream let go takes no more pages
    r.ring->Reset();
    EXPECT_FALSE(e.ReadPage(&r, 65536, DFDFile::fsFromStart, true));
    held.file->CloseFile();
    EXPECT_EQ(files.OpenHandles(), 0);
}

TEST_F(DFDFileTest, TheDescriptorIsOpenWhileHoldsAreCounted)
{
    const std::string bytes = kivtest::StreamWavBytes({1, 16, 100, 0, 8});
    const std::string path = dir_.Write("holds.wav", bytes);
    kivplatform::MemoryFiles files;
    files.Put(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    DFDEngine e(1, 65536, Synchronous(&files));
    HeldFile held(path, &e);
    DFDFile* f = held.file;
    EXPECT_EQ(files.OpenHandles(), 0);
    f->OpenFile();
    f->OpenFile();
    EXPECT_EQ(files.OpenHandles(), 1);
    EXPECT_EQ(f->GetOpenCount(), 2);
    f->CloseFile();
    EXPECT_EQ(files.OpenHandles(), 1);
    f->CloseFile();
    EXPECT_EQ(files.OpenHandles(), 0);
    f->CloseFile();  // one too many changes nothing
    EXPECT_EQ(f->GetOpenCount(), 0);
    f->OpenFile();
    EXPECT_EQ(files.OpenHandles(), 1);
    f->CloseFile();
}

TEST_F(DFDFileTest, MemoryMappingSwitchSetsGranularityAndStillReadsThroughTheDescriptor)
{
    DFDEngine e(1, 65536, Synchronous());
    e.Settings().SetUseMemMapping(true);
    const uint32_t page = uint32_t(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(e.Settings().SYS_GRANULARITY.load(), 16 * page);
    EXPECT_EQ(e.Settings().GetSysGranularity(), 64 * page);
    const std::string path = dir_.Write("mapped.wav", kivtest::StreamWavBytes({1, 16, 1000, 0, 9}));
    HeldFile held(path, &e);
    EXPECT_TRUE(held.file->IsLoaded());
    BigRecord big(held.file, 0);
    EXPECT_TRUE(e.ReadPage(&big.record, 65536, DFDFile::fsFromStart, true));
    EXPECT_EQ(big.record.endFrame.load(), 1000u);
}

} // namespace
} // namespace corvane
