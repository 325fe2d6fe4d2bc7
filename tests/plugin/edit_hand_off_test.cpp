// The editor's hand-off on its own, both of its threads played by the test:
// nothing handed over changes the engine before the audio thread applies it;
// a new selection gives the values it carries to the zones selected before;
// a swap is made by the audio thread, refuses the next one until then, and
// lets go of the zones it took out only when reclaimed afterwards; what is
// discarded never reaches the instrument.
#include "plugin/EditHandOff.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/sampler/SamplerZone.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kVolumeId = 87;
constexpr int kVolume = 12;  // its host parameter

using Zones = std::vector<corvane::Zone*>;

// An instrument of one region with a zone on each of notes 24 and 25.
class HandOff : public ::testing::Test {
protected:
    HandOff()
    {
        auto* articulation = new corvane::Articulation();
        auto* layer = new corvane::Layer();
        region = new corvane::Region();
        for (int note : {24, 25}) {
            auto* zone = new corvane::SamplerZone();
            zone->keyLow = zone->keyHigh = note;
            zone->SetParamValue(kVolumeId, 100.0);
            region->AddZone(zone);
        }
        layer->regions.push_back(region);
        articulation->layers.push_back(layer);
        instrument.articulations.push_back(articulation);
        pad1 = region->zones.front();
        pad2 = region->zones.back();
        handOff.Start(1, {pad1});
    }
    Zones RegionZones() const { return Zones(region->zones.begin(), region->zones.end()); }
    Zones AudioZones() const
    {
        const auto zones = handOff.AudioZones();
        return Zones(zones.begin(), zones.end());
    }
    // A dropped zone for note 24, held by the test too.
    corvane::SamplerZone* NewZone()
    {
        auto* zone = new corvane::SamplerZone();
        zone->keyLow = zone->keyHigh = 24;
        ++zone->refCount;
        return zone;
    }

    corvane::Instrument instrument;
    corvane::Region* region = nullptr;
    corvane::Zone* pad1 = nullptr;
    corvane::Zone* pad2 = nullptr;
    EditHandOff handOff;
};

kiv::EngineWrite VolumeWrite(float value)
{
    kiv::EngineWrite write;
    write.scope = kiv::Scope::kZone;
    write.engineParamId = kVolumeId;
    write.engineValue = value;
    return write;
}

TEST_F(HandOff, AWriteReachesTheSelectedZonesWhenApplied)
{
    EXPECT_EQ(AudioZones(), Zones{pad1});
    handOff.Write(VolumeWrite(50.0f));
    EXPECT_NEAR(pad1->GetParamValue(kVolumeId), 100.0, 1e-4);
    handOff.Apply(nullptr, nullptr);
    EXPECT_NEAR(pad1->GetParamValue(kVolumeId), 50.0, 1e-4);
    EXPECT_NEAR(pad2->GetParamValue(kVolumeId), 100.0, 1e-4);
}

TEST_F(HandOff, ANewSelectionGivesWhatItCarriesToTheZonesSelectedBefore)
{
    EXPECT_TRUE(handOff.Select(2, {pad2}));
    EXPECT_FALSE(handOff.Select(2, {pad2})) << "nothing changed";
    kiv::HostValues carried;
    carried.mask = 1u << kVolume;
    carried.values[kVolume] = 0.25f;
    handOff.Publish(carried);
    handOff.Write(VolumeWrite(150.0f));  // for the new selection
    EXPECT_EQ(AudioZones(), Zones{pad1}) << "the audio thread has not taken it yet";
    handOff.Apply(nullptr, nullptr);
    EXPECT_EQ(AudioZones(), Zones{pad2});
    EXPECT_NEAR(pad1->GetParamValue(kVolumeId), 50.0, 1e-4) << "0.25 of 0 .. 200, for the pad before";
    EXPECT_NEAR(pad2->GetParamValue(kVolumeId), 150.0, 1e-4);
    EXPECT_EQ(handOff.SelectedPad(), 2);
}

TEST_F(HandOff, ASwapIsMadeByTheAudioThreadAndItsZonesLetGoOfOnlyWhenReclaimedAfter)
{
    corvane::SamplerZone* added = NewZone();
    ++pad1->refCount;  // the test's hold on the zone taken out
    const int held = pad1->refCount;
    const EditHandOff::Swapped swapped = handOff.Swap(instrument, 24, region, added, true, {});
    EXPECT_TRUE(swapped.handedOver);
    EXPECT_TRUE(swapped.selectionChanged);
    EXPECT_EQ(handOff.SelectedZones(), Zones{added});
    EXPECT_FALSE(handOff.Settled());
    EXPECT_EQ(RegionZones(), (Zones{pad1, pad2})) << "untouched until the audio thread makes it";
    corvane::SamplerZone* other = NewZone();
    EXPECT_FALSE(handOff.Swap(instrument, 24, region, other, true, {}).handedOver)
        << "refused while the swap before is on its way";
    EXPECT_FALSE(handOff.Reclaim());

    handOff.Apply(nullptr, nullptr);
    EXPECT_TRUE(handOff.Settled());
    EXPECT_EQ(RegionZones(), (Zones{pad2, added}));
    EXPECT_EQ(AudioZones(), Zones{added});
    EXPECT_EQ(pad1->refCount, held) << "kept until reclaimed";
    EXPECT_TRUE(handOff.Reclaim());
    EXPECT_EQ(pad1->refCount, held - 1);
    EXPECT_FALSE(handOff.Reclaim()) << "once";
    EXPECT_EQ(added->refCount, 2) << "the region's and the test's";
    corvane::ReleaseZone(pad1);
    corvane::ReleaseZone(added);
    corvane::ReleaseZone(other);
}

TEST_F(HandOff, WhatIsDiscardedNeverReachesTheInstrument)
{
    corvane::SamplerZone* added = NewZone();
    handOff.Write(VolumeWrite(30.0f));
    ASSERT_TRUE(handOff.Swap(instrument, 25, region, added, false, {}).handedOver);
    EXPECT_EQ(handOff.SelectedZones(), Zones{pad1}) << "pad 2's zone was not selected";
    handOff.DiscardAll();
    EXPECT_TRUE(handOff.Settled());
    EXPECT_NEAR(pad1->GetParamValue(kVolumeId), 100.0, 1e-4);
    EXPECT_EQ(RegionZones(), (Zones{pad1, pad2}));
    EXPECT_EQ(added->refCount, 2);
    EXPECT_TRUE(handOff.Reclaim());
    EXPECT_EQ(added->refCount, 1) << "the swap let go of the zone it never put in";
    corvane::ReleaseZone(added);
}

// A selection and a swap discarded are let go of at the next Reclaim, the
// swap's new zone with it: neither thread's selection may keep them, nor
// the selection the audio thread had before.
TEST_F(HandOff, DiscardedSelectionsLeaveNothingSelectedThatWent)
{
    corvane::SamplerZone* added = NewZone();
    ASSERT_TRUE(handOff.Select(2, {pad2}));
    handOff.Publish({});
    ASSERT_TRUE(handOff.Swap(instrument, 24, region, added, true, {}).handedOver);
    ASSERT_EQ(handOff.SelectedZones(), Zones{added});
    handOff.DiscardAll();
    EXPECT_TRUE(handOff.Reclaim());
    EXPECT_EQ(added->refCount, 1) << "only the test holds the zone never put in";
    EXPECT_TRUE(handOff.SelectedZones().empty());
    EXPECT_TRUE(handOff.AudioZones().empty());
    EXPECT_EQ(handOff.SelectedPad(), 2);

    // The next selection reaches the audio thread as usual.
    ASSERT_TRUE(handOff.Select(1, {pad1}));
    handOff.Publish({});
    handOff.Apply(nullptr, nullptr);
    EXPECT_EQ(AudioZones(), Zones{pad1});
    corvane::ReleaseZone(added);
}

// A discard empties the selection but keeps its pad: the same pad struck
// again selects its zones anew, and they reach the audio thread.
TEST_F(HandOff, AfterADiscardTheSamePadSelectsItsZonesAgain)
{
    ASSERT_TRUE(handOff.Select(2, {pad2}));
    handOff.Publish({});
    handOff.DiscardAll();
    ASSERT_TRUE(handOff.SelectedZones().empty());
    ASSERT_EQ(handOff.SelectedPad(), 2);
    EXPECT_TRUE(handOff.Select(2, {pad2})) << "the zones changed, the pad did not";
    EXPECT_EQ(handOff.SelectedZones(), Zones{pad2});
    handOff.Publish({});
    handOff.Apply(nullptr, nullptr);
    EXPECT_EQ(AudioZones(), Zones{pad2});
    handOff.Write(VolumeWrite(60.0f));
    handOff.Apply(nullptr, nullptr);
    EXPECT_NEAR(pad2->GetParamValue(kVolumeId), 60.0, 1e-4);
}

TEST_F(HandOff, AResetForgetsWhatWaitsAndAStartSelectsAtOnce)
{
    corvane::SamplerZone* added = NewZone();
    handOff.Write(VolumeWrite(30.0f));
    ASSERT_TRUE(handOff.Swap(instrument, 24, region, added, true, {}).handedOver);
    handOff.Reset();
    EXPECT_TRUE(handOff.Settled());
    EXPECT_TRUE(handOff.AudioZones().empty());
    EXPECT_TRUE(handOff.SelectedZones().empty());
    EXPECT_EQ(added->refCount, 1);
    handOff.Apply(nullptr, nullptr);
    EXPECT_NEAR(pad1->GetParamValue(kVolumeId), 100.0, 1e-4);
    EXPECT_EQ(RegionZones(), (Zones{pad1, pad2}));

    handOff.Start(2, {pad2});
    EXPECT_EQ(AudioZones(), Zones{pad2});
    EXPECT_EQ(handOff.SelectedPad(), 2);
    corvane::ReleaseZone(added);
}

} // namespace
