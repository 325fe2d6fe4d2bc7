/*
 * Frames objects as chunks and moves their fields in either direction. beginSerialization opens
 * the frame and leaves chunkPosition just after the size field; the io calls then transfer the
 * body, and endSerialization uses chunkPosition to fill in the size or to skip to the chunk's end.
 * The frame's state lives in the object, so begin and end must be paired on the same object, with
 * the length checks used between them. Identifier is separate and draws its ids from one atomic
 * counter.
 */
#include "engine/io/Serializable.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/Stream.h"

#include <cmath>
#include <iostream>

namespace velmora {

using corvane::FileIOException;
using corvane::QRVChunkTypeException;
using corvane::ReadStream;
using corvane::WriteStream;

namespace {

template <typename T> void ioValue(std::iostream* stream, T& value, bool write)
{
    if (write)
        WriteStream(stream, value, false);
    else
        ReadStream(stream, value, false);
}

// Single bytes have no byte order, and their stream overloads take no swap argument, so they
// cannot go through ioValue.
template <typename T> void ioByte(std::iostream* stream, T& value, bool write)
{
    if (write)
        WriteStream(stream, value);
    else
        ReadStream(stream, value);
}

} // namespace

// Measures by seeking to the end and back, so the stream must be seekable. A null or failed stream
// gives 0, which makes the callers' size checks refuse any non-zero count.
uint64_t BytesLeftInStream(std::istream* stream)
{
    if (!stream || !stream->good())
        return 0;
    const std::streampos here = stream->tellg();
    if (here == std::streampos(-1))
        return 0;
    stream->seekg(0, std::ios::end);
    const std::streampos end = stream->tellg();
    // Goes back before the results are tested, so that the early return below does not leave a
    // working stream at its end.
    stream->seekg(here);
    if (end == std::streampos(-1) || !stream->good() || end < here)
        return 0;
    return uint64_t(std::streamoff(end - here));
}

void Serializable::ioData(std::iostream* s, double& v, bool w) { ioValue(s, v, w); }
void Serializable::ioData(std::iostream* s, float& v, bool w) { ioValue(s, v, w); }
void Serializable::ioData(std::iostream* s, long long& v, bool w) { ioValue(s, v, w); }
void Serializable::ioData(std::iostream* s, int& v, bool w) { ioValue(s, v, w); }
void Serializable::ioData(std::iostream* s, unsigned int& v, bool w) { ioValue(s, v, w); }
void Serializable::ioData(std::iostream* s, short& v, bool w) { ioValue(s, v, w); }
void Serializable::ioData(std::iostream* s, unsigned short& v, bool w) { ioValue(s, v, w); }
void Serializable::ioData(std::iostream* s, signed char& v, bool w) { ioByte(s, v, w); }
void Serializable::ioData(std::iostream* s, unsigned char& v, bool w) { ioByte(s, v, w); }

void Serializable::ioFinite(std::iostream* s, double& v, double fallback, bool w)
{
    ioValue(s, v, w);
    if (!w && !std::isfinite(v))
        v = fallback;
}

void Serializable::ioFinite(std::iostream* s, float& v, float fallback, bool w)
{
    ioValue(s, v, w);
    if (!w && !std::isfinite(v))
        v = fallback;
}

void Serializable::ioData(std::iostream* stream, void* block, int length, bool write)
{
    if (write) {
        WriteStream(stream, block, length);
        return;
    }
    if (length < 0)
        throw FileIOException(corvane::errorStringInvalidFileFormat);
    // Needs an open frame, because the limit is worked out from chunkPosition and chunkSize.
    CheckFitsInChunk(stream, uint64_t(length), 1);
    ReadStream(stream, block, length);
}

void Serializable::ioString(std::iostream* stream, std::string& value, bool write)
{
    if (write) {
        unsigned int length = static_cast<unsigned int>(value.size());
        WriteStream(stream, length, false);
        WriteStream(stream, value.data(), int(length));
        return;
    }
    unsigned int length = 0;
    ReadStream(stream, length, false);
    CheckFitsInChunk(stream, length, 1);
    // Filled as a local and moved over at the end, so a read that throws leaves the caller's
    // string as it was.
    std::string text(length, '\0');
    ReadStream(stream, text.data(), int(length));
    value = std::move(text);
}

void Serializable::ioBool8(std::iostream* stream, bool& value, bool write)
{
    // Goes through a whole byte, because copying a file byte such as 7 straight into a bool would
    // be undefined. Writing gives exactly 0 or 1.
    unsigned char byte = value ? 1 : 0;
    ioData(stream, byte, write);
    if (!write)
        value = byte != 0;
}

void Serializable::ioBool32(std::iostream* stream, bool& value, bool write)
{
    int word = value ? 1 : 0;
    ioData(stream, word, write);
    if (!write)
        value = word != 0;
}

void Serializable::beginSerialization(std::iostream* stream, unsigned int* fourcc, bool write)
{
    if (!stream || !fourcc)
        throw FileIOException(write ? corvane::errorStringFileWriteError
                                    : corvane::errorStringFileReadError);
    if (write) {
        unsigned int id = *fourcc;
        WriteStream(stream, id, false);
        // Only holds the place; endSerialization writes the real size over it once the body's
        // length is known.
        WriteStream(stream, chunkSize, false);
        // Taken eight bytes past the chunk's start, after the id and the size. The size counts
        // from here, so it includes the version field.
        chunkPosition = std::streamoff(stream->tellp());
        WriteStream(stream, chunkVersion, false);
        return;
    }

    unsigned int id = 0;
    ReadStream(stream, id, false);
    ReadStream(stream, chunkSize, false);
    chunkPosition = std::streamoff(stream->tellg());
    if (id != *fourcc) {
        // Steps back over the id and the size, so the caller can catch the exception and try
        // another chunk type at the same place. With chunkPosition 108 the stream returns to 100.
        stream->seekg(chunkPosition - 8);
        throw QRVChunkTypeException(corvane::errorStringInvalidFileFormat);
    }
    // A chunk holds at least its version field.
    if (chunkSize < 4)
        throw FileIOException(corvane::errorStringInvalidFileFormat);
    // Keeps the class's own version while the file's takes its place; endSerialization puts it
    // back.
    savedVersion = chunkVersion;
    ReadStream(stream, chunkVersion, false);
}

void Serializable::endSerialization(std::iostream* stream, bool write)
{
    if (!stream)
        throw FileIOException(write ? corvane::errorStringFileWriteError
                                    : corvane::errorStringFileReadError);
    if (write) {
        const std::streamoff end = std::streamoff(stream->tellp());
        // A body of 20 bytes behind the 4-byte version gives 24.
        unsigned int size = static_cast<unsigned int>(end - chunkPosition);
        // The size field is the four bytes just before chunkPosition.
        stream->seekp(chunkPosition - 4);
        if (!stream->good())
            throw FileIOException(corvane::errorStringFileWriteError);
        WriteStream(stream, size, false);
        chunkSize = size;
        // Returns to the chunk's end, or the next chunk would overwrite this one's version and
        // body.
        stream->seekp(end);
        if (!stream->good())
            throw FileIOException(corvane::errorStringFileWriteError);
        return;
    }

    chunkVersion = savedVersion;
    stream->seekg(chunkPosition);
    if (!stream->good())
        throw FileIOException(corvane::errorStringFileReadError);
    // Moves by the declared size and not by what was read, so trailing fields this code does not
    // know are skipped and the next chunk is found.
    stream->seekg(chunkPosition + std::streamoff(chunkSize));
    if (!stream->good())
        throw FileIOException(corvane::errorStringFileReadError);
}

uint64_t Serializable::BytesLeftInChunk(std::iostream* stream) const
{
    if (!stream || !stream->good())
        return 0;
    const std::streampos here = stream->tellg();
    if (here == std::streampos(-1))
        return 0;
    // Added in 64 bits, so a large chunkSize cannot wrap. With chunkPosition 108 and size 24 the
    // end is 132, and a read position of 112 leaves 20 bytes.
    const int64_t end = chunkPosition + int64_t(chunkSize);
    const int64_t pos = std::streamoff(here);
    return pos < end ? uint64_t(end - pos) : 0;
}

void Serializable::CheckFitsInChunk(std::iostream* stream, uint64_t count, uint64_t itemBytes) const
{
    if (count == 0)
        return;
    const uint64_t chunkLeft = BytesLeftInChunk(stream);
    // With 20 bytes left and items of 8, a count of 2 passes and 3 throws. Passing also means that
    // count * itemBytes is at most chunkLeft, so the product below cannot overflow.
    if (itemBytes != 0 && count > chunkLeft / itemBytes)
        throw FileIOException(corvane::errorStringInvalidFileFormat);
    if (itemBytes != 0 && count * itemBytes > BytesLeftInStream(stream))
        throw FileIOException(corvane::errorStringFileReadError);
}

std::atomic<uint32_t> Identifier::nextObjectID_{0};

namespace {
// fetch_add returns the value before the addition, so the added 1 makes the first id 1 and not 0.
uint32_t NextObjectID()
{
    return Identifier::nextObjectID_.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace

Identifier::Identifier() : id(NextObjectID()) {}

Identifier::Identifier(const Identifier& other) : name(other.name), id(NextObjectID()) {}

Identifier& Identifier::operator=(const Identifier& other)
{
    name = other.name;
    return *this;
}

} // namespace velmora
