// The base of every voice kind: the note it plays and its channel, and the
// evaluation of the zone's modulation connections for this voice. Derived
// voices (sample and resonator) provide their envelopes and LFOs as
// modulation sources.
//
// Threads: audio thread only.
#pragma once

#include "engine/ControlConnection.h"
#include "engine/MidiMessage.h"
#include "engine/Serializable.h"

#include <cstdint>

namespace corvane {

class Synth;
class SynthChannel;

class Voice : public velmora::Identifier, public ConnectionSources {
public:
    Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    virtual ~Voice() = default;

    // Audio thread: the connection's current value for this voice; 0 for
    // no connection.
    virtual double GetConnectionOutput(const ControlConnection* connection)
    {
        return connection ? EvaluateConnection(*connection, *this) : 0.0;
    }

    // ConnectionSources: the note and channel parts come from the fields
    // below; derived voices answer GetModulatorValue.
    const SynthChannel* GetSourceChannel() const override { return channel; }
    int GetSourceNoteKey() const override { return note.key; }
    int GetSourcePlayedKey() const override { return key; }
    int GetSourceVelocity() const override { return velocity; }

    Synth* synth = nullptr;           // owner
    SynthChannel* channel = nullptr;  // the note's channel
    Note note{-1, -1};                // channel and key of the MIDI note
    int32_t key = -1;                 // played key: note key plus the channel's key offset
    int32_t velocity = 0;             // note-on velocity
};

} // namespace corvane
