/*
 * Manages the sample memory of an audio block, which is either allocated here or borrowed from the
 * caller. Init and SetFrameSize obtain the new block first and release the old one afterwards, so
 * a failed allocation throws with the buffer unchanged. ownsData_ decides whether Release frees
 * the memory.
 */
#include "engine/dsp/AudioBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace corvane {

double* AudioBuffer::AllocateBuffer(unsigned long count)
{
    // An empty buffer is a null pointer, not an error, so the callers test the pointer before they
    // clear it.
    if (count == 0)
        return nullptr;
    void* block = std::malloc(count * sizeof(double));
    if (!block)
        throw std::bad_alloc();
    return static_cast<double*>(block);
}

void AudioBuffer::DeAllocateBuffer(void* block)
{
    if (block)
        std::free(block);
}

AudioBuffer::AudioBuffer(int frames, int channels, bool clearable, double* data)
{
    Init(frames, channels, clearable, data);
}

AudioBuffer::~AudioBuffer() { Release(); }

void AudioBuffer::Release()
{
    if (ownsData_)
        DeAllocateBuffer(data);
    data = nullptr;
    ownsData_ = false;
}

void AudioBuffer::Init(int newFrames, int newChannels, bool isClearable, double* external)
{
    if (newFrames < 0)
        newFrames = 0;
    if (newChannels < 0)
        newChannels = 0;
    double* block = external;
    if (!block)
        block = AllocateBuffer(static_cast<unsigned long>(newFrames) * unsigned(newChannels));
    Release();
    data = block;
    // Borrowed memory is never freed here; the caller must keep it alive as long as the buffer
    // uses it.
    ownsData_ = external == nullptr;
    frames = newFrames;
    channels = newChannels;
    allocatedChannels = newChannels;
    clearable = isClearable;
    // A buffer that is not clearable keeps its state word, and newly allocated samples stay
    // uninitialised until someone writes them.
    if (clearable) {
        if (data)
            std::memset(data, 0, sizeof(double) * size_t(frames) * size_t(channels));
        state = kStateCleared;
    }
}

void AudioBuffer::SetFrameSize(int newFrames)
{
    if (newFrames < 0)
        newFrames = 0;
    const size_t count = size_t(newFrames) * size_t(channels);
    double* block = AllocateBuffer(count);
    if (block)
        std::memset(block, 0, sizeof(double) * count);
    Release();
    data = block;
    // A borrowed block is dropped here and replaced by one the buffer owns.
    ownsData_ = true;
    frames = newFrames;
}

void AudioBuffer::DoClear()
{
    if (!clearable)
        return;
    if (data)
        std::memset(data, 0, sizeof(double) * size_t(frames) * size_t(channels));
    state = kStateCleared;
}

} // namespace corvane
