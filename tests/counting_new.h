// Replaces the global operator new and delete of the test program whose one
// source file includes this header. Every allocation first calls
// kivtest::OnAllocation(), which that program defines (it counts the calls
// made while its counting scope is open), then takes its memory from
// KIVTEST_RAW_MALLOC: std::malloc unless the program defines it to a function
// of its own before including this header (one that bypasses a malloc
// wrapper, say).
#pragma once

#include <cstdlib>
#include <new>

#ifndef KIVTEST_RAW_MALLOC
#define KIVTEST_RAW_MALLOC std::malloc
#endif

namespace kivtest {

void OnAllocation() noexcept;

namespace detail {
inline void* CountedAllocate(std::size_t size)
{
    OnAllocation();
    if (void* p = KIVTEST_RAW_MALLOC(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace detail

} // namespace kivtest

void* operator new(std::size_t size) { return kivtest::detail::CountedAllocate(size); }
void* operator new[](std::size_t size) { return kivtest::detail::CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return kivtest::detail::CountedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return kivtest::detail::CountedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
