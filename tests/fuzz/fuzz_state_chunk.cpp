// The instrument plug-in's state chunk as a host hands it back: the input
// goes to effSetChunk through the plug-in's dispatcher, then the plug-in
// plays a few blocks of notes (host notes reach the pads through the learn
// map, the pads' notes reach the sample and resonator synths) with host
// parameters moved, so a chunk's instrument meets real voices.
//
// Every input starts from the same state: the plug-in on its second
// program with two pads edited, set from that state's own chunk.
//
// What must hold: a chunk that is refused (the registry keeps its entry)
// leaves the plug-in's chunk bytes, program, parameters and readiness as
// they were; a chunk that is taken leaves the plug-in ready, and the chunk
// it then gives back (effGetChunk), set again (isPreset 1 this time), is
// taken and gives the same bytes and program; the render output is finite.
#include "fuzz_plugin.h"
#include "fuzz_support.h"

#include "engine/model/InstrumentManager.h"
#include "engine/control/HostParameters.h"

#include <array>
#include <cmath>

namespace {

struct Snapshot {
    std::string chunk;
    VstInt32 program = 0;
    std::array<float, kiv::kNumHostParameters> parameters{};
    bool ready = false;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(synthVST& plugin)
{
    Snapshot s;
    s.chunk = kivfuzz::ChunkOf(plugin);
    s.program = plugin.getProgramNumber();
    for (int i = 0; i < kiv::kNumHostParameters; ++i)
        s.parameters[size_t(i)] = plugin.getParameter(i);
    s.ready = plugin.IsReady();
    return s;
}

// The registry's first entry: a chunk that is taken replaces it with a new
// one (made before the old one goes, so never at the same address).
const void* Entry(synthVST& plugin)
{
    corvane::InstrumentManager* manager = plugin.GetConfig()->instrumentManager.get();
    return manager && !manager->entries.empty() ? manager->entries.front() : nullptr;
}

void Play(synthVST& plugin)
{
    AEffect* effect = plugin.getAeffect();
    std::vector<float> left(256), right(256);
    float* outs[2] = {left.data(), right.data()};
    EventBlock events;
    for (int block = 0; block < 6; ++block) {
        events.Clear();
        for (int k = 0; k < 4; ++k) {
            // Notes 0-63 strike pads 1-64; the rest go nowhere.
            const uint8_t key = uint8_t((block * 23 + k * 17) % 80);
            events.Add(block % 3 == 2 && k == 0 ? 0x80 : 0x90, key, uint8_t(1 + (block * 37 + k) % 127),
                       k * 50);
        }
        events.Add(0xB0, uint8_t(block % 2 ? 1 : 7), uint8_t(block * 20), 10);
        events.Add(0xE0, 0, uint8_t(block * 21 % 128), 30);
        effect->dispatcher(effect, effProcessEvents, 0, 0, events.Events(), 0.0f);
        if (block == 2)
            for (int i = 0; i < kiv::kNumHostParameters; ++i)
                effect->setParameter(effect, i, float((i * 7 + block) % 11) / 10.0f);
        effect->processReplacing(effect, nullptr, outs, 256);
        for (size_t i = 0; i < left.size(); ++i)
            KIV_FUZZ_CHECK(std::isfinite(left[i]) && std::isfinite(right[i]));
    }
}

struct Rig {
    Rig()
    {
        Fresh();
        // The state every input starts from.
        plugin->setProgram(1);
        CPadTrigger* pad = plugin->GetPadTriggerByID(1);
        pad->name = "Kick";
        pad->singleShot = true;
        pad->map.push_back(corvane::MidiMessage{0, 0x90, 0x90, 100, 100});
        plugin->GetPadTriggerByID(7)->map.clear();
        start = kivfuzz::ChunkOf(*plugin);
        KIV_FUZZ_CHECK(!start.empty());
    }
    void Fresh()
    {
        plugin.reset();
        plugin = world.Make();
        KIV_FUZZ_CHECK(plugin->IsReady());
    }
    // Back to the starting state; a plug-in that grew pads beyond 64 (a
    // chunk makes pads, none takes them away) is made afresh.
    void Reset()
    {
        if (plugin->GetPads().size() != size_t(synthVST::kNumPads))
            Fresh();
        kivfuzz::SetChunk(*plugin, start, false);
        KIV_FUZZ_CHECK(kivfuzz::ChunkOf(*plugin) == start);
        KIV_FUZZ_CHECK(plugin->IsReady());
    }

    kivfuzz::PluginWorld world;
    std::unique_ptr<synthVST> plugin;
    std::string start;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    rig.Reset();
    synthVST& plugin = *rig.plugin;
    const Snapshot before = Take(plugin);
    const void* entry = Entry(plugin);

    KIV_FUZZ_CHECK(kivfuzz::SetChunk(plugin, kivfuzz::AsString(data, size), false) == 1);
    const bool taken = Entry(plugin) != entry;
    if (!taken) {
        KIV_FUZZ_CHECK(Take(plugin) == before);
    } else {
        KIV_FUZZ_CHECK(plugin.IsReady());
        const std::string given = kivfuzz::ChunkOf(plugin, true);
        KIV_FUZZ_CHECK(!given.empty());
        const VstInt32 program = plugin.getProgramNumber();
        const void* now = Entry(plugin);
        KIV_FUZZ_CHECK(kivfuzz::SetChunk(plugin, given, true) == 1);
        KIV_FUZZ_CHECK(Entry(plugin) != now);
        KIV_FUZZ_CHECK(plugin.IsReady());
        KIV_FUZZ_CHECK(plugin.getProgramNumber() == program);
        KIV_FUZZ_CHECK(kivfuzz::ChunkOf(plugin) == given);
    }
    Play(plugin);
    return 0;
}
