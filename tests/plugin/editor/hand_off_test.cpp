// What the editor and the host change in a playing instrument, as the audio
// thread takes it over at the start of a block: the editor's writes through
// a queue of 1,024 commands (when the host has stopped asking for blocks
// the rest waits on the UI thread, the latest value of a setting replacing
// the one waiting, and goes on at the idle after a block has made room);
// host parameters over every zone of the selected pad, layers too; and
// zones a dropped sample replaces, which leave their round-robin group.
#include "plugin/editor/plugin_kit.h"

#include "engine/model/Zone.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/Voice.h"
#include "gui/editor/ControlTable.h"
#include "gui/editor/SampleDrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace {

using namespace kivtest;

constexpr int kCutoffId = 27;  // a zone's filter cutoff
constexpr int kDecayId = 32;   // a zone's filter envelope decay
constexpr int kVolumeId = 87;  // a zone's volume

// The editor's write of one zone setting to the selected zones.
kiv::EngineWrite ZoneWrite(int id, float value)
{
    kiv::EngineWrite w;
    w.scope = kiv::Scope::kZone;
    w.engineParamId = id;
    w.engineValue = value;
    return w;
}

std::list<corvane::Zone*> AsList(const std::vector<corvane::Zone*>& zones)
{
    return std::list<corvane::Zone*>(zones.begin(), zones.end());
}

class EditorHandOff : public ::testing::Test {
protected:
    EditorHandOff() : kit(kFivePads)
    {
        pad1 = kit.ZonesAt(24).at(0);
        pad2 = kit.ZonesAt(25).at(0);
        // Processing is on, but the host asks for no block until the test
        // renders one: the writes collect in the queue.
        kit.plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~EditorHandOff() override { kit.plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f); }

    void Write(int id, float value) { ASSERT_TRUE(kit.plugin->HandOverEngineWrite(ZoneWrite(id, value))); }
    // Fills the whole queue with writes of the filter decay, ending on 3 s.
    void FillQueue()
    {
        for (int i = 0; i < 1024; ++i)
            Write(kDecayId, i == 1023 ? 3.0f : 1.0f + float(i % 4) * 0.25f);
    }
    // A block makes room, the idle moves what waits into the queue, and the
    // next block applies it.
    void Deliver()
    {
        kit.Render(1);
        kit.plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
        kit.Render(1);
    }

    PluginKit kit;
    corvane::Zone* pad1 = nullptr;  // selected from the start
    corvane::Zone* pad2 = nullptr;
};

TEST_F(EditorHandOff, WithTheQueueFullTheLatestValueOfEachSettingWins)
{
    const double pad2Cutoff = pad2->GetParamValue(kCutoffId);
    FillQueue();
    // Beyond the queue: the cutoff three times and the volume in between.
    Write(kCutoffId, 1000.0f);
    Write(kVolumeId, 50.0f);
    Write(kCutoffId, 2000.0f);
    Write(kCutoffId, 3000.0f);
    Deliver();
    EXPECT_NEAR(pad1->GetParamValue(kDecayId), 3.0, 1e-4) << "the whole queue was applied";
    EXPECT_NEAR(pad1->GetParamValue(kCutoffId), 3000.0, 0.5);
    EXPECT_NEAR(pad1->GetParamValue(kVolumeId), 50.0, 1e-3);
    EXPECT_DOUBLE_EQ(pad2->GetParamValue(kCutoffId), pad2Cutoff) << "pad 2 was never selected";
}

// A write waiting behind a change of the selected pad is not replaced by a
// later write of the same setting: each reaches the pad selected when it
// was made.
TEST_F(EditorHandOff, WritesWaitingOnEitherSideOfASelectionReachTheirOwnPads)
{
    FillQueue();
    Write(kCutoffId, 1000.0f);
    Write(kCutoffId, 1500.0f);
    kit.plugin->SelectZones(2, AsList({pad2}));
    Write(kCutoffId, 2000.0f);
    Write(kCutoffId, 2500.0f);
    Deliver();
    EXPECT_NEAR(pad1->GetParamValue(kCutoffId), 1500.0, 0.5);
    EXPECT_NEAR(pad2->GetParamValue(kCutoffId), 2500.0, 0.5);
}

// The state is read as the audio thread has left the zones: what waits for
// its next block is not applied here to have it in the chunk, and comes
// with that block.
TEST_F(EditorHandOff, TheStateIsReadWithoutApplyingWhatWaitsForTheNextBlock)
{
    const double cutoff = pad1->GetParamValue(kCutoffId);
    Write(kCutoffId, 1000.0f);
    void* data = nullptr;
    EXPECT_GT(kit.plugin->getChunk(&data), 0);
    EXPECT_EQ(pad1->GetParamValue(kCutoffId), cutoff);
    kit.Render(1);
    EXPECT_NEAR(pad1->GetParamValue(kCutoffId), 1000.0, 0.5);
}

// Pads 1 and 2 each play two layered zones; pad 3 one.
const std::vector<KitZone> kLayeredPads = {
    {"P1a.wav", 24, 24, 1}, {"P1b.wav", 24, 24, 2}, {"P2a.wav", 25, 25, 3},
    {"P2b.wav", 25, 25, 4}, {"P3.wav", 26, 26, 5},
};

// A host parameter reaches every zone of the selected pad, pad 1 at the
// start as well as a pad selected later, and no zone of another pad.
TEST(HostParameterLayers, AHostParameterReachesEveryLayerOfTheSelectedPad)
{
    PluginKit kit(kLayeredPads);
    const std::vector<corvane::Zone*> pad1 = kit.ZonesAt(24);
    const std::vector<corvane::Zone*> pad2 = kit.ZonesAt(25);
    ASSERT_EQ(pad1.size(), 2u);
    ASSERT_EQ(pad2.size(), 2u);
    const double pad3Volume = kit.ZonesAt(26).at(0)->GetParamValue(kVolumeId);

    kit.plugin->setParameter(kiveditor::kVolume, 0.125f);
    kit.Render(1);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(pad1[i]->GetParamValue(kVolumeId), 25.0, 1e-4) << "pad 1, layer " << i;

    kit.plugin->SelectZones(2, AsList(pad2));
    kit.plugin->setParameter(kiveditor::kVolume, 0.5f);
    kit.Render(1);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(pad2[i]->GetParamValue(kVolumeId), 100.0, 1e-4) << "pad 2, layer " << i;
        EXPECT_NEAR(pad1[i]->GetParamValue(kVolumeId), 25.0, 1e-4) << "pad 1, layer " << i;
    }
    EXPECT_DOUBLE_EQ(kit.ZonesAt(26).at(0)->GetParamValue(kVolumeId), pad3Volume);
}

// The host reads the values of the first zone of a pad of layers, as the
// editor shows them, whichever layer holds what.
TEST(HostParameterLayers, TheHostReadsTheFirstLayerOfTheSelectedPad)
{
    PluginKit kit(kLayeredPads);
    const std::vector<corvane::Zone*> pad2 = kit.ZonesAt(25);
    ASSERT_EQ(pad2.size(), 2u);
    for (const bool firstLouder : {false, true}) {
        SCOPED_TRACE(firstLouder ? "first layer louder" : "second layer louder");
        pad2[0]->SetParamValue(kVolumeId, firstLouder ? 160.0 : 40.0);
        pad2[1]->SetParamValue(kVolumeId, firstLouder ? 40.0 : 160.0);
        kit.plugin->SelectZones(1, AsList(kit.ZonesAt(24)));
        kit.plugin->SelectZones(2, AsList(pad2));
        EXPECT_FLOAT_EQ(kit.plugin->getParameter(kiveditor::kVolume), firstLouder ? 0.8f : 0.2f);
    }
}

// A host value set just before a sample is dropped on the selected pad,
// with no block between, is the replaced zone's: the dropped zone keeps its
// own, with processing on (the swap made at the next block) and off (made
// at once).
TEST(HostValueBeforeADrop, ReachesTheZoneReplacedNotTheOneDropped)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "processing on" : "processing off");
        PluginKit kit(kFivePads);
        if (playing)
            kit.plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
        corvane::Zone* const old = kit.ZonesAt(24).at(0);
        ++old->refCount;  // the test reads it after it went
        kit.plugin->setParameter(kiveditor::kVolume, 0.25f);
        kiveditor::DropTarget target = kit.Target();
        ASSERT_TRUE(kiveditor::DropSampleOnPad(target, 1, kit.Wav("New.wav", 9)));
        kit.Render(1);
        const std::vector<corvane::Zone*> now = kit.ZonesAt(24);
        ASSERT_EQ(now.size(), 1u);
        ASSERT_NE(now[0], old);
        EXPECT_NEAR(old->GetParamValue(kVolumeId), 50.0, 1e-4);
        EXPECT_NEAR(now[0]->GetParamValue(kVolumeId), 200.0, 1e-4) << "the dropped zone's own";
        EXPECT_FLOAT_EQ(kit.plugin->getParameter(kiveditor::kVolume), 1.0f);
        if (playing)
            kit.plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
        corvane::ReleaseZone(old);
    }
}

// The zones the voices started by one note-on of `note` play: the note,
// then one block.
std::vector<corvane::Zone*> ZonesStarted(PluginKit& kit, int note)
{
    const std::list<corvane::Voice*> before = kit.plugin->GetSamplerSynth()->activeVoices;
    EventBlock hit;
    hit.Add(0x90, uint8_t(note), 127);
    kit.plugin->processEvents(hit.Events());
    kit.Render(1);
    std::vector<corvane::Zone*> zones;
    for (corvane::Voice* v : kit.plugin->GetSamplerSynth()->activeVoices)
        if (std::find(before.begin(), before.end(), v) == before.end())
            zones.push_back(v->zone);
    return zones;
}

// Round-robin group 7 (up): X spans notes 24-25 (pads 1 and 2), Y and Z
// play note 25 only.
std::vector<KitZone> RoundRobinKit()
{
    std::vector<KitZone> kit = {
        {"X.wav", 24, 25, 21}, {"Y.wav", 25, 25, 22}, {"Z.wav", 25, 25, 23},
    };
    for (int m = 0; m < 3; ++m) {
        kit[std::size_t(m)].roundRobinGroup = 7;
        kit[std::size_t(m)].roundRobinMember = m;
    }
    return kit;
}

// A sample dropped on pad 1 replaces X; X leaves the group, and every
// strike of pad 2 plays Y or Z in turn (none is lost to X's turn), wherever
// the turns stood at the drop. The test keeps X alive past the drop, as
// any other holder of the zone may: leaving is not left to its end.
TEST(RoundRobinDrop, AReplacedZoneLeavesItsGroupAndTheOthersTakeTurns)
{
    using Zones = std::vector<corvane::Zone*>;
    for (const bool playing : {false, true})
        for (int strikes = 0; strikes < 3; ++strikes) {
            SCOPED_TRACE(std::string(playing ? "processing on, " : "processing off, ") +
                         std::to_string(strikes) + " strikes before the drop");
            PluginKit kit(RoundRobinKit());
            if (playing)
                kit.plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
            const Zones zones = kit.ZonesAt(25);
            ASSERT_EQ(zones.size(), 3u);
            corvane::Zone* const x = zones[0];
            corvane::Zone* const y = zones[1];
            corvane::Zone* const z = zones[2];
            ++x->refCount;
            // Host note 1 strikes pad 2 (note 25): X, Y, Z in turn.
            for (int i = 0; i < strikes; ++i)
                ASSERT_EQ(ZonesStarted(kit, 1), Zones{zones[std::size_t(i)]});

            kiveditor::DropTarget target = kit.Target();
            ASSERT_TRUE(kiveditor::DropSampleOnPad(target, 1, kit.Wav("New.wav", 31)));
            // With processing on the audio thread makes the swap at its next
            // block; without, the drop makes it at once.
            if (playing)
                kit.Render(1);
            ASSERT_EQ(kit.ZonesAt(25), (Zones{y, z})) << "X is out of the instrument";

            std::vector<Zones> turns;
            for (int i = 0; i < 4; ++i)
                turns.push_back(ZonesStarted(kit, 1));
            EXPECT_EQ(turns, (std::vector<Zones>{{y}, {z}, {y}, {z}}));
            if (playing)
                kit.plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
            corvane::ReleaseZone(x);
        }
}

} // namespace
