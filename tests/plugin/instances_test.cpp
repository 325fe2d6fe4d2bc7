// Two instruments in one process keep to themselves: each resolves its
// samples against its own folders, numbers its own pads, and neither's
// rebuild changes what the other loads.
#include "plugin/SynthVST.h"

#include "plugin/kit_folder.h"

#include <gtest/gtest.h>

using namespace kivtest;

namespace {

std::unique_ptr<synthVST> MakeInstrument()
{
    return std::unique_ptr<synthVST>(static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
}

// Host note 0 (pad 1), then a few blocks; whether anything sounded.
bool HitSounds(synthVST& plugin)
{
    EventBlock hit;
    hit.Add(0x90, 0, 110);
    plugin.processEvents(hit.Events());
    bool sounded = false;
    for (int block = 0; block < 8; ++block) {
        StereoOut out(256);
        plugin.processReplacing(nullptr, out.Pointers(), 256);
        sounded = sounded || !out.Silent();
    }
    return sounded;
}

TEST(Instances, EachReloadsItsSamplesFromItsOwnFolder)
{
    InstrumentWorld world;
    KitFolder mine(world.scratch.root / "mine", 1);
    // The other instrument's folder has the same instrument but no sample.
    KitFolder other(world.scratch.root / "other", 2, false);
    world.WriteConfig(mine.samples.string());
    std::unique_ptr<synthVST> first = MakeInstrument();
    ASSERT_TRUE(first->IsReady());
    first->SetDFD(false);
    ASSERT_TRUE(HitSounds(*first));
    world.WriteConfig(other.samples.string());
    std::unique_ptr<synthVST> second = MakeInstrument();
    EXPECT_EQ(second->GetInstrumentFolder(), other.content.string() + "/");
    EXPECT_EQ(first->GetInstrumentFolder(), mine.content.string() + "/");

    // Switching streaming reloads every sample: from the first's own folder,
    // whatever the second was made with.
    first->SetDFD(true);
    first->SetDFD(false);
    EXPECT_TRUE(HitSounds(*first));
    EXPECT_EQ(first->GetConfig()->engine->context.folders.sampleDirectory,
              mine.samples.string() + "/");
}

TEST(Instances, EachNumbersItsOwnPads)
{
    InstrumentWorld world;
    world.UseContentFolder();
    std::unique_ptr<synthVST> first = MakeInstrument();
    // Pads made by another instrument in between take nothing from the
    // first's numbering.
    std::unique_ptr<synthVST> second = MakeInstrument();
    second->GetOrCreatePadTrigger(65);
    const int next = first->GetOrCreatePadTrigger(65)->note;
    EXPECT_EQ(next, 24);  // 64 pads took 24..87; the 65th starts again
    for (int id = 1; id <= synthVST::kNumPads; ++id)
        EXPECT_EQ(first->GetPadTriggerByID(id)->note, 23 + id);
}

} // namespace
