// A synth for tests that records every call the engine and the MIDI
// dispatcher make on it, and writes a known pattern into the engine's mix.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivtest {

// The value the recording synth writes for absolute frame n (left side;
// right is its negative), small enough to survive float conversion exactly
// enough for comparison through float.
inline double PatternAt(long n) { return double(n % 1000) / 1024.0 - 0.25; }

// Turns each recorded call into one line of text. Note, controller and setter calls go to both
// `calls` and the optional log, while control updates and destruction reach only the log. Apart
// from SetSampleRate and SetNumVoices, the overrides do not forward to the base class.
class RecordingSynth : public corvane::Synth {
public:
    // The log is borrowed and may be null; synths given the same log show their calls in one
    // common order. A null engine gives a rate of 44100, but Render needs a real one.
    RecordingSynth(corvane::SynthEngine* engine, std::vector<std::string>* log = nullptr,
                   int channels = 16)
        : Synth(engine, nullptr, 8, channels, engine ? engine->sampleRate : 44100), log_(log)
    {
    }
    ~RecordingSynth() override
    {
        // The flag and the log are both written here, so they must outlive the synth.
        if (destroyed)
            *destroyed = true;
        Log("destroyed");
    }

    void NoteOn(corvane::Note n, int velocity, int offset) override
    {
        Call("NoteOn", n.channel, n.key, velocity, offset);
    }
    void NoteOff(corvane::Note n, int velocity, int offset) override
    {
        Call("NoteOff", n.channel, n.key, velocity, offset);
    }
    void SetPolyPressure(int channel, int key, unsigned char value) override
    {
        Call("PolyPressure", channel, key, value);
    }
    void ControlChange(int channel, int controller, unsigned char value) override
    {
        Call("ControlChange", channel, controller, value);
    }
    void ProgramChange(int channel, unsigned char program) override
    {
        Call("ProgramChange", channel, program);
    }
    void SetChannelPressure(int channel, unsigned char value) override
    {
        Call("ChannelPressure", channel, value);
    }
    void SetPitchBend(int channel, unsigned short value) override
    {
        Call("PitchBend", channel, value);
    }
    void AllNotesOff(int channel, int offset) override { Call("AllNotesOff", channel, offset); }

    // Notes do not change this answer; it stays true until a test clears `sounding`.
    bool HasSoundingVoices() const override { return sounding; }
    void ControlUpdate() override
    {
        // Throws before recording, so a failed update leaves no entry in `updates` or the log.
        if (throwInControlUpdate)
            throw std::runtime_error("control update failed");
        updates.push_back(framesRendered);
        Log("ControlUpdate");
    }
    void Render() override
    {
        const int n = engine->blockFrames;
        // Stored before the possible throw, so a failed render still shows its length here
        // although framesRendered does not advance.
        blocks.push_back(n);
        if (throwInRender)
            throw std::runtime_error("render failed");
        if (writePattern) {
            corvane::AudioBuffer* mix = engine->mixBuffer;
            for (int i = 0; i < n; ++i) {
                // Indexed by absolute frame so the pattern runs on across sub-blocks: after 64
                // frames the next block starts at 64 / 1024 - 0.25 = -0.1875.
                const double v = PatternAt(framesRendered + i);
                // Adds to the interleaved stereo mix, so what is already there is kept.
                mix->data[2 * i] += v;
                mix->data[2 * i + 1] -= v;
            }
            mix->state = corvane::AudioBuffer::kStateWritten;
        }
        framesRendered += n;
    }
    void SetSampleRate(const int& rate) override
    {
        Synth::SetSampleRate(rate);
        Call("SetSampleRate", rate);
    }
    void SetNumVoices(unsigned int count) override
    {
        Synth::SetNumVoices(count);
        Call("SetNumVoices", int(count));
    }
    void SetOfflineRender(bool offline) override { Call("SetOfflineRender", int(offline)); }
    // The tempo is truncated to a whole number: 120.7 is recorded as 120.
    void SetTimeInfo(const double& tempo) override { Call("SetTimeInfo", int(tempo)); }

    std::vector<std::string> calls;
    std::vector<long> updates;  // frame positions of control updates
    std::vector<int> blocks;    // sub-block lengths
    long framesRendered = 0;
    bool sounding = true;
    bool writePattern = false;
    bool throwInRender = false;
    bool throwInControlUpdate = false;
    bool throwOnNote = false;
    bool* destroyed = nullptr;

private:
    // Joins the name and arguments with spaces, as in "NoteOn 0 60 100 0". The int cast makes an
    // unsigned char print as a number, 64 rather than "@".
    template <typename... Args> void Call(const char* name, Args... args)
    {
        std::ostringstream text;
        text << name;
        ((text << ' ' << int(args)), ...);
        calls.push_back(text.str());
        Log(text.str());
        // Comes after the recording, so the note that throws is still listed; NoteOff never throws
        // here.
        if (throwOnNote && (std::string(name) == "NoteOn"))
            throw std::runtime_error("note failed");
    }
    void Log(const std::string& what)
    {
        if (log_)
            log_->push_back(what);
    }
    std::vector<std::string>* log_;
};

} // namespace kivtest
