// Cutting UTF-8 text to a byte limit without splitting a character.
//
// Any thread: pure functions.
#pragma once

#include <cstddef>

namespace KIVGUI {

// The length of the longest prefix of text (length bytes) that fits into
// maxBytes and ends on a character boundary.
inline std::size_t utf8PrefixLength(const char* text, std::size_t length, std::size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    std::size_t n = maxBytes;
    // Back off over continuation bytes (10xxxxxx) to the start of the
    // character that does not fit.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Copies text (null reads as empty) into buffer of capacity bytes, cut on a
// character boundary and always terminated.
void copyUtf8Cut(char* buffer, std::size_t capacity, const char* text);

} // namespace KIVGUI
