/*
 * Rejects a child count that the rest of the stream is too short to hold.
 */
#include "engine/io/ChildChunks.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/Serializable.h"

#include <iostream>

namespace corvane {

void CheckChildCount(std::iostream* stream, uint64_t count)
{
    if (count == 0)
        return;
    // Dividing avoids the overflow a huge count could cause; 30 bytes left allow 2 chunks, and 3
    // throw.
    if (count > velmora::BytesLeftInStream(stream) / kMinChunkBytes)
        throw FileIOException(errorStringInvalidFileFormat);
}

} // namespace corvane
