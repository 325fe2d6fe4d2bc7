// The instrument's state chunk: what the host stores in its song and hands
// back when the song is opened again.
//
// Layout (little-endian, no magic): u32 version (1; 0 has no current
// program field), u32 learn map entry count (ignored when read), u32 name
// length N and N name bytes, the instrument entry's chunk tree, u32 synth
// type, u32 pad count P and P pad records, u32 current program.
//
// The chunk comes from the host and may be damaged or cut short: every
// length is checked against the bytes really left before anything is made,
// and everything is read into temporaries. Only a chunk that read whole
// replaces the instrument, the synth type, the pads and the program; any
// other leaves the old instrument playing.
#include "plugin/SynthVST.h"

#include "engine/effects/EffectsMixer.h"
#include "engine/io/Serializable.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/synth/SynthEngine.h"
#include "plugin/EditorLink.h"

#include <cstring>
#include <list>
#include <memory>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

constexpr uint32_t kChunkVersion = 1;

void WriteU32(std::ostream& out, uint32_t value)
{
    const unsigned char bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                    uint8_t(value >> 24)};
    out.write(reinterpret_cast<const char*>(bytes), 4);
    if (!out)
        throw std::runtime_error("Error writing file");
}

// False when fewer than four bytes are left.
bool ReadU32(std::iostream& in, uint32_t& value)
{
    if (velmora::BytesLeftInStream(&in) < 4)
        return false;
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    if (!in)
        return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
            uint32_t(bytes[3]) << 24;
    return true;
}

// A pad record as read, before it is given to its pad.
struct PadRecord {
    std::string name;
    int storedValue = 0;
    int storedValue2 = 0;
    bool fixedVelocity = false;
    bool singleShot = false;
    std::vector<corvane::MidiMessage> map;
};

} // namespace

std::string synthVST::getName(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string synthVST::getInstrumentName() const { return getName(config_->fileName); }

corvane::InstrumentEntry* synthVST::getInstrumentEntry(int bankMSB, int bankLSB,
                                                       int program) const
{
    const corvane::InstrumentManager* manager = config_->instrumentManager.get();
    if (!manager || manager->entries.empty())
        return nullptr;
    const velmora::InstrumentLocation location = velmora::InstrumentLocation::Make(
        uint8_t(bankMSB), uint8_t(bankLSB), uint8_t(program), false);
    for (corvane::InstrumentEntry* entry : manager->entries)
        if (entry->location == location)
            return entry;
    return manager->entries.front();
}

VstInt32 synthVST::getChunk(void** data, bool)
{
    // The previous chunk goes first: the host was told it lives only until
    // this call.
    std::vector<char>().swap(chunk_);
    if (!data)
        return 0;
    try {
        // Any thread: a program or state that another thread is loading
        // finishes before the instrument is read (EditorLink's gate).
        const EditorLink::Span span(*editorLink_);
        corvane::InstrumentEntry* entry = getInstrumentEntry(0, 0, getProgramNumber());
        if (!entry)
            return 0;
        // The chunk holds what getParameter answers: the values handed over
        // so far are in the zones first; later ones wait while it is written.
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        HoldParametersFor([&] {
            const std::string name = getInstrumentName();
            WriteU32(stream, kChunkVersion);
            WriteU32(stream, uint32_t(GetLearnMap().size()));
            WriteU32(stream, uint32_t(name.size()));
            stream.write(name.data(), std::streamsize(name.size()));
            entry->Serialize(&stream, true);
            WriteU32(stream, uint32_t(config_->synthType));
            WriteU32(stream, uint32_t(GetPads().size()));
            for (const std::unique_ptr<CPadTrigger>& pad : GetPads())
                pad->Serialize(&stream, true);
            WriteU32(stream, uint32_t(curProgram));
        });
        if (!stream)
            return 0;
        const std::string bytes = stream.str();
        if (bytes.size() > std::size_t(std::numeric_limits<VstInt32>::max()))
            return 0;
        std::vector<char> chunk(bytes.begin(), bytes.end());
        chunk_.swap(chunk);
        *data = chunk_.data();
        return VstInt32(chunk_.size());
    } catch (...) {
        // "Error writing file" and anything else: no chunk.
        std::vector<char>().swap(chunk_);
        return 0;
    }
}

VstInt32 synthVST::setChunk(void* data, VstInt32 byteSize, bool)
{
    try {
        if (!data || byteSize <= 0)
            return 1;
        // Any thread: the editor's side is held from the read of the
        // current program to the editor's notes (EditorLink).
        const EditorLink::Span span(*editorLink_);
        SynthConfig& c = *config_;
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        stream.write(static_cast<const char*>(data), byteSize);
        if (!stream)
            return 1;
        stream.seekg(0);

        uint32_t version = 0;
        uint32_t learnCount = 0;
        uint32_t nameLength = 0;
        if (!ReadU32(stream, version) || !ReadU32(stream, learnCount) ||
            !ReadU32(stream, nameLength))
            return 1;
        if (nameLength > velmora::BytesLeftInStream(&stream))
            return 1;
        std::string name(nameLength, '\0');
        if (nameLength) {
            stream.read(name.data(), std::streamsize(nameLength));
            if (!stream)
                return 1;
        }
        name.resize(std::min(name.find('\0'), name.size()));

        // Read without the effect chain: the instrument's effect settings
        // go to the chain only once the whole chunk has read (below), so a
        // chunk refused after its instrument leaves the chain as it was.
        corvane::EffectsMixer* chain = c.engine ? c.engine->effectsMixer : nullptr;
        auto entry = std::make_unique<corvane::InstrumentEntry>(nullptr);
        entry->Serialize(&stream, false);  // throws on a short or malformed tree
        // The entry keeps the place it had in its file, but here it is the
        // registry's only instrument and the one program change 0 must
        // find: at any other place the synths would find nothing and the
        // plug-in would stay silent.
        entry->location = velmora::InstrumentLocation::Make(0, 0, 0, false);

        uint32_t type = 0;
        uint32_t padCount = 0;
        if (!ReadU32(stream, type) || !ReadU32(stream, padCount))
            return 1;
        if (type > uint32_t(kSynthBoth))
            return 1;
        // A pad record is at least 4 (version) + 4 + 4 + 4 + 4 bytes; the
        // count is checked against that before anything is made.
        constexpr uint64_t kMinPadRecord = 20;
        if (uint64_t(padCount) * kMinPadRecord > velmora::BytesLeftInStream(&stream))
            return 1;
        std::vector<PadRecord> records;
        records.reserve(padCount);
        for (uint32_t k = 0; k < padCount; ++k) {
            CPadTrigger reader(nullptr);
            reader.Serialize(&stream, false);
            records.push_back(PadRecord{std::move(reader.name), reader.storedValue,
                                        reader.storedValue2, reader.fixedVelocity,
                                        reader.singleShot, std::move(reader.map)});
        }
        uint32_t program = uint32_t(curProgram);
        if (version != 0 && !ReadU32(stream, program))
            return 1;

        // The chunk read whole: it replaces the old state. The synths go
        // first, so no render reads a pad's map, an entry or an effect while
        // they change.
        suspendSynth();
        entry->effectsMixer = chain;
        if (corvane::Instrument* instrument = entry->GetInstrument()) {
            instrument->SetEffectsMixer(chain);
            instrument->ApplyEffectSettings();
        }
        if (!c.instrumentManager)
            c.instrumentManager =
                std::make_unique<corvane::InstrumentManager>(c.engine ? c.engine->effectsMixer : nullptr);
        // Every old entry goes as the registry's own destructor lets it go:
        // one reference released, then the entry deleted.
        std::list<corvane::InstrumentEntry*> old;
        old.swap(c.instrumentManager->entries);
        for (corvane::InstrumentEntry* entryGone : old) {
            const std::unique_ptr<corvane::InstrumentEntry> gone(entryGone);
            try {
                gone->UnloadInstrument();
            } catch (...) {
                // A loader that objects cannot keep the old entry.
            }
        }
        // The chunk's instrument has no file behind it: the registry holds
        // one reference for as long as the entry lives, so the synths
        // letting go of it (a rate change, a rebuild) does not free it.
        if (entry->GetInstrument())
            ++entry->GetInstrument()->refCount;
        c.instrumentManager->AddInstrument(entry.release());
        c.synthType = SynthType(type);
        for (uint32_t k = 0; k < padCount; ++k) {
            CPadTrigger* pad = GetOrCreatePadTrigger(long(k) + 1);
            PadRecord& record = records[k];
            pad->name = std::move(record.name);
            pad->storedValue = record.storedValue;
            pad->storedValue2 = record.storedValue2;
            pad->fixedVelocity = record.fixedVelocity;
            pad->singleShot = record.singleShot;
            pad->map = std::move(record.map);
        }
        if (program <= uint32_t(std::numeric_limits<VstInt32>::max()))
            curProgram = VstInt32(program);
        loaded_.store(true);
        if (!name.empty()) {
            const std::string path = GetInstrumentFolder() + name;
            // A path the file name cannot hold leaves the old one.
            if (path.size() < sizeof(c.fileName))
                setFileName(path.c_str());
        }
        resumeSynth();
        editorLink_->Refresh();
        editorLink_->ZonesChanged();
    } catch (...) {
        // A damaged chunk: the old state plays on.
    }
    return 1;
}
