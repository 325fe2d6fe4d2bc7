// The root of the synthesis engine: sample rate and control-block length,
// the synths, the stereo mix, the effect chain and the engine-wide statics.
// Render cuts each host block into sub-blocks that never cross a control
// block boundary, runs the control update at each control block start, lets
// every synth render into the mix, copies the mix to the host buffers and
// finally runs the effect chain in place.
//
// Threads: Render, SetTimeInfo and MIDI dispatch run on the host audio
// thread. Construction, destruction, synth creation and destruction,
// SetSampleRate, SetNumVoices, SetOfflineProc and effect loading run on the
// host's other (UI) thread while the plug-in shell holds rendering off. The
// engine takes no locks.
#pragma once

#include "engine/dsp/MixerRoute.h"
#include "engine/core/EngineContext.h"
#include "engine/effects/Effect.h"
#include "engine/io/Serializable.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/modulation/ControlClock.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace corvane {

class AudioBuffer;
class EffectsMixer;
class InstrumentManager;
class MidiFileParser;
class Synth;

// Attenuation curve of 7-bit controller and velocity values as a fraction of
// 96 dB: entry i (1-127) is -(20/96) log10((i/127)^2); entry 0 is -1e100.
// Readers clamp their index to 1..127.
extern double controllerConversionTable[128];

// The direct-from-disk streaming engine as the engine owns it. Destroying
// the engine asks its reader thread to stop and joins it before freeing it.
class StreamingEngine {
public:
    virtual ~StreamingEngine() = default;
    // UI thread: asks the reader thread to stop and returns once it has
    // ended (joined, not polled).
    virtual void StopReader() = 0;
};

class SynthEngine : public velmora::Identifier, public BlockTiming {
public:
    static constexpr int kDefaultSampleRate = 44100;
    static constexpr double kDefaultControlSeconds = ControlClock::kDefaultSeconds;
    // Sample rates above this are not taken (they would ask for absurd
    // buffers); rates of 0 or below are not either.
    static constexpr int kMaxSampleRate = 1536000;

    // UI thread. A sample rate outside 1..kMaxSampleRate gives 44100; a
    // control period that is not a positive number gives 10 ms. A control
    // block is at least one frame.
    SynthEngine(int sampleRate, double controlSeconds);
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;
    // UI thread: destroys the synths, the buffers and the effect chain,
    // then stops and frees the streaming engine.
    virtual ~SynthEngine();

    // Audio thread. Renders frames frames into outputs[0] (left) and
    // outputs[1] (right); only the first `channels` outputs are touched
    // (one output gets the left side, outputs beyond two get silence).
    // Never throws: a synth, player or effect that throws is skipped for
    // the rest of the call (a player for good).
    void Render(float** outputs, int frames, int channels) noexcept;
    void Render(double** outputs, int frames, int channels) noexcept;

    // UI thread, rendering held off. Takes ownership of a synth made for
    // this engine and appends it to the render order; returns it. This is
    // the seam the sampler and resonator synth creators use (they live with
    // their synths, above the engine).
    Synth* AddSynth(std::unique_ptr<Synth> synth);
    // UI thread, rendering held off. Removes the synth, detaches it from
    // every player, silences every channel it has (AllNotesOff on each) and
    // deletes it. Throws
    // SynthEngineException ("Synth object not found") for a synth the
    // engine does not hold.
    void DestroySynth(Synth* synth);

    // UI thread, rendering held off: players of standard MIDI files.
    MidiFilePlayer* AddMidiFilePlayer(std::unique_ptr<MidiFilePlayer> player);
    // UI thread, rendering held off. Reads the standard MIDI file at path
    // into a new player that Render advances; the player's exceptions
    // (MidiParserException) pass out and leave the list as it was.
    MidiFileParser* CreateMidiFileParser(const char* path);
    // Throws SynthEngineException ("Synth object not found") for a player
    // the engine does not hold.
    void DestroyMidiFileParser(MidiFilePlayer* player);

    // UI thread, rendering held off: the streaming engine, made when the
    // first streaming synth is created. Replacing one stops the old reader.
    void SetStreamingEngine(std::unique_ptr<StreamingEngine> engine);
    StreamingEngine* GetStreamingEngine() const { return dfdEngine; }

    // UI thread, rendering held off. A rate outside 1..kMaxSampleRate is
    // ignored. The control block keeps the nominal period given at
    // construction, so rates can change back and forth without drift.
    void SetSampleRate(const int& rate);
    // UI thread, rendering held off. Silences every channel of each synth,
    // then gives it the voice count.
    void SetNumVoices(unsigned int count);
    void SetOfflineProc(bool offline);
    // Audio thread: host tempo in beats per minute.
    void SetTimeInfo(const double& tempo);

    // UI thread, rendering held off: appends the effect bundle at path to
    // the chain (a bundle that does not load leaves the chain unchanged).
    void AddEffect(VelmoraEffects::EFFECT_ID id, std::string path);
    // UI thread: loads a program file into the first effect of that id.
    bool LoadEffectSettings(VelmoraEffects::EFFECT_ID id, std::string& path);

    // Fills controllerConversionTable, once in the process (the first
    // engine made does it; later calls change nothing, so no engine's audio
    // thread ever reads the table while it is written).
    static void PopulateConversionTables();

    // This engine's folders: where its synths resolve sample paths and look
    // for missing samples, and where its instrument files are. Its own, so
    // another engine in the process never redirects its loads. UI thread.
    EngineContext context;

    std::list<Synth*> synths;                    // owned; render order
    std::list<MidiFilePlayer*> midiFileParsers;  // owned; advanced by Render
    AudioBuffer* mixBuffer = nullptr;            // owned; stereo, controlFrames frames
    double samplePeriod = 0.0;
    double controlPeriod = 0.0;                  // controlFrames / sampleRate, seconds
    // UI thread writes, audio thread reads once per sub-block. Relaxed: a
    // lone value that publishes nothing else.
    std::atomic<double> masterGain{1.0};
    int32_t sampleRateCents = 0;
    int32_t controlPeriodTimecents = 0;
    int32_t sampleRate = 0;
    double blockFramesInverse = 1.0;
    int32_t framesToControl = 0;                 // frames before the next control update
    uint64_t controlBlocks = 0;                  // audio thread: control updates run so far
    int32_t numChannels = 2;
    EffectsMixer* effectsMixer = nullptr;        // owned
    bool offlineRender = false;
    StreamingEngine* dfdEngine = nullptr;        // owned

    // The control period asked for at construction, in seconds.
    double GetNominalControlPeriod() const { return nominalControlSeconds_; }

private:
    template <typename T> void RenderHost(T** outputs, int frames, int channels);
    void RunControlUpdate();
    void ApplyRate(int rate);

    double nominalControlSeconds_ = kDefaultControlSeconds;
};

} // namespace corvane
