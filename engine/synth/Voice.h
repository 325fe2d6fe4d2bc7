// The base of every voice kind: the note state machine (free, started,
// sounding, releasing), the note-off, sustain-pedal and pending-release
// bookkeeping, the waiting note of a stolen voice, the voice's place in its
// channel's exclusive groups, and the evaluation of the zone's modulation
// connections for this voice. Derived voices (sample and resonator) make
// the sound through the pure operations and provide their envelopes and
// LFOs as modulation sources.
//
// A voice leaves its channel's exclusive group whenever it is freed,
// stolen, restarted or released, so a group never names a voice that plays
// something else.
//
// Threads: Init on the UI thread while rendering is held off; everything
// else on the audio thread.
#pragma once

#include "engine/model/ControlConnection.h"
#include "engine/synth/SynthChannel.h"
#include "engine/midi/MidiMessage.h"
#include "engine/modulation/ModulationSource.h"
#include "engine/dsp/MixerRoute.h"
#include "engine/io/Serializable.h"

#include <cstdint>

namespace corvane {

class AudioBuffer;
class Synth;
class Zone;

class Voice : public velmora::Identifier, public ConnectionSources, public ModulationSource {
public:
    enum State : int32_t { kFree = 0, kStarted = 1, kSounding = 2, kReleasing = 3 };

    Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    virtual ~Voice() = default;

    // UI thread: binds the voice to its synth and render buffer.
    virtual void Init(Synth* owner, AudioBuffer* renderBuffer);
    // Starts a note: stores it, binds the channel and route, joins the
    // zone's exclusive group and returns StartNote's answer. A note whose
    // channel the synth does not have starts nothing (false).
    virtual bool NoteOn(Zone* playZone, Note playNote, int playKey, int playVelocity, int offset);
    // True when the release was started or left to the render at offset;
    // false when it waits (pedal, first render) or the voice already
    // releases.
    virtual bool NoteOff(int velocity, int offset);
    // Portamento: glide the sounding note to key.
    virtual void NoteRePitch(Zone* playZone, int playKey) = 0;
    virtual void DoRelease();
    // Takes the waiting note and stops the current one (finished is left as
    // it was, so the stop can play out).
    virtual void Stolen(Zone* nextZone, Note nextNote, int nextKey, int nextVelocity);
    // The channel's pedal moved.
    virtual void SustainPedal();
    // Drops the waiting note when it is this note.
    virtual bool ClearStolen(Note which);
    // After each render: true when the voice is free again.
    virtual bool PostRender();

    virtual bool StartNote() = 0;
    virtual void ReleaseNote() = 0;
    virtual void StopNote() = 0;
    // Stops the note at frame offset of the host block (a choke by a note
    // that starts there). Voices that cannot place it stop now.
    virtual void StopNoteAt(int offset)
    {
        (void)offset;
        StopNote();
    }
    virtual void ControlUpdate() = 0;
    // Pedal down while releasing: true to sound on.
    virtual bool CatchSustainPedal() = 0;
    virtual void Render() = 0;
    // Lower is stolen more readily.
    virtual float Priority() = 0;
    // The connection's current value for this voice; 0 for no connection.
    double GetConnectionOutput(const ControlConnection* connection) override
    {
        return connection ? EvaluateConnection(*connection, *this) : 0.0;
    }

    // Whether a stolen voice holds a note to play once its stop has ended.
    bool HasWaitingNote() const { return IsValidNote(stolenNote); }
    static bool IsValidNote(Note n)
    {
        return n.channel >= 0 && n.channel < 16 && n.key >= 0 && n.key <= 127;
    }
    // Returns the voice to the free state at once: no zone, no waiting note,
    // out of its exclusive group. The synth moves it to its free list.
    void Free();

    // ConnectionSources: the note and channel parts come from the fields
    // below; derived voices answer GetModulatorValue.
    const ChannelControls* GetSourceChannel() const override { return channel; }
    int GetSourceNoteKey() const override { return note.key; }
    int GetSourcePlayedKey() const override { return key; }
    int GetSourceVelocity() const override { return velocity; }

    int32_t glideSteps = 1;           // control blocks a derived voice spreads a glide over
    Synth* synth = nullptr;           // owner
    Zone* zone = nullptr;             // the zone being played; null when free and after release
    SynthChannel* channel = nullptr;  // the note's channel
    MixerRoute route;                 // render buffer into the channel buffer
    int32_t state = kFree;
    Note note{-1, -1};                // channel and key of the MIDI note
    int32_t key = -1;                 // played key: note key plus the channel's key offset
    int32_t velocity = 0;             // note-on velocity
    int32_t noteOffVelocity = 0;
    int32_t startOffset = 0;          // frame of the note-on within the block
    int32_t releaseOffset = 0;        // frame of the note-off within the block
    bool noteOffReceived = false;
    bool releasePending = false;      // note-off before the first render
    bool finished = false;            // set by the derived voice when its sound has ended
    Zone* stolenZone = nullptr;       // the waiting note's zone
    Note stolenNote{-1, -1};          // the waiting note; (-1, -1) when none
    int32_t stolenKey = -1;
    int32_t stolenVelocity = 0;
    bool stolenFlagA = false;         // cleared when stolen; for the derived voices
    bool stolenFlagB = false;

protected:
    // Removes this voice from its channel's exclusive groups.
    void LeaveExclusiveGroup();
};

} // namespace corvane
