// The instrument registry: one InstrumentEntry per instrument that an
// instrument file or the plug-in's state offers. An entry knows its id,
// location (bank and program) and name, loads its instrument on demand
// through an InstrumentLoader and counts the references of the channels that
// use it, so a shared instrument is loaded once and freed with its last user.
// Persisted as "MNGR" (the registry) and "IENT" (an entry, followed by its
// instrument's tree).
//
// Threads: everything here runs on the thread that loads programs (the UI
// thread, or a program change while the shell holds rendering off). No locks.
#pragma once

#include "engine/io/Serializable.h"

#include <cstdint>
#include <list>
#include <memory>

namespace corvane {

class EffectsMixer;
class Instrument;

// Loads an entry's instrument when a channel asks for it and is told when
// its last reference is gone. A loader may go before the entries it serves
// (a file loader closed while its registry still holds an instrument): the
// entries hold it through Handle() and never call a loader that is gone.
class InstrumentLoader : public velmora::Identifier {
public:
    InstrumentLoader() : alive_(std::make_shared<InstrumentLoader*>(this)) {}
    InstrumentLoader(const InstrumentLoader&) = delete;
    InstrumentLoader& operator=(const InstrumentLoader&) = delete;
    // Every handle to the loader expires here.
    virtual ~InstrumentLoader() = default;

    // Leads to this loader for as long as it lives.
    std::weak_ptr<InstrumentLoader*> Handle() const { return alive_; }

    // A new instrument (count 0) for the entry with that id, or null.
    virtual Instrument* LoadInstrument(int id) = 0;
    // The entry with that id is releasing its instrument (the entry deletes
    // it right after this call).
    virtual void UnloadInstrument(int id) = 0;

private:
    std::shared_ptr<InstrumentLoader*> alive_;
};

class InstrumentEntry : public velmora::Serializable, public velmora::Identifier {
public:
    static constexpr int32_t CHUNK_VERSION = 0;

    explicit InstrumentEntry(EffectsMixer* effects = nullptr);
    InstrumentEntry(const InstrumentEntry&) = delete;
    InstrumentEntry& operator=(const InstrumentEntry&) = delete;
    // Deletes an instrument that nobody references (count 0 or below, as
    // right after a read); a referenced one belongs to its holders.
    virtual ~InstrumentEntry();

    // Reads or writes "IENT" and the instrument tree after it.
    // Reading builds a new instrument (count 0) with the entry's effect
    // chain; the location, name and instrument change only when the whole
    // tree reads, and an entry whose instrument is still referenced refuses
    // to read ("Instrument already loaded").
    // Writing an unloaded entry loads its instrument for the time of the
    // write; when that fails or the write throws, "Error writing file".
    void Serialize(std::iostream* stream, bool write) override;

    // Loads through the loader when needed and adds one reference. Throws
    // "Instrument not found" when there is no loader (none was given, or it
    // is gone) or it gives nothing;
    // the loader's own errors pass through. Counts change only on success.
    Instrument* LoadInstrument();
    // Drops one reference. At 0 the loader, when it still exists, is told
    // (while the instrument is still held) and the instrument is deleted;
    // below 0 (an instrument read but never counted) it is deleted without
    // telling the loader.
    void UnloadInstrument();

    Instrument* GetInstrument() const { return instrument; }
    void SetInstrument(Instrument* inst) { instrument = inst; }
    // The loader given, or null when none was given or it is gone.
    InstrumentLoader* GetLoader() const
    {
        const auto alive = loader_.lock();
        return alive ? *alive : nullptr;
    }
    void SetLoader(InstrumentLoader* l)
    {
        loader_ = l ? l->Handle() : std::weak_ptr<InstrumentLoader*>();
    }
    EffectsMixer* GetEffectsMixer() const { return effectsMixer; }

    velmora::InstrumentLocation location;      // all bits set: none
    Instrument* instrument = nullptr;          // counted by refCount
    EffectsMixer* effectsMixer = nullptr;      // not owned

private:
    std::weak_ptr<InstrumentLoader*> loader_;  // not owned; expires with the loader
};

class InstrumentManager : public velmora::Serializable, public velmora::Identifier {
public:
    static constexpr int32_t CHUNK_VERSION = 0;

    // Instruments read into the registry take this effect chain (may be
    // null: none).
    explicit InstrumentManager(EffectsMixer* effects);
    InstrumentManager(const InstrumentManager&) = delete;
    InstrumentManager& operator=(const InstrumentManager&) = delete;
    // Releases one reference of every entry's instrument, then deletes the
    // entries. Never throws.
    virtual ~InstrumentManager();

    // Reads or writes "MNGR" and every entry after it. Reading adds the
    // entries only when all of them read; a failure leaves the registry as
    // it was.
    void Serialize(std::iostream* stream, bool write) override;

    // Takes ownership; returns the entry's id.
    int AddInstrument(InstrumentEntry* entry);
    // Lookups throw SynthEngineLoadInstrumentException "Instrument not
    // found" when no entry matches.
    InstrumentEntry* FindInstrument(int id) const;
    InstrumentEntry* FindInstrument(velmora::InstrumentLocation location) const;
    int GetInstrumentID(velmora::InstrumentLocation location) const;
    velmora::InstrumentLocation GetLocation(int id) const;
    Instrument* LoadInstrument(int id);
    Instrument* LoadInstrument(velmora::InstrumentLocation location);
    void UnloadInstrument(int id);
    // Unlinks and deletes the entry; its instrument is not released.
    void RemoveInstrument(int id);
    // Gives the loader to every entry present now.
    void SetInstrumentLoader(InstrumentLoader* loader);

    EffectsMixer* GetEffectsMixer() const { return effectsMixer; }
    const std::list<InstrumentEntry*>& GetEntries() const { return entries; }

    std::list<InstrumentEntry*> entries;  // owned, in insertion order
    EffectsMixer* effectsMixer = nullptr;  // not owned
};

} // namespace corvane
