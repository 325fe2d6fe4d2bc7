/*
 * Copies fixed-size values and raw blocks between memory and a stream, byte for byte. The public
 * overloads only choose the type and decide whether the swap flag counts; ReadValue and WriteValue
 * do the work for single values. A null stream is refused before the transfer, and the stream's
 * state is tested after it. Without a swap the bytes keep the machine's own order.
 */
#include "engine/io/Stream.h"

#include "engine/core/EngineErrors.h"

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

// Works on a byte array through memcpy, so that any trivially copyable type can be reversed
// without breaking the aliasing rules. The int 0x11223344 becomes 0x44332211.
template <typename T> void Reverse(T& value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
}

// A short read sets eofbit and failbit and throws here. A read that ends exactly on the last byte
// sets neither, so the final value of a file still passes.
void CheckRead(std::istream* stream)
{
    if (!stream || !stream->good())
        throw FileIOException(errorStringFileReadError);
}

// Sees only the errors the stream has met so far; bytes still in its buffer can fail later, at a
// flush or a close.
void CheckWrite(std::ostream* stream)
{
    if (!stream || !stream->good())
        throw FileIOException(errorStringFileWriteError);
}

template <typename T> void ReadValue(std::istream* stream, T& value, bool swap)
{
    if (!stream)
        throw FileIOException(errorStringFileReadError);
    // Read into a local first, so a failed read leaves the caller's variable unchanged.
    T tmp;
    stream->read(reinterpret_cast<char*>(&tmp), sizeof(T));
    CheckRead(stream);
    if (swap)
        Reverse(tmp);
    value = tmp;
}

template <typename T> void WriteValue(std::ostream* stream, T& value, bool swap)
{
    if (!stream)
        throw FileIOException(errorStringFileWriteError);
    if (swap)
        Reverse(value);
    stream->write(reinterpret_cast<const char*>(&value), sizeof(T));
    CheckWrite(stream);
}

} // namespace

void ReadStream(std::istream* s, long long& v, bool swap) { ReadValue(s, v, swap); }
void ReadStream(std::istream* s, int& v, bool swap) { ReadValue(s, v, swap); }
void ReadStream(std::istream* s, unsigned int& v, bool swap) { ReadValue(s, v, swap); }
void ReadStream(std::istream* s, short& v, bool swap) { ReadValue(s, v, swap); }
void ReadStream(std::istream* s, unsigned short& v, bool swap) { ReadValue(s, v, swap); }
void ReadStream(std::istream* s, signed char& v) { ReadValue(s, v, false); }
void ReadStream(std::istream* s, unsigned char& v) { ReadValue(s, v, false); }
void ReadStream(std::istream* s, float& v, bool swap) { ReadValue(s, v, swap); }
// The ignored flag keeps the call shape of the other multi-byte types, so a template such as
// ioValue in Serializable.cpp can pass it for each of them.
void ReadStream(std::istream* s, double& v, bool) { ReadValue(s, v, false); }

void ReadStream(std::istream* stream, void* block, int length)
{
    if (length < 0)
        throw FileIOException(errorStringInvalidFileFormat);
    if (!stream)
        throw FileIOException(errorStringFileReadError);
    // An empty block succeeds without testing the stream's state or touching block, even after an
    // earlier failure.
    if (length == 0)
        return;
    stream->read(static_cast<char*>(block), length);
    CheckRead(stream);
}

void WriteStream(std::ostream* s, long long& v, bool swap) { WriteValue(s, v, swap); }
void WriteStream(std::ostream* s, int& v, bool swap) { WriteValue(s, v, swap); }
void WriteStream(std::ostream* s, unsigned int& v, bool swap) { WriteValue(s, v, swap); }
void WriteStream(std::ostream* s, short& v, bool swap) { WriteValue(s, v, swap); }
void WriteStream(std::ostream* s, unsigned short& v, bool swap) { WriteValue(s, v, swap); }
void WriteStream(std::ostream* s, signed char& v) { WriteValue(s, v, false); }
void WriteStream(std::ostream* s, unsigned char& v) { WriteValue(s, v, false); }
void WriteStream(std::ostream* s, float& v, bool) { WriteValue(s, v, false); }
void WriteStream(std::ostream* s, double& v, bool) { WriteValue(s, v, false); }

void WriteStream(std::ostream* stream, const void* block, int length)
{
    // A negative length is reported as a write error here, while the reading side calls it a
    // format error.
    if (!stream || length < 0)
        throw FileIOException(errorStringFileWriteError);
    if (length == 0)
        return;
    stream->write(static_cast<const char*>(block), length);
    CheckWrite(stream);
}

} // namespace corvane
