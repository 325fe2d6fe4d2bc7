// Bytes of a standard MIDI file as the tools write them (the demo groove,
// wavcheck's test strikes).
#pragma once

#include <cstdint>
#include <string>

namespace kivtools {

// A delta time or length as a variable-length quantity: seven bits a byte,
// most significant first, the top bit set on all but the last.
inline void AppendVariableLength(std::string& out, uint32_t value)
{
    std::string v(1, char(value & 0x7F));
    while (value >>= 7)
        v.insert(v.begin(), char(0x80 | (value & 0x7F)));
    out += v;
}

} // namespace kivtools
