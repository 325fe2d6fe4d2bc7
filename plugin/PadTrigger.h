// One of the instrument's pads: the notes it plays (its map), its name and
// two playing modes. A host note routed to the pad by the learn map reaches
// OnEvent on the audio thread, which sends the pad's notes straight to the
// engine's MIDI parser; a strike in the editor reaches Trigger on the UI
// thread, which queues the same kind of messages for the audio thread.
#pragma once

#include "engine/io/Serializable.h"
#include "engine/midi/MidiMessage.h"

#include <iosfwd>
#include <string>
#include <vector>

class synthVST;

class IEventSubscriber {
public:
    virtual ~IEventSubscriber() = default;
    virtual void OnEvent(const corvane::MidiMessage& message, int sampleOffset) = 0;
};

class IMIDIMapSubscriber {
public:
    virtual ~IMIDIMapSubscriber() = default;
    virtual void ProcessMessage(const corvane::MidiMessage& message) = 0;
    virtual std::vector<corvane::MidiMessage>* GetMapData() = 0;
    virtual void ClearMapData() = 0;
};

class IMIDIEventSubscriber : public IEventSubscriber, public IMIDIMapSubscriber {};

class CPadTrigger : public IMIDIEventSubscriber, public velmora::Serializable {
public:
    static constexpr int CHUNK_VERSION = 1;
    static constexpr std::size_t kMaxMapEntries = 128;
    // Longest name kept from a record; longer stored names are cut.
    static constexpr std::size_t kMaxNameBytes = 255;

    // UI thread. owner gives the MIDI parser and the GUI MIDI queue; may be
    // null (the pad then sends and queues nothing).
    explicit CPadTrigger(synthVST* owner);
    ~CPadTrigger() override = default;

    // Audio thread: a note-on or note-off for this pad; sends the mapped
    // notes to the owner's MIDI parser. Allocates nothing. The parser's
    // exceptions pass to the caller.
    void OnEvent(const corvane::MidiMessage& message, int sampleOffset) override;
    // UI thread: a strike from the editor; queues the mapped notes on the
    // owner's GUI MIDI queue (all of one strike or, when the queue is full,
    // none). True when queued or nothing was to be queued.
    bool Trigger(const corvane::MidiMessage& message);
    // UI thread, while the owner is not ready: toggles the message's note in
    // the map (a note-on of non-zero velocity; others change nothing).
    void ProcessMessage(const corvane::MidiMessage& message) override;
    std::vector<corvane::MidiMessage>* GetMapData() override { return &map; }
    void ClearMapData() override { map.clear(); }
    void ToggleSingleShotMode() { singleShot = !singleShot; }

    // UI thread: the pad record (no chunk frame; little-endian integers).
    // Reading checks each length against the bytes left in the stream before
    // it allocates; a short record throws FileIOException ("Error reading
    // file"), a map of more than 128 entries "Error in file format".
    void Serialize(std::iostream* stream, bool write) override;

    // The messages one strike sends (OnEvent) or queues (Trigger), in order;
    // for tests and the editor's display.
    int padID = 0;
    int storedValue = 32;
    std::string name;
    int note = -1;             // the pad's own note (the editor strikes it)
    bool fixedVelocity = false;
    std::vector<corvane::MidiMessage> map;  // ascending data1, each note once
    int storedValue2 = 0;
    bool singleShot = false;

private:
    synthVST* owner;  // not owned
};
