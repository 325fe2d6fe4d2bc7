// A fixed-size queue between two threads: one producer, one consumer, no
// allocation after construction. The GUI MIDI queue (UI thread to audio
// thread) and the display queue (audio thread to UI thread) are built on it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace kiv {

template <typename T, std::size_t Capacity> class FixedQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    // Producer thread: appends every item of [first, first + count) or, when
    // they do not all fit, none; true when they were appended.
    bool PushAll(const T* first, std::size_t count)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        // Acquire: the consumer's reads of the slots it freed happen before
        // the producer writes them again.
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (count > Capacity - (tail - head))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            slots_[(tail + i) & (Capacity - 1)] = first[i];
        // Release: publishes the slots written above to the consumer.
        tail_.store(tail + count, std::memory_order_release);
        return true;
    }
    bool Push(const T& item) { return PushAll(&item, 1); }

    // Consumer thread: takes the oldest item; false when empty.
    bool Pop(T& item)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        // Acquire: pairs with the producer's release of tail_.
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        item = slots_[head & (Capacity - 1)];
        // Release: the slot may be written again once this is seen.
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Any thread: a snapshot of the item count.
    std::size_t Size() const
    {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }
    static constexpr std::size_t capacity() { return Capacity; }

private:
    std::array<T, Capacity> slots_{};
    std::atomic<std::size_t> head_{0};  // consumer writes
    std::atomic<std::size_t> tail_{0};  // producer writes
};

} // namespace kiv
