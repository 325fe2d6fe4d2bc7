// One note of a resonator zone. Two embedded sample voices (non-pitched)
// play the zone's two excitation layers into the chain buffers; chain A
// runs resonator channels 0-2 on layer 1, chain B channels 3-5 on layer 2,
// and the chains may feed each other between the stages. Each channel is a
// tuned resonator (PFilter) with an ordinary Filter before or after it; at
// note start each resonator's delay line is loaded with the transient the
// zone chooses for the key and velocity. At 88.2 kHz and above the chains
// run at half the sample rate.
//
// The note state machine, stealing, the pedal and note-off bookkeeping are
// the Voice base's.
//
// Buffers: Init is given four stereo work buffers of the synth, each at
// least one control block long: 0 and 1 the layer voices' render buffers,
// 2 and 3 the chain A and chain B buffers.
//
// Threads: construction and Init on the UI thread while rendering is held
// off (construction allocates the resonators' delay lines and the
// half-rate buffers); everything else on the audio thread, where nothing
// allocates, locks or touches a file.
#pragma once

#include "engine/dsp/Filter.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/LFO.h"
#include "engine/resonator/PFilter.h"
#include "engine/sampler/SamplerVoice.h"
#include "engine/synth/Voice.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvane {

class AudioBuffer;
class TavelinTransient;
class TavelinZone;

class TavelinVoice : public Voice {
public:
    static constexpr int kNumChannels = 6;
    static constexpr int kNumLayers = 2;
    static constexpr int kNumModules = 4;  // envelopes and LFOs per channel
    // From this sample rate on the chains run at half rate.
    static constexpr int kHalfRateThreshold = 88200;
    // Half-rate frames processed per pass; longer blocks take several passes.
    static constexpr int kHalfRateFrames = 2048;
    // Far past any sound, short of where the resonators' single-precision
    // loops overflow: a chain whose output gets here has run away.
    static constexpr double kRunawayLevel = 1e30;
    // True when a chain's stereo block (frames frames) holds a value beyond
    // kRunawayLevel either way or one that is not a number. Audio thread.
    static bool RanAway(const double* stereo, int frames);

    TavelinVoice();
    ~TavelinVoice() override;

    // buffers points at four stereo work buffers (see the file comment).
    void Init(Synth* owner, AudioBuffer* buffers) override;
    bool NoteOn(Zone* playZone, Note playNote, int playKey, int playVelocity, int offset) override;
    bool NoteOff(int velocity, int offset) override;
    void NoteRePitch(Zone* playZone, int playKey) override;
    void DoRelease() override;
    void Stolen(Zone* nextZone, Note nextNote, int nextKey, int nextVelocity) override;
    void SustainPedal() override;
    bool PostRender() override;
    bool StartNote() override;
    void ReleaseNote() override;
    void StopNote() override;
    void ControlUpdate() override;
    bool CatchSustainPedal() override;
    void Render() override;
    float Priority() override;
    double GetConnectionOutput(const ControlConnection* connection) override;
    double GetModulatorValue(int source) const override;

    virtual double CalcFilterFreq(int c);
    virtual double CalcFilterReso(int c);

    // Loads each resonator's delay line with the chosen transient (or
    // clears it).
    void LoadTransients();
    // Runs the chains over A and B (interleaved stereo, frames long), at
    // half rate from kHalfRateThreshold on.
    void Process(double* a, double* b, int frames, int channels);
    // One channel: its filter (before or after) and its resonator.
    void TypeX_Process(int c, double* buffer, double* second, int frames, int channels);
    double CalculateAmp(int c);
    float CalcSlitHeight(int c);
    int32_t CalcSlitSpacePitch(int c);
    float CalcPFiltInputGain(int c);
    static float GetTypeGainBalanceInput(int type);
    static float GetTypeGainBalanceTransient(int type);
    void SetAmplitude(int c, double amp, bool immediate);
    void SetHeight(int c, float height, bool immediate);
    void SetGain(int c, float gain);
    void SetPitch(int c, int32_t pitch, bool immediate);
    // The connection's value before its amount; 1.0 for a negative source.
    double GetControlValue(const ControlConnection* connection) const;

    // For tests and diagnostics.
    PFilter& Resonator(int c) { return resonators[size_t(c)]; }
    Filter& ChannelFilter(int c) { return filters[size_t(c)]; }
    SamplerVoice& LayerVoice(int layer) { return layerVoices[size_t(layer)]; }
    TavelinZone* GetTavelinZone() const { return tavelinZone; }
    TavelinTransient* ChosenTransient(int c) const { return transients[size_t(c)]; }
    const Envelope& ChannelEnvelope(int module, int c) const { return envelopes[size_t(module)][size_t(c)]; }
    int32_t CurrentPitch() const { return currentPitch; }
    int32_t TargetPitch() const { return targetPitch; }
    int32_t ControllerPitch(int c) const { return controllerPitch[size_t(c)]; }
    bool IsDelayed() const { return delayed; }
    bool RunsAtHalfRate() const;

private:
    void Finish();
    void ReleaseZoneReference();
    // The key a layer voice plays: key + whole semitones of its coarse tune.
    int LayerKey(int layer) const;
    // The controller term of the pitch for channel c (in 1/32768 octave);
    // false when the controller value is out of range.
    bool ControllerPitchTarget(int c, int32_t& target) const;
    int32_t ResonatorRate() const;
    // The three stages of both chains over n frames of a and b.
    void RunChains(double* a, double* b, int n);
    bool HasResonator(int c) const;
    bool PassesOn(int c) const;

    int32_t targetPitch = 0;  // cents x 65536
    std::array<PFilter, kNumChannels> resonators;  // a 64 KiB delay line each
    std::array<Filter, kNumChannels> filters;
    AudioBuffer* buffers = nullptr;  // the synth's four work buffers; not owned
    TavelinZone* tavelinZone = nullptr;  // one counted reference while a note plays
    std::array<SamplerVoice, kNumLayers> layerVoices;
    std::array<TavelinTransient*, kNumChannels> transients{};  // not owned
    std::array<std::array<LFO, kNumChannels>, kNumModules> lfos{};
    std::array<std::array<Envelope, kNumChannels>, kNumModules> envelopes{};
    bool delayed = false;  // trigger at note-off: the next note-off only clears it
    int32_t currentPitch = 0;
    int32_t glideStep = 0;
    std::array<int32_t, kNumChannels> controllerPitch{};
    std::array<int32_t, kNumChannels> controllerPitchTarget{};
    std::array<float, kNumChannels> ampCompensation{};
    std::array<int32_t, 2> lastResonator{};  // of chain A and chain B
    std::array<bool, 2> characterFilter{};
    bool immediate = false;
    std::unique_ptr<double[]> halfRate;  // two stereo buffers of kHalfRateFrames
};

} // namespace corvane
