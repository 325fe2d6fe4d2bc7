// Memory the program is about to fill in one go.
//
// Threads: any thread that owns the memory; not for the audio thread (the
// system call may take as long as the pages it maps).
#pragma once

#include <cstddef>

namespace kivplatform {

// Asks the system to map the whole pages inside [data, data + bytes) now,
// writable, in one call, instead of one page fault at a time when they are
// first written. Only a hint: contents are unchanged, partial pages at
// either end are left alone, and where the system cannot do it (an older
// kernel) nothing happens. Returns whether the pages were mapped.
bool PrepareForWriting(void* data, size_t bytes);

// bytes of zeroed memory, or null when there is none. A large block is
// fresh pages from the system, which cost nothing until first written
// (calloc hands back a freed block of the heap cleared by hand once the
// process has freed a large one: every instance after the first would clear
// its streaming rings at start-up). Give it back with FreeZeroed and the
// same size.
void* AllocateZeroed(size_t bytes);
void FreeZeroed(void* data, size_t bytes);

} // namespace kivplatform
