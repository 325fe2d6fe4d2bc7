// The editor's side of the engine: the lists of a loaded instrument's parts
// from a synth list, and host values written into real sample zones and read
// back out of them through each record's scope.
#include "gui/editor/EditorEngine.h"
#include "gui/editor/ParameterValues.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace kiveditor;
using namespace corvane;

// An instrument of 2 articulations x 2 layers x 2 regions x 2 sample zones
// on channel 0 of a synth made without an engine (nothing here renders).
class Loaded : public ::testing::Test
{
protected:
    // The 48000 passed here is the rate that the sample rate test reads back.
    Loaded() : synth(nullptr, nullptr, 0, 1, 48000)
    {
        for (int a = 0; a < 2; ++a) {
            auto* art = new Articulation();
            for (int l = 0; l < 2; ++l) {
                auto* layer = new Layer();
                for (int r = 0; r < 2; ++r) {
                    auto* region = new Region();
                    for (int z = 0; z < 2; ++z) {
                        auto* zone = new SamplerZone();
                        // Each zone answers to a single key equal to its creation index, so a key
                        // identifies one zone. The index is 8a + 4l + 2r + z; order[5], for
                        // example, is articulation 0, layer 1, region 0, zone 1.
                        zone->keyLow = zone->keyHigh = int(order.size());
                        region->AddZone(zone);
                        order.push_back(zone);
                    }
                    layer->regions.push_back(region);
                }
                art->layers.push_back(layer);
            }
            instrument->articulations.push_back(art);
        }
        // The channel gets a plain pointer, while the fixture's unique_ptr remains the owner.
        synth.GetChannel(0)->instrument = instrument.get();
        synths = {&synth};
        initParameters(params, views);
    }
    // Detaches the instrument before any member is destroyed. Members go in reverse order of
    // declaration, so the synth is destroyed first and must not still point at an instrument that
    // the fixture owns.
    ~Loaded() override { synth.GetChannel(0)->instrument = nullptr; }

    // The host sets record `index` to `value` (0..1) with `zones` selected.
    void hostSets(int index, float value, const std::list<Zone*>& zones)
    {
        guiParam& r = params[std::size_t(index)];
        // applyHostValue turns the 0..1 value into the record's own range and says whether the
        // engine needs writing; writeEngineValue then passes the stored value on. A failed ASSERT
        // leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(applyHostValue(r, index, value, false).writesEngine);
        writeEngineValue(r, synths, zones);
    }

    std::unique_ptr<Instrument> instrument = std::make_unique<Instrument>();
    Synth synth;
    SynthList synths;
    // Plain pointers into the instrument's tree, valid as long as the instrument lives.
    std::vector<Zone*> order;  // creation order
    ControlRecords params;
    ViewRecords views;
};

TEST_F(Loaded, ListsHoldEveryPartInTreeOrder)
{
    ZoneLists lists;
    ASSERT_TRUE(BuildZoneList(synths, lists));
    EXPECT_EQ(lists.articulations.size(), 2u);
    EXPECT_EQ(lists.layers.size(), 4u);
    EXPECT_EQ(lists.regions.size(), 8u);
    // Comparing with the creation order checks the sequence as well as the 16 members, so the walk
    // has to go depth first.
    EXPECT_EQ(std::vector<Zone*>(lists.zones.begin(), lists.zones.end()), order);
    EXPECT_EQ(lists.articulations.front(), instrument->articulations.front());
    EXPECT_EQ(lists.layers.back(), instrument->articulations.back()->layers.back());

    // The current parts are the last articulation, its last layer and that layer's last region,
    // not the first ones.
    const CurrentParts current = setArtLayerRegion(synths);
    EXPECT_EQ(current.articulation, instrument->articulations.back());
    EXPECT_EQ(current.layer, current.articulation->layers.back());
    EXPECT_EQ(current.region, current.layer->regions.back());
}

TEST_F(Loaded, WithoutASynthOrAnInstrumentTheListsAreEmpty)
{
    ZoneLists lists;
    // The lists are filled before each failing call, so finding them empty afterwards proves that
    // the call cleared them and did not just leave them alone.
    ASSERT_TRUE(BuildZoneList(synths, lists));
    EXPECT_FALSE(BuildZoneList({}, lists));
    EXPECT_TRUE(lists.zones.empty() && lists.articulations.empty() && lists.layers.empty() && lists.regions.empty());
    ASSERT_TRUE(BuildZoneList(synths, lists));
    EXPECT_FALSE(BuildZoneList({nullptr}, lists));
    EXPECT_TRUE(lists.zones.empty());
    synth.GetChannel(0)->instrument = nullptr;
    EXPECT_FALSE(BuildZoneList(synths, lists));
    EXPECT_EQ(setArtLayerRegion(synths).articulation, nullptr);
    EXPECT_EQ(setArtLayerRegion({}).articulation, nullptr);
}

TEST_F(Loaded, SampleRateOfTheFirstSynth)
{
    EXPECT_EQ(GetSynthSampleRate(synths), 48000);
    // With no synth, or a null first entry, the rate falls back to 44100.
    EXPECT_EQ(GetSynthSampleRate({}), 44100);
    EXPECT_EQ(GetSynthSampleRate({nullptr}), 44100);
}

TEST_F(Loaded, HostValuesReachEverySelectedZoneAndComeBack)
{
    // The two zones lie in different layers, so a write that stopped at one region or layer would
    // miss one of them.
    const std::list<Zone*> selected = {order[3], order[5]};
    struct Case
    {
        int index;
        float host;
        double engine;
        double tolerance;
    };
    // Linear records scale directly: volume runs 0 to 200, so 0.25 gives 50, and decay runs 0 to 5
    // seconds, so 0.2 gives 1. Cutoff is a logarithmic knob: halfway gives about 649, far below
    // the 10010 a linear scale would give.
    const Case cases[] = {
        {8, 0.5f, 648.6, 0.6},   // cutoff
        {9, 0.25f, 5.0, 1e-3},   // Q
        {10, 0.5f, 5.0, 0.0},    // filter type 5
        {12, 0.25f, 50.0, 0.1},  // volume
        {13, 0.75f, 25.0, 0.1},  // pan
        {14, 0.5f, 0.5, 1e-3},   // attack, seconds
        {15, 0.2f, 1.0, 1e-3},   // decay, seconds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        hostSets(c.index, c.host, selected);
        const int id = params[std::size_t(c.index)].engineParamId;
        for (Zone* z : selected)
            EXPECT_NEAR(z->GetParamValue(id), c.engine, c.tolerance);
        // The way back: the engine value is read from the zones and scaled to 0..1 again. The
        // tolerance is in host units here, unlike the per-row one above.
        EXPECT_NEAR(GetParameter(params, c.index, synths, selected), c.host, 2e-3);
    }
    // Zones that were not selected kept their values.
    EXPECT_NE(order[0]->GetParamValue(87), order[3]->GetParamValue(87));
}

TEST_F(Loaded, NothingToReadGivesZero)
{
    // Stores a non-zero volume first, so that the zeros below come from the missing zone, synth or
    // record and not from the value itself.
    hostSets(12, 0.5f, {order[0]});
    EXPECT_GT(GetParameter(params, 12, synths, {order[0]}), 0.0f);
    EXPECT_EQ(GetParameter(params, 12, synths, {}), 0.0f);
    EXPECT_EQ(GetParameter(params, 12, {}, {order[0]}), 0.0f);
    EXPECT_EQ(GetParameter(params, 16, synths, {order[0]}), 0.0f);
    EXPECT_EQ(GetParameter(params, 94, synths, {order[0]}), 0.0f);
    EXPECT_EQ(GetParameter(params, -1, synths, {order[0]}), 0.0f);
    // Writing without a synth reaches no zone.
    const double before = order[1]->GetParamValue(87);
    // The record itself takes the new value, the top of its range; only the write to the engine
    // has nowhere to go.
    applyHostValue(params[12], 12, 1.0f, false);
    writeEngineValue(params[12], {}, {order[1]});
    EXPECT_EQ(order[1]->GetParamValue(87), before);
}

TEST_F(Loaded, AnInstrumentScopedRecordSetsTheInstrument)
{
    // A record built by hand, so the test does not depend on the table having one with this scope.
    guiParam volume;
    volume.kind = ControlKind::kKnob;
    volume.scope = Scope::kInstrument;
    volume.min = 0;
    volume.max = 100;
    volume.engineParamId = 101;  // volume x 100
    applyHostValue(volume, 0, 0.5f, false);
    // The zone list is empty because an instrument-scoped value reaches its target through the
    // synth's channel. Half of 0..100 is 50, both written and read back.
    writeEngineValue(volume, synths, {});
    EXPECT_NEAR(instrument->GetParamValue(101), 50.0, 1e-4);
    EXPECT_NEAR(readEngineValue(volume, synths, {}), 50.0f, 1e-4);
}

TEST_F(Loaded, PadNamesAreRebuiltFromTheLoadedInstrument)
{
    // Zone i plays key i. Zones 0 and 2 name samples; zone 1 has none.
    auto name = [](Zone* z, const char* path) {
        // The cast is valid only for the fixture's own zones, which are all SamplerZone objects;
        // the plain zones added below must not be passed in.
        auto* data = new SampleData();
        data->SetFilePath(path);
        static_cast<SamplerZone*>(z)->sample.SetSampleData(data);
    };
    // For pad names a backslash counts as a folder separator too, and the extension is dropped,
    // giving "Snare 01".
    name(order[0], "C:\\Kits\\Snare 01.wav");
    name(order[2], "/kits/Kick.wav");
    // Zones without samples (resonators play so): one named, one not.
    Region* region = instrument->articulations.front()->layers.front()->regions.front();
    auto* bell = new Zone();
    bell->keyLow = bell->keyHigh = 50;
    bell->SetName("Bell");
    region->AddZone(bell);
    auto* plain = new Zone();
    plain->keyLow = plain->keyHigh = 51;
    region->AddZone(plain);
    NoteToNameMap map;
    // Old names are planted on a key that no zone plays and on one whose zone has no name. Both
    // must be gone after the rebuild, so it has to clear entries as well as add them.
    map.set(40, "/old/Kick_v3.wav");  // a name of the kit loaded before
    map.set(51, "/old/Tom.wav");
    updateNoteToNameMap(map, synths, {0, 1, 2, 40, 50, 51});
    EXPECT_EQ(map.nameOf(0), "Snare 01");
    EXPECT_EQ(map.nameOf(1), "");
    EXPECT_EQ(map.nameOf(2), "Kick");
    EXPECT_EQ(map.nameOf(40), "") << "no zone plays 40: no name";
    EXPECT_EQ(map.nameOf(50), "Bell") << "a zone's own name, whole";
    EXPECT_EQ(map.nameOf(51), "") << "no name is made up";
    // No synth: no instrument, no names.
    updateNoteToNameMap(map, {}, {2});
    EXPECT_EQ(map.nameOf(2), "");
}

TEST(SampleName, FoundAfterTheLastSlashOfTheZonesSamplePathWhichStaysWhole)
{
    struct Case
    {
        const char* path;  // null: a sample zone without sample data
        bool found;
    };
    // The result says only whether a forward slash was found. "/kits/" therefore counts although
    // nothing follows the slash, and a bare file name does not.
    const Case cases[] = {
        {"/kits/Kick.wav", true},
        {"kits/sub/Snare 01.wav", true},
        {"/kits/", true},
        {"Kick.wav", false},
        {"C:\\Kits\\Snare 01.wav", false},  // backslashes are not folders here
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "no sample data");
        SamplerZone zone;
        if (c.path) {
            auto* data = new SampleData();
            data->SetFilePath(c.path);
            zone.sample.SetSampleData(data);
        }
        EXPECT_EQ(UpdateSampleName(&zone), c.found);
        std::string after;
        // GetFileName succeeds whenever sample data is attached, even with an empty path, so its
        // result differs from that of UpdateSampleName for the rows without a slash.
        EXPECT_EQ(zone.GetFileName(after), c.path != nullptr);
        if (c.path) {
            EXPECT_EQ(after, c.path) << "the zone keeps its path";
        }
    }
    // A zone that is not a SamplerZone, and a null pointer, are both accepted and give false.
    Zone resonator;  // a zone that plays no sample
    EXPECT_FALSE(UpdateSampleName(&resonator));
    EXPECT_FALSE(UpdateSampleName(nullptr));
}

} // namespace
