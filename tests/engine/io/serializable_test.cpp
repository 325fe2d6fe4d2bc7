/*
 * Checks the binary chunks that persisted objects are stored in and the stream helpers beneath
 * them. Small test classes write a chunk into a string stream and read it back through one
 * Serialize method, where a bool picks the direction, so the order of the field calls is the
 * layout of the bytes. Chunks put together by hand then give the reader wrong sizes and cut data.
 * The remaining tests cover how objects get their ids, also on several threads, and how an
 * instrument's bank and program are packed into one key.
 */
#include "engine/core/EngineErrors.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/io/Serializable.h"
#include "engine/io/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <sstream>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

// A small persisted object: version 1 adds a string after the version-0 int.
class Widget : public velmora::Serializable {
public:
    static constexpr int32_t CHUNK_VERSION = 1;
    int value = 0;
    std::string label;
    // Starts at a version no test writes, so a 0 found here later must have come from a chunk.
    int versionSeenByBody = -1;
    // Lets a test act as an older writer: 0 leaves the label out of the chunk.
    int32_t writeVersion = CHUNK_VERSION;

    void Serialize(std::iostream* stream, bool write) override
    {
        unsigned int fourcc = QRVFileTypes::ZONE_CHUNK;
        // Set before the frame is handled: a write stores it, while a read swaps in the file's
        // version until endSerialization puts this one back.
        chunkVersion = writeVersion;
        beginSerialization(stream, &fourcc, write);
        versionSeenByBody = chunkVersion;
        ioData(stream, value, write);
        // On a read the file's version decides. A version-0 chunk holds no label, so the member
        // keeps the value it had.
        if (chunkVersion >= 1)
            ioString(stream, label, write);
        endSerialization(stream, write);
    }
    int32_t Version() const { return chunkVersion; }
};

// Same layout under another id, plus a trailing field a reader of Widget
// does not know.
class WidgetV2 : public velmora::Serializable {
public:
    int value = 0;
    std::string label;
    double extra = 0;
    void Serialize(std::iostream* stream, bool write) override
    {
        // This is the id Widget uses too, which lets a Widget accept the chunk; version 2 also
        // passes its test for a label.
        unsigned int fourcc = QRVFileTypes::ZONE_CHUNK;
        chunkVersion = 2;
        beginSerialization(stream, &fourcc, write);
        ioData(stream, value, write);
        ioString(stream, label, write);
        // Widget never asks for these last bytes, so its reader has to pass over them by the
        // chunk's size.
        ioData(stream, extra, write);
        endSerialization(stream, write);
    }
};

// Has an id of its own, so a Widget's chunk must be refused before this body reads anything.
class Other : public velmora::Serializable {
public:
    int value = 0;
    void Serialize(std::iostream* stream, bool write) override
    {
        unsigned int fourcc = QRVFileTypes::SZNE_CHUNK;
        chunkVersion = 7;
        beginSerialization(stream, &fourcc, write);
        ioData(stream, value, write);
        endSerialization(stream, write);
    }
};

std::string Bytes(const std::stringstream& s) { return s.str(); }

// Copies the bytes because the offset need not be aligned for a uint32_t. The caller must make
// sure that four bytes follow it.
uint32_t U32At(const std::string& bytes, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Writes the size exactly as given, so a case can claim a length that its bytes do not have.
std::string ChunkHeader(const char* id, uint32_t size)
{
    std::string out(id, 4);
    out.append(reinterpret_cast<const char*>(&size), 4);
    return out;
}

// Gives the bytes as they lie in memory, which is low byte first only on a little-endian machine.
template <typename T> std::string Le(T v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

} // namespace

TEST(Serializable, WritesFrameAndPatchesSize)
{
    Widget w;
    w.value = 0x11223344;
    w.label = "kick";
    std::stringstream s;
    w.Serialize(&s, true);
    const std::string b = Bytes(s);
    // Id, size, version, value, label length and the four letters: 24 bytes, with no terminating
    // zero after the text.
    ASSERT_EQ(b.size(), 4u + 4 + 4 + 4 + 4 + 4);
    EXPECT_EQ(b.substr(0, 4), "ZONE");
    // The size leaves out the id and itself: 24 - 8 = 16.
    EXPECT_EQ(U32At(b, 4), b.size() - 8); // version + body
    EXPECT_EQ(U32At(b, 8), 1u);
    EXPECT_EQ(U32At(b, 12), 0x11223344u);
    EXPECT_EQ(U32At(b, 16), 4u);
    EXPECT_EQ(b.substr(20), "kick");

    std::stringstream again;
    w.Serialize(&again, true);
    EXPECT_EQ(again.str(), b) << "writing twice gives identical bytes";
}

TEST(Serializable, RoundTripsAndReportsFileVersionToBody)
{
    Widget w;
    w.writeVersion = 0; // an older writer
    w.value = -5;
    std::stringstream s;
    w.Serialize(&s, true);

    Widget r;
    r.label = "kept";
    // The reader itself starts at version 1, so the 0 its body sees is the file's.
    r.Serialize(&s, false);
    EXPECT_EQ(r.value, -5);
    EXPECT_EQ(r.label, "kept") << "version-0 chunk has no label";
    EXPECT_EQ(r.versionSeenByBody, 0);
    EXPECT_EQ(r.Version(), 1) << "class version restored after the chunk";
}

TEST(Serializable, SkipsUnknownTailAndLandsOnNextChunk)
{
    WidgetV2 w2;
    w2.value = 9;
    w2.label = "snare";
    w2.extra = 1.5;
    Widget next;
    next.value = 77;
    std::stringstream s;
    w2.Serialize(&s, true);
    next.Serialize(&s, true);

    Widget a, b;
    a.Serialize(&s, false);
    // Widget stops after the label, short of the chunk's end; the 77 below is found only if the
    // stream was then moved to the next chunk.
    EXPECT_EQ(a.value, 9);
    EXPECT_EQ(a.label, "snare");
    b.Serialize(&s, false);
    EXPECT_EQ(b.value, 77);
}

TEST(Serializable, WrongKindSeeksBackSoAnotherCandidateCanRead)
{
    Widget w;
    w.value = 3;
    std::stringstream s;
    w.Serialize(&s, true);

    Other o;
    o.value = 42;
    EXPECT_THROW(o.Serialize(&s, false), QRVChunkTypeException);
    EXPECT_EQ(o.value, 42) << "fields untouched";
    // Without the step back, the next class to try would take the middle of the chunk for a
    // header.
    EXPECT_EQ(s.tellg(), std::streampos(0));

    Widget r;
    r.Serialize(&s, false);
    EXPECT_EQ(r.value, 3);
}

TEST(Serializable, RejectsMalformedChunks)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Version, value, length 2 and two letters make 14 bytes. Cut to 6, the version is whole but
    // the value has only two of its four bytes.
    const std::string body = Le<uint32_t>(1) + Le<int32_t>(5) + Le<uint32_t>(2) + "ab";
    // Sizes that contradict the chunk are format errors; bytes the stream runs out of are read
    // errors. The huge string length breaks the limit of its 12-byte chunk, while 50 fits a chunk
    // of 100 and fails only because three bytes are left.
    const Case cases[] = {
        {"size 0", ChunkHeader("ZONE", 0), "Error in file format"},
        {"size below the version field", ChunkHeader("ZONE", 3) + "xyz", "Error in file format"},
        {"cut inside the body", ChunkHeader("ZONE", uint32_t(body.size())) + body.substr(0, 6),
         "Error reading file"},
        {"cut inside the header", std::string("ZON"), "Error reading file"},
        {"string longer than its chunk",
         ChunkHeader("ZONE", 12) + Le<uint32_t>(1) + Le<int32_t>(5) + Le<uint32_t>(0xFFFFFFF0u),
         "Error in file format"},
        {"string inside its chunk but past the end of the file",
         ChunkHeader("ZONE", 100) + Le<uint32_t>(1) + Le<int32_t>(5) + Le<uint32_t>(50) + "abc",
         "Error reading file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::stringstream s(c.bytes);
        Widget r;
        try {
            r.Serialize(&s, false);
            ADD_FAILURE() << "no exception";
        } catch (const FileIOException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Serializable, EmptyStringIsFourZeroBytes)
{
    Widget w;
    std::stringstream s;
    w.Serialize(&s, true);
    const std::string b = s.str();
    // Offset 16 is where the label's length lies; nothing may follow it.
    EXPECT_EQ(b.substr(16), std::string(4, '\0'));
}

TEST(Stream, SwapReversesReadsAndLeavesWrittenValueReversed)
{
    std::stringstream s;
    int v = 0x01020304;
    // The swap is done in the caller's variable, so v no longer holds the original number after
    // the call.
    WriteStream(&s, v, true);
    EXPECT_EQ(v, 0x04030201);
    EXPECT_EQ(s.str(), std::string("\x01\x02\x03\x04", 4));

    std::stringstream in(std::string("\x12\x34", 2));
    unsigned short u = 0;
    ReadStream(&in, u, true);
    EXPECT_EQ(u, 0x1234);

    float f = 1.0f;
    std::stringstream fs;
    WriteStream(&fs, f, true);
    EXPECT_EQ(f, 1.0f) << "float writes ignore swap";
}

TEST(Stream, ShortReadThrowsAndLeavesValue)
{
    std::stringstream s(std::string("\x01\x02", 2));
    int v = 7;
    try {
        ReadStream(&s, v, false);
        FAIL();
    } catch (const FileIOException& e) {
        EXPECT_STREQ(e.what(), "Error reading file");
    }
    // The two bytes that were there must not end up in half of the value.
    EXPECT_EQ(v, 7);
}

TEST(Identifier, IdsAreConsecutiveAndCopiesGetNewOnes)
{
    velmora::Identifier a;
    velmora::Identifier b;
    EXPECT_EQ(b.id, a.id + 1);
    a.name = "x";
    velmora::Identifier c(a);
    EXPECT_EQ(c.id, b.id + 1);
    EXPECT_EQ(c.name, "x");
    velmora::Identifier d;
    const uint32_t own = d.id;
    // Assignment copies the name but not the id, so an object keeps its id for life.
    d = a;
    EXPECT_EQ(d.id, own);
    EXPECT_EQ(d.name, "x");
}

TEST(InstrumentLocation, PacksBankProgramAndDrumFlag)
{
    // The two bank numbers take bits 16 and 8 upwards and the program the low byte; the drum flag
    // is the top bit, so program 5 becomes 0x80000005.
    EXPECT_EQ(velmora::InstrumentLocation::Make(1, 2, 3, false).key, 0x00010203u);
    EXPECT_EQ(velmora::InstrumentLocation::Make(0, 0, 5, true).key, 0x80000005u);
    EXPECT_NE(velmora::InstrumentLocation::Make(0, 0, 5, true),
              velmora::InstrumentLocation::Make(0, 0, 5, false));
}

// Objects are made on several threads at once (the ThreadSanitizer pass of
// scripts/test runs this suite): every one still gets an id of its own.
TEST(CrossThread, ObjectIdsStayUniqueWhenObjectsAreMadeOnSeveralThreads)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::vector<uint32_t>> ids(kThreads);
    // Holds the threads until the last has arrived, so their loops overlap and a plain unguarded
    // counter could hand out one id twice.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();  // all start together
            // Each thread appends to its own inner vector, and the outer one does not grow
            // meanwhile, so no lock is needed.
            for (int i = 0; i < kEach; ++i)
                ids[size_t(t)].push_back(velmora::Identifier().GetObjectID());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint32_t> all;
    for (const auto& some : ids)
        all.insert(all.end(), some.begin(), some.end());
    // adjacent_find compares neighbours only, so equal ids must be brought together first.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), size_t(kThreads) * kEach);
}
