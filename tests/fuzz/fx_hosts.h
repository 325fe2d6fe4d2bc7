// The hosted test effects (tests/plugin/testfx) the plug-in harnesses load:
// the build whose state is a program chunk and the build whose state is its
// parameter list.
#pragma once

#include "fuzz_support.h"

#include "plugin/VSTWrapper.h"

#include <memory>
#include <vector>

namespace kivfuzz {

inline std::vector<const char*> TestEffectPaths() { return {KIV_FUZZ_FX_CHUNK, KIV_FUZZ_FX_PARAMS}; }

inline std::vector<unsigned char> StateOf(velmora::IHostedEffect& effect)
{
    std::vector<unsigned char> state;
    effect.GetState(state);
    return state;
}

} // namespace kivfuzz
