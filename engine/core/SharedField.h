// Plain fields that one thread writes while another reads them for display:
// the audio thread writes the zone and instrument settings (the editor's
// and the host's changes arrive there), the editor reads them on the UI
// thread to show them. Writers store through StoreShared, display readers
// load through LoadShared; both are relaxed atomic accesses, which on x86
// are the plain moves the fields had before, so nothing changes for the
// audio thread, and its own plain reads of the fields (same thread as the
// writes) stay as they are. A display value needs no order with other
// fields: each field is read whole, never torn.
#pragma once

#include <atomic>
#include <type_traits>

namespace corvane {

template <typename T> inline constexpr bool kShareable =
    std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free;

// Any thread: the field's value, read whole.
template <typename T> T LoadShared(const T& field)
{
    static_assert(kShareable<T>, "a shared field must be lock-free as an atomic");
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// The field's writer (audio thread, or the UI thread while no audio runs):
// stores value whole.
template <typename T, typename V> void StoreShared(T& field, V value)
{
    static_assert(kShareable<T>, "a shared field must be lock-free as an atomic");
    std::atomic_ref<T>(field).store(T(value), std::memory_order_relaxed);
}

} // namespace corvane
