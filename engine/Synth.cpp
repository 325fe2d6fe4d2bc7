/*
 * Stores the counts and rate a synth is built with and gives the virtual operations do-nothing
 * defaults, so a derived synth overrides just those it handles. The setters for rate and voice
 * count only record the number.
 */
#include "engine/Synth.h"

namespace corvane {

// A negative channel count becomes 0, so no channel index is below it.
Synth::Synth(SynthEngine* e, int voices, int channels, int rate)
    : engine(e), numVoices(voices), sampleRate(rate), numChannels(channels < 0 ? 0 : channels)
{
}

Synth::~Synth() = default;

void Synth::NoteOn(Note, int, int) {}
void Synth::NoteOff(Note, int, int) {}
void Synth::SetPolyPressure(int, int, unsigned char) {}
void Synth::ControlChange(int, int, unsigned char) {}
void Synth::ProgramChange(int, unsigned char) {}
void Synth::SetChannelPressure(int, unsigned char) {}
void Synth::SetPitchBend(int, unsigned short) {}
void Synth::AllNotesOff(int, int) {}

bool Synth::HasSoundingVoices() const { return false; }
void Synth::ControlUpdate() {}
void Synth::Render() {}

void Synth::SetSampleRate(const int& rate) { sampleRate = rate; }
void Synth::SetNumVoices(unsigned int count) { numVoices = int32_t(count); }
void Synth::SetOfflineRender(bool) {}
void Synth::SetTimeInfo(const double&) {}

} // namespace corvane
