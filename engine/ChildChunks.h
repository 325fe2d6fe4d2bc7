// Bounds for the children that follow a parent's chunk: the count stored in
// the parent is only believed as far as the stream can really hold that many
// chunks (each at least a FourCC, a size and a version). Children are still
// made one by one as their chunks are read.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace corvane {

constexpr uint64_t kMinChunkBytes = 12;

// Throws FileIOException "Error in file format" when count chunks cannot
// follow the stream's read position.
void CheckChildCount(std::iostream* stream, uint64_t count);

} // namespace corvane
