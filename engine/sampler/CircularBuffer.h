// The ring between the disk reader and one streaming voice: one producer
// (the reader thread, or the audio thread itself when rendering offline)
// appends converted samples, one consumer (the voice on the audio thread)
// skips through them and reads them in place.
//
// The ring counts samples, not frames: a stereo stream writes and reads
// interleaved pairs. Two guard samples after the end of the array repeat
// the first two, so a reader that interpolates across the end of the array
// finds the wrapped values in place.
//
// Full and empty are told apart by two free-running 64-bit counters, one
// per side: the producer alone advances the write counter, the consumer
// alone the read counter. Each side publishes its own counter with release
// ordering after touching the data (the producer after the samples are in
// place, the consumer after it is done with the samples it passes) and
// reads the other's with acquire ordering, so the samples below the write
// counter are complete when the consumer sees them and the samples below
// the read counter are no longer read when the producer overwrites them.
// Neither counter wraps in practice (2^64 samples).
#pragma once

#include "platform/Memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace corvane {

template <typename T>
class CCircularBuffer {
public:
    // Status codes of the reads and writes.
    static constexpr int kDone = 0;
    static constexpr int kWriteRefused = 2;
    static constexpr int kReadRefused = 3;

    // UI thread: a ring of size samples (at least 1), cleared. A large ring
    // is fresh zero pages from the system, which cost nothing until a stream
    // first writes them (a pool of rings for every voice is otherwise tens
    // of megabytes cleared by hand at start-up), in the first instance of a
    // process and in every later one. Throws std::bad_alloc as new would.
    explicit CCircularBuffer(int size) : size_(std::max(size, 1)), data_(AllocateCleared(size_t(size_) + 2)) {}
    CCircularBuffer(const CCircularBuffer&) = delete;
    CCircularBuffer& operator=(const CCircularBuffer&) = delete;
    virtual ~CCircularBuffer() { kivplatform::FreeZeroed(data_, (size_t(size_) + 2) * sizeof(T)); }

    // Owner, before use: a ring about to be filled whole (a preload) has its
    // fresh pages mapped in one go rather than faulted in one by one.
    void PrepareForFilling() { kivplatform::PrepareForWriting(data_, (size_t(size_) + 2) * sizeof(T)); }

    // Owner of both sides, while neither the producer nor the consumer is
    // using the ring (a pool record before it is queued): empty again, the
    // data left as it is.
    void Reset()
    {
        writeCount_.store(0, std::memory_order_relaxed);
        readCount_.store(0, std::memory_order_relaxed);
    }
    // As Reset, with the samples (and guards) set to 0.
    void Clear()
    {
        Reset();
        std::fill(data_, data_ + size_ + 2, T());
    }

    // Either side. free != 0: count = the samples a writer may append;
    // free == 0: count = the samples a reader may take. Returns count != 0.
    bool getCount(int& count, int free) const
    {
        const uint64_t filled = Filled();
        count = free ? int(uint64_t(size_) - filled) : int(filled);
        return count != 0;
    }

    // Consumer: the readable samples that lie contiguously from array index
    // pos, up to the last readable sample or the end of the array; 0 when
    // pos is outside the array or not readable.
    int GetLengthToEndFromPos(int pos) const
    {
        if (pos < 0 || pos >= size_)
            return 0;
        const uint64_t read = readCount_.load(std::memory_order_relaxed);
        const uint64_t filled = writeCount_.load(std::memory_order_acquire) - read;
        const uint64_t start = read % uint64_t(size_);
        const uint64_t ahead = (uint64_t(pos) + uint64_t(size_) - start) % uint64_t(size_);
        if (ahead >= filled)
            return 0;
        return int(std::min<uint64_t>(filled - ahead, uint64_t(size_ - pos)));
    }

    // Producer: appends n samples. Refused (nothing written) when n is
    // negative or larger than the free space: unread samples are never
    // overwritten.
    int Write(const T* src, int n)
    {
        if (n < 0 || (n > 0 && !src))
            return kWriteRefused;
        if (n == 0)
            return kDone;
        const uint64_t written = writeCount_.load(std::memory_order_relaxed);
        const uint64_t filled = written - readCount_.load(std::memory_order_acquire);
        if (uint64_t(n) > uint64_t(size_) - filled)
            return kWriteRefused;
        const int w = int(written % uint64_t(size_));
        const int first = std::min(n, size_ - w);
        std::memcpy(data_ + w, src, sizeof(T) * size_t(first));
        if (n > first)
            std::memcpy(data_, src + first, sizeof(T) * size_t(n - first));
        // Refresh the guards when this write put new samples at the start of
        // the array. (Only then: a reader may be reading the guards while the
        // first samples are readable and unchanged.)
        for (int k = 0; k < 2 && k < size_; ++k) {
            if (uint64_t(k - w + size_) % uint64_t(size_) < uint64_t(n))
                data_[size_ + k] = data_[k];
        }
        if (size_ == 1)
            data_[2] = data_[1];
        writeCount_.store(written + uint64_t(n), std::memory_order_release);
        return kDone;
    }

    // Consumer: passes over n samples and hands out a pointer to the new
    // read position (n = 0 hands out the current one). Refused when out is
    // null, n is negative, or the skip would reach the last readable sample
    // (the pointer handed out must point at readable data): n must be below
    // the readable count.
    int Read(T** out, int n)
    {
        if (!out || n < 0)
            return kReadRefused;
        const uint64_t read = readCount_.load(std::memory_order_relaxed);
        if (n > 0) {
            const uint64_t filled = writeCount_.load(std::memory_order_acquire) - read;
            if (uint64_t(n) >= filled)
                return kReadRefused;
        }
        const uint64_t next = read + uint64_t(n);
        *out = data_ + next % uint64_t(size_);
        if (n > 0)
            readCount_.store(next, std::memory_order_release);
        return kDone;
    }

    // Consumer: copies n samples out and passes over them. Refused when n is
    // negative or more than the readable count.
    int Read(T* dst, int n)
    {
        if (n < 0 || (n > 0 && !dst))
            return kReadRefused;
        if (n == 0)
            return kDone;
        const uint64_t read = readCount_.load(std::memory_order_relaxed);
        const uint64_t filled = writeCount_.load(std::memory_order_acquire) - read;
        if (uint64_t(n) > filled)
            return kReadRefused;
        const int r = int(read % uint64_t(size_));
        const int first = std::min(n, size_ - r);
        std::memcpy(dst, data_ + r, sizeof(T) * size_t(first));
        if (n > first)
            std::memcpy(dst + first, data_, sizeof(T) * size_t(n - first));
        readCount_.store(read + uint64_t(n), std::memory_order_release);
        return kDone;
    }

    int Size() const { return size_; }
    // The array (size + 2 samples, the last two the guards).
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    // Array indices of the next sample to read and to write.
    int ReadPosition() const { return int(readCount_.load(std::memory_order_relaxed) % uint64_t(size_)); }
    int WritePosition() const { return int(writeCount_.load(std::memory_order_relaxed) % uint64_t(size_)); }
    bool IsFull() const { return Filled() == uint64_t(size_); }
    bool IsEmpty() const { return Filled() == 0; }

private:
    uint64_t Filled() const
    {
        // The read counter first: the write counter only grows, so the
        // difference is never negative.
        const uint64_t read = readCount_.load(std::memory_order_acquire);
        return std::min<uint64_t>(writeCount_.load(std::memory_order_acquire) - read, uint64_t(size_));
    }

    const int size_;
    static T* AllocateCleared(size_t count)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                      "the ring's samples are plain values");
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void* p = kivplatform::AllocateZeroed(count * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    T* const data_;  // size_ + 2 samples, owned (AllocateZeroed)
    // Samples ever written: producer stores (release), consumer loads (acquire).
    std::atomic<uint64_t> writeCount_{0};
    // Samples ever passed: consumer stores (release), producer loads (acquire).
    std::atomic<uint64_t> readCount_{0};
};

} // namespace corvane
