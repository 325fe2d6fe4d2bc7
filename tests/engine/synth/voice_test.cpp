// Note handling of the synth with the test voice kind: allocation, stealing,
// exclusive groups, portamento, the sustain pedal, pending releases and
// release triggers.
#include "engine/core/EngineErrors.h"
#include "engine/synth/Synth.h"
#include "engine/synth/Voice.h"

#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>

using namespace corvane;
using namespace kivtest;

namespace {

// One zone over every key.
SynthFixture::ZoneMaker OneZone(float portamento = 0.0f)
{
    return [portamento] {
        auto* z = new PlayZone();
        z->portamento = portamento;
        return std::vector<Zone*>{z};
    };
}

// Pads: 36 and 38 share exclusive group 1 (a closed and an open hi-hat);
// 40 to 43 have no group.
SynthFixture::ZoneMaker Pads()
{
    return [] {
        return std::vector<Zone*>{new PlayZone(36, 36, 1), new PlayZone(38, 38, 1),
                                  new PlayZone(40, 40), new PlayZone(41, 41),
                                  new PlayZone(42, 42), new PlayZone(43, 43)};
    };
}

std::vector<int> FreeOrder(PlaySynth& s)
{
    std::vector<int> out;
    for (Voice* v : s.freeVoices)
        for (size_t i = 0; i < s.pool.size(); ++i)
            if (s.pool[i].get() == v)
                out.push_back(int(i));
    return out;
}

class Notes : public ::testing::Test, public SynthFixture {};

TEST_F(Notes, FreeVoicesAreTakenFromTheFrontAndReturnToTheBack)
{
    Play(3, OneZone());
    On(60);
    On(62);
    EXPECT_EQ(synth->Active(), (std::vector<int>{0, 1}));
    EXPECT_EQ(synth->V(0)->state, Voice::kStarted);
    EXPECT_EQ(synth->V(0)->key, 60);
    EXPECT_EQ(synth->V(0)->channel, &synth->channels[0]);

    Off(60);
    Render();  // sounding, the pending release runs
    EXPECT_EQ(synth->V(0)->state, Voice::kReleasing);
    EXPECT_EQ(synth->V(0)->zone, nullptr);
    Render();  // the release ends
    EXPECT_EQ(synth->Active(), (std::vector<int>{1}));
    EXPECT_EQ(FreeOrder(*synth), (std::vector<int>{2, 0}));
    EXPECT_EQ(synth->V(0)->state, Voice::kFree);

    On(64);
    EXPECT_EQ(synth->Active(), (std::vector<int>{1, 2}));
}

TEST_F(Notes, KeyOffsetMovesThePlayedKeyNotTheNote)
{
    Play(2, [] { return std::vector<Zone*>{new PlayZone(72, 72)}; });
    synth->channels[0].keyOffset = 12;
    On(60);
    ASSERT_EQ(synth->Active(), (std::vector<int>{0}));
    EXPECT_EQ(synth->V(0)->note.key, 60);
    EXPECT_EQ(synth->V(0)->key, 72);
}

struct StealCase {
    const char* name;
    float priority[3];
    int newKey;
    int stolen;
};

class Stealing : public ::testing::TestWithParam<StealCase>, public SynthFixture {};

TEST_P(Stealing, LowestScoreIsStolenAndMovesToTheBack)
{
    const StealCase& c = GetParam();
    Play(3, OneZone());
    On(60);
    On(62);
    On(64);
    Render();
    for (int i = 0; i < 3; ++i)
        synth->V(i)->priority = c.priority[i];

    On(c.newKey);
    PlayVoice* stolen = synth->V(c.stolen);
    EXPECT_EQ(stolen->stolenNote.key, c.newKey);
    EXPECT_EQ(stolen->stops, 1);
    EXPECT_EQ(synth->Active().back(), c.stolen);
    for (int i = 0; i < 3; ++i) {
        if (i != c.stolen) {
            EXPECT_FALSE(synth->V(i)->HasWaitingNote()) << "voice " << i;
        }
    }

    // Once its stop has played out, the voice plays the waiting note.
    Render();
    EXPECT_EQ(stolen->note.key, c.newKey);
    EXPECT_EQ(stolen->starts, 2);
    EXPECT_FALSE(stolen->HasWaitingNote());
}

INSTANTIATE_TEST_SUITE_P(
    Score, Stealing,
    ::testing::Values(
        // Equal priorities, a new note: the oldest voice.
        StealCase{"OldestOfOtherNotes", {0, 0, 0}, 70, 0},
        // A voice on the same note wins over older voices of other notes.
        StealCase{"SameNoteFirst", {0, 0, 0}, 62, 1},
        // ...unless another voice is cheaper by more than 5000.
        StealCase{"PriorityOutweighsSameNote", {-6000, 0, 0}, 62, 0},
        // 5 + 5 x 1 + 5000 ties 0 + 5 x 2 + 5000: the earlier voice.
        StealCase{"TieKeepsTheEarlierVoice", {5, 0, 0}, 70, 0},
        StealCase{"OneMoreIsNoTie", {6, 0, 0}, 70, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Notes, VoicesHoldingAWaitingNoteAreNotStolenAgain)
{
    Play(3, OneZone());
    On(60);
    On(62);
    On(64);
    Render();

    On(70);
    On(71);
    On(72);
    EXPECT_EQ(synth->V(0)->stolenNote.key, 70);
    EXPECT_EQ(synth->V(1)->stolenNote.key, 71);
    EXPECT_EQ(synth->V(2)->stolenNote.key, 72);
    // Every voice waits: the next note is dropped.
    On(73);
    EXPECT_EQ(synth->V(0)->stolenNote.key, 70);
    EXPECT_EQ(synth->V(1)->stolenNote.key, 71);
    EXPECT_EQ(synth->V(2)->stolenNote.key, 72);
    EXPECT_EQ(synth->V(0)->stops + synth->V(1)->stops + synth->V(2)->stops, 3);
}

TEST_F(Notes, FinishedVoicesAreNotStolen)
{
    Play(2, OneZone());
    On(60);
    On(62);
    Render();
    synth->V(0)->finished = true;
    On(64);
    EXPECT_FALSE(synth->V(0)->HasWaitingNote());
    EXPECT_EQ(synth->V(1)->stolenNote.key, 64);
}

TEST_F(Notes, ANoteReleasedBeforeItsStolenVoiceIsFreeNeverStarts)
{
    Play(1, OneZone());
    On(60);
    Render();
    On(62);
    ASSERT_EQ(synth->V(0)->stolenNote.key, 62);
    Off(62);
    EXPECT_FALSE(synth->V(0)->HasWaitingNote());
    Render();
    EXPECT_TRUE(synth->activeVoices.empty());
    EXPECT_EQ(synth->V(0)->starts, 1);
}

TEST_F(Notes, ASecondNoteInAnExclusiveGroupStopsTheFirst)
{
    Play(4, Pads());
    On(36);
    Render();
    On(40);
    On(38);
    EXPECT_EQ(synth->V(0)->stops, 1);
    EXPECT_EQ(synth->V(0)->state, Voice::kReleasing);
    EXPECT_EQ(synth->V(1)->stops, 0);  // pad 40 has no group
    EXPECT_EQ(synth->V(2)->key, 38);
    EXPECT_EQ(synth->channels[0].exclusiveGroups.Find(1), synth->V(2));
    // Another pad of the group chokes the new voice, not the old one.
    On(36);
    EXPECT_EQ(synth->V(0)->stops, 1);
    EXPECT_EQ(synth->V(2)->stops, 1);
}

TEST_F(Notes, AChokedVoiceIsStolenWhenNoVoiceIsFree)
{
    Play(2, Pads());
    On(36);
    On(40);
    Render();
    On(38);
    // The group's voice is both choked and given the new note.
    EXPECT_EQ(synth->V(0)->stolenNote.key, 38);
    EXPECT_FALSE(synth->V(1)->HasWaitingNote());
    Render();
    EXPECT_EQ(synth->V(0)->key, 38);
    EXPECT_EQ(synth->channels[0].exclusiveGroups.Find(1), synth->V(0));
}

TEST_F(Notes, VoicesThatEndUnreleasedLeaveTheirGroup)
{
    // As in the plug-in: note-offs are disabled and one-shots end by
    // themselves.
    Play(3, Pads());
    synth->noteOffDisabled = true;
    synth->V(0)->lifeBlocks = 1;
    On(36);
    Off(36);
    Render();
    ASSERT_EQ(synth->V(0)->state, Voice::kFree);
    EXPECT_TRUE(synth->channels[0].exclusiveGroups.empty());

    // The free voice is not choked by the next note of the group...
    On(38);
    EXPECT_EQ(synth->V(0)->stops, 0);
    // ...nor once it plays another pad.
    On(41);
    On(42);
    ASSERT_EQ(synth->V(0)->key, 42);
    On(36);
    EXPECT_EQ(synth->V(0)->stops, 0);
    EXPECT_FALSE(synth->V(0)->noteOffReceived);
    // The pad 38 voice of the group is choked and, no voice being free,
    // takes the new note.
    EXPECT_TRUE(synth->V(1)->noteOffReceived);
    EXPECT_EQ(synth->V(1)->stolenNote.key, 36);
}

TEST_F(Notes, StolenVoicesLeaveTheirGroup)
{
    Play(2, Pads());
    On(36);
    On(41);
    Render();
    On(40);  // steals the pad 36 voice
    ASSERT_EQ(synth->V(0)->stolenNote.key, 40);
    EXPECT_TRUE(synth->channels[0].exclusiveGroups.empty());
    Render();
    ASSERT_EQ(synth->V(0)->key, 40);

    // The group's next note does not choke the voice that now plays pad 40.
    On(38);
    EXPECT_EQ(synth->V(0)->stops, 1);
    EXPECT_FALSE(synth->V(0)->noteOffReceived);
    EXPECT_EQ(synth->V(1)->stolenNote.key, 38);
}

TEST_F(Notes, AllNotesOffFreesVoicesOutOfTheirGroups)
{
    Play(2, Pads());
    On(36);
    Render();
    synth->AllNotesOff(0, 0);
    EXPECT_TRUE(synth->channels[0].exclusiveGroups.empty());
    EXPECT_TRUE(synth->activeVoices.empty());
    On(40);
    On(41);
    On(38);  // no voice of the group sounds: the cheapest voice is stolen
    EXPECT_EQ(synth->V(1)->stops + synth->V(0)->stops, 2);  // one from AllNotesOff, one steal
    EXPECT_FALSE(synth->V(0)->noteOffReceived);
    EXPECT_FALSE(synth->V(1)->noteOffReceived);
}

TEST_F(Notes, PortamentoRepitchesAndReturnsToAHeldKey)
{
    Play(4, OneZone(50.0f));
    On(60);
    Render();
    ASSERT_TRUE(synth->portaMode);
    On(64);
    EXPECT_EQ(synth->Active(), (std::vector<int>{0}));
    EXPECT_EQ(synth->V(0)->pitchKey, 64);

    Off(64);  // 60 is still held: back to it
    EXPECT_EQ(synth->V(0)->pitchKey, 60);
    EXPECT_EQ(synth->V(0)->releases, 0);
    EXPECT_EQ(synth->Active(), (std::vector<int>{0}));

    Off(60);  // nothing held: released
    EXPECT_EQ(synth->V(0)->state, Voice::kReleasing);
}

TEST_F(Notes, PortamentoLeavesOtherChannelsAlone)
{
    Play(4, OneZone(50.0f));
    synth->LoadProgram(1, synth->channels[0].instrumentId);
    On(48, 100, 1);
    On(60);
    Render();
    On(64);
    EXPECT_EQ(synth->V(1)->pitchKey, 64);
    EXPECT_EQ(synth->V(0)->pitchKey, 48);
}

TEST_F(Notes, SustainPedalHoldsNotesUntilItIsLifted)
{
    Play(2, OneZone());
    On(60);
    Render();
    synth->ControlChange(0, 64, 127);
    Off(60);
    EXPECT_EQ(synth->V(0)->state, Voice::kSounding);
    EXPECT_TRUE(synth->V(0)->noteOffReceived);
    EXPECT_EQ(synth->V(0)->releases, 0);

    synth->ControlChange(0, 64, 0);
    EXPECT_EQ(synth->V(0)->state, Voice::kReleasing);
    EXPECT_EQ(synth->V(0)->releases, 1);

    // Pressed again while the note releases: it is caught and sounds on.
    synth->V(0)->releaseBlocks = 5;
    synth->ControlChange(0, 64, 100);
    EXPECT_EQ(synth->V(0)->state, Voice::kSounding);
    synth->ControlChange(0, 64, 10);
    EXPECT_EQ(synth->V(0)->state, Voice::kReleasing);
    EXPECT_EQ(synth->V(0)->releases, 2);
}

// A voice reused for a new note forgets the release of the note it played
// before: the held note survives a press and lift of the pedal, as it does
// on a fresh voice.
TEST_F(Notes, AReusedVoiceForgetsTheReleaseOfItsEarlierNote)
{
    Play(1, OneZone());  // one voice, so the second note reuses it
    PlayVoice* voice = synth->V(0);
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "reused" : "fresh");
        if (reused) {
            On(60);
            Render();
            Off(60);
            Render(2);
            ASSERT_TRUE(synth->activeVoices.empty());
        }
        const int releases = voice->releases;
        On(62);
        Render();
        synth->ControlChange(0, 64, 127);
        synth->ControlChange(0, 64, 0);
        EXPECT_EQ(voice->state, Voice::kSounding);
        EXPECT_FALSE(voice->noteOffReceived);
        EXPECT_EQ(voice->releases, releases);
        Render();
        EXPECT_EQ(voice->state, Voice::kSounding);
        synth->AllNotesOff(0, 0);
    }
}

TEST_F(Notes, ANoteOffBeforeTheFirstRenderIsAppliedAfterIt)
{
    Play(2, OneZone());
    On(60);
    Off(60);
    EXPECT_EQ(synth->V(0)->state, Voice::kStarted);
    EXPECT_TRUE(synth->V(0)->releasePending);
    EXPECT_EQ(synth->V(0)->releases, 0);
    Render();
    EXPECT_FALSE(synth->V(0)->releasePending);
    EXPECT_EQ(synth->V(0)->state, Voice::kReleasing);
    EXPECT_EQ(synth->V(0)->releases, 1);
}

TEST_F(Notes, ANoteOffInsideTheBlockIsLeftToTheVoice)
{
    Play(2, OneZone());
    On(60);
    Render();
    EXPECT_TRUE(synth->V(0)->NoteOff(30, 100));
    EXPECT_EQ(synth->V(0)->state, Voice::kSounding);
    EXPECT_EQ(synth->V(0)->releaseOffset, 100);
    EXPECT_EQ(synth->V(0)->noteOffVelocity, 30);
}

TEST_F(Notes, ReleaseTriggersGetTheNoteOnVelocityOr64)
{
    Play(4, [] {
        auto* release = new PlayZone(36, 36);
        release->releaseTrigger = true;
        return std::vector<Zone*>{new PlayZone(36, 36), release};
    });
    // No voice sounds: the release zone plays at 64.
    Off(36);
    ASSERT_EQ(synth->Active(), (std::vector<int>{0}));
    EXPECT_EQ(synth->V(0)->zone, Zones()[1]);
    EXPECT_EQ(synth->V(0)->velocity, 64);

    On(36, 90);
    ASSERT_EQ(synth->Active(), (std::vector<int>{0, 1}));
    EXPECT_EQ(synth->V(1)->zone, Zones()[0]);
    Render();
    Off(36);
    EXPECT_EQ(synth->V(1)->state, Voice::kReleasing);
    ASSERT_EQ(synth->Active().size(), 3u);
    EXPECT_EQ(synth->V(2)->zone, Zones()[1]);
    EXPECT_EQ(synth->V(2)->velocity, 90);
}

TEST_F(Notes, ChannelModeZeroFoldsEveryChannelOntoTheFirst)
{
    Play(2, OneZone());
    synth->channelMode = 0;
    On(60, 100, 5);
    ASSERT_EQ(synth->Active(), (std::vector<int>{0}));
    EXPECT_EQ(synth->V(0)->note.channel, 0);
    EXPECT_EQ(synth->V(0)->channel, &synth->channels[0]);
    EXPECT_EQ(synth->channels[0].keyDown[60], 1);
    EXPECT_EQ(synth->channels[5].keyDown[60], 0);

    synth->ControlChange(7, 7, 10);
    EXPECT_DOUBLE_EQ(synth->channels[0].controllers[7], 10 / 127.0);
    synth->SetPitchBend(3, 0);
    EXPECT_DOUBLE_EQ(synth->channels[0].pitchBend, -200.0);
    synth->ProgramChange(9, 0);  // the same program on channel 0: nothing to do
    EXPECT_EQ(synth->channels[9].instrument, nullptr);
    // Pressure is not folded.
    synth->SetChannelPressure(2, 127);
    EXPECT_DOUBLE_EQ(synth->channels[2].channelPressure, 1.0);
    EXPECT_DOUBLE_EQ(synth->channels[0].channelPressure, 0.0);

    Off(60, 0, 11);
    Render();
    EXPECT_EQ(synth->V(0)->state, Voice::kReleasing);
}

TEST_F(Notes, ChannelModeZeroWorksWithASingleChannel)
{
    Play(2, OneZone(), 1);
    synth->channelMode = 0;
    On(60, 100, 15);
    ASSERT_EQ(synth->Active(), (std::vector<int>{0}));
    EXPECT_EQ(synth->V(0)->channel, &synth->channels[0]);
}

TEST_F(Notes, ChannelsOutOfRangeThrowOrAreIgnored)
{
    Play(2, OneZone(), 4);
    for (int bad : {4, 16, -1}) {
        SCOPED_TRACE(bad);
        const Note note{bad, 60};
        auto throwsRange = [](auto call) {
            try {
                call();
            } catch (const SynthEngineException& e) {
                return std::string(e.what()) == "Channel number out of range";
            }
            return false;
        };
        EXPECT_TRUE(throwsRange([&] { synth->NoteOn(note, 100, 0); }));
        EXPECT_TRUE(throwsRange([&] { synth->NoteOff(note, 0, 0); }));
        EXPECT_TRUE(throwsRange([&] { synth->NotePorta(nullptr, nullptr, note, 60, 100, 0); }));
        EXPECT_TRUE(throwsRange([&] { synth->SustainPedal(bad, 0, 0); }));
        EXPECT_TRUE(throwsRange([&] { synth->Sostenuto(bad, 0, 0); }));
        EXPECT_TRUE(throwsRange([&] { synth->SoftPedal(bad, 0, 0); }));
        EXPECT_TRUE(throwsRange([&] { synth->AllSoundOff(bad, 0); }));
        EXPECT_TRUE(throwsRange([&] { synth->AllNotesOff(bad, 0); }));
        for (int cc : {64, 66, 67, 120, 123})
            EXPECT_TRUE(throwsRange([&] { synth->ControlChange(bad, cc, 0); })) << cc;

        EXPECT_NO_THROW(synth->ControlChange(bad, 7, 0));
        EXPECT_NO_THROW(synth->ProgramChange(bad, 0));
        EXPECT_NO_THROW(synth->SetPitchBend(bad, 0));
        EXPECT_NO_THROW(synth->SetChannelPressure(bad, 0));
        EXPECT_NO_THROW(synth->SetPolyPressure(bad, 60, 0));
        EXPECT_NO_THROW(synth->LoadProgram(bad, 0));
    }
    EXPECT_TRUE(synth->activeVoices.empty());
}

TEST_F(Notes, KeysAndValuesAbove127AreIgnored)
{
    Play(2, OneZone());
    synth->NoteOn(Note{0, 128}, 100, 0);
    synth->NoteOn(Note{0, -1}, 100, 0);
    synth->NoteOn(Note{0, 60}, 128, 0);
    EXPECT_TRUE(synth->activeVoices.empty());
    EXPECT_NO_THROW(synth->NoteOff(Note{0, 200}, 0, 0));
    synth->SetPolyPressure(0, 128, 100);
    synth->SetPolyPressure(0, -1, 100);
    synth->SetPolyPressure(0, 60, 200);
    for (double p : synth->channels[0].polyPressure)
        EXPECT_EQ(p, 0.0);
    synth->ControlChange(0, 7, 200);
    synth->ControlChange(0, 300, 5);
    EXPECT_DOUBLE_EQ(synth->channels[0].controllers[7], 100.0 / 128.0);
}

TEST_F(Notes, AllNotesOffDropsAWaitingNoteBeforeFreeingItsVoice)
{
    Play(1, OneZone());
    On(60);
    Render();
    On(62);
    ASSERT_EQ(synth->V(0)->stolenNote.key, 62);
    synth->AllNotesOff(0, 0);
    EXPECT_TRUE(synth->activeVoices.empty());
    EXPECT_EQ(synth->V(0)->state, Voice::kFree);
    EXPECT_FALSE(synth->V(0)->HasWaitingNote());
    EXPECT_EQ(synth->V(0)->zone, nullptr);
    EXPECT_EQ(synth->V(0)->starts, 1);
    Render();
    EXPECT_TRUE(synth->activeVoices.empty());
    // The freed voice starts the next note as usual.
    On(64);
    EXPECT_EQ(synth->Active(), (std::vector<int>{0}));
}

TEST_F(Notes, AllNotesOffLeavesOtherChannels)
{
    Play(2, OneZone());
    synth->LoadProgram(1, synth->channels[0].instrumentId);
    On(60);
    On(60, 100, 1);
    synth->AllNotesOff(0, 0);
    EXPECT_EQ(synth->Active(), (std::vector<int>{1}));
}

// Zones taken out of the instrument (a sample dropped on a pad): the voices
// that play one of them, or were stolen to play one next, stop and are free
// at once; the waiting note never starts; every other voice plays on.
TEST_F(Notes, StoppingZonesFreesTheVoicesThatPlayThemOrWaitToPlayThem)
{
    struct Case {
        const char* name;
        std::vector<size_t> zones;  // taken out: indexes into A (60), B (62), C (64), D (66)
        std::vector<int> active;    // the voices left afterwards, in list order
        bool waitingNoteStarts;     // voice 0 goes on to play B
    };
    const Case cases[] = {
        {"the zone the stolen voice waits to play", {1}, {1}, false},
        {"the zone the stolen voice still plays", {0}, {1}, false},
        {"the other voice's zone", {2}, {0}, true},
        {"a zone no voice plays", {3}, {1, 0}, true},
        {"none", {}, {1, 0}, true},
        {"every zone", {0, 1, 2, 3}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthFixture f;
        f.Play(2, [] {
            return std::vector<Zone*>{new PlayZone(60, 60), new PlayZone(62, 62), new PlayZone(64, 64),
                                      new PlayZone(66, 66)};
        });
        const std::vector<PlayZone*> zones = f.Zones();
        f.On(60);  // voice 0: A
        f.On(64);  // voice 1: C
        f.Render();
        f.On(62);  // no voice free: voice 0 is stolen for B (and goes to the back)
        ASSERT_EQ(f.synth->V(0)->zone, zones[0]);
        ASSERT_EQ(f.synth->V(0)->stolenZone, zones[1]);

        std::vector<Zone*> out;
        for (size_t i : c.zones)
            out.push_back(zones[i]);
        f.synth->StopVoicesOfZones(out.data(), out.data() + out.size());
        EXPECT_EQ(f.synth->Active(), c.active);
        for (int v = 0; v < 2; ++v)
            if (std::find(c.active.begin(), c.active.end(), v) == c.active.end()) {
                EXPECT_EQ(f.synth->V(v)->state, Voice::kFree) << "voice " << v;
                EXPECT_FALSE(f.synth->V(v)->HasWaitingNote()) << "voice " << v;
            }

        f.Render(2);
        EXPECT_EQ(f.synth->V(0)->starts, c.waitingNoteStarts ? 2 : 1);
        for (Voice* v : f.synth->activeVoices)
            for (size_t i : c.zones)
                EXPECT_NE(v->zone, zones[i]) << "a voice plays zone " << i << " taken out";
    }
}

TEST_F(Notes, WithoutAnInstrumentNothingStarts)
{
    Play(2, OneZone());
    On(60, 100, 3);
    EXPECT_TRUE(synth->activeVoices.empty());
}

TEST_F(Notes, ControlUpdateReachesEveryActiveVoice)
{
    Play(3, OneZone());
    EXPECT_FALSE(synth->HasSoundingVoices());
    On(60);
    On(62);
    EXPECT_TRUE(synth->HasSoundingVoices());
    synth->ControlUpdate();
    EXPECT_EQ(synth->V(0)->controlUpdates, 1);
    EXPECT_EQ(synth->V(1)->controlUpdates, 1);
    EXPECT_EQ(synth->V(2)->controlUpdates, 0);
}

} // namespace

namespace {

TEST_F(Notes, RoundRobinZonesTakeTurnsThroughTheSynthsTriggers)
{
    Play(4, [] { return std::vector<Zone*>{new PlayZone(), new PlayZone()}; });
    const auto zones = Zones();
    for (int m = 0; m < 2; ++m)
        zones[size_t(m)]->JoinRoundRobin(synth->triggerManager.get(), Trigger::kUp, 7, m);
    std::vector<Zone*> played;
    for (int i = 0; i < 4; ++i) {
        On(60 + i);
        played.push_back(synth->pool[size_t(i)]->zone);
    }
    EXPECT_EQ(played, (std::vector<Zone*>{zones[0], zones[1], zones[0], zones[1]}));
}

// The editor asks which zone a key plays (pad names, zone lists) whenever
// it likes: asking takes no round-robin turn, so the notes play the same
// turns as without the questions, and the answer is the group's first zone
// in the tree whoever's turn it is.
TEST_F(Notes, AskingWhichZoneAKeyPlaysTakesNoRoundRobinTurn)
{
    for (const uint32_t mode : {Trigger::kUp, Trigger::kDown, Trigger::kPingPong, Trigger::kRandom}) {
        SCOPED_TRACE(mode);
        auto strikes = [mode](bool ask) {
            SynthFixture f;
            f.Play(8, [] { return std::vector<Zone*>{new PlayZone(), new PlayZone(), new PlayZone()}; });
            const auto zones = f.Zones();
            for (int m = 0; m < 3; ++m)
                zones[size_t(m)]->JoinRoundRobin(f.synth->triggerManager.get(), mode, 7, m);
            std::vector<long> played;  // the zones' places in the tree
            for (int i = 0; i < 6; ++i) {
                if (ask) {
                    Zone* zone = nullptr;
                    bool resonator = true;
                    EXPECT_TRUE(f.synth->GetZoneForNote(60, &zone, resonator));
                    EXPECT_EQ(zone, zones[0]);
                    EXPECT_FALSE(resonator);
                    std::list<Zone*> all;
                    EXPECT_TRUE(f.synth->GetZonesForNote(60, &all));
                    EXPECT_EQ(all.size(), 3u);
                }
                f.On(60 + i);
                played.push_back(std::find(zones.begin(), zones.end(), f.synth->pool[size_t(i)]->zone) -
                                 zones.begin());
            }
            return played;
        };
        EXPECT_EQ(strikes(true), strikes(false));
    }
}

TEST(TriggerLinks, FollowAChangeOfManager)
{
    TriggerManager first;
    TriggerManager second;
    TriggerLink link;
    link.Attach(&first);
    ASSERT_NE(link.Join(Trigger::kUp, 3, 1), nullptr);
    EXPECT_EQ(first.triggers.count(3), 1u);

    link.Attach(&second);
    EXPECT_TRUE(first.triggers.empty());  // left the old manager's trigger
    EXPECT_EQ(link.GetTrigger(), nullptr);
    Trigger* joined = link.Join(Trigger::kUp, 3, 1);
    ASSERT_EQ(second.triggers.count(3), 1u);
    EXPECT_EQ(joined, second.triggers.at(3));

    link.Leave();
    EXPECT_TRUE(second.triggers.empty());
    EXPECT_EQ(link.GetManager(), &second);
    EXPECT_EQ(link.Join(0, 3, 1), nullptr);  // no mode bit
}

TEST(TriggerLinks, AreCutLooseWhenTheirManagerDiesOrDropsTheTrigger)
{
    TriggerLink a;
    TriggerLink b;
    {
        TriggerManager manager;
        a.Attach(&manager);
        b.Attach(&manager);
        a.Join(Trigger::kUp, 1, 0);
        b.Join(Trigger::kUp, 1, 1);
        manager.Clear();
        EXPECT_EQ(a.GetTrigger(), nullptr);
        EXPECT_EQ(a.GetManager(), &manager);
        a.Join(Trigger::kUp, 1, 0);
        // b joins with a member id it shares with a: a's leave takes the
        // last use and the trigger goes; b is told.
        b.Join(Trigger::kUp, 1, 0);
        a.Leave();
        a.Leave();
        manager.RemoveTrigger(1, 0);
        EXPECT_EQ(b.GetTrigger(), nullptr);
        b.Join(Trigger::kUp, 2, 0);
    }
    EXPECT_EQ(a.GetManager(), nullptr);
    EXPECT_EQ(b.GetManager(), nullptr);
    EXPECT_EQ(b.GetTrigger(), nullptr);
    b.Leave();  // nothing to reach any more
    // A copy starts unlinked.
    TriggerLink copy(b);
    EXPECT_EQ(copy.GetManager(), nullptr);
}

TEST(TriggerLinks, ZonesOutliveTheSynthWhoseManagerTheyJoined)
{
    SynthFixture f;
    f.Play(2, OneZone());
    PlayZone* zone = f.Zones()[0];
    // A second synth shares the instrument through the registry.
    PlaySynth other(&f.engine, &f.manager, 2, 1);
    other.ProgramChange(0, 0);
    zone->JoinRoundRobin(f.synth->triggerManager.get(), Trigger::kUp, 1, 0);
    f.synth.reset();
    EXPECT_EQ(zone->roundRobin.GetTrigger(), nullptr);
    EXPECT_EQ(zone->roundRobin.GetManager(), nullptr);
    other.NoteOn(Note{0, 60}, 100, 0);  // the zone still plays
    EXPECT_EQ(other.Active(), (std::vector<int>{0}));
    zone->JoinRoundRobin(other.triggerManager.get(), Trigger::kUp, 1, 0);
    EXPECT_EQ(other.triggerManager->triggers.size(), 1u);
}

} // namespace

namespace {

// Starting, stealing and freeing voices moves list nodes; no node is made on
// the note path.
TEST_F(Notes, VoicesMoveBetweenTheListsWithTheirOwnNodes)
{
    Play(2, OneZone());
    std::vector<Voice* const*> nodes;
    for (Voice* const& v : synth->freeVoices)
        nodes.push_back(&v);
    On(60);
    On(62);
    ASSERT_EQ(synth->activeVoices.size(), 2u);
    EXPECT_EQ(&synth->activeVoices.front(), nodes[0]);
    EXPECT_EQ(&synth->activeVoices.back(), nodes[1]);
    Render();
    On(64);  // steals the older voice, which moves to the back
    EXPECT_EQ(&synth->activeVoices.front(), nodes[1]);
    EXPECT_EQ(&synth->activeVoices.back(), nodes[0]);
    synth->AllNotesOff(0, 0);
    EXPECT_EQ(&synth->freeVoices.front(), nodes[1]);
    EXPECT_EQ(&synth->freeVoices.back(), nodes[0]);
}

} // namespace

namespace {

// Whatever a group's entry says, only an active voice of the channel that
// plays a zone of that group is choked.
TEST_F(Notes, AStaleGroupEntryChokesNothing)
{
    Play(3, Pads());
    On(40);  // voice 0 plays a pad without a group
    synth->channels[0].exclusiveGroups.Set(1, synth->V(0));
    synth->channels[0].exclusiveGroups.Set(2, synth->V(2));  // a free voice
    On(36);
    EXPECT_EQ(synth->V(0)->stops, 0);
    EXPECT_FALSE(synth->V(0)->noteOffReceived);
    EXPECT_EQ(synth->channels[0].exclusiveGroups.Find(1), synth->V(1));
}

} // namespace
