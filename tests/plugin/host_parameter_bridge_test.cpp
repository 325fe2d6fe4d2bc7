// The 16 host parameters between the host, the editor and the audio
// thread: what the host reads back of what it set, what it may not set,
// each value taken once for the audio thread and apart for the editor, and
// the values a new selection shows.
#include "plugin/HostParameterBridge.h"

#include "engine/sampler/SamplerZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int kTune = 0;
constexpr int kCutoff = 8;
constexpr int kFilterType = 10;
constexpr int kVolume = 12;

TEST(HostParameterBridge, TheHostReadsBackWhatItSetThroughTheScaling)
{
    corvane::SamplerZone zone;
    HostParameterBridge bridge;
    bridge.ShowSelection(&zone, false);
    struct Case {
        int index;
        float set;
        float read;
    };
    const Case cases[] = {
        {kVolume, 0.37f, 0.37f},      {kTune, 0.0f, 0.0f},        {kTune, 1.0f, 1.0f},
        {kCutoff, 0.5f, 0.5f},        // logarithmic both ways
        {kFilterType, 0.5f, 0.5f},    // entry 5 of 0..10
        {kFilterType, 0.95f, 1.0f},   // entry 10: the menu answers its entry's value
        {kFilterType, 0.05f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " set to " << c.set);
        ASSERT_TRUE(bridge.Set(c.index, c.set));
        EXPECT_NEAR(bridge.Get(c.index), c.read, 1e-5);
    }
}

TEST(HostParameterBridge, IndexesAndValuesOutsideTheirRangesAreRefused)
{
    corvane::SamplerZone zone;
    HostParameterBridge bridge;
    bridge.ShowSelection(&zone, false);
    const float before = bridge.Get(kVolume);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [index, value] : {std::pair{-1, 0.5f}, {16, 0.5f}, {kVolume, -0.01f}, {kVolume, 1.01f},
                                       {kVolume, nan}}) {
        SCOPED_TRACE(testing::Message() << index << " set to " << value);
        EXPECT_FALSE(bridge.Set(index, value));
        EXPECT_FALSE(bridge.SetFromEditor(index, value));
    }
    EXPECT_EQ(bridge.Get(kVolume), before);
    EXPECT_EQ(bridge.Get(-1), 0.0f);
    EXPECT_EQ(bridge.Get(16), 0.0f);
    EXPECT_EQ(bridge.TakePending().mask, 0u);
    EXPECT_EQ(bridge.TakeForEditor().mask, 0u);
}

// The audio thread takes each value once; the editor takes its own; a
// value the editor set itself goes to neither.
TEST(HostParameterBridge, EachValueIsTakenOnceByTheAudioThreadAndOnceByTheEditor)
{
    HostParameterBridge bridge;
    ASSERT_TRUE(bridge.Set(2, 0.4f));
    ASSERT_TRUE(bridge.Set(5, 0.6f));
    ASSERT_TRUE(bridge.Set(2, 0.45f));  // the later value
    ASSERT_TRUE(bridge.SetFromEditor(7, 0.3f));

    const kiv::HostValues pending = bridge.TakePending();
    EXPECT_EQ(pending.mask, (1u << 2) | (1u << 5));
    EXPECT_EQ(pending.values[2], 0.45f);
    EXPECT_EQ(pending.values[5], 0.6f);
    EXPECT_EQ(bridge.TakePending().mask, 0u) << "taken once";

    const kiv::HostValues editor = bridge.TakeForEditor();
    EXPECT_EQ(editor.mask, pending.mask);
    EXPECT_EQ(editor.values[2], 0.45f);
    EXPECT_EQ(bridge.TakeForEditor().mask, 0u);

    ASSERT_TRUE(bridge.Set(9, 0.1f));
    bridge.DropPending();
    EXPECT_EQ(bridge.TakePending().mask, 0u);
    EXPECT_EQ(bridge.TakeForEditor().mask, 1u << 9) << "the editor is still to be told";
}

// A new selection shows its first zone's own values until the host sets
// others; a selection without a zone reads the scaled 0.
TEST(HostParameterBridge, ASelectionShowsItsFirstZonesValues)
{
    corvane::SamplerZone zone;
    zone.SetParamValue(87, 50.0);  // volume, of 0 .. 200
    HostParameterBridge bridge;
    ASSERT_TRUE(bridge.Set(kVolume, 0.9f));
    bridge.ShowSelection(&zone, false);
    EXPECT_FLOAT_EQ(bridge.Get(kVolume), 0.25f);
    ASSERT_TRUE(bridge.Set(kVolume, 0.75f));
    EXPECT_FLOAT_EQ(bridge.Get(kVolume), 0.75f);

    bridge.ShowSelection(nullptr, false);
    EXPECT_EQ(bridge.Get(kVolume), 0.0f);
    EXPECT_FLOAT_EQ(bridge.Get(kTune), 0.5f) << "0 semitones of -24 .. 24";
    ASSERT_TRUE(bridge.Set(kVolume, 0.75f));
    EXPECT_EQ(bridge.Get(kVolume), 0.0f) << "no zone to hold it";
}

// A new selection whose first zone was selected before keeps the values set
// for the old selection, which are on their way to that zone; its other
// values, and every value of a first zone not selected before, are read
// from the zone.
TEST(HostParameterBridge, ValuesOnTheirWayToTheFirstZoneStandInForItsOwn)
{
    corvane::SamplerZone zone;
    zone.SetParamValue(87, 50.0);  // volume 0.25
    corvane::SamplerZone other;
    other.SetParamValue(87, 150.0);  // volume 0.75
    HostParameterBridge bridge;
    bridge.ShowSelection(&zone, false);
    ASSERT_TRUE(bridge.Set(kVolume, 0.6f));
    ASSERT_TRUE(bridge.SetFromEditor(kTune, 0.25f));

    bridge.ShowSelection(&zone, true);
    EXPECT_FLOAT_EQ(bridge.Get(kVolume), 0.6f) << "on its way";
    EXPECT_FLOAT_EQ(bridge.Get(kTune), 0.25f) << "the editor's, on its way";
    EXPECT_NEAR(bridge.Get(kCutoff), kiv::ToHostValue(kiv::kHostParameters[kCutoff],
                                                      zone.GetParamValue(kiv::kHostParameters[kCutoff].engineId)),
                1e-5)
        << "never set: the zone's own";

    bridge.ShowSelection(&other, false);
    EXPECT_FLOAT_EQ(bridge.Get(kVolume), 0.75f) << "another zone: its own";
    EXPECT_FLOAT_EQ(bridge.Get(kTune), 0.5f);
    bridge.ShowSelection(&other, true);
    EXPECT_FLOAT_EQ(bridge.Get(kVolume), 0.75f) << "nothing set since the last selection";
    bridge.ShowSelection(nullptr, true);
    EXPECT_EQ(bridge.Get(kVolume), 0.0f) << "no zone";
}

} // namespace
