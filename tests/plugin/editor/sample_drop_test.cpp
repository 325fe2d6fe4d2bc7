// A WAV dropped on a pad: the zones holding the pad's note give way to one
// new zone with the listed settings, named after the file; the pad plays
// the new file. A drop that fails (a missing file, a file that is not a
// WAV, no region to put it in) leaves the pad playing what it played, and
// the editor's lists never keep a zone that is gone.
#include "gui/editor/SampleDrop.h"

#include "engine/model/Articulation.h"
#include "engine/sampler/SamplerZone.h"
#include "plugin/editor/plugin_kit.h"
#include "plugin/PadTrigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace kivtest;
using kiveditor::DropTarget;

// Pad 1 plays note 24 (struck by host note 0), pad 3 note 26 (host note 2).
const std::vector<KitZone> kKit = {
    {"A.wav", 24, 24, 11},  // pad 1 alone
    {"B.wav", 25, 30, 12},  // pads 2-7
    {"C.wav", 40, 40, 13},
};

bool Silent(const std::vector<float>& a)
{
    return std::all_of(a.begin(), a.end(), [](float x) { return x == 0.0f; });
}

class SampleDrop : public ::testing::TestWithParam<bool> {};

TEST_P(SampleDrop, ThePadPlaysTheDroppedFileWithTheListedSettings)
{
    PluginKit kit(kKit, GetParam());
    ASSERT_TRUE(kit.plugin->IsReady());
    ASSERT_FALSE(Silent(kit.Strike(0)));
    const std::string wav = kit.Wav("Snare Hit 01.wav", 99);
    DropTarget target = kit.Target();
    ASSERT_TRUE(kiveditor::DropSampleOnPad(target, 1, wav));

    const std::vector<corvane::Zone*> at = kit.ZonesAt(24);
    ASSERT_EQ(at.size(), 1u);
    auto* zone = dynamic_cast<corvane::SamplerZone*>(at[0]);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetName(), "Snare Hit 01");
    EXPECT_EQ(kit.names.nameOf(24), "Snare Hit 01");
    EXPECT_EQ(kit.selectedPad, -1);
    std::string file;
    ASSERT_TRUE(zone->GetFileName(file));
    EXPECT_EQ(file, wav);
    EXPECT_EQ(zone->sample.GetSampleData()->GetMappedFile() != nullptr, GetParam());
    const std::pair<int, double> fields[] = {
        {80, 24}, {81, 24}, {82, 0}, {83, 127}, {85, 0}, {87, 200}, {88, 0},
        {3, 0},   {5, 2.0}, {26, 9}, {27, 19999}, {28, 0}, {35, 0}, {30, 0.1},
        {32, 1.0}, {33, 50}, {34, 2.0}, {54, 0}, {61, 0},
    };
    for (const auto& [id, value] : fields)
        EXPECT_NEAR(zone->GetParamValue(id), value, 1e-3) << "parameter " << id;

    // The lists hold the new zone and the kit's other two, nothing else.
    EXPECT_EQ(kit.lists.zones.size(), 3u);
    EXPECT_NE(std::find(kit.lists.zones.begin(), kit.lists.zones.end(), zone), kit.lists.zones.end());

    EXPECT_FALSE(Silent(kit.Strike(0)));
    // Another pad plays on as before.
    EXPECT_EQ(kit.ZonesAt(40).size(), 1u);
}

TEST_P(SampleDrop, EveryZoneHoldingTheNoteGoesEvenOneSpanningSeveralNotes)
{
    PluginKit kit(kKit, GetParam());
    ASSERT_FALSE(Silent(kit.Strike(3)));  // note 27, zone B
    DropTarget target = kit.Target();
    ASSERT_TRUE(kiveditor::DropSampleOnPad(target, 3, kit.Wav("New.wav", 5)));  // note 26
    EXPECT_EQ(kit.ZonesAt(26).size(), 1u);
    EXPECT_TRUE(kit.ZonesAt(27).empty()) << "zone B spanned 25-30 and is gone";
    EXPECT_TRUE(Silent(kit.Strike(3)));
    EXPECT_EQ(kit.ZonesAt(24).size(), 1u);
}

TEST_P(SampleDrop, AFailedDropLeavesThePadPlayingItsOldSample)
{
    PluginKit kit(kKit, GetParam());
    ASSERT_FALSE(Silent(kit.Strike(0)));
    auto* old = dynamic_cast<corvane::SamplerZone*>(kit.ZonesAt(24).at(0));
    ASSERT_NE(old, nullptr);
    const corvane::SampleData* oldData = old->sample.GetSampleData();
    const std::string notWav = (kit.world.samples / "Notes.wav").string();
    std::ofstream(notWav) << "not a sound file";
    const std::string paths[] = {(kit.world.samples / "Missing.wav").string(), notWav, ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        kit.lists.zones.clear();  // the lists are rebuilt even so
        DropTarget target = kit.Target();
        EXPECT_FALSE(kiveditor::DropSampleOnPad(target, 1, path));
        ASSERT_EQ(kit.ZonesAt(24).size(), 1u);
        EXPECT_EQ(kit.ZonesAt(24)[0], old);
        EXPECT_EQ(old->sample.GetSampleData(), oldData);
        EXPECT_TRUE(old->HasSampleData());
        EXPECT_EQ(kit.names.nameOf(24), "");
        if (!path.empty()) {
            EXPECT_EQ(kit.lists.zones.size(), 3u);
        }
        EXPECT_FALSE(Silent(kit.Strike(0)));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SampleDrop, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Streamed" : "Memory"; });

TEST(SampleDropNames, ShortNamesStayWholeAndBackslashesReadAsSlashes)
{
    PluginKit kit(kKit);
    const std::pair<const char*, const char*> cases[] = {
        {"ab", "ab"},                          // shorter than an extension: whole
        {"Kick.wav", "Kick"},
        {"C:\\Kits\\Snare 01.wav", "Snare 01"},  // one file name on this system
    };
    for (const auto& [file, name] : cases) {
        SCOPED_TRACE(file);
        DropTarget target = kit.Target();
        ASSERT_TRUE(kiveditor::LoadSampleAndUpdateOnDrop(target, 40, kit.Wav(file, 3)));
        EXPECT_EQ(kit.ZonesAt(40).at(0)->GetName(), name);
        EXPECT_EQ(kit.names.nameOf(40), name);
    }
}

TEST(SampleDropNames, WithoutARegionOrInstrumentADropDoesNothing)
{
    PluginKit kit({{"A.wav", 24, 24, 1}}, false, /*withParts=*/false);
    ASSERT_TRUE(kit.plugin->IsReady());
    DropTarget target = kit.Target();
    EXPECT_FALSE(kiveditor::LoadSampleAndUpdateOnDrop(target, 24, kit.Wav("X.wav", 2)));
    EXPECT_TRUE(kit.lists.zones.empty());

    kiveditor::SynthList none;
    DropTarget empty{kit.plugin->EditorHost(), none, kit.lists, kit.names, kit.current, kit.selectedPad};
    EXPECT_FALSE(kiveditor::LoadSampleAndUpdateOnDrop(empty, 24, kit.Wav("X.wav", 2)));
    EXPECT_FALSE(kiveditor::DropSampleOnPad(target, 99, kit.Wav("X.wav", 2))) << "no such pad";
}

// The last articulation is the one a drop goes into, even when an earlier
// one has a region and the last has none.
TEST(SampleDropNames, TheLastArticulationMustHaveALayerAndARegion)
{
    PluginKit kit(kKit);
    corvane::Instrument* inst = kiveditor::firstInstrument(kit.synths);
    ASSERT_NE(inst, nullptr);
    auto* bare = new corvane::Articulation;
    kit.plugin->ChangeLiveZones([&] { inst->articulations.push_back(bare); });
    DropTarget target = kit.Target();
    EXPECT_FALSE(kiveditor::LoadSampleAndUpdateOnDrop(target, 24, kit.Wav("X.wav", 2)));
    EXPECT_EQ(kit.ZonesAt(24).size(), 1u);
    bare->layers.push_back(new corvane::Layer);
    EXPECT_FALSE(kiveditor::LoadSampleAndUpdateOnDrop(target, 24, kit.Wav("X.wav", 2)));
    bare->layers.back()->regions.push_back(new corvane::Region);
    EXPECT_TRUE(kiveditor::LoadSampleAndUpdateOnDrop(target, 24, kit.Wav("X.wav", 2)));
    ASSERT_EQ(bare->layers.back()->regions.back()->zones.size(), 1u);
}

TEST(SampleDropPath, TheDroppedTextIsCutToItsFirst1023BytesOrItsEnd)
{
    std::string longText(2000, 'a');
    const char withZero[] = "/k/a.wav\0junk";
    struct Case {
        const void* text;
        long length;
        std::size_t expected;
    };
    const Case cases[] = {
        {longText.data(), 2000, 1023}, {longText.data(), 1023, 1023}, {longText.data(), 5, 5},
        {longText.data(), 0, 0},       {longText.data(), -7, 0},      {nullptr, 10, 0},
        {withZero, sizeof withZero, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kiveditor::dropPath(c.text, c.length).size(), c.expected) << c.length;
}

} // namespace
