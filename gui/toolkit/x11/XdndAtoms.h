// The atoms of the XDND protocol (drags between programs) that both window
// layers intern, and the limits they take part in it with. Each layer's
// table of atoms starts with these and goes on with its own from
// kXdndAtomCount.
//
// Constants only: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KIVGUI {

enum XdndAtom : int {
    kXdndAware,
    kXdndEnter,
    kXdndPosition,
    kXdndStatus,
    kXdndLeave,
    kXdndDrop,
    kXdndFinished,
    kXdndSelection,
    kXdndTypeList,
    kXdndActionCopy,
    kXdndAtomCount
};

inline constexpr const char* kXdndAtomNames[kXdndAtomCount] = {
    "XdndAware",    "XdndEnter",     "XdndPosition", "XdndStatus",   "XdndLeave",
    "XdndDrop",     "XdndFinished",  "XdndSelection", "XdndTypeList", "XdndActionCopy",
};

// The protocol version the layers speak.
inline constexpr std::uint32_t kXdndVersion = 5;
// Dropped data larger than this is refused.
inline constexpr std::uint32_t kMaxDropBytes = 16u << 20;

// The names of a layer's whole atom table: the protocol's, then the layer's
// own.
template <std::size_t N>
std::vector<const char*> atomTableNames(const char* const (&own)[N])
{
    std::vector<const char*> names(kXdndAtomNames, kXdndAtomNames + kXdndAtomCount);
    names.insert(names.end(), own, own + N);
    return names;
}

} // namespace KIVGUI
