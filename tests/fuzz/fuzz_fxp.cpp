// The hosted effect's program-file (fxp) reader, on a test effect whose
// state is a program chunk and on one whose state is its parameters. The
// first byte picks the effect; the rest is the file.
//
// What must hold: a file that is refused (false) or raises an error leaves
// the plug-in's state as it was; a parameter file that is taken sets
// exactly the parameters it holds; a chunk file that is taken leaves the
// plug-in holding the chunk it gave.
#include "fx_hosts.h"

#include "engine/core/EngineErrors.h"

#include <cmath>
#include <cstring>

using velmora::VSTWrapper;

namespace {

struct Hosted {
    Hosted()
    {
        for (const char* path : kivfuzz::TestEffectPaths()) {
            effects.push_back(std::make_unique<VSTWrapper>(path, 44100, 2));
            KIV_FUZZ_CHECK(effects.back()->IsLoaded());
            baseline.push_back(kivfuzz::StateOf(*effects.back()));
        }
    }
    std::vector<std::unique_ptr<VSTWrapper>> effects;
    std::vector<std::vector<unsigned char>> baseline;
};

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Hosted hosted;
    static kivfuzz::ScratchFile file(".fxp");
    if (size < 1)
        return 0;
    const size_t which = data[0] % hosted.effects.size();
    VSTWrapper& effect = *hosted.effects[which];
    // Back to the state every input starts from (the chunk build's second
    // parameter switches its chunk off).
    if (which == 0)
        effect.SetParameter(1, 0.0f);
    const auto& start = hosted.baseline[which];
    KIV_FUZZ_CHECK(effect.SetState(unsigned(start.size()), start.data()));
    KIV_FUZZ_CHECK(kivfuzz::StateOf(effect) == start);

    const std::string& path = file.Write(data + 1, size - 1);
    bool taken = false;
    try {
        taken = effect.LoadPreset(path);
    } catch (const corvane::FileIOException&) {
        taken = false;
    }
    const auto after = kivfuzz::StateOf(effect);
    if (!taken) {
        KIV_FUZZ_CHECK(after == start);
        return 0;
    }

    const uint8_t* fxp = data + 1;
    const size_t length = size - 1;
    KIV_FUZZ_CHECK(length >= 56);
    const bool chunk = std::memcmp(fxp + 8, "FPCh", 4) == 0;
    KIV_FUZZ_CHECK(!chunk || length >= 60);
    if (!chunk) {
        if (which == 0)
            return 0;  // the chunk build's parameters rewrite its chunk
        // Parameters: big-endian floats from offset 56, as many as the file
        // holds and the plug-in has; the rest keep their values.
        const uint32_t count = Be32(fxp + 24);
        const size_t params = after.size() / 4;
        KIV_FUZZ_CHECK(after.size() == start.size());
        for (size_t i = 0; i < params; ++i) {
            // A value that is no number is not handed on: the parameter
            // keeps its value.
            uint32_t expected = i < count ? Be32(fxp + 56 + 4 * i) : 0;
            float value;
            std::memcpy(&value, &expected, 4);
            if (i >= count || !std::isfinite(value))
                std::memcpy(&expected, start.data() + 4 * i, 4);
            uint32_t got;
            std::memcpy(&got, after.data() + 4 * i, 4);
            KIV_FUZZ_CHECK(got == expected);
        }
        return 0;
    }
    // A chunk the plug-in took is what it hands back.
    const uint32_t bytes = Be32(fxp + 56);
    if (bytes >= 4)
        KIV_FUZZ_CHECK(after == std::vector<unsigned char>(fxp + 60, fxp + 60 + bytes));
    return 0;
}
