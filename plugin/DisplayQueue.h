// What the audio thread has for the editor's display: the pads struck by
// host notes, the keyboard's notes and the redraw posts, queued for the UI
// thread's idle, and the peaks of the two outputs the level meters read.
//
// Threads: the audio thread posts (Post) and measures its blocks
// (MeasureBlock); the UI thread takes the posts (Take), one producer and one
// consumer without a lock; any thread reads a meter (TakePeak). Nothing the
// audio thread runs here allocates or waits; a full queue loses display
// changes only.
#pragma once

#include "engine/midi/MidiMessage.h"
#include "plugin/FixedQueue.h"

#include <atomic>
#include <cstddef>

class DisplayQueue {
public:
    static constexpr std::size_t kQueueSize = 1024;
    // The meters' ids.
    static constexpr long kLeft = 10;
    static constexpr long kRight = 11;

    struct Update {
        enum Kind : int { kPad, kKeyboard, kPost } kind = kPad;
        int what = 0;  // pad id, or the post's code
        corvane::MidiMessage message{0, 0, 0, 0, 0};
        float value = 0.0f;
    };

    // Audio thread: queues a change for the editor; false when it was lost
    // to a full queue.
    bool Post(Update::Kind kind, int what, const corvane::MidiMessage& message, float value);
    // UI thread: the oldest change queued; false when none.
    bool Take(Update& update);

    // Audio thread: the block as the host gets it: each of the first two of
    // channels outputs raises its peak to the block's highest sample (a
    // negative sample never raises it).
    void MeasureBlock(float* const* outputs, int channels, int frames);
    // Any thread: the peak of meter kLeft or kRight since it was last read,
    // which this reading resets; 0 for any other id. A reading that meets a
    // block's measure may lose that block's peak.
    float TakePeak(long id);

private:
    kiv::FixedQueue<Update, kQueueSize> queue_;
    // The audio thread raises them, a reading takes and resets them;
    // relaxed: each is a lone value.
    std::atomic<float> leftPeak_{0.0f};
    std::atomic<float> rightPeak_{0.0f};
};
