// The pads, their default notes, the learn map from host notes to pads, and
// the queue of the editor's strikes.
#include "plugin/PadBank.h"

#include "engine/midi/MidiMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using corvane::MakeMidiMessage;
using corvane::MidiMessage;

TEST(PadBank, DefaultPadsPlayNotes24To87AndHostNoteNStrikesPadNPlus1)
{
    PadBank bank(nullptr);
    bank.MakeDefaultPads();
    ASSERT_EQ(bank.Pads().size(), 64u);
    // Two different numbers belong to a pad: the note it sends, 23 + id, and the host note that
    // strikes it, id - 1. Pad 1 sends 24 and answers to 0; pad 64 sends 87 and answers to 63.
    for (long id = 1; id <= 64; ++id) {
        SCOPED_TRACE(id);
        const CPadTrigger* pad = bank.ById(id);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->note, 23 + id);
        ASSERT_EQ(pad->map.size(), 1u);
        EXPECT_EQ(pad->map[0].data1, 23 + id);
        EXPECT_EQ(bank.NoteNames().at(int(23 + id)), "Empty");
        const uint8_t note = uint8_t(id - 1);
        EXPECT_EQ(bank.LearnedId(MakeMidiMessage(0x90, note, 100)), id);
        EXPECT_EQ(bank.PadIdOfNote(MakeMidiMessage(0x85, note, 0)), id) << "any channel, note-off too";
    }
    // Host note 64 is the first one past the learned range of 0 to 63.
    EXPECT_EQ(bank.PadIdOfNote(MakeMidiMessage(0x90, 64, 100)), -1);
    EXPECT_EQ(bank.PadIdOfNote(MakeMidiMessage(0xB0, 0, 100)), -1) << "a controller strikes nothing";
    EXPECT_EQ(bank.ById(65), nullptr);
}

TEST(PadBank, ANewPadAfterThe64thTakesNote24AgainAndAPadIsMadeOnce)
{
    PadBank bank(nullptr);
    bank.MakeDefaultPads();
    CPadTrigger* pad65 = bank.GetOrCreate(65);
    // The 64 default notes are used up at 87, so the sequence starts over at 24.
    EXPECT_EQ(pad65->note, 24);
    EXPECT_EQ(bank.GetOrCreate(66)->note, 25);
    EXPECT_EQ(bank.GetOrCreate(65), pad65);
    EXPECT_EQ(bank.Pads().size(), 66u);
    // Each bank numbers its own pads.
    PadBank other(nullptr);
    // The id is 7 but the note is 24: the default note follows how many pads the bank has made,
    // not the id.
    EXPECT_EQ(other.GetOrCreate(7)->note, 24);
}

TEST(PadBank, AStrikeIsQueuedWholeOrNotAtAll)
{
    PadBank bank(nullptr);
    const std::vector<MidiMessage> one(1, MakeMidiMessage(0x90, 36, 100));
    // Fills all but one place, so that a strike of two messages is one too many.
    for (std::size_t i = 0; i + 1 < PadBank::kQueueSize; ++i)
        ASSERT_TRUE(bank.Queue(one.data(), 1)) << i;
    const std::vector<MidiMessage> two = {MakeMidiMessage(0x80, 40, 0), MakeMidiMessage(0x90, 40, 90)};
    EXPECT_FALSE(bank.Queue(two.data(), two.size()));
    // Only the note-on is offered now. It fits only if the refused strike left nothing behind, and
    // its velocity of 90 tells it apart from that strike's note-off.
    EXPECT_TRUE(bank.Queue(two.data() + 1, 1));
    MidiMessage taken{};
    for (std::size_t i = 0; i + 1 < PadBank::kQueueSize; ++i)
        ASSERT_TRUE(bank.TakeQueued(taken));
    // Messages leave in the order they came, so the last one out is the one queued last.
    ASSERT_TRUE(bank.TakeQueued(taken));
    EXPECT_EQ(taken.data1, 40);
    EXPECT_EQ(taken.data2, 90);
    EXPECT_FALSE(bank.TakeQueued(taken));
}

TEST(PadBank, TheLearnPresetIsNamedByItsBaseName)
{
    PadBank bank(nullptr);
    EXPECT_EQ(bank.LearnPresetName(), "Default Learn Preset");
    EXPECT_EQ(bank.PadLayoutName(), "Default Pad Layout");
    // Both kinds of separator count, whichever comes last, and the extension stays in the name.
    bank.SetLearnPresetName("C:\\Presets/Kits\\Rock.lrn");
    EXPECT_EQ(bank.LearnPresetName(), "Rock.lrn");
}

} // namespace
