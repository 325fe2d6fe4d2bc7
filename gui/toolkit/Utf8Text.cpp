/*
 * Copies text into a fixed buffer, keeping one byte for the terminator.
 */
#include "gui/toolkit/Utf8Text.h"

#include <cstring>

namespace KIVGUI {

void copyUtf8Cut(char* buffer, std::size_t capacity, const char* text)
{
    if (!buffer || capacity == 0)
        return;
    const std::size_t length = text ? std::strlen(text) : 0;
    // Null text has length 0, so neither this call nor memcpy reads it.
    const std::size_t n = utf8PrefixLength(text, length, capacity - 1);
    if (n)
        std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

} // namespace KIVGUI
