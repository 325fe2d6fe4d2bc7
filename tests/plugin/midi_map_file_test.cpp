// The MIDI-map file: its bytes, reading it back over an existing map, and a
// file cut short or claiming more records than it holds.
#include "plugin/SMLFileIO.h"

#include "plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kivtest;

namespace {

using Map = std::map<long, corvane::MidiMessage>;

// A file that cannot be opened gives an empty string rather than an error, so a failed write shows
// up as a byte mismatch in the caller.
std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes)
{
    // Truncation matters because one test writes the same path many times; the temporary stream
    // closes at the end of the statement, so the bytes are in the file before a reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class MidiMap : public ::testing::Test {
protected:
    fs::path File() const { return scratch.root / "map.sml"; }
    ScratchFolder scratch;
};

TEST_F(MidiMap, TheFilesBytes)
{
    // The layout pinned here is a two-byte version, a four-byte little-endian count, then seven
    // bytes per record: four for the key, one each for type, data1 and data2. Key 5 with 0x90, 60,
    // 100 gives 05 00 00 00 90 3C 64, so the file has 6 + 7 = 13 bytes. Channel 3 and status 0x93
    // are not stored. The explicit lengths keep the zero bytes in the strings.
    struct Case {
        Map map;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, std::string("\x01\x00\x00\x00\x00\x00", 6)},
        {{{5, corvane::MidiMessage{3, 0x93, 0x90, 60, 100}}},
         std::string("\x01\x00\x01\x00\x00\x00\x05\x00\x00\x00\x90\x3C\x64", 13)},
        // Ascending keys; a negative key as its 32 bits.
        {{{7, corvane::MidiMessage{0, 0xB0, 0xB0, 1, 2}},
          {-2, corvane::MidiMessage{0, 0x80, 0x80, 3, 0}}},
         std::string("\x01\x00\x02\x00\x00\x00"
                     "\xFE\xFF\xFF\xFF\x80\x03\x00"
                     "\x07\x00\x00\x00\xB0\x01\x02",
                     20)},
    };
    for (const Case& c : cases) {
        Map map = c.map;
        // The constructor does the whole transfer, writing for true and reading for false; the
        // file is compared while io still exists, so it must be complete by then.
        CSMLFileIO io(File().c_str(), map, true);
        EXPECT_TRUE(io.Ok());
        EXPECT_EQ(Bytes(File()), c.bytes);
    }
}

TEST_F(MidiMap, ReadingReplacesKeysAndKeepsOthers)
{
    Map saved{{5, corvane::MidiMessage{3, 0x93, 0x90, 60, 100}},
              {9, corvane::MidiMessage{0, 0xC0, 0xC0, 4, 0}}};
    { CSMLFileIO io(File().c_str(), saved, true); }
    // Key 5 is in both maps, 6 only in memory and 9 only in the file, which makes three keys after
    // the merge.
    Map map{{5, corvane::MidiMessage{1, 0x81, 0x80, 1, 1}},
            {6, corvane::MidiMessage{2, 0x92, 0x90, 2, 2}}};
    CSMLFileIO io(File().c_str(), map, false);
    EXPECT_TRUE(io.Ok());
    EXPECT_EQ(io.GetVersion(), 1);
    ASSERT_EQ(map.size(), 3u);
    const corvane::MidiMessage& five = map.at(5);
    // The old entry's channel 1 and status 0x81 do not survive: the record replaces the entire
    // message, and fields the file lacks become 0.
    EXPECT_EQ(five.channel, 0);
    EXPECT_EQ(five.status, 0);
    EXPECT_EQ(five.type, 0x90);
    EXPECT_EQ(five.data1, 60);
    EXPECT_EQ(five.data2, 100);
    EXPECT_EQ(map.at(6).data1, 2);
    EXPECT_EQ(map.at(9).type, 0xC0);
}

// Every cut of a three-record file, and a count far above what is there:
// only whole records arrive, nothing else changes, and nothing is made for
// the count.
TEST_F(MidiMap, ACutShortFileGivesOnlyItsWholeRecords)
{
    Map saved{{1, corvane::MidiMessage{0, 0x90, 0x90, 36, 1}},
              {2, corvane::MidiMessage{0, 0x90, 0x90, 37, 2}},
              {3, corvane::MidiMessage{0, 0x90, 0x90, 38, 3}}};
    { CSMLFileIO io(File().c_str(), saved, true); }
    const std::string whole = Bytes(File());
    ASSERT_EQ(whole.size(), 6u + 3 * 7);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        Write(File(), whole.substr(0, length));
        Map map{{100, corvane::MidiMessage{0, 0, 0x80, 1, 1}}};
        CSMLFileIO io(File().c_str(), map, false);
        EXPECT_FALSE(io.Ok());
        // Rounds down to whole records: 19 bytes give 13 / 7 = 1, 20 bytes give 14 / 7 = 2. Below
        // 6 the unsigned subtraction would wrap around.
        const std::size_t records = length < 6 ? 0 : (length - 6) / 7;
        // The extra one is key 100, which was in the map before reading and must stay.
        EXPECT_EQ(map.size(), 1 + records);
        for (std::size_t k = 1; k <= 3; ++k)
            EXPECT_EQ(map.count(long(k)), k <= records ? 1u : 0u) << k;
    }
    std::string claims = whole;
    // Bytes 2 to 5 are the count, so the file now claims 4294967295 records while holding three.
    claims[2] = claims[3] = claims[4] = claims[5] = '\xFF';
    Write(File(), claims);
    Map map;
    CSMLFileIO io(File().c_str(), map, false);
    EXPECT_FALSE(io.Ok());
    EXPECT_EQ(map.size(), 3u);
}

TEST_F(MidiMap, AMissingFileOrKeysBeyondThirtyTwoBitsChangeNothing)
{
    Map map{{1, corvane::MidiMessage{0, 0x90, 0x90, 36, 1}}};
    CSMLFileIO missing((scratch.root / "none.sml").c_str(), map, false);
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(map.size(), 1u);
    // A key the file cannot hold is left out rather than stored as another.
    Map wide{{1, corvane::MidiMessage{0, 0x90, 0x90, 36, 1}},
             {(1L << 32) + 1, corvane::MidiMessage{0, 0x90, 0x90, 40, 1}}};
    { CSMLFileIO io(File().c_str(), wide, true); }
    Map read;
    CSMLFileIO io(File().c_str(), read, false);
    // With a 64-bit long, the low 32 bits of the wide key are 1, so cutting it down would collide
    // with the real key 1 and could bring back note 40 instead of 36.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.at(1).data1, 36);
}

} // namespace
