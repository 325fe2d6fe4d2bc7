/*
 * Turns one incoming note into the notes of a pad's map, and edits and stores that map. OnEvent
 * sends to the parser at once with the caller's sample offset, while Trigger collects a whole
 * strike and hands it to the owner's queue in one call. Both replace the incoming key with each
 * entry's data1. ProcessMessage edits the map one note at a time, and Serialize uses the same
 * field order for reading and writing.
 */
#include "plugin/PadTrigger.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/Stream.h"
#include "engine/midi/MidiParser.h"
#include "plugin/SynthVST.h"

#include <istream>
#include <ostream>

using corvane::MidiMessage;

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;

bool IsNote(const MidiMessage& m) { return m.type == kNoteOn || m.type == kNoteOff; }
bool IsRelease(const MidiMessage& m)
{
    return m.type == kNoteOff || (m.type == kNoteOn && m.data2 == 0);
}
MidiMessage NoteOffFor(uint8_t key) { return MidiMessage{0, kNoteOff, kNoteOff, key, 0}; }

} // namespace

CPadTrigger::CPadTrigger(synthVST* owner) : owner(owner) {}

void CPadTrigger::OnEvent(const MidiMessage& message, int sampleOffset)
{
    // A single-shot pad drops releases here; the note-offs for its notes are sent at the next
    // strike instead.
    if (!IsNote(message) || (singleShot && IsRelease(message)))
        return;
    if (!owner || map.empty())
        return;
    corvane::MidiParser* parser = owner->GetMidiParser();
    if (!parser)
        return;
    MidiMessage out{0, message.type, message.type, message.data1,
                    fixedVelocity ? uint8_t(127) : message.data2};
    for (const MidiMessage& entry : map) {
        // Each mapped note gets its note-off just before the new message: with 60 and 64 mapped, a
        // strike sends 60 off, 60 on, 64 off, 64 on.
        if (entry.type == kNoteOn && entry.data2 != 0)
            parser->ProcessMessage(NoteOffFor(entry.data1), sampleOffset);
        out.data1 = entry.data1;
        parser->ProcessMessage(out, sampleOffset);
    }
}

bool CPadTrigger::Trigger(const MidiMessage& message)
{
    if (!IsNote(message))
        return true;
    const uint8_t status = message.type;
    MidiMessage out = corvane::MakeMidiMessage(status, message.data1,
                                               fixedVelocity ? uint8_t(127) : message.data2);
    std::vector<MidiMessage> strike;
    // Only single-shot strikes get added note-offs, and these all come first: with 60 and 64
    // mapped, the queue receives 60 off, 64 off, 60 on, 64 on.
    if (singleShot) {
        if (IsRelease(message))
            return true;
        for (const MidiMessage& entry : map)
            strike.push_back(NoteOffFor(entry.data1));
    }
    for (const MidiMessage& entry : map) {
        out.data1 = entry.data1;
        strike.push_back(out);
    }
    if (strike.empty() || !owner)
        return true;
    return owner->QueueGuiMidi(strike.data(), strike.size());
}

void CPadTrigger::ProcessMessage(const MidiMessage& message)
{
    if (message.type != kNoteOn || message.data2 == 0)
        return;
    // Removal is tried before the size check, so a note can still be toggled off when the map is
    // full.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->data1 == message.data1) {
            map.erase(it);
            return;
        }
    if (map.size() >= kMaxMapEntries)
        return;
    // Inserting before the first larger note keeps the order ascending: 64 goes between 60 and 67.
    auto at = map.begin();
    while (at != map.end() && at->data1 <= message.data1)
        ++at;
    map.insert(at, message);
}

void CPadTrigger::Serialize(std::iostream* stream, bool write)
{
    // The version comes first because it decides whether the fields after the map are present; on
    // reading, chunkVersion takes the stored one.
    chunkVersion = CHUNK_VERSION;
    int version = chunkVersion;
    ioData(stream, version, write);
    if (!write)
        chunkVersion = version;

    if (write) {
        unsigned int length = unsigned(name.size());
        ioData(stream, length, true);
        corvane::WriteStream(stream, name.data(), int(length));
        ioData(stream, padID, true);
        ioData(stream, storedValue, true);
        unsigned int count = unsigned(map.size());
        ioData(stream, count, true);
        for (MidiMessage& entry : map) {
            ioData(stream, entry.type, true);
            ioData(stream, entry.data1, true);
            ioData(stream, entry.data2, true);
        }
    } else {
        unsigned int length = 0;
        ioData(stream, length, false);
        // The length is checked against what is really there before the
        // name is made, so a damaged record cannot ask for gigabytes.
        if (length > velmora::BytesLeftInStream(stream))
            throw corvane::FileIOException(corvane::errorStringFileReadError);
        std::string text(length, '\0');
        if (length)
            corvane::ReadStream(stream, text.data(), int(length));
        // The name ends at its first zero byte, if it has one, and is then cut to kMaxNameBytes.
        // The full stored length has already been read, so the stream stands at the next field
        // either way.
        const std::size_t end = std::min(text.find('\0'), text.size());
        text.resize(std::min(end, kMaxNameBytes));
        int id = 0;
        int stored = 0;
        unsigned int count = 0;
        ioData(stream, id, false);
        ioData(stream, stored, false);
        ioData(stream, count, false);
        if (count > kMaxMapEntries)
            throw corvane::FileIOException(corvane::errorStringInvalidFileFormat);
        if (uint64_t(count) * 3 > velmora::BytesLeftInStream(stream))
            throw corvane::FileIOException(corvane::errorStringFileReadError);
        std::vector<MidiMessage> entries;
        entries.reserve(count);
        for (unsigned int i = 0; i < count; ++i) {
            MidiMessage entry{0, 0, 0, 0, 0};
            ioData(stream, entry.type, false);
            ioData(stream, entry.data1, false);
            ioData(stream, entry.data2, false);
            entry.status = entry.type;
            entries.push_back(entry);
        }
        // These members change only once the name and the map have been read whole, so an
        // exception above leaves the pad's name, id and notes as they were.
        name = std::move(text);
        padID = id;
        storedValue = stored;
        map = std::move(entries);
    }

    // A version 0 record ends at the map, and reading one leaves storedValue2 and both playing
    // modes unchanged.
    if (chunkVersion >= 1) {
        ioData(stream, storedValue2, write);
        unsigned int single = singleShot ? 1 : 0;
        int fixed = fixedVelocity ? 1 : 0;
        ioData(stream, single, write);
        ioData(stream, fixed, write);
        if (!write) {
            singleShot = single != 0;
            fixedVelocity = fixed > 0;
        }
    }
}
