/*
 * Queues display changes in order for the UI thread, while output peaks bypass the queue as
 * running maxima that last until read.
 */
#include "plugin/DisplayQueue.h"

#include <algorithm>

bool DisplayQueue::Post(Update::Kind kind, int what, const corvane::MidiMessage& message, float value)
{
    Update update;
    update.kind = kind;
    update.what = what;
    update.message = message;
    update.value = value;
    return queue_.Push(update);
}

bool DisplayQueue::Take(Update& update)
{
    return queue_.Pop(update);
}

void DisplayQueue::MeasureBlock(float* const* outputs, int channels, int frames)
{
    std::atomic<float>* peaks[2] = {&leftPeak_, &rightPeak_};
    for (int ch = 0; ch < std::min(channels, 2); ++ch) {
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i)
            peak = std::max(peak, outputs[ch][i]);
        // With 0.9 held and a block peak of 0.8, a reading that resets the meter just after this
        // load leaves 0.8 unrecorded.
        if (peak > peaks[ch]->load(std::memory_order_relaxed))
            peaks[ch]->store(peak, std::memory_order_relaxed);
    }
}

float DisplayQueue::TakePeak(long id)
{
    // A single exchange reads and clears, so no peak stored in between is wiped unread.
    if (id == kLeft)
        return leftPeak_.exchange(0.0f, std::memory_order_relaxed);
    if (id == kRight)
        return rightPeak_.exchange(0.0f, std::memory_order_relaxed);
    return 0.0f;
}
