// What the audio thread has for the editor's display: its changes in order,
// a full queue losing only them, and the output meters' peaks.
#include "plugin/DisplayQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DisplayQueue, EachMeterHoldsItsOutputsHighestSampleUntilRead)
{
    DisplayQueue display;
    std::vector<float> left = {0.1f, 0.5f, -0.9f};
    std::vector<float> right = {-0.2f, -0.3f, -0.1f};
    // These pointers stay good when left and right are assigned below: three values fit the
    // storage each vector already has. A longer list could move it and leave them dangling.
    float* block[2] = {left.data(), right.data()};
    display.MeasureBlock(block, 2, 3);
    left = {0.3f, 0.2f, 0.0f};
    display.MeasureBlock(block, 2, 3);
    // The peak is the highest signed value, not the largest magnitude: -0.9 does not count, and
    // the second block's 0.3 does not lower 0.5.
    EXPECT_EQ(display.TakePeak(DisplayQueue::kLeft), 0.5f) << "the highest since the last reading";
    EXPECT_EQ(display.TakePeak(DisplayQueue::kLeft), 0.0f) << "a reading resets it";
    EXPECT_EQ(display.TakePeak(DisplayQueue::kRight), 0.0f) << "negative samples never raise it";
    // An index that names no meter reads as zero.
    EXPECT_EQ(display.TakePeak(12), 0.0f);

    // One output measured: the other keeps its peak.
    right = {0.7f, 0.0f, 0.0f};
    // One frame of both outputs: left rises to 0.3 and right to 0.7. The next call measures left
    // alone, raising it to 0.8.
    display.MeasureBlock(block, 2, 1);
    left = {0.8f, 0.0f, 0.0f};
    display.MeasureBlock(block, 1, 3);
    EXPECT_EQ(display.TakePeak(DisplayQueue::kLeft), 0.8f);
    EXPECT_EQ(display.TakePeak(DisplayQueue::kRight), 0.7f);
}

TEST(DisplayQueue, ChangesComeInOrderAndAFullQueueLosesOnlyTheLatest)
{
    DisplayQueue display;
    const corvane::MidiMessage note = corvane::MakeMidiMessage(0x90, 36, 100);
    // The loop index travels as the change's number, so the order can be checked when the changes
    // are taken out.
    for (std::size_t i = 0; i < DisplayQueue::kQueueSize; ++i)
        ASSERT_TRUE(display.Post(DisplayQueue::Update::kPad, int(i), note, 0.5f)) << i;
    // The refused change has a kind of its own; the loop below finds only kPad, numbered from 0,
    // so nothing queued was overwritten.
    EXPECT_FALSE(display.Post(DisplayQueue::Update::kPost, -1, note, 0.0f));
    DisplayQueue::Update update;
    for (std::size_t i = 0; i < DisplayQueue::kQueueSize; ++i) {
        ASSERT_TRUE(display.Take(update));
        EXPECT_EQ(update.kind, DisplayQueue::Update::kPad);
        EXPECT_EQ(update.what, int(i));
    }
    EXPECT_FALSE(display.Take(update));
    // Once emptied, the queue accepts changes again, and the message arrives with its data.
    ASSERT_TRUE(display.Post(DisplayQueue::Update::kKeyboard, 0, note, 0.0f));
    ASSERT_TRUE(display.Take(update));
    EXPECT_EQ(update.kind, DisplayQueue::Update::kKeyboard);
    EXPECT_EQ(update.message.data1, 36);
}

} // namespace
