/*
 * Hands out zeroed blocks from the heap or straight from mmap, depending on size, and can have
 * pages mapped before they are written. No record is kept of how a block was made, so freeing
 * relies on being given the same size.
 */
#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace kivplatform {

namespace {

// From here on a block is mapped by itself.
constexpr size_t kMappedBytes = 65536;

} // namespace

void* AllocateZeroed(size_t bytes)
{
    // calloc may return null for 0 bytes, which would look like a failure.
    if (bytes < kMappedBytes)
        return std::calloc(bytes ? bytes : 1, 1);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void FreeZeroed(void* data, size_t bytes)
{
    if (!data)
        return;
    if (bytes < kMappedBytes)
        std::free(data);
    else
        munmap(data, bytes);
}

bool PrepareForWriting(void* data, size_t bytes)
{
    if (!data || bytes == 0)
        return false;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return false;
    const auto page = uintptr_t(pageSize);
    const auto start = reinterpret_cast<uintptr_t>(data);
    if (bytes > UINTPTR_MAX - start)
        return false;
    // Start rounds up and end rounds down: with 4096-byte pages, 10000 bytes at 5000 give 8192 to
    // 12288, one page.
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t end = (start + bytes) / page * page;
    if (end <= first)
        return false;
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
}

} // namespace kivplatform
