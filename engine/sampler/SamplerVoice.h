// One note of a sample zone: starts the zone's three envelopes and its
// LFOs, picks the render routine for the zone's sample (memory or streamed,
// looped or not, mono or stereo, pitched or at a fixed rate), recomputes
// gain, pan, pitch and filter once per control block from the zone's
// settings and modulation connections, and frees itself when its amplitude
// envelope or its sample has ended.
//
// The note state machine, stealing, the pedal and note-off bookkeeping are
// the Voice base's; this class makes the sound.
//
// Edit points are checked against the data at note start: the voice plays
// 0 <= start <= end <= frames - 1 and loops only when
// 0 <= loop start < loop end <= frames, whatever the zone or the file says.
//
// Threads: construction, Init and SetFileView on the UI thread while
// rendering is held off; everything else on the audio thread, where nothing
// here allocates, locks (beyond the streaming engine's queue lock, taken
// by the file view) or touches a file.
#pragma once

#include "engine/dsp/Filter.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/LFO.h"
#include "engine/synth/Voice.h"

#include <array>
#include <cstdint>

namespace corvane {

class DFDEngine;
class DFDFileView;
class Sample;
class SampleData;
class SamplerZone;

struct FadeTable;

class SamplerVoice : public Voice {
public:
    // UI thread: also takes the owner's declick ramp (none when the owner
    // is not a sample synth).
    void Init(Synth* owner, AudioBuffer* renderBuffer) override;

    static constexpr int kNumLFOs = 7;
    // Source frames a voice advances per output frame at most; a pitch
    // beyond it (modulation run wild) plays at this rate.
    static constexpr double kMaxPhaseIncrement = 1024.0;

    using RenderRoutine = void (SamplerVoice::*)(double* out, int frames);

    // The render routines by name, as the pick at note start gives them:
    // data in memory or streamed from disk (DFD_), with or without the loop,
    // mono or stereo, linear (_lin) or cubic (_cub) interpolation; the
    // nonPitched ones advance at the fixed rate. Audio thread. (Each has a
    // twin compiled for AVX2, which the pick takes where it runs.)
    void interpolateFloat_mono_lin(double* out, int frames);
    void interpolateFloat_stereo_lin(double* out, int frames);
    void interpolateLoopFloat_mono_lin(double* out, int frames);
    void interpolateLoopFloat_stereo_lin(double* out, int frames);
    void DFD_interpolateFloat_mono_lin(double* out, int frames);
    void DFD_interpolateFloat_stereo_lin(double* out, int frames);
    void DFD_interpolateLoopFloat_mono_lin(double* out, int frames);
    void DFD_interpolateLoopFloat_stereo_lin(double* out, int frames);
    void interpolateFloat_mono_cub(double* out, int frames);
    void interpolateFloat_stereo_cub(double* out, int frames);
    void interpolateLoopFloat_mono_cub(double* out, int frames);
    void interpolateLoopFloat_stereo_cub(double* out, int frames);
    void DFD_interpolateFloat_mono_cub(double* out, int frames);
    void DFD_interpolateFloat_stereo_cub(double* out, int frames);
    void DFD_interpolateLoopFloat_mono_cub(double* out, int frames);
    void DFD_interpolateLoopFloat_stereo_cub(double* out, int frames);
    void nonPitched_mono_lin(double* out, int frames);
    void nonPitched_stereo_lin(double* out, int frames);
    void nonPitchedLoop_mono_lin(double* out, int frames);
    void nonPitchedLoop_stereo_lin(double* out, int frames);

    SamplerVoice();
    // Deletes the file view, if any, and lets go of a zone still held.
    ~SamplerVoice() override;

    // UI thread: gives the voice a streaming view (owned; null takes it
    // away and deletes the old one) and the engine that counts underruns.
    void SetFileView(DFDFileView* view, DFDEngine* engine);
    DFDFileView* GetFileView() const { return fileView; }

    bool NoteOn(Zone* playZone, Note playNote, int playKey, int playVelocity, int offset) override;
    bool NoteOff(int velocity, int offset) override;
    void NoteRePitch(Zone* playZone, int playKey) override;
    bool PostRender() override;
    bool StartNote() override;
    void ReleaseNote() override;
    void StopNote() override;
    void StopNoteAt(int offset) override;
    void ControlUpdate() override;
    bool CatchSustainPedal() override;
    void Render() override;
    float Priority() override;
    double GetConnectionOutput(const ControlConnection* connection) override;
    double GetModulatorValue(int source) const override;

    virtual double CalculateGain();
    virtual double CalculatePan();
    virtual int64_t CalculatePhaseIncrement();
    virtual double CalcFilterFreq();
    virtual double CalcFilterReso();
    virtual double CalculatePhaseIncrementFloat();

    // The connection's value before its amount; 0 for no connection.
    double GetControlValue(const ControlConnection* connection) const;

    // The render routine for a case; the table StartNote picks from.
    // interpolation is the voice's interpolationMode: 1 picks the cubic
    // routines, anything else the linear ones; a non-pitched voice plays
    // linearly whatever it says.
    static RenderRoutine PickRoutine(bool streamed, bool loop, int channels, bool nonPitched,
                                     int interpolation);
    // Its twin that adds the frames straight into a stereo bus at the
    // route's steady gains instead of writing them; null for mono data and
    // for the cubic routines (they render into the voice's buffer).
    static RenderRoutine PickBusRoutine(bool streamed, bool loop, int channels, bool nonPitched,
                                        int interpolation);

    // Every render routine also exists compiled for processors with AVX2:
    // the very same arithmetic (no fused multiply-adds), more frames per
    // instruction, so the output is the same bit for bit. The pick uses
    // them while they are switched on, which they are from the start where
    // the processor has AVX2; switching them on elsewhere does nothing.
    // Any thread; a note keeps the routine it started with.
    static bool WideRoutinesAvailable();
    static void UseWideRoutines(bool on);
    static bool UsesWideRoutines();

    // Edit points in force for the note (checked against the data).
    int64_t PlayStart() const { return playStart; }
    int64_t PlayEnd() const { return playEnd; }
    bool PlaysLoop() const { return looping; }
    int64_t LoopStartFrame() const { return loopStartFrame; }
    int64_t LoopEndFrame() const { return loopEndFrame; }

    int32_t targetPitch = 0;             // cents x 65536
    RenderRoutine renderRoutine = nullptr;
    RenderRoutine busRoutine = nullptr;  // PickBusRoutine's for the note
    // Whether a block that needs no filter, fade or gain ramp is added
    // straight into the bus (the same sums as rendering into the voice's
    // buffer and mixing that, without the buffer pass).
    bool addsToBus = true;
    SamplerZone* samplerZone = nullptr;  // one counted reference
    Sample* sample = nullptr;            // the zone's sample
    Envelope ampEnv;
    Envelope pitchEnv;
    Envelope filterEnv;
    std::array<LFO, kNumLFOs> lfo{};     // 0 tremolo, 1 vibrato, 2 filter, 3-6 for connections
    double noteGain = 0.0;
    int32_t currentPitch = 0;            // cents x 65536
    int64_t samplePos = 0;
    double phaseIncrement = 0.0;
    double position = 0.0;
    Filter filter;
    // 0 linear, 1 cubic; read at note start. The instrument sets 0 only.
    int32_t interpolationMode = 0;
    bool delayed = false;                // sounds from the note-off on (trigger type 2)
    bool declick = false;
    bool nonPitched = false;             // fixed rate: 48 kHz source frames at the engine rate
    int32_t glideStep = 0;

private:
    // The control update proper; ControlUpdate runs it at the engine's
    // control ticks once the note has begun.
    void UpdateControls();


    // Renders frames frames of the sample into out. Streamed reads the file
    // view, else the data in memory; Loop plays the loop; Channels is 1 or
    // 2; NonPitched advances at the fixed rate without declick. ToBus (stereo
    // only) adds each frame into out times the route's gains instead.
    template <bool Streamed, bool Loop, int Channels, bool NonPitched, bool ToBus = false>
    void RenderSamples(double* out, int frames);
    // The same routine compiled for processors with AVX2.
    template <bool Streamed, bool Loop, int Channels, bool NonPitched, bool ToBus = false>
    [[gnu::target("avx2")]] void RenderSamplesWide(double* out, int frames);
    // The body both are made from.
    template <bool Streamed, bool Loop, int Channels, bool NonPitched, bool ToBus>
    [[gnu::always_inline]] inline void RenderSamplesBody(double* out, int frames);

    // Cubic interpolation: each output frame is the Catmull-Rom curve
    // through the four frames from its integer position on, between the
    // second and the third (a frame later than the linear routines, which
    // start at the position's own frame). Without loop, taps past the end
    // frame are 0 and the note ends once its position is past the end
    // frame; the fade-out ramp is read at the end frame + 1 - the
    // position's frame. Streamed taps come through the file view and are
    // kept in tapFrames across blocks, since the view hands out each frame
    // only until the voice asks for a later one.
    // The named cubic routines run it; this is their AVX2 twin.
    template <bool Streamed, bool Loop, int Channels>
    [[gnu::target("avx2")]] void RenderCubicWide(double* out, int frames);
    template <bool Streamed, bool Loop, int Channels>
    [[gnu::always_inline]] inline void RenderCubicBody(double* out, int frames);

    // Finishing: lets the zone go and clears what pointed into it.
    void Finish();
    void ReleaseZoneReference();
    // The key-tracked pitch of a key with the sample's tune and rates.
    int32_t KeyPitch(int forKey) const;
    // Pitch offsets of steps 2-6 of the increment, without the glide.
    double PitchCents() const;
    void CheckEditPoints();
    void CountUnderrun();

    DFDFileView* fileView = nullptr;     // owned; null in memory mode
    DFDEngine* streamEngine = nullptr;   // not owned
    SampleData* playData = nullptr;      // the data of the note (the zone holds it)
    int64_t dataFrames = 0;
    int32_t dataChannels = 0;
    int64_t playStart = 0;
    int64_t playEnd = 0;
    int64_t loopStartFrame = 0;
    int64_t loopEndFrame = 0;
    bool looping = false;
    // The note's first control update waits for its first frame: a control
    // tick that falls before the note in the same host block must not run
    // it, or the note would sound differently with another block size.
    bool firstUpdatePending = false;
    // Until the note's first frame has been mixed its control updates set
    // the gain at once instead of ramping to it.
    bool gainAtOnce = false;
    // A choke waiting for its frame: stopOffset frames from the start of
    // the current sub-block.
    bool stopPending = false;
    int32_t stopOffset = 0;
    // Streamed cubic: the samples of taps 0..tapsHeld - 1 of the frame at
    // tapIndex (tap k is frame tapIndex + k, taken round the loop), and
    // whether the position has wrapped since the view was last asked (the
    // next request tells it, so that it restarts its stream at the loop).
    std::array<std::array<float, 2>, 4> tapFrames{};
    int64_t tapIndex = 0;
    int tapsHeld = 0;
    bool tapWrapPending = false;

private:
    const FadeTable* fadeTable_ = nullptr;  // the owner's; read on the audio thread
};

} // namespace corvane
