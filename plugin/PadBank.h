// The instrument's pads: the 64 pads (and any more a state chunk names),
// the learn map that says which host note plays which pad, the default
// notes new pads play, and the queue that carries the messages of the
// editor's strikes to the audio thread.
//
// Threads: pads are made (GetOrCreate, MakeDefaultPads) and their maps
// changed on the UI thread only while the instrument is not ready; the
// audio thread then reads them (ById, Learned). Queue is the UI thread's,
// TakeQueued the audio thread's: one producer, one consumer, no lock. The
// names are the UI thread's.
#pragma once

#include "engine/midi/MidiMessage.h"
#include "plugin/FixedQueue.h"
#include "plugin/PadTrigger.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class synthVST;

class PadBank {
public:
    static constexpr int kNumPads = 64;
    // Messages the editor's strikes can have waiting for the audio thread.
    static constexpr std::size_t kQueueSize = 2048;

    // owner: the instrument object every pad sends and queues through (may
    // be null: the pads then send and queue nothing).
    explicit PadBank(synthVST* owner) : owner_(owner) {}

    // UI thread, not ready: the pad with that id, made when there is none:
    // it plays the next default note (24..87, then 24 again), whose name
    // becomes "Empty".
    CPadTrigger* GetOrCreate(long id);
    // Any thread: the first pad with that id, null when none.
    CPadTrigger* ById(long id) const;
    // UI thread, not ready: pads 1..64 and the learn map in which note n - 1
    // plays pad n.
    void MakeDefaultPads();
    // Any thread: the pad id the learn map routes a note message to (the
    // lowest id whose entry has the note), whether or not a pad has that
    // id; -1 for a message that is no note or a note without an entry.
    long LearnedId(const corvane::MidiMessage& message) const;
    // Any thread: the learned pad of a note message when a pad has that id,
    // else -1.
    long PadIdOfNote(const corvane::MidiMessage& message) const;

    const std::vector<std::unique_ptr<CPadTrigger>>& Pads() const { return pads_; }
    const std::map<int, corvane::MidiMessage>& LearnMap() const { return learnMap_; }
    const std::map<int, std::string>& NoteNames() const { return noteNames_; }
    // The learn preset name's base name ("/" and "\" both part folders).
    std::string LearnPresetName() const;
    void SetLearnPresetName(std::string name) { learnPresetName_ = std::move(name); }
    const std::string& PadLayoutName() const { return padLayoutName_; }

    // UI thread: appends the messages of one strike (all, or when they do
    // not fit, none); true when appended.
    bool Queue(const corvane::MidiMessage* messages, std::size_t count);
    // Audio thread: the oldest message queued; false when none.
    bool TakeQueued(corvane::MidiMessage& message);

private:
    synthVST* owner_;  // not owned
    std::vector<std::unique_ptr<CPadTrigger>> pads_;
    std::map<int, corvane::MidiMessage> learnMap_;
    // The note the next new pad plays (24..87, then 24 again). Each
    // instrument numbers its own pads: another instrument made at the same
    // time on another thread takes nothing from this one's notes.
    int nextDefaultNote_ = 24;
    std::map<int, std::string> noteNames_;
    std::string padLayoutName_ = "Default Pad Layout";
    std::string learnPresetName_ = "Default Learn Preset";
    kiv::FixedQueue<corvane::MidiMessage, kQueueSize> queue_;
};
