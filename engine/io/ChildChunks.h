// Bounds for the children that follow a parent's chunk: the count stored in
// the parent is only believed as far as the stream can really hold that many
// chunks (each at least a FourCC, a size and a version). Children are still
// made one by one as their chunks are read.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>

namespace corvane {

constexpr uint64_t kMinChunkBytes = 12;

// Throws FileIOException "Error in file format" when count chunks cannot
// follow the stream's read position.
void CheckChildCount(std::iostream* stream, uint64_t count);

// Reads count children of one kind, each made as its chunk comes and owned by
// the list from the start (a failed read leaves the ones made so far to the
// list's owner).
template <typename Child>
void ReadChildren(std::list<Child*>& children, std::iostream* stream, uint64_t count)
{
    CheckChildCount(stream, count);
    for (uint64_t i = 0; i < count; ++i) {
        children.push_back(new Child());
        children.back()->Serialize(stream, false);
    }
}

} // namespace corvane
