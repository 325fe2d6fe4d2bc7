// A control's value on its way into the engine: where the value lives (its
// scope) and the write that puts it there, onto the first synth's
// instrument, onto the selected zones or onto their resonator filters, or
// into an effect slot of the chain. The editor makes the writes of its
// controls; the plug-in applies them on the audio thread (ApplyEngineWrite)
// or hands them to the effect chain (ApplyEffectWrite).
//
// Threads: ApplyEngineWrite runs on the audio thread, or on the UI thread
// while nothing renders, and allocates nothing. ApplyEffectWrite runs on the
// UI thread: the effect chain takes values and switches while audio runs.
// The rest is plain data.
#pragma once

namespace corvane {
class Instrument;
class Synth;
class Zone;
} // namespace corvane

namespace kiv {

// Where a control's value lives.
enum class Scope : int
{
    kEditor = -1,      // the editor's own
    kInstrument = 0,   // a parameter of the instrument
    kEffect = 1,       // a parameter of an effect slot
    kZone = 2,         // a parameter of the selected zones
    kResonator = 3,    // a resonator filter parameter of those zones
    // Two scopes no record has: all that is known of them is that a host's
    // read scales their value (0) by the record's kind without clamping it.
    kUnclampedA = 4,
    kUnclampedB = 5,
    kIgnored = 6,      // not reached by the host-parameter calls
};

// One write of a control's value, copied out of the control so that it can
// be handed to the audio thread (nothing in it to allocate or free).
struct EngineWrite
{
    Scope scope = Scope::kEditor;
    // An effect slot's switch: the control value turns the slot on (from
    // 0.5) or off, instead of setting one of its parameters.
    bool effectSwitch = false;
    int engineParamId = 0;
    int effectSlot = 0;
    int filterIndex = 0;
    float engineValue = 0.0f;
    float controlValue = 0.0f;
    // With offsetFlag, a sample zone moves its parameter by offsetAmount
    // within min .. max instead of taking engineValue.
    float offsetAmount = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    bool offsetFlag = false;
};

// The instrument on channel 0 of the synth; null without a synth or an
// instrument. Any thread that may read the synth's channels.
corvane::Instrument* FirstInstrument(corvane::Synth* synth);

// The write of the instrument, zone and resonator scopes: onto firstSynth's
// instrument, or onto each zone of [first, last) (null entries skipped);
// other scopes write nothing.
void ApplyEngineWrite(const EngineWrite& write, corvane::Synth* firstSynth, corvane::Zone* const* first,
                      corvane::Zone* const* last);

// The write of the effect scope onto synth's effect chain: the slot's switch
// or one of its parameters, with the control value. Nothing without a synth
// or for another scope.
void ApplyEffectWrite(const EngineWrite& write, corvane::Synth* synth);

} // namespace kiv
