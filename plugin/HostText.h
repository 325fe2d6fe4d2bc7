// Text helpers the instrument object's parts share: the bounded copies the
// host interface asks for, and paths with forward slashes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace kiv {

// The published interface's bounded copy: the text, zeros up to the limit,
// and a zero at the limit (limit counts the terminator).
inline void CopyBounded(char* dest, const char* source, std::size_t limit)
{
    std::strncpy(dest, source, limit - 1);
    dest[limit - 1] = 0;
}

// The host strings' bounded copy: at most limit characters, zeros after the
// text up to the limit, and a zero at the limit (the host's buffer holds
// limit + 1 bytes).
inline void HostCopy(char* dest, const char* source, std::size_t limit)
{
    std::strncpy(dest, source, limit);
    dest[limit] = 0;
}

// Backslashes become forward slashes.
inline void ForwardSlashes(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
}

} // namespace kiv
