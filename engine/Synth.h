// The base of every synth kind: the seam through which MidiParser delivers
// MIDI and SynthEngine drives control updates and rendering. Derived synths
// own their channels and voices; this base keeps only what the engine and
// the dispatcher rely on.
#pragma once

#include "engine/MidiMessage.h"
#include "engine/Serializable.h"

#include <cstdint>

namespace corvane {

class SynthEngine;

class Synth : public velmora::Identifier {
public:
    // UI thread, rendering held off.
    Synth(SynthEngine* engine, int numVoices, int numChannels, int sampleRate);
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;
    virtual ~Synth();

    // MIDI operations. Audio thread (MidiParser::ProcessMessage). channel is
    // below numChannels when they come through the dispatcher.
    virtual void NoteOn(Note note, int velocity, int offset);
    virtual void NoteOff(Note note, int velocity, int offset);
    virtual void SetPolyPressure(int channel, int key, unsigned char value);
    virtual void ControlChange(int channel, int controller, unsigned char value);
    virtual void ProgramChange(int channel, unsigned char program);
    virtual void SetChannelPressure(int channel, unsigned char value);
    virtual void SetPitchBend(int channel, unsigned short value);
    // Audio thread, or UI thread while rendering is held off (the engine
    // silences a synth before destroying it or changing its voice count).
    virtual void AllNotesOff(int channel, int offset);

    // Audio thread, once at the start of each control block: whether any
    // voice is sounding. The engine skips the control update of a synth
    // without sounding voices.
    virtual bool HasSoundingVoices() const;
    // Audio thread, once at the start of each control block when a voice
    // sounds: each channel instrument's LFO update, then every sounding
    // voice's control update.
    virtual void ControlUpdate();
    // Audio thread, once per sub-block of engine->blockFrames frames: mixes
    // the synth's channels into the engine's mix buffer.
    virtual void Render();

    // UI thread, rendering held off.
    virtual void SetSampleRate(const int& rate);
    virtual void SetNumVoices(unsigned int count);
    virtual void SetOfflineRender(bool offline);
    // Audio thread (the shell passes the host tempo before each render).
    virtual void SetTimeInfo(const double& tempo);

    int GetNumChannels() const { return numChannels; }

    SynthEngine* engine = nullptr;  // the owning engine, not owned
    int32_t numVoices = 0;
    int32_t sampleRate = 0;
    int32_t numChannels = 0;
};

} // namespace corvane
