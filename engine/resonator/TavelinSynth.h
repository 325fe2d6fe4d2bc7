// The synth that plays instruments made of resonator zones with a pool of
// resonator voices. It loads the samples of every resonator zone of an
// instrument, both excitation layers and every transient, through one
// cache per loading pass keyed by (path, rate), so that zones naming the
// same file at the same rate share one loaded SampleData; it asks the
// load-error handler at most once per pass whether to look for missing
// files. Transients load at half the rate from 88.2 kHz on, where the
// voices run their resonators at half rate.
//
// The synth owns the voices' four stereo work buffers (two layer render
// buffers, two chain buffers), one control block long, resized when the
// sample rate changes.
//
// Threads: construction, destruction, LoadProgram, LoadSampleData,
// SetSampleRate and SetNumVoices on the UI thread while the plug-in shell
// holds rendering off; the MIDI operations, ControlUpdate and Render (the
// Synth base's) on the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/resonator/TavelinVoice.h"
#include "engine/synth/Synth.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace corvane {

class Instrument;
class SampleData;

class TavelinSynth : public Synth {
public:
    static constexpr int kNumWorkBuffers = 4;
    // One loading pass's samples by (path, rate); each entry holds one
    // reference while the pass runs.
    using SampleCache = std::map<std::pair<std::string, int>, SampleData*>;

    TavelinSynth(SynthEngine* engine, InstrumentManager* manager, int voices, int channels,
                 int sampleRate);
    // Stops every voice, then frees the voices.
    ~TavelinSynth() override;

    // Puts the instrument id on the channel (channel 0 when the synth folds
    // every channel to 0), then loads the samples of every instrument the
    // registry holds loaded whose samples are not loaded for this synth's
    // rates yet (an instrument that is ready keeps its data and its playing
    // notes). Nothing when the channel already has it.
    void LoadProgram(int channel, int program) override;
    // Resizes the work buffers for the engine's control block.
    void SetSampleRate(const int& rate) override;
    // Stops every channel's voices, then replaces the pool.
    void SetNumVoices(unsigned int count) override;
    // Resonator zones only.
    bool IsValidZoneType(Zone* zone) override;

    // Loads the layer and transient samples of every resonator zone of the
    // instrument for the synth's rate and hands each zone the shared data;
    // joins the zones to the synth's round robin. Voices still playing zones
    // of the instrument are stopped first (they would read the data being
    // replaced). Null does nothing. The flag is not used.
    void LoadSampleData(Instrument* instrument, bool unused = false);
    // Loads a copy of source at rate into the cache under (path, rate),
    // once per pass, asking about a file that does not load.
    void sampleLoader(const std::string& path, SampleData* source, SampleCache& cache,
                      int sampleRate);
    // The rate transients load at: half the synth's rate from 88.2 kHz on.
    int TransientRate() const;

    TavelinVoice* GetVoice(int index) const
    {
        return index >= 0 && index < numVoices ? &voices[size_t(index)] : nullptr;
    }
    AudioBuffer* GetWorkBuffers() { return workBuffers.data(); }
    // How often the handler was asked whether to look for missing files.
    int MissingFileQuestions() const { return missingFileQuestions; }

    bool askMissing = true;      // ask ShouldHandleMissingFiles at the next failure
    bool locateMissing = false;  // the user agreed to locate missing files in this pass
    std::unique_ptr<TavelinVoice[]> voices;

    // Whether every resonator zone of the instrument has its samples loaded
    // at this synth's rates and plays in its round robin.
    bool IsReady(Instrument* instrument) const;

private:
    void MakeVoices(int count);
    void StopVoicesOf(Instrument* instrument);
    void DestroyVoices();
    void SizeWorkBuffers();

    std::array<AudioBuffer, kNumWorkBuffers> workBuffers;
    int missingFileQuestions = 0;
};

// UI thread, rendering held off. Stores sampleDirectory as the folder
// sample paths are resolved against, then creates a resonator synth and
// appends it to the engine.
TavelinSynth* CreateTavelinSynth(SynthEngine& engine, InstrumentManager* manager,
                                 std::string sampleDirectory, int sampleRate, int numVoices,
                                 int numChannels);

} // namespace corvane
