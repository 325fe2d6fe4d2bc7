// The instrument file: the 216-byte header, "DATA", one "IENT" entry or an
// "MNGR" registry and the whole chunk tree below, then the loads and
// releases the registry makes on demand.
//
// What must hold: a file that is refused leaves the registry and the effect
// chain as they were; every instrument that loads writes, reads back and
// writes again to the same bytes; an entry released and loaded again reads
// the same instrument.
#include "fuzz_chain.h"
#include "fuzz_support.h"

#include "engine/model/QRVFile.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"

#include <list>
#include <vector>

using namespace corvane;

namespace {

// The instrument's own bytes, written without the effect chain (so the
// chain's members do not stand in for what the file held).
std::string Detached(Instrument& instrument)
{
    EffectsMixer* chain = instrument.effectsMixer;
    instrument.effectsMixer = nullptr;
    const std::string bytes = kivfuzz::Written(instrument);
    kivfuzz::CheckRoundTrip(instrument, [] { return std::make_unique<Instrument>(); });
    instrument.effectsMixer = chain;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (kivfuzz::RegisterChunkZone(), true);
    (void)registered;
    static kivfuzz::FuzzChain fx;
    static kivfuzz::ScratchFile file(".qrv");
    fx.Reset();
    const std::string& path = file.Write(data, size);
    const auto chainBefore = kivfuzz::Snapshot(fx.chain);

    InstrumentManager manager(&fx.chain);
    auto* kept = new InstrumentEntry(&fx.chain);
    kept->name = "kept";
    manager.AddInstrument(kept);
    const std::list<InstrumentEntry*> entriesBefore = manager.entries;

    std::unique_ptr<QRVInstrumentLoader> loader;
    try {
        loader = std::make_unique<QRVInstrumentLoader>(&manager, path.c_str(), &fx.chain);
    } catch (...) {
        KIV_FUZZ_CHECK(manager.entries == entriesBefore);
        KIV_FUZZ_CHECK(kept->name == "kept" && !kept->instrument);
        KIV_FUZZ_CHECK(kivfuzz::Snapshot(fx.chain) == chainBefore);
        return 0;
    }
    KIV_FUZZ_CHECK(manager.entries.size() >= entriesBefore.size());
    KIV_FUZZ_CHECK(manager.entries.front() == kept);

    std::vector<int> ids;
    for (InstrumentEntry* entry : manager.entries)
        if (entry != kept)
            ids.push_back(int(entry->id));
    const bool single = ids.size() == 1 && !manager.FindInstrument(ids[0])->instrument;

    for (int id : ids) {
        Instrument* first = nullptr;
        try {
            first = manager.LoadInstrument(id);
        } catch (...) {
            // The entry of a single-entry file read whole a moment ago.
            KIV_FUZZ_CHECK(!single);
            continue;
        }
        KIV_FUZZ_CHECK(first);
        const std::string bytes = Detached(*first);
        manager.UnloadInstrument(id);
        KIV_FUZZ_CHECK(!manager.FindInstrument(id)->instrument);
        if (!single)
            continue;
        // Read from the file again on demand: the same instrument.
        Instrument* again = manager.LoadInstrument(id);
        KIV_FUZZ_CHECK(again && Detached(*again) == bytes);
        manager.UnloadInstrument(id);
    }
    // The registry goes before its loader.
    manager.entries.remove(kept);
    delete kept;
    for (InstrumentEntry* entry : manager.entries)
        entry->SetLoader(nullptr);
    return 0;
}
