// Typed binary reads and writes on standard streams, with optional byte
// reversal for big-endian formats. Every transfer tests the stream and throws
// FileIOException ("Error reading file" / "Error writing file") on any failure,
// so a partial value is never returned.
#pragma once

#include <istream>
#include <ostream>

namespace corvane {

void ReadStream(std::istream* stream, long long& value, bool swap);
void ReadStream(std::istream* stream, int& value, bool swap);
void ReadStream(std::istream* stream, unsigned int& value, bool swap);
void ReadStream(std::istream* stream, short& value, bool swap);
void ReadStream(std::istream* stream, unsigned short& value, bool swap);
void ReadStream(std::istream* stream, signed char& value);
void ReadStream(std::istream* stream, unsigned char& value);
void ReadStream(std::istream* stream, float& value, bool swap);
// Doubles are never swapped.
void ReadStream(std::istream* stream, double& value, bool swap);
// Raw block, never swapped. A negative length is a format error.
void ReadStream(std::istream* stream, void* block, int length);

// With swap set the caller's variable is reversed in place before it is
// written, and stays reversed afterwards.
void WriteStream(std::ostream* stream, long long& value, bool swap);
void WriteStream(std::ostream* stream, int& value, bool swap);
void WriteStream(std::ostream* stream, unsigned int& value, bool swap);
void WriteStream(std::ostream* stream, short& value, bool swap);
void WriteStream(std::ostream* stream, unsigned short& value, bool swap);
void WriteStream(std::ostream* stream, signed char& value);
void WriteStream(std::ostream* stream, unsigned char& value);
// Floats and doubles are written as they stand; swap is ignored.
void WriteStream(std::ostream* stream, float& value, bool swap);
void WriteStream(std::ostream* stream, double& value, bool swap);
void WriteStream(std::ostream* stream, const void* block, int length);

} // namespace corvane
