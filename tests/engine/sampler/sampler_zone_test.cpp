// The sample zone's behaviour: which notes it answers, round robin in a
// synth's trigger manager, its modulation connections, tempo and copies.
#include "engine/sampler/SamplerZone.h"

#include "engine/sampler/SampleDataDFD.h"
#include "engine/sampler/stream_fixtures.h"
#include "engine/sampler/wav_fixtures.h"
#include "engine/synth/SynthEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// Drives sample zones through their numbered parameters and checks which notes they answer, what
// they share and what they own. The round-robin tests join zones to one trigger manager by mode,
// group and member; each note first advances the manager, then asks the zones in turn. The
// connection tests build parameters with the helper here and compare the connections map with the
// cached slots that point into it. The copy and sample tests destroy source, copy, manager or data
// in different orders and follow the use counts, so the order of resets in them is part of what
// they check.
ControlConnectionParams Connection(int source, int destination, double amount)
{
    ControlConnectionParams p;
    p.source = source;
    p.destination = destination;
    p.amount = amount;
    return p;
}

// --- Which notes the zone answers ------------------------------------------------

TEST(SamplerZoneCheck, TriggerTypesAnswerTheirNotes)
{
    struct Case {
        int32_t type;
        int key, velocity;
        bool noteOn;
        bool answers;
    };
    // Types 0 and 2 answer note-ons, type 1 answers note-offs with a velocity above zero, type 3
    // answers neither, and -1 refuses a note-on. Both range ends are inclusive: key 36 at velocity
    // 12 and key 72 at velocity 120 answer, while keys 35 and 73 and velocities 11 and 121 do not.
    const Case cases[] = {
        {0, 60, 100, true, true},   {0, 60, 100, false, false}, {0, 60, 0, false, false},
        {1, 60, 100, false, true},  {1, 60, 0, false, false},   {1, 60, 100, true, false},
        {2, 60, 100, true, true},   {2, 60, 100, false, false}, {3, 60, 100, true, false},
        {3, 60, 100, false, false}, {-1, 60, 100, true, false},
        // Outside the key or velocity range nothing answers, whatever the type.
        {0, 35, 100, true, false},  {0, 73, 100, true, false},  {1, 60, 11, false, false},
        {2, 60, 121, true, false},  {0, 36, 12, true, true},    {0, 72, 120, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " key " + std::to_string(c.key) + " vel " +
                     std::to_string(c.velocity) + (c.noteOn ? " on" : " off"));
        SamplerZone z;
        // Ids 80 and 81 bound the key, 82 and 83 the velocity, low end first.
        z.SetParamValue(80, 36);
        z.SetParamValue(81, 72);
        z.SetParamValue(82, 12);
        z.SetParamValue(83, 120);
        // Written to the field directly, not through id 96 as in the next test, so -1 reaches
        // CheckZone exactly as the table gives it.
        z.triggerType = c.type;
        EXPECT_EQ(z.CheckZone(c.key, c.velocity, c.noteOn), c.answers);
        // The editor's question whether a note-on finds the zone gives the
        // same answer, however often it is asked.
        for (int ask = 0; c.noteOn && ask < 2; ++ask) {
            EXPECT_EQ(z.AnswersNoteOn(c.key, c.velocity), c.answers);
        }
    }
}

TEST(SamplerZoneCheck, OnlyTheDelayedTypeRendersLater)
{
    SamplerZone z;
    for (int type : {0, 1, 2, 3}) {
        // One zone is reused for all four types, so going from 2 to 3 also shows that the delay is
        // dropped again.
        z.SetParamValue(96, type);
        EXPECT_EQ(z.IsRenderDelayed(), type == 2) << type;
    }
}

// Two zones of one group in a synth's manager: the manager advances once per
// note-on, the zones take turns.
class RoundRobin : public ::testing::Test {
protected:
    // The manager goes in first, so each of the three settings acts on a zone that can already
    // join; other orders have their own tests below.
    void Join(SamplerZone& z, int mode, int group, int member)
    {
        z.SetTriggerManager(&manager);
        z.SetParamValue(97, mode);
        z.SetParamValue(98, group);
        z.SetParamValue(99, member);
    }
    // Which of the zones answer one note-on, as the synth asks them.
    std::vector<int> Note(std::vector<SamplerZone*> zones)
    {
        manager.Update();
        std::vector<int> answered;
        for (size_t i = 0; i < zones.size(); ++i)
            if (zones[i]->CheckZone(60, 100, true))
                answered.push_back(int(i));
        return answered;
    }

    // A fixture member outlives the zones, which are locals of the test bodies, so they can still
    // leave their groups when they are destroyed.
    TriggerManager manager;
};

TEST_F(RoundRobin, TwoZonesTakeTurnsAndModeZeroLetsEveryNotePass)
{
    SamplerZone a;
    SamplerZone b;
    Join(a, 1, 3, 0);
    Join(b, 1, 3, 1);
    ASSERT_NE(a.GetTrigger(), nullptr);
    EXPECT_EQ(a.GetTrigger(), b.GetTrigger());
    std::vector<std::vector<int>> turns;
    for (int i = 0; i < 3; ++i)
        turns.push_back(Note({&a, &b}));
    // Mode 1 counts up: member 0 takes the first note, member 1 the second, and the third wraps
    // back to 0.
    EXPECT_EQ(turns, (std::vector<std::vector<int>>{{0}, {1}, {0}}));

    // Mode 0 takes a zone out of its group. Once both have left, the group's trigger is gone from
    // the manager, and with no turn to wait for, both zones answer each note.
    a.SetParamValue(97, 0);
    b.SetParamValue(97, 0);
    EXPECT_EQ(a.GetTrigger(), nullptr);
    EXPECT_TRUE(manager.triggers.empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Note({&a, &b}), (std::vector<int>{0, 1}));
}

// Asking whether a note-on finds a zone leaves the turns alone: every
// member answers (the turn aside), and the notes take the same turns.
TEST_F(RoundRobin, AskingWhetherANoteOnFindsAZoneTakesNoTurn)
{
    SamplerZone a;
    SamplerZone b;
    Join(a, 1, 3, 0);
    Join(b, 1, 3, 1);
    std::vector<std::vector<int>> turns;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(a.AnswersNoteOn(60, 100));
        EXPECT_TRUE(b.AnswersNoteOn(60, 100));
        turns.push_back(Note({&a, &b}));
    }
    EXPECT_EQ(turns, (std::vector<std::vector<int>>{{0}, {1}, {0}, {1}}));
}

TEST_F(RoundRobin, TheOrderOfTheSettingsDoesNotMatter)
{
    SamplerZone a;
    SamplerZone b;
    a.SetTriggerManager(&manager);
    b.SetTriggerManager(&manager);
    a.SetParamValue(99, 0);
    a.SetParamValue(98, 3);
    a.SetParamValue(97, 2);  // down
    // b gets its member number last, after group and mode, so whatever it did with the first two
    // must end as a single use of member 1. A leftover from the half-set state would show in the
    // members map below.
    b.SetParamValue(98, 3);
    b.SetParamValue(97, 2);
    b.SetParamValue(99, 1);
    ASSERT_EQ(manager.triggers.count(3), 1u);
    EXPECT_EQ(manager.triggers.at(3)->mode, uint32_t(Trigger::kDown));
    // The map goes from member number to its count of uses, so this reads as one zone on member 0
    // and one on member 1.
    EXPECT_EQ(manager.triggers.at(3)->members, (std::map<int, unsigned>{{0, 1}, {1, 1}}));
    // Counting down starts at the highest member, so b answers first, the reverse of mode 1.
    EXPECT_EQ(Note({&a, &b}), std::vector<int>{1});
    EXPECT_EQ(Note({&a, &b}), std::vector<int>{0});
}

// Setting a round-robin id again must not leave a second use of the member:
// when the zone goes, a ghost member would stay in the group that no zone
// answers, and every other note would be silent.
TEST_F(RoundRobin, SettingTheIdsAgainLeavesNoGhostMember)
{
    SamplerZone b;
    Join(b, 1, 3, 1);
    {
        // a lives in this block only. Its destruction must give back its one use of member 0 and
        // leave b alone in group 3.
        SamplerZone a;
        Join(a, 1, 3, 0);
        // The calls from here repeat or toggle settings a already has. A setter that joined again
        // without leaving first would push the count of member 0 above 1, and the one release on
        // destruction would then not clear it.
        a.SetParamValue(97, 1);
        a.SetParamValue(97, 3);  // ping-pong, then up again
        a.SetParamValue(97, 1);
        a.SetParamValue(98, 3);
        a.SetParamValue(99, 0);
        a.SetTriggerManager(&manager);
        EXPECT_EQ(manager.triggers.at(3)->members.at(0), 1u);
    }
    ASSERT_EQ(manager.triggers.count(3), 1u);
    EXPECT_EQ(manager.triggers.at(3)->members, (std::map<int, unsigned>{{1, 1}}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Note({&b}), std::vector<int>{0}) << "note " << i;
}

TEST_F(RoundRobin, MovingToAnotherGroupOrMemberLeavesTheOldOne)
{
    SamplerZone a;
    Join(a, 1, 3, 0);
    // a was the sole member of group 3, so its move must remove that group's trigger, not just
    // empty it.
    a.SetParamValue(98, 4);
    EXPECT_EQ(manager.triggers.count(3), 0u);
    ASSERT_EQ(manager.triggers.count(4), 1u);
    // The map must hold 2 alone: member 0 is erased when its last use goes, not kept with a count
    // of zero.
    a.SetParamValue(99, 2);
    EXPECT_EQ(manager.triggers.at(4)->members, (std::map<int, unsigned>{{2, 1}}));
    // Group -1 means no group, so the zone leaves even though its mode is still 1.
    a.SetParamValue(98, -1);
    EXPECT_TRUE(manager.triggers.empty());
    EXPECT_EQ(a.GetTrigger(), nullptr);
}

TEST_F(RoundRobin, AZoneJoinsWhenGivenAManagerAndFollowsANewOne)
{
    SamplerZone a;
    // The three settings are merely stored while there is no manager; SetTriggerManager later
    // joins from them, with member 5 in group 2.
    a.SetParamValue(97, 1);
    a.SetParamValue(98, 2);
    a.SetParamValue(99, 5);
    EXPECT_EQ(a.GetTrigger(), nullptr);  // no manager yet
    a.SetTriggerManager(&manager);
    ASSERT_EQ(manager.triggers.count(2), 1u);
    // Joining a second time would count member 5 twice.
    a.SetTriggerManager(&manager);  // the same one again changes nothing
    EXPECT_EQ(manager.triggers.at(2)->members.at(5), 1u);
    {
        // This manager dies at the end of the block while a still belongs to it. The zone must
        // lose both its manager and its trigger then, or the CheckZone call below would reach a
        // destroyed object. Without them the zone answers freely, although its mode is still 1.
        TriggerManager other;
        a.SetTriggerManager(&other);
        EXPECT_TRUE(manager.triggers.empty());
        EXPECT_EQ(other.triggers.count(2), 1u);
    }
    EXPECT_EQ(a.GetTrigger(), nullptr);
    EXPECT_EQ(a.GetTriggerManager(), nullptr);
    EXPECT_TRUE(a.CheckZone(60, 100, true));
}

TEST_F(RoundRobin, AModeChangeReachesTheSharedTrigger)
{
    SamplerZone a;
    SamplerZone b;
    Join(a, 1, 3, 0);
    Join(b, 1, 3, 1);
    // Both zones share one trigger, so the last zone to set a mode decides for the whole group.
    b.SetParamValue(97, 4);
    EXPECT_EQ(manager.triggers.at(3)->mode, uint32_t(Trigger::kRandom));
    EXPECT_EQ(a.GetParamValue(97), 1.0);  // a's own setting is its own
    EXPECT_EQ(b.GetParamValue(97), 4.0);
}

// --- Connections ------------------------------------------------------------------

TEST(SamplerZoneConnections, AreCreatedReplacedAndRemoved)
{
    SamplerZone z;
    // The returned number matches the slot in destConnections, 0 for gain and 4 for pitch, and it
    // comes back even when a removal finds nothing to remove.
    EXPECT_EQ(z.SetConnection(Connection(122, ControlConnection::kDestGain, 0.5)), 0);
    ControlConnection* gain = z.GetConnection(ControlConnection::kDestGain);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->source, 122);
    EXPECT_EQ(z.destConnections[0], gain);

    // Replaced in place.
    z.SetConnection(Connection(1, ControlConnection::kDestGain, 0.25));
    // The address stays the same, so the cached slot remains valid and the two reads below see the
    // new values through the old pointer.
    EXPECT_EQ(z.GetConnection(ControlConnection::kDestGain), gain);
    EXPECT_EQ(gain->source, 1);
    EXPECT_EQ(gain->amount, 0.25);
    EXPECT_EQ(z.connections.size(), 1u);

    // Removed by source -1.
    EXPECT_EQ(z.SetConnection(Connection(-1, ControlConnection::kDestGain, 0)), 0);
    EXPECT_EQ(z.GetConnection(ControlConnection::kDestGain), nullptr);
    EXPECT_EQ(z.destConnections[0], nullptr);
    EXPECT_TRUE(z.connections.empty());

    // Source -1 for a destination without a connection changes nothing.
    EXPECT_EQ(z.SetConnection(Connection(-1, ControlConnection::kDestPitch, 1)), 4);
    EXPECT_TRUE(z.connections.empty());
    EXPECT_EQ(z.destConnections[4], nullptr);

    // Another negative source is the constant 1.0, a real connection.
    z.SetConnection(Connection(-2, 20, 1));
    EXPECT_NE(z.GetConnection(20), nullptr);
}

TEST(SamplerZoneConnections, EachCachedDestinationHasItsSlot)
{
    SamplerZone z;
    EnvelopeParams& amp = z.envelopes[SamplerZone::kAmpEnv];
    // The position in this table is the destination number: 0 to 4 are the zone's own slots, 5 to
    // 10 the amp envelope's delay, attack, hold, decay, sustain and release. It holds addresses of
    // the slots, not their contents, so the same table serves after setting and after removal.
    ControlConnection* const* slots[] = {
        &z.destConnections[0], &z.destConnections[1], &z.destConnections[2],
        &z.destConnections[3], &z.destConnections[4], &amp.delayConnection,
        &amp.attackConnection, &amp.holdConnection,   &amp.decayConnection,
        &amp.sustainConnection, &amp.releaseConnection};
    // The amount equals the destination number, which exposes swapped slots: the attack slot,
    // destination 6, must hold 6.
    for (int d = 0; d <= 10; ++d)
        z.SetConnection(Connection(122, d, d));
    for (int d = 0; d <= 10; ++d) {
        SCOPED_TRACE("destination " + std::to_string(d));
        ASSERT_NE(*slots[d], nullptr);
        EXPECT_EQ((*slots[d])->amount, d);
    }
    // The other envelopes keep their slots empty.
    EXPECT_EQ(z.envelopes[SamplerZone::kPitchEnv].attackConnection, nullptr);
    EXPECT_EQ(z.envelopes[SamplerZone::kFilterEnv].attackConnection, nullptr);
    // Removal has to clear the slot as well as the map entry, or the slot would keep pointing at a
    // connection the zone no longer has.
    for (int d = 0; d <= 10; ++d)
        z.SetConnection(Connection(-1, d, 0));
    for (int d = 0; d <= 10; ++d)
        EXPECT_EQ(*slots[d], nullptr) << d;
}

TEST(SamplerZoneConnections, TheFirstOfADestinationIsTheOneAnswered)
{
    SamplerZone z;
    z.SetConnection(Connection(1, 2, 0.1));
    // Put into the map by hand, because SetConnection would replace the existing one in place and
    // never yield two for destination 2.
    z.connections.emplace(2, new ControlConnection(&z.GetConnection(2)->GetParams()));
    // Equal keys keep their order of insertion, so the last entry is the one just added and the
    // first keeps 0.1.
    z.connections.rbegin()->second->amount = 0.2;
    EXPECT_EQ(z.GetConnection(2)->amount, 0.1);
    // Removing the first leaves the second in the cache.
    z.SetConnection(Connection(-1, 2, 0));
    ASSERT_NE(z.destConnections[2], nullptr);
    EXPECT_EQ(z.destConnections[2]->amount, 0.2);
}

// --- Tempo, gain scale, copies ------------------------------------------------------

TEST(SamplerZone, TempoReachesLFOsZeroToTwoOnly)
{
    SamplerZone z;
    z.SetTimeInfo(132.0);
    // LFOs 0, 1 and 2 take 132; 3 to 6 stay at the 60 they start with.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(z.lfos[i].tempo, i < 3 ? 132.0 : 60.0) << "LFO " << i;
}

TEST(SamplerZone, GainScaleCountsOnlyWhenSwitchedOn)
{
    SamplerZone z;
    // Id 90 holds the scale and 89 switches it on. The 0.5 is kept while switched off and takes
    // effect later without being set again.
    z.SetParamValue(90, 0.5);
    EXPECT_EQ(z.GetGainScale(), 1.0f);
    z.SetParamValue(89, 1);
    EXPECT_EQ(z.GetGainScale(), 0.5f);
}

TEST(SamplerZone, ACopyHasItsOwnConnectionsAndJoinsTheSameGroup)
{
    TriggerManager manager;
    // Held by pointer so that the source can be destroyed before its copy further down.
    auto source = std::make_unique<SamplerZone>();
    source->name = "snare";
    source->SetParamValue(3, 0.01);
    source->SetParamValue(27, 800);
    source->SetParamValue(54, 7);
    source->SetParamValue(209, 1.5);
    source->SetTriggerManager(&manager);
    source->SetParamValue(97, 1);
    source->SetParamValue(98, 6);
    source->SetParamValue(99, 2);
    source->SetConnection(Connection(122, ControlConnection::kDestGain, 0.5));
    source->SetConnection(Connection(1, ControlConnection::kDestAmpEnvAttack, 0.7));
    // Makes the source inactive so that the check on the copy shows this state is not carried
    // over.
    source->Deactivate();

    std::unique_ptr<Zone> made(source->Clone());
    auto* copy = dynamic_cast<SamplerZone*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, "snare");
    EXPECT_NE(copy->GetObjectID(), source->GetObjectID());
    EXPECT_TRUE(copy->IsActive());
    // Ids are walked up to kLastParam, so a parameter that raises that constant comes under this
    // check by itself.
    for (int id = 0; id <= SamplerZone::kLastParam; ++id)
        EXPECT_EQ(copy->GetParamValue(id), source->GetParamValue(id)) << "id " << id;

    ASSERT_EQ(copy->connections.size(), 2u);
    ControlConnection* gain = copy->GetConnection(ControlConnection::kDestGain);
    ASSERT_NE(gain, nullptr);
    // Equal amount but a different object: each zone has connections of its own, so neither can
    // change or remove the other's.
    EXPECT_NE(gain, source->GetConnection(ControlConnection::kDestGain));
    EXPECT_EQ(gain->amount, 0.5);
    EXPECT_EQ(copy->destConnections[0], gain);
    const EnvelopeParams& amp = copy->envelopes[SamplerZone::kAmpEnv];
    // The cached slots must be pointed at the copy's own connections. A slot copied as it stands
    // would still lead into the source and dangle once that is reset below.
    EXPECT_EQ(amp.attackConnection, copy->GetConnection(ControlConnection::kDestAmpEnvAttack));
    EXPECT_NE(amp.attackConnection, nullptr);

    // Both are uses of member 2 of group 6.
    EXPECT_EQ(copy->GetTrigger(), source->GetTrigger());
    // Two uses of one member share its turn. The group therefore survives the first zone's end
    // with a count of 1 and disappears with the second.
    EXPECT_EQ(manager.triggers.at(6)->members.at(2), 2u);

    // The copy outlives its source with nothing of it left inside.
    source.reset();
    EXPECT_EQ(manager.triggers.at(6)->members.at(2), 1u);
    EXPECT_EQ(amp.attackConnection->amount, 0.7);
    made.reset();
    EXPECT_TRUE(manager.triggers.empty());
}

// --- Sample data ------------------------------------------------------------------------

TEST(SamplerZoneSample, LoadsItsDataForTheEngineRateAndNamesItsFile)
{
    kivtest::TempDir dir;
    // Ten mono 16-bit samples make 10 frames, the number expected after loading.
    const std::string data = kivtest::Pcm16({100, -100, 200, -200, 300, -300, 400, -400, 0, 0});
    const std::string file = dir.Write(
        "hit.wav", kivtest::WavBuilder().Chunk("fmt ", kivtest::FmtBody(1, 44100, 16)).Chunk("data", data).Bytes());

    SamplerZone z;
    // Given a value beforehand to show that a failing GetFileName leaves its argument untouched.
    std::string path = "unchanged";
    EXPECT_FALSE(z.GetFileName(path));
    EXPECT_EQ(path, "unchanged");
    EXPECT_FALSE(z.LoadSampleData(44100));  // no data: nothing to load
    EXPECT_FALSE(z.HasSampleData());

    z.sample.SetSampleData(new SampleData(true));
    z.sample.GetSampleData()->SetFilePath(file);
    EXPECT_TRUE(z.GetFileName(path));
    EXPECT_EQ(path, file);
    EXPECT_FALSE(z.HasSampleData());  // described, not loaded
    ASSERT_TRUE(z.LoadSampleData(44100));
    EXPECT_TRUE(z.HasSampleData());
    EXPECT_EQ(z.sample.GetSampleData()->GetNumFrames(), 10);

    // A failed reload must not leave the earlier 10 frames standing as if they belonged to the new
    // path, so the zone reports no data afterwards.
    z.sample.GetSampleData()->SetFilePath(dir.File("missing.wav"));
    EXPECT_FALSE(z.LoadSampleData(44100));
    EXPECT_FALSE(z.HasSampleData());
}

TEST(SamplerZoneSample, ACopySharesTheDataAndEachLetsGoOfItsOwnReference)
{
    auto source = std::make_unique<SamplerZone>();
    // The zone takes the first reference. This plain pointer holds none, so it may be read only
    // while some zone still has the data, which the order of steps below ensures.
    auto* data = new SampleData(false);
    data->SetFilePath("Snares/snare.wav");
    source->sample.SetSampleData(data);
    // Ids 92 and 91 are the sample's end and start, as the copy's fields show below.
    source->SetParamValue(92, 900);
    source->SetParamValue(91, 12);
    ASSERT_EQ(data->refCount, 1);
    {
        SamplerZone copy(*source);
        EXPECT_EQ(copy.sample.GetSampleData(), data);
        EXPECT_EQ(data->refCount, 2);
        EXPECT_EQ(copy.sample.start, 12);
        EXPECT_EQ(copy.sample.end, 900);
        std::string path;
        EXPECT_TRUE(copy.GetFileName(path));
        EXPECT_EQ(path, "Snares/snare.wav");
    }
    EXPECT_EQ(data->refCount, 1);
    // The clone raises the count to 2 and the reset brings it back to 1, now held by the copy.
    std::unique_ptr<Zone> copy(source->Clone());
    source.reset();  // the copy keeps the data alive
    ASSERT_EQ(data->refCount, 1);
    EXPECT_EQ(static_cast<SamplerZone*>(copy.get())->sample.GetSampleData(), data);
}

// A streamed zone's copy streams the same file with data of its own that
// keeps the source's path, frame count and rate.
TEST(SamplerZoneSample, ACopyOfAStreamedZoneKeepsTheDescriptionOfItsData)
{
    kivtest::TempDir dir;
    // Two channels, 16 bits, 50000 frames, no chunk before the format, noise seed 3.
    const std::string path = dir.Write("long.wav", kivtest::StreamWavBytes({2, 16, 50000, 0, 3}));
    DFDEngine::Setup setup;
    setup.startThread = false;
    DFDEngine engine(1, 65536, setup);
    auto* file = new DFDFile(path, &engine);
    // The test's own reference keeps the file alive after both zones are gone, so its count can
    // still be read at the end. It is released last, while the engine still exists.
    file->AddRef();
    ASSERT_TRUE(file->IsLoaded());

    SampleData description(true);
    description.SetFilePath(path);
    // Filled in by hand to match the file written above, since this description itself loads
    // nothing.
    description.frameCount = description.fileFrameCount = 50000;
    description.SetSampleRate(44100);
    description.fileSampleRate = 44100;
    description.channels = 2;
    auto source = std::make_unique<SamplerZone>();
    source->sample.SetSampleData(new SampleDataDFD(description, file, 0, -1));
    source->SetParamValue(92, 49999);
    source->SetParamValue(91, 1000);
    source->SetParamValue(93, 20000);
    source->SetParamValue(95, 1);
    // Taken after the source holds its data, so the difference of one below belongs to the copy
    // alone.
    const int fileRefs = file->GetRefCount();

    auto copy = std::make_unique<SamplerZone>(*source);
    SampleData* own = copy->sample.GetSampleData();
    ASSERT_NE(own, nullptr);
    // Unlike the in-memory data in the test above, which both zones share, streamed data is made
    // anew for the copy; only the underlying file is common to both.
    EXPECT_NE(own, source->sample.GetSampleData());
    EXPECT_EQ(own->refCount, 1);
    EXPECT_EQ(own->GetMappedFile(), file);
    EXPECT_EQ(file->GetRefCount(), fileRefs + 1);
    EXPECT_TRUE(own->IsDataLoaded());
    std::string copied;
    ASSERT_TRUE(copy->GetFileName(copied));
    EXPECT_EQ(copied, path);
    EXPECT_EQ(own->GetNumFrames(), 50000);
    EXPECT_EQ(own->GetSampleRate(), 44100);
    EXPECT_EQ(own->GetRateCents(), source->sample.GetSampleData()->GetRateCents());
    EXPECT_TRUE(own->IsAbsolutePath());

    source.reset();
    EXPECT_EQ(copy->sample.GetSampleData()->GetMappedFile(), file);
    copy.reset();
    // Both zones have given back their references, and the one left is the test's.
    EXPECT_EQ(file->GetRefCount(), 1);
    file->Release();
}

// The region reader finds sample zones through the registry; registering
// the kind makes it known whatever happened before, and an engine neither
// needs nor adds it.
TEST(SamplerZoneKind, RegionsReadSampleZonesThroughTheRegistry)
{
    // Fetches the names on each call, so each check sees the registry as it is at that moment.
    auto known = [] {
        const auto names = ZoneKindRegistry::RegisteredNames();
        return std::find(names.begin(), names.end(), "sampler") != names.end();
    };
    // The registry is shared by the whole process and an earlier test may have added the kind.
    // Without removing it first, the check after the engine's construction could not tell who did.
    ZoneKindRegistry::Unregister("sampler");
    { SynthEngine engine(44100, 0.010); }
    EXPECT_FALSE(known());
    RegisterSamplerZoneKind();
    // The second call must leave one entry, not two; the count below checks it.
    RegisterSamplerZoneKind();
    EXPECT_TRUE(known());
    const auto names = ZoneKindRegistry::RegisteredNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "sampler"), 1);

    SamplerZone source;
    source.name = "rim";
    source.SetParamValue(27, 640);
    std::stringstream s;
    source.Serialize(&s, true);
    s.seekg(0);
    // The reader chooses the class from the stream through the registry, so the kind has to be
    // registered by now.
    std::unique_ptr<Zone> read = ZoneKindRegistry::ReadZone(&s);
    ASSERT_EQ(read->GetKind(), ZoneKind::kSample);
    EXPECT_EQ(read->name, "rim");
    EXPECT_EQ(read->GetParamValue(27), 640.0);
    EXPECT_FALSE(read->HasSampleData());
}

// A zone dies before its manager, and a manager before its zone.
TEST(SamplerZone, ZoneAndManagerEachMayGoFirst)
{
    auto manager = std::make_unique<TriggerManager>();
    SamplerZone z;
    z.SetTriggerManager(manager.get());
    z.SetParamValue(97, 1);
    // Zero is a valid group and a valid member, and the zone does get a trigger here; it was group
    // -1 that took a zone out above.
    z.SetParamValue(98, 0);
    z.SetParamValue(99, 0);
    ASSERT_NE(z.GetTrigger(), nullptr);
    // The zone is still joined when its manager goes, so it must drop its trigger and then answer
    // as an ungrouped zone, though its mode stays 1.
    manager.reset();
    EXPECT_EQ(z.GetTrigger(), nullptr);
    EXPECT_TRUE(z.CheckZone(60, 100, true));
    z.SetParamValue(99, 1);  // nothing to reach any more
    EXPECT_EQ(z.GetTrigger(), nullptr);
}

} // namespace
