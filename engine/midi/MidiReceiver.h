// What MIDI dispatch plays into: a receiver of decoded channel messages (the
// synths are receivers), and a standard MIDI file player as the engine
// drives it.
#pragma once

#include "engine/midi/MidiMessage.h"

namespace corvane {

// Audio thread: the channel operations a MidiParser dispatches. Operations
// may throw (a synth's "Channel number out of range"); the dispatcher lets
// the exception pass.
class MidiReceiver {
public:
    // Messages on channels from this count up are not dispatched.
    virtual int GetNumChannels() const = 0;
    virtual void NoteOn(Note note, int velocity, int offset) = 0;
    virtual void NoteOff(Note note, int velocity, int offset) = 0;
    virtual void SetPolyPressure(int channel, int key, unsigned char value) = 0;
    virtual void ControlChange(int channel, int controller, unsigned char value) = 0;
    virtual void ProgramChange(int channel, unsigned char program) = 0;
    virtual void SetChannelPressure(int channel, unsigned char value) = 0;
    virtual void SetPitchBend(int channel, unsigned short value) = 0;

protected:
    ~MidiReceiver() = default;
};

// A standard MIDI file player as the engine drives it: advanced by the
// duration of each host block before any audio of the block is rendered.
class MidiFilePlayer {
public:
    virtual ~MidiFilePlayer() = default;
    // Audio thread: plays every event that falls due within seconds.
    virtual void Process(double seconds) = 0;
    // UI thread, rendering held off: stop playing into a receiver that is
    // about to be destroyed.
    virtual void DetachSynth(MidiReceiver*) {}

    // Audio thread: set by the engine when Process threw; the player is
    // then left where it failed and no longer advanced.
    bool failed = false;
};

} // namespace corvane
