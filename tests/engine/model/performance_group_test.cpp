/*
 * Checks which notes a PerformanceGroup matches and how a group is stored. CheckGroup weighs type,
 * source and an inclusive range against the note or the SynthChannel, and reports a key switch
 * through its last argument. The chunk tests write a group, read it back, and give the same reader
 * hand-built bodies, one without a name and one cut short.
 */
#include "engine/core/EngineErrors.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/synth/SynthChannel.h"

#include "engine/chunk_bytes.h"

#include <gtest/gtest.h>

using namespace corvane;
using kivtest::ChunkBytes;

namespace {

PerformanceGroup Group(int type, int source, double minimum, double maximum)
{
    PerformanceGroup g;
    g.type = type;
    g.source = source;
    g.minimum = minimum;
    g.maximum = maximum;
    return g;
}

TEST(PerformanceGroup, KeySwitchMatchesItsRangeAtNoteOnOnly)
{
    SynthChannel channel;
    // Type 0 with source 120 compares the key, both bounds included: 36 and 47 match, 35 and 48 do
    // not.
    const PerformanceGroup g = Group(0, 120, 36, 47);
    for (int key = 30; key < 55; ++key) {
        SCOPED_TRACE(key);
        bool keySwitch = false;
        const bool inRange = key >= 36 && key <= 47;
        EXPECT_EQ(g.CheckGroup(key, 100, true, &channel, keySwitch), inRange);
        EXPECT_EQ(keySwitch, inRange);
        // An in-range note-on has just set this; a leftover true would look like a key switch at
        // note-off.
        keySwitch = false;
        EXPECT_FALSE(g.CheckGroup(key, 100, false, &channel, keySwitch));
        EXPECT_FALSE(keySwitch);
    }
}

TEST(PerformanceGroup, SourcesReadNoteAndChannelState)
{
    SynthChannel channel;
    // Compared on a 0..127 scale, so 64/127 just meets the bound 64. Pitch bend and the pressures
    // are compared as stored.
    channel.controllers[1] = 64.0 / 127.0;
    channel.pitchBend = -150.0;
    channel.channelPressure = 0.5;
    channel.polyPressure[60] = 0.75;
    struct Case {
        const char* what;
        PerformanceGroup group;
        int key;
        int velocity;
        bool noteOn;
        bool matches;
    };
    const Case cases[] = {
        {"mod wheel at 64 within 64..127", Group(2, 1, 64, 127), 60, 1, true, true},
        {"mod wheel at 64 above 0..63", Group(2, 1, 0, 63), 60, 1, true, false},
        {"momentary at note-off", Group(2, 1, 64, 127), 60, 1, false, true},
        {"velocity lower bound inclusive", Group(4, 122, 100, 127), 60, 100, true, true},
        {"velocity below", Group(4, 122, 100, 127), 60, 99, true, false},
        {"pitch bend in cents", Group(2, 123, -200, -100), 60, 1, true, true},
        {"channel pressure", Group(2, 124, 0.4, 0.6), 60, 1, true, true},
        {"poly pressure of this key", Group(2, 125, 0.7, 0.8), 60, 1, true, true},
        {"poly pressure of another key", Group(2, 125, 0.7, 0.8), 61, 1, true, false},
        {"poly pressure of a key out of range", Group(2, 125, 0, 1), 200, 1, true, false},
        {"always on at note-on ignores its range", Group(5, 122, 0, 0), 60, 127, true, true},
        {"always on at note-off tests its range", Group(5, 122, 0, 0), 60, 127, false, false},
        {"transposed key is no group source", Group(2, 121, 0, 127), 60, 1, true, false},
        {"instrument LFO is no group source", Group(2, 126, 0, 127), 60, 1, true, false},
        {"no source", Group(2, -1, 0, 127), 60, 1, true, false},
        {"unknown type", Group(1, 122, 0, 127), 60, 1, true, false},
        {"type 3", Group(3, 122, 0, 127), 60, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool keySwitch = false;
        EXPECT_EQ(c.group.CheckGroup(c.key, c.velocity, c.noteOn, &channel, keySwitch), c.matches);
        EXPECT_FALSE(keySwitch);
    }
    bool keySwitch = false;
    // Type 5 ignores its range at note-on, so only the null channel can cause the refusal.
    EXPECT_FALSE(Group(5, 122, 0, 127).CheckGroup(60, 1, true, nullptr, keySwitch))
        << "no channel, no match";
}

TEST(PerformanceGroup, ChunkRoundTripAndDefaultName)
{
    PerformanceGroup g = Group(4, 64, 0.5, 99.25);
    g.name = "Open";
    g.groupID = 3;
    g.parentGroupID = 1;
    g.isDefault = false;
    const std::string bytes = kivtest::Written(g);
    EXPECT_EQ(bytes.substr(0, 4), "PERF");
    EXPECT_EQ(kivtest::ReadAt<uint32_t>(bytes, 8), 0u);
    // Behind the 12 header bytes come name length, four characters, two ids, a flag, two doubles,
    // type and source: 41 bytes.
    ASSERT_EQ(bytes.size(), 12u + 4 + 4 + 4 + 4 + 1 + 8 + 8 + 4 + 4);

    PerformanceGroup r;
    kivtest::ReadFrom(r, bytes);
    EXPECT_EQ(r.name, "Open");
    EXPECT_EQ(r.groupID, 3);
    EXPECT_EQ(r.parentGroupID, 1);
    EXPECT_FALSE(r.isDefault);
    EXPECT_EQ(r.minimum, 0.5);
    EXPECT_EQ(r.maximum, 99.25);
    EXPECT_EQ(r.type, 4);
    EXPECT_EQ(r.source, 64);

    ChunkBytes unnamed;
    // A name length of 0 makes the reader build the name from the id, 12, in place of the "Open"
    // that r still holds.
    unnamed.Add(uint32_t(0)).Add(int32_t(12)).Add(int32_t(-1)).Add(uint8_t(1));
    unnamed.Add(0.0).Add(1.0).Add(uint32_t(0)).Add(uint32_t(0xFFFFFFFF));
    kivtest::ReadFrom(r, unnamed.Chunk("PERF", 0));
    EXPECT_EQ(r.name, "Articulation Group 12");
    EXPECT_EQ(r.source, -1);
    EXPECT_TRUE(r.isDefault);
}

TEST(PerformanceGroup, TruncatedChunkChangesNothing)
{
    ChunkBytes b;
    b.Add(uint32_t(2)).AddBytes("ab").Add(int32_t(9)).Add(int32_t(-1));  // cut after the ids
    // The body stops 25 bytes short. The 40 zeros behind it would satisfy a reader that ignored
    // the chunk size.
    std::string bytes = b.Chunk("PERF", 0) + std::string(40, '\0');
    PerformanceGroup r;
    r.groupID = 4;
    r.name = "kept";
    // The name and ids are complete in the body, so the reader must not store them before the rest
    // has been read.
    EXPECT_EQ(kivtest::ReadError(r, bytes), "Error in file format");
    EXPECT_EQ(r.groupID, 4);
    EXPECT_EQ(r.name, "kept");
}

} // namespace
