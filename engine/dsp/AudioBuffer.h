// Interleaved double-precision audio blocks of one control block or less,
// with a state word telling whether the buffer was cleared or written during
// the current sub-block.
//
// Threads: construction, Init and SetFrameSize run on the UI thread while
// rendering is held off (they allocate); DoClear and the state word are used
// on the audio thread.
#pragma once

#include "engine/io/Serializable.h"

#include <cstdint>

namespace corvane {

class AudioBuffer : public velmora::Identifier {
public:
    enum State : int32_t { kStateNone = 0, kStateCleared = 1, kStateWritten = 2 };

    AudioBuffer() = default;
    // UI thread. Uses data when given (the caller keeps owning it), else
    // allocates frames x channels samples; a clearable buffer starts zeroed
    // in state 1.
    AudioBuffer(int frames, int channels, bool clearable, double* data = nullptr);
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    virtual ~AudioBuffer();

    // UI thread: as the constructor, replacing what the buffer held.
    void Init(int frames, int channels, bool clearable, double* data = nullptr);
    // UI thread: reallocates frames x channels samples, zeroed; state is kept.
    void SetFrameSize(int frames);
    // Audio thread: when clearable, zeroes the samples and sets state 1.
    void DoClear();

    static double* AllocateBuffer(unsigned long count);
    static void DeAllocateBuffer(void* block);

    double* data = nullptr;
    int32_t frames = 0;
    int32_t channels = 0;
    int32_t allocatedChannels = 0;
    int32_t state = kStateNone;
    bool clearable = true;

private:
    void Release();
    bool ownsData_ = false;
};

} // namespace corvane
