/*
 * Keeps a registry of instruments that are built on demand, shared by counted references and freed
 * when the last reference goes. A load request passes from the manager through a lookup to an
 * entry, which asks its loader only when it holds no instrument yet. On release the loader is told
 * first, while a lookup by id still reaches the entry, and the instrument is deleted after that.
 * Saving writes a count and then the entries in list order; loading builds complete entries on the
 * side and appends them once all have read.
 */
#include "engine/model/InstrumentManager.h"

#include "engine/io/ChildChunks.h"
#include "engine/core/EngineErrors.h"
#include "engine/model/Instrument.h"
#include "engine/io/QRVFileTypes.h"

#include <memory>

namespace corvane {

// InstrumentEntry

InstrumentEntry::InstrumentEntry(EffectsMixer* effects) : effectsMixer(effects) {}

InstrumentEntry::~InstrumentEntry()
{
    // A positive count means somebody may still use the pointer, so the instrument then outlives
    // its entry.
    if (instrument && instrument->refCount <= 0)
        delete instrument;
}

Instrument* InstrumentEntry::LoadInstrument()
{
    if (!instrument) {
        InstrumentLoader* loader = GetLoader();
        if (!loader)
            throw SynthEngineLoadInstrumentException(errorStringInstrumentNotFound);
        Instrument* loaded = loader->LoadInstrument(int(id));
        if (!loaded)
            throw SynthEngineLoadInstrumentException(errorStringInstrumentNotFound);
        // The loader may have stored the same pointer here already, as QRVInstrumentLoader does.
        // The reference is counted only below, so a throw above leaves the count alone.
        instrument = loaded;
    }
    ++instrument->refCount;
    return instrument;
}

void InstrumentEntry::UnloadInstrument()
{
    if (!instrument)
        return;
    Instrument* held = instrument;
    // A count of 2 drops to 1 and the instrument stays; 1 drops to 0 and the loader is told; 0, as
    // after a read, drops to -1 and skips the loader.
    if (--held->refCount > 0)
        return;
    // The loader is told while the entry still holds the instrument (it
    // clears the entry's pointer); the instrument is freed whatever the
    // loader says.
    struct Free {
        InstrumentEntry* entry;
        Instrument* held;
        ~Free()
        {
            // Still set when there was no loader to clear it, or when the loader threw before
            // doing so.
            if (entry->instrument == held)
                entry->instrument = nullptr;
            delete held;
        }
    } release{this, held};
    if (held->refCount == 0)
        if (InstrumentLoader* loader = GetLoader())
            loader->UnloadInstrument(int(id));
}

void InstrumentEntry::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::IENT_CHUNK;
    chunkVersion = CHUNK_VERSION;

    if (write) {
        beginSerialization(stream, &fourcc, true);
        ioData(stream, location.key, true);
        ioString(stream, name, true);
        endSerialization(stream, true);
        // The entry's own chunk is closed by now: the instrument tree follows it instead of
        // sitting inside it, and reading takes the two in the same order.
        if (instrument) {
            instrument->Serialize(stream, true);
            return;
        }
        // Load for the time of the write, then release again.
        Instrument* temporary = nullptr;
        try {
            temporary = LoadInstrument();
        } catch (...) {
            throw FileIOException(errorStringFileWriteError);
        }
        try {
            temporary->Serialize(stream, true);
        } catch (...) {
            // Gives back the reference taken above; otherwise a failed save would leave the
            // instrument loaded.
            UnloadInstrument();
            throw FileIOException(errorStringFileWriteError);
        }
        UnloadInstrument();
        return;
    }

    if (instrument && instrument->refCount > 0)
        throw SynthEngineLoadInstrumentException(errorStringInstrumentAlreadyLoaded);

    unsigned int key = location.key;
    std::string readName;
    beginSerialization(stream, &fourcc, false);
    ioData(stream, key, false);
    ioString(stream, readName, false);
    endSerialization(stream, false);

    auto read = std::make_unique<Instrument>(effectsMixer);
    read->Serialize(stream, false);

    // An instrument with a positive count was refused at the top, so no counted holder loses its
    // pointer here.
    delete instrument;
    instrument = read.release();
    location = velmora::InstrumentLocation(key);
    name = std::move(readName);
}

// InstrumentManager

InstrumentManager::InstrumentManager(EffectsMixer* effects) : effectsMixer(effects) {}

InstrumentManager::~InstrumentManager()
{
    for (InstrumentEntry* entry : entries) {
        try {
            entry->UnloadInstrument();
        } catch (...) {
            // A loader that objects cannot stop the registry going away.
        }
    }
    // A second pass, because a loader such as QRVInstrumentLoader searches this list while it is
    // being told; deleting in the first loop would leave dead pointers in its way.
    for (InstrumentEntry* entry : entries)
        delete entry;
}

void InstrumentManager::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::MNGR_CHUNK;
    chunkVersion = CHUNK_VERSION;
    // When reading, the stored count replaces this one. Entries are appended: a registry of 2 that
    // reads 3 more ends with 5.
    unsigned int count = static_cast<unsigned int>(entries.size());
    beginSerialization(stream, &fourcc, write);
    ioData(stream, count, write);
    endSerialization(stream, write);

    if (write) {
        for (InstrumentEntry* entry : entries)
            entry->Serialize(stream, true);
        return;
    }

    CheckChildCount(stream, count);
    // The entries read their instruments without the effect chain, so a
    // failure further on leaves the chain alone; it gets the settings once
    // every entry has read.
    std::list<std::unique_ptr<InstrumentEntry>> read;
    for (unsigned int i = 0; i < count; ++i) {
        // Put in the list before it reads, so that the list frees it if the read throws.
        read.push_back(std::make_unique<InstrumentEntry>(nullptr));
        read.back()->Serialize(stream, false);
    }
    for (auto& entry : read) {
        entry->effectsMixer = effectsMixer;
        if (entry->instrument) {
            entry->instrument->effectsMixer = effectsMixer;
            entry->instrument->ApplyEffectSettings();
        }
        entries.push_back(entry.release());
    }
}

int InstrumentManager::AddInstrument(InstrumentEntry* entry)
{
    if (!entry)
        throw SynthEngineLoadInstrumentException(errorStringInstrumentNotFound);
    entries.push_back(entry);
    return int(entry->id);
}

InstrumentEntry* InstrumentManager::FindInstrument(int id) const
{
    for (InstrumentEntry* entry : entries)
        if (int(entry->id) == id)
            return entry;
    throw SynthEngineLoadInstrumentException(errorStringInstrumentNotFound);
}

InstrumentEntry* InstrumentManager::FindInstrument(velmora::InstrumentLocation where) const
{
    // Adding an entry does not check for a location already taken; of two equal ones, the earlier
    // added is found.
    for (InstrumentEntry* entry : entries)
        if (entry->location == where)
            return entry;
    throw SynthEngineLoadInstrumentException(errorStringInstrumentNotFound);
}

int InstrumentManager::GetInstrumentID(velmora::InstrumentLocation where) const
{
    return int(FindInstrument(where)->id);
}

velmora::InstrumentLocation InstrumentManager::GetLocation(int id) const
{
    return FindInstrument(id)->location;
}

Instrument* InstrumentManager::LoadInstrument(int id) { return FindInstrument(id)->LoadInstrument(); }

Instrument* InstrumentManager::LoadInstrument(velmora::InstrumentLocation where)
{
    return FindInstrument(where)->LoadInstrument();
}

void InstrumentManager::UnloadInstrument(int id) { FindInstrument(id)->UnloadInstrument(); }

void InstrumentManager::RemoveInstrument(int id)
{
    InstrumentEntry* entry = FindInstrument(id);
    // Unlinked before the delete so that no lookup meets a dead pointer. The loader is not told.
    entries.remove(entry);
    delete entry;
}

void InstrumentManager::SetInstrumentLoader(InstrumentLoader* newLoader)
{
    // Entries added later keep the loader they came with. Null takes the loader away, after which
    // an entry without an instrument cannot load one.
    for (InstrumentEntry* entry : entries)
        entry->SetLoader(newLoader);
}

} // namespace corvane
