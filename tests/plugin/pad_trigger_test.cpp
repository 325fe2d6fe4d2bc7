// A pad: the notes it sends for a host note (OnEvent) and queues for an
// editor strike (Trigger), its note map, and its record in the state.
#include "plugin/instrument_fixture.h"

#include "engine/core/EngineErrors.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kivtest;
using corvane::MakeMidiMessage;

namespace {

using Calls = std::vector<std::string>;

// Gives each test pad 1 with exactly two notes, learned as 38 then 36. The tests expect 36 first,
// so they also depend on the map being kept in ascending order.
class PadTrigger : public InstrumentFixture {
protected:
    void SetUp() override
    {
        world.UseContentFolder();
        world.Instrument("Kit.qrv");
        Make();
        ASSERT_TRUE(plugin->IsReady());
        pad = plugin->GetPadTriggerByID(1);
        pad->ClearMapData();
        pad->ProcessMessage(MakeMidiMessage(0x90, 38, 100));
        pad->ProcessMessage(MakeMidiMessage(0x90, 36, 100));
        // Drops the calls made while loading and learning, so that a test sees only its own.
        Sampler()->calls.clear();
    }
    // Returns the note calls since the last look and empties the log, other calls included, so
    // each check in a test starts from nothing.
    Calls Sent()
    {
        Calls notes;
        for (const std::string& call : Sampler()->calls)
            if (call.rfind("Note", 0) == 0)
                notes.push_back(call);
        Sampler()->calls.clear();
        return notes;
    }
    Calls Queued()
    {
        // An editor strike reaches the sampler only when a block is rendered, so one short block
        // is run before the log is read.
        Render(16);
        return Sent();
    }
    static std::vector<int> Notes(const CPadTrigger& p)
    {
        std::vector<int> notes;
        for (const auto& m : p.map)
            notes.push_back(m.data1);
        return notes;
    }

    CPadTrigger* pad = nullptr;
};

TEST_F(PadTrigger, AHostNoteSendsEachMappedNoteAfterItsNoteOff)
{
    // The host's channel 3 and note 5 are not passed on. Its velocity 90 and offset 17 are, and
    // they go to each mapped note; the velocity 100 the notes were learned with plays no part.
    pad->OnEvent(MakeMidiMessage(0x93, 5, 90), 17);
    EXPECT_EQ(Sent(), (Calls{"NoteOff 0 36 0 17", "NoteOn 0 36 90 17", "NoteOff 0 38 0 17",
                             "NoteOn 0 38 90 17"}));
    pad->fixedVelocity = true;
    pad->OnEvent(MakeMidiMessage(0x90, 5, 3), 0);
    EXPECT_EQ(Sent(), (Calls{"NoteOff 0 36 0 0", "NoteOn 0 36 127 0", "NoteOff 0 38 0 0",
                             "NoteOn 0 38 127 0"}));
}

TEST_F(PadTrigger, NoteOffInputInNormalAndSingleShotMode)
{
    // In normal mode each mapped note gets two note-offs: the one that precedes whatever is sent,
    // then the incoming note-off itself.
    pad->OnEvent(MakeMidiMessage(0x80, 5, 0), 0);
    EXPECT_EQ(Sent(), (Calls{"NoteOff 0 36 0 0", "NoteOff 0 36 0 0", "NoteOff 0 38 0 0",
                             "NoteOff 0 38 0 0"}));
    pad->ToggleSingleShotMode();
    pad->OnEvent(MakeMidiMessage(0x80, 5, 0), 0);
    // A note-on with velocity 0 counts as a note-off, so single-shot mode swallows it too.
    pad->OnEvent(MakeMidiMessage(0x90, 5, 0), 0);
    EXPECT_TRUE(Sent().empty());
    pad->OnEvent(MakeMidiMessage(0xB0, 5, 9), 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PadTrigger, AStrikeQueuesNotesForTheNextBlock)
{
    EXPECT_TRUE(pad->Trigger(MakeMidiMessage(0x90, 0, 70)));
    EXPECT_EQ(Queued(), (Calls{"NoteOn 0 36 70 0", "NoteOn 0 38 70 0"}));
    pad->ToggleSingleShotMode();
    // Unlike OnEvent, which pairs off and on note by note, a single-shot strike queues the
    // note-offs of the whole map first and then the note-ons. In normal mode a strike queues no
    // note-offs.
    EXPECT_TRUE(pad->Trigger(MakeMidiMessage(0x90, 0, 70)));
    EXPECT_EQ(Queued(), (Calls{"NoteOff 0 36 0 0", "NoteOff 0 38 0 0", "NoteOn 0 36 70 0",
                               "NoteOn 0 38 70 0"}));
    // True means the strike was not refused for lack of room, even when it had nothing to queue.
    EXPECT_TRUE(pad->Trigger(MakeMidiMessage(0x80, 0, 0)));
    EXPECT_TRUE(Queued().empty());
}

TEST_F(PadTrigger, AFullQueueTakesNoPartOfAStrike)
{
    for (int i = 0; i < 128; ++i)
        pad->ProcessMessage(MakeMidiMessage(0x90, uint8_t(i), 100));  // toggles: 126 notes
    pad->ToggleSingleShotMode();
    // Single-shot mode queues an off and an on for each note, so 126 notes make 252 messages per
    // strike.
    const size_t perStrike = 2 * pad->map.size();
    size_t queued = 0;
    while (pad->Trigger(MakeMidiMessage(0x90, 0, 1)))
        queued += perStrike;
    EXPECT_LE(queued, synthVST::kGuiQueueSize);
    // Together with the line above, this shows that strikes were taken until one more would not
    // have fitted.
    EXPECT_GT(queued + perStrike, synthVST::kGuiQueueSize);
    // A single block empties the queue, however full, and no part of the refused strike turns up
    // in it.
    EXPECT_EQ(Queued().size(), queued);
}

TEST_F(PadTrigger, ProcessMessageTogglesNotesInOrder)
{
    pad->ClearMapData();
    pad->ProcessMessage(MakeMidiMessage(0x90, 44, 100));
    pad->ProcessMessage(MakeMidiMessage(0x90, 36, 100));
    pad->ProcessMessage(MakeMidiMessage(0x90, 40, 100));
    EXPECT_EQ(Notes(*pad), (std::vector<int>{36, 40, 44}));
    pad->ProcessMessage(MakeMidiMessage(0x90, 40, 100));
    EXPECT_EQ(Notes(*pad), (std::vector<int>{36, 44}));
    // Note 40 is absent at this point, so either message would add it if it were taken as a
    // toggle; only a note-on with a velocity above 0 is.
    pad->ProcessMessage(MakeMidiMessage(0x80, 40, 100));
    pad->ProcessMessage(MakeMidiMessage(0x90, 40, 0));
    EXPECT_EQ(Notes(*pad), (std::vector<int>{36, 44}));
    pad->ClearMapData();
    for (int i = 0; i < 128; ++i)
        pad->ProcessMessage(MakeMidiMessage(0x90, uint8_t(i), 1));
    CPadTrigger other(nullptr);
    other.map = pad->map;
    // The map holds notes 0 to 127 in order, so index 5 is note 5. Adding 200 at the end fills the
    // map to 128 again and keeps it ascending.
    other.map.erase(other.map.begin() + 5);
    other.map.push_back(MakeMidiMessage(0x90, 200, 1));  // 128 entries, no note 5
    other.ProcessMessage(MakeMidiMessage(0x90, 5, 1));
    EXPECT_EQ(other.map.size(), 128u);
    EXPECT_EQ(other.map[5].data1, 6);  // not added: full
    other.ProcessMessage(MakeMidiMessage(0x90, 6, 1));
    EXPECT_EQ(other.map.size(), 127u);  // still removed
}

TEST_F(PadTrigger, RecordRoundTrip)
{
    pad->name = "Snare";
    pad->padID = 7;
    pad->storedValue = 99;
    pad->storedValue2 = -4;
    pad->fixedVelocity = true;
    pad->singleShot = true;
    // Differs from the learned velocity of 100, so the check after reading proves that each
    // entry's own velocity is stored.
    pad->map[1].data2 = 55;
    std::stringstream bytes(std::ios::in | std::ios::out | std::ios::binary);
    pad->Serialize(&bytes, true);
    // In order: version, name length, the five letters of the name, pad id, stored value, entry
    // count, two entries of three bytes, and 12 bytes for the second stored value and the two
    // modes, 43 in all.
    EXPECT_EQ(bytes.str().size(), 4 + 4 + 5 + 4 + 4 + 4 + 2 * 3 + 12u);
    CPadTrigger copy(nullptr);
    bytes.seekg(0);
    copy.Serialize(&bytes, false);
    EXPECT_EQ(copy.name, "Snare");
    EXPECT_EQ(copy.padID, 7);
    EXPECT_EQ(copy.storedValue, 99);
    EXPECT_EQ(copy.storedValue2, -4);
    EXPECT_TRUE(copy.fixedVelocity);
    EXPECT_TRUE(copy.singleShot);
    EXPECT_EQ(Notes(copy), (std::vector<int>{36, 38}));
    EXPECT_EQ(copy.map[1].data2, 55);
    EXPECT_EQ(copy.map[0].type, 0x90);
}

// Builds a record by hand. The name length and the count are passed apart from the data they
// describe, so a test can make them disagree. It ends after the entries, without the second stored
// value and the modes.
std::string Record(uint32_t version, uint32_t nameLength, const std::string& name,
                   uint32_t count, const std::string& entries)
{
    std::string s;
    auto put = [&s](uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    put(version);
    put(nameLength);
    s += name;
    put(3);   // pad id
    put(32);  // stored value
    put(count);
    s += entries;
    return s;
}

TEST_F(PadTrigger, VersionZeroRecordKeepsTheModes)
{
    CPadTrigger p(nullptr);
    // Both modes are set beforehand because the version 0 record carries neither; a reader that
    // reset them would be caught.
    p.singleShot = true;
    p.fixedVelocity = true;
    std::stringstream bytes(Record(0, 2, "ab", 1, std::string("\x90\x30\x40", 3)),
                            std::ios::in | std::ios::out | std::ios::binary);
    p.Serialize(&bytes, false);
    EXPECT_EQ(p.name, "ab");
    EXPECT_EQ(p.padID, 3);
    EXPECT_EQ(Notes(p), (std::vector<int>{0x30}));
    EXPECT_TRUE(p.singleShot);
    EXPECT_TRUE(p.fixedVelocity);
}

TEST_F(PadTrigger, DamagedRecordLengthsAreRefusedBeforeAllocating)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::string entry("\x90\x30\x40", 3);
    // The message tells which check refused the record. A count of 50 is within the 128 a pad
    // holds but needs 150 bytes where 3 remain, which is a read error. 0xFFFFFFFF breaks the limit
    // as well as running past the data, and the format error shows that the limit is tested first.
    const Case cases[] = {
        {"name longer than the record", Record(1, 0xFFFFFFF0u, "ab", 0, ""),
         "Error reading file"},
        {"more map entries than bytes", Record(1, 2, "ab", 50, entry), "Error reading file"},
        {"more map entries than a pad holds", Record(1, 2, "ab", 0xFFFFFFFFu, entry),
         "Error in file format"},
        {"cut before the modes", Record(1, 2, "ab", 1, entry), "Error reading file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPadTrigger p(nullptr);
        p.name = "kept";
        std::stringstream bytes(c.bytes, std::ios::in | std::ios::out | std::ios::binary);
        try {
            p.Serialize(&bytes, false);
            ADD_FAILURE() << "no exception";
        } catch (const corvane::FileIOException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A stored name longer than 255 bytes is read whole and cut.
    CPadTrigger p(nullptr);
    const std::string longName(300, 'n');
    std::stringstream bytes(Record(0, 300, longName, 0, ""),
                            std::ios::in | std::ios::out | std::ios::binary);
    p.Serialize(&bytes, false);
    EXPECT_EQ(p.name, longName.substr(0, 255));
    // The pad id follows the name, so reading 3 here proves that all 300 name bytes were consumed;
    // stopping at 255 would have taken the id from the letters left over.
    EXPECT_EQ(p.padID, 3);
}

} // namespace
