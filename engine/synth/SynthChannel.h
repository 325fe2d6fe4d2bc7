// One MIDI channel of a synth: its loaded instrument, its mix into the
// engine, and the controller, RPN, pedal, bank, bend and pressure state that
// articulation groups, modulation connections and voices read.
//
// Threads: Init and the buffer size change on the UI thread while rendering
// is held off; everything else is written by MIDI handling on the audio
// thread and read there by note handling and voice control updates. No
// locks.
#pragma once

#include "engine/dsp/MixerRoute.h"
#include "engine/model/ChannelControls.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace corvane {

class AudioBuffer;
class Instrument;
class SynthEngine;
class Voice;

// Exclusive group id to the voice that last started in it. Kept as a sorted
// vector in storage reserved for every voice of the synth: a voice is in at
// most one group at a time (it leaves when it is freed, stolen or
// restarted), so the audio thread never allocates here.
class ExclusiveGroups {
public:
    // UI thread: room for count entries.
    void Reserve(size_t count) { entries.reserve(count); }
    // The voice of group, or null.
    Voice* Find(int group) const;
    // Makes voice the voice of group. When the storage is full (more voices
    // than were reserved for) the entry is not made rather than allocating.
    void Set(int group, Voice* voice);
    // Removes every entry that names voice.
    void Erase(const Voice* voice);
    // Removes the entry of group.
    void EraseGroup(int group);
    void Clear() { entries.clear(); }
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

private:
    std::vector<std::pair<int, Voice*>> entries;  // sorted by group
};

// The controller state the instrument reads is the ChannelControls base.
class SynthChannel : public ChannelControls {
public:
    static constexpr int kNumRawControllers = 32;
    static constexpr int kNoRPN = 16383;

    // A channel with its reset controller state and no buffer; Init gives it
    // one.
    SynthChannel();
    SynthChannel(const SynthChannel&) = delete;
    SynthChannel& operator=(const SynthChannel&) = delete;
    ~SynthChannel();

    // UI thread: (re)creates the buffer with the engine's control-block
    // length and channel count, routes it into the engine's mix, then
    // resets the controllers.
    void Init(SynthEngine* engine);
    // UI thread: resizes the buffer to the engine's control-block length.
    void ResizeBuffer();
    // Audio thread: every controller, RPN, pedal and pressure value back to
    // its default, and the route to the instrument's volume and pan at
    // once. The bank, the drum flag and the held keys stay: they are not
    // controller state, and a reset sent by a sequencer must not move a
    // channel off its bank.
    void ResetAllControllers();
    // Audio thread: adds the buffer into the engine mix when a voice wrote
    // to it this block, first taking a changed volume, pan or controller
    // gain into the route (ramped over one control block).
    void Mix();

    // The route's gain target: c7^2 x c11^2 x the instrument volume (1.0
    // without an instrument).
    double TargetGain() const;

    // RPN handling (controllers 6, 38, 96, 97).
    void UpdateRPN();
    void IncrementRPN(unsigned char step);
    void DecrementRPN(unsigned char step);
    void IncCoarseTune(unsigned char step);
    void DecCoarseTune(unsigned char step);
    // Adds step and clamps to limit; subtracts step and clamps to 0.
    static void DoIncrementRPN(int& value, int limit, unsigned char step);
    static void DoDecrementRPN(int& value, int limit, unsigned char step);

    AudioBuffer* buffer = nullptr;   // owned; one control block, cleared on request
    MixerRoute route;                // buffer into the engine's mix
    Instrument* instrument = nullptr;  // one registry reference; null when none
    int32_t instrumentId = -1;
    ExclusiveGroups exclusiveGroups;
    double bendRange = 200.0;        // cents
    double fineTune = 0.0;           // cents
    double modRange = 0.0;           // RPN 5 value minus 8192
    int32_t rpn = kNoRPN;            // selected RPN, (MSB << 7) + LSB
    int32_t dataEntry = 0;           // MSB x 128 + LSB
    int32_t fineTuneValue = 8192;    // RPN 1
    int32_t coarseTuneValue = 64;    // RPN 2
    int32_t keyOffset = 0;           // added to every key before zones are searched
    int32_t bendRangeValue = 200;    // RPN 0, cents
    int32_t modRangeValue = 8192;    // RPN 5
    bool sustain = false;
    bool soft = false;
    bool sostenuto = false;
    bool gainChanged = false;        // controllers 7 and 11 moved; the next mix takes the gain
    bool isDrumChannel = false;
    uint8_t rawControllers[kNumRawControllers] = {};  // last 7-bit value of controllers 0-31
    uint8_t bankMSB = 0;
    uint8_t bankLSB = 0;
    int32_t keyDown[kNumKeys] = {};  // 1 while the key is held

private:
    // Steps the selected RPN's value up or down, clamped, and recomputes
    // what derives from it.
    void StepRPN(unsigned char step, bool up);
    void ResetControllerValues();
    // Takes the instrument's volume and pan into the route, clearing its
    // changed flag.
    void TakeInstrumentMix();
};

} // namespace corvane
