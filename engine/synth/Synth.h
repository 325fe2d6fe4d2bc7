// The base of every synth kind: a fixed set of MIDI channels with their
// controller, RPN, pedal, bank, program and instrument state, a pool of
// voices moving between the free and the active list, note handling
// (zone search, voice allocation and stealing, exclusive groups,
// portamento, release triggers, the sustain pedal), the synth's round-robin
// trigger state, and the render that lets the active voices play and mixes
// each channel into the engine.
//
// Voice lists: derived synths create their voices and fill freeVoices on
// the UI thread. Starting, stealing and freeing a voice only moves its list
// node between freeVoices and activeVoices (splice), so note handling never
// allocates.
//
// Threads: construction, destruction, SetSampleRate, SetNumVoices,
// SetOfflineRender, SetErrorHandler and program loading on the UI thread
// while rendering is held off; MIDI operations, ControlUpdate and Render on
// the audio thread. No locks.
#pragma once

#include "engine/core/EngineContext.h"
#include "engine/midi/MidiMessage.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/modulation/ControlClock.h"
#include "engine/io/Serializable.h"
#include "engine/synth/SynthChannel.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace corvane {

class CErrorHandler;
class EffectsMixer;
class InstrumentManager;
class LFOParams;
class SynthEngine;
class TriggerManager;
class Voice;
class Zone;

class Synth : public velmora::Identifier, public MidiReceiver, public ControlClockSource {
public:
    static constexpr int kNumKeys = SynthChannel::kNumKeys;

    // UI thread. Creates numChannels channels, each initialised on the
    // engine, and an empty trigger manager; no voices yet. The manager may
    // be null (no programs then) and must outlive the synth.
    Synth(SynthEngine* engine, InstrumentManager* manager, int numVoices, int numChannels,
          int sampleRate);
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;
    // UI thread: releases every channel's instrument to the registry, then
    // frees the channels and the trigger manager. Derived synths delete
    // their voices before this runs.
    virtual ~Synth();

    // UI thread (or a program change while rendering is held off). Puts the
    // registry's instrument id on the channel: the new instrument is loaded
    // first, then the channel's sounding notes are stopped, the new
    // instrument takes its place with its LFOs started and the previous one
    // is released. Nothing when the channel already holds id. Registry
    // errors pass to the caller; a load that fails changes nothing. A
    // channel the synth does not have is ignored.
    virtual void LoadProgram(int channel, int instrumentId);
    virtual void SetSampleRate(const int& rate);
    virtual void SetNumVoices(unsigned int count);
    // Whether this synth plays the zone's kind; the base plays every zone.
    virtual bool IsValidZoneType(Zone* zone);
    // Audio thread: passes the tempo to every instrument loaded in the
    // registry.
    virtual void SetTimeInfo(const double& tempo);
    virtual void SetErrorHandler(CErrorHandler* handler);
    virtual void SetOfflineRender(bool offline);

    // MIDI operations. Audio thread (MidiParser::ProcessMessage). Those that
    // throw SynthEngineException ("Channel number out of range") for a
    // channel the synth does not have say so; the others ignore it, and all
    // ignore keys, controllers and values above 127. With channelMode 0 the
    // note, controller, program and bend operations act on channel 0.
    // Throws for a bad channel.
    void NoteOn(Note note, int velocity, int offset) override;
    // Throws for a bad channel.
    void NoteOff(Note note, int velocity, int offset) override;
    // Throws for a bad channel (portamento re-pitch of the channel's voices).
    virtual void NotePorta(Zone* zone, Voice* voice, Note note, int key, int velocity, int offset);
    void SetPolyPressure(int channel, int key, unsigned char value) override;
    // Controllers 64, 66, 67, 120 and 123 throw for a bad channel.
    void ControlChange(int channel, int controller, unsigned char value) override;
    // Loads the instrument registered at the channel's bank and this program
    // (on a drum channel, the drum location). Throws the registry's
    // "Instrument not found" for an empty location; nothing changes then.
    void ProgramChange(int channel, unsigned char program) override;
    void SetChannelPressure(int channel, unsigned char value) override;
    void SetPitchBend(int channel, unsigned short value) override;
    // The next four throw for a bad channel.
    virtual void SustainPedal(int channel, unsigned char value, int offset);
    virtual void Sostenuto(int channel, unsigned char value, int offset);
    virtual void SoftPedal(int channel, unsigned char value, int offset);
    virtual void AllSoundOff(int channel, int offset);
    // Audio thread, or UI thread while rendering is held off. Stops every
    // voice of the channel at once and returns it to the free list; waiting
    // notes of the channel are dropped. Throws for a bad channel.
    virtual void AllNotesOff(int channel, int offset);
    // Audio thread, or UI thread while rendering is held off: stops at once
    // and frees every active voice that plays one of the zones [first,
    // last) or waits to play one; other voices sound on. Nothing allocates.
    void StopVoicesOfZones(Zone* const* first, Zone* const* last);
    // Every channel to the General MIDI banks (121, drums 120 on channel 9)
    // and program 0. Every channel is visited; the first registry error is
    // rethrown afterwards.
    void GeneralMIDIMode();
    // UI thread: stops the channel's notes and releases its instrument.
    void UnloadInstrument(int channel);

    // Audio thread, once at the start of each control block: whether any
    // voice is active. The engine skips the control update otherwise.
    virtual bool HasSoundingVoices() const;
    // Audio thread: the instrument LFOs of every channel, then every active
    // voice's control update.
    virtual void ControlUpdate();
    // Audio thread, once per sub-block: every active voice renders (voices
    // that end return to the free list), then each channel written to is
    // mixed into the engine.
    virtual void Render();

    // Note handling (audio thread). True when at least one voice started.
    bool StartVoice(SynthChannel* channel, Note note, int key, int velocity, int offset,
                    bool noteOn);
    // Gives a voice the waiting note: the preferred one when it may be
    // stolen, else the active voice of lowest score (Priority + 5 x its
    // rank among the candidates, + 5000 when it plays another note; ties
    // keep the earlier voice). Voices already holding a waiting note or
    // finished are never stolen; without a candidate the note is dropped.
    void StealVoice(Zone* zone, Note note, int key, int velocity, Voice* preferred);

    // The instrument LFO settings of the first channel with an instrument;
    // null for none or an index outside 0-3.
    LFOParams* GetLFOParams(const int& index);
    void RestartLFO(int index);

    // The engine's effect chain and forwards to it; getters answer 0 or
    // false without one.
    EffectsMixer* GetEffectsMixer() const;
    double GetEffectParameter(const int& effect, const int& parameter) const;
    void SetEffectParameter(const int& effect, const int& parameter, const float& value);
    bool GetIsEffectEnabled(const int& effect) const;
    void SetEffectEnable(const int& effect, bool on);

    // Editor (UI thread, rendering held off): sounds a zone on channel 0 in
    // the middle of its key range at full velocity, or stops it again.
    // False when no voice is free (on) or no voice plays the zone (off).
    bool PreviewZone(Zone* zone, bool on);
    // Editor queries over channel 0's instrument at key + its key offset:
    // every zone of the articulations, layers and regions whose key ranges
    // hold the key. GetZonesForNote appends them and is true when it
    // appended any; it stops (false) at a zone that is not a sample zone
    // with sample data. GetZoneForNote gives the first zone that a note-on
    // of the key at full velocity finds (Zone::AnswersNoteOn): of the
    // members of a round-robin group, the first in the tree, whichever's
    // turn it is; resonator is set when it is a resonator zone.
    // UI thread, while the audio thread plays: both only read the tree and
    // the zones' settings, and change no trigger, round-robin or voice
    // state, so asking never changes what a note plays.
    bool GetZonesForNote(int key, std::list<Zone*>* zones);
    bool GetZoneForNote(int key, Zone** zone, bool& resonator);

    // The channel of that index, or null.
    SynthChannel* GetChannel(int index)
    {
        return index >= 0 && index < numChannels ? &channels[size_t(index)] : nullptr;
    }
    int GetNumChannels() const override { return numChannels; }
    // The engine's control period; the plug-in's default without an engine.
    ControlClock GetControlClock() const override;
    CErrorHandler* GetErrorHandler() const { return errorHandler; }

    SynthEngine* engine = nullptr;                  // the owning engine, not owned

    // UI thread: the folders this synth's samples are resolved against: its
    // engine's, or its own when it has no engine.
    SampleFolders& Folders();
    InstrumentManager* instrumentManager = nullptr;  // not owned; outlives the synth
    std::unique_ptr<SynthChannel[]> channels;       // numChannels, index = MIDI channel
    int32_t numVoices = 0;
    int32_t sampleRate = 0;
    std::list<Voice*> freeVoices;    // idle voices; taken from the front, returned to the back
    std::list<Voice*> activeVoices;  // started, sounding and releasing voices in start order
    int32_t numChannels = 0;
    int32_t channelMode = 1;         // 0: every MIDI channel acts as channel 0
    CErrorHandler* errorHandler = nullptr;  // not owned
    bool portaMode = false;          // the last zone started had portamento
    bool noKeyHeld = true;           // no other key of the channel was down
    // Note-offs are ignored; notes play out. UI thread writes, audio thread
    // reads at each note-off. Relaxed: a lone switch that publishes nothing.
    std::atomic<bool> noteOffDisabled{false};
    std::unique_ptr<TriggerManager> triggerManager;

protected:
    // The channel index an operation acts on (channelMode 0 folds to 0).
    int MapChannel(int channel) const { return channelMode == 0 ? 0 : channel; }
    // The channel, or throws "Channel number out of range".
    SynthChannel& CheckedChannel(int channel);
    // Stops and frees the channel's voices; drops waiting notes on it.
    void SilenceChannel(int channel);
    // Moves the active voice at it to the back of the free list.
    void MoveToFree(std::list<Voice*>::iterator it);
    // Stops the active voice at it at once (its waiting note dropped first,
    // so PostRender cannot restart it), lets it finish and frees it.
    void StopAndFree(std::list<Voice*>::iterator it);

private:
    SampleFolders ownFolders_;  // used only without an engine
};

} // namespace corvane
