// The instrument plug-in as a host drives it: the input is a string of
// host calls (host_calls.h) made through the plug-in's AEffect record:
// sample rates, block sizes, mains, programs, state chunks, parameters,
// events, renders, text queries, editor calls with no window, canDo,
// vendor-specific and unknown opcodes, and closing the plug-in and opening
// a new one.
//
// Every input starts from the same state of one plug-in, opened as a host
// opens it (open, rate, block size, mains on) in a world of its own: a
// configuration file naming a content folder with three instruments,
// effects that keep a byte state. Making a plug-in takes far longer than a
// string of calls, so the same one is brought back to that state (its
// chunk, rate, block size, mains on) for each input (voices of the last
// input may still ring out into the next); one that was closed
// and opened again by the input, or grew pads, is made afresh.
//
// What must hold: no sanitizer report; every render finite, bounded and
// within the frames asked for; every text within its limit; every audio
// call within a bounded time.
#include "fuzz_plugin.h"
#include "fuzz_support.h"
#include "host_calls.h"

#include "plugin/SynthVST.h"

#include <cstdlib>

namespace {

AEffect* Open(kivfuzz::PluginWorld& world)
{
    std::unique_ptr<synthVST> plugin = world.Make();
    // Two voices a synth from its first rebuild on: a resonator voice's
    // filters are the dearest part of a rebuild, which chunks and programs
    // cause often, and a few notes already steal voices.
    plugin->GetConfig()->numVoices = 2;
    AEffect* effect = plugin.release()->getAeffect();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    return effect;
}

void Close(AEffect* effect)
{
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

struct Rig {
    Rig()
    {
        // No window to open an editor in.
        ::unsetenv("DISPLAY");
        Fresh();
    }
    void Fresh()
    {
        if (effect)
            Close(effect);
        effect = Open(world);
        void* data = nullptr;
        const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
        KIV_FUZZ_CHECK(size > 0 && data);
        start.assign(static_cast<const char*>(data), size_t(size));
    }
    // Back to the starting state.
    void Reset()
    {
        auto* plugin = static_cast<synthVST*>(effect->object);
        if (plugin->GetPads().size() != size_t(synthVST::kNumPads))
            return Fresh();
        effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
        // Reading the chunk rebuilds the synths, the dearest part: skipped
        // when the state is still the starting one.
        if (kivfuzz::ChunkOf(*plugin) != start || plugin->getProgramNumber() != 0)
            kivfuzz::SetChunk(*plugin, start, false);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        KIV_FUZZ_CHECK(plugin->IsReady());
    }

    kivfuzz::PluginWorld world;
    AEffect* effect = nullptr;
    std::string start;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    rig.Reset();

    kivfuzz::ByteSource in(data, size);
    kivfuzz::HostCaller caller(rig.effect);
    for (int calls = 0; !in.Empty() && calls < 200; ++calls)
        caller.AnyCall(in, [&] {
            rig.Fresh();
            return rig.effect;
        });
    return 0;
}
