// The audio thread's allocations in the threaded test program: a test opens
// the counting scope on its audio thread around the process calls.
#pragma once

namespace kivtest {

// The calling thread's allocations are counted while on.
void CountAudioAllocations(bool on);
// The allocations counted so far.
long AudioAllocations();

} // namespace kivtest
