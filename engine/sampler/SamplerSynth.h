// The synth that plays instruments made of sample zones with a pool of
// sample voices. It loads the sample data of every sample zone of an
// instrument, from memory (one SampleData per file, shared by the zones
// that name it) or streamed from disk (one DFDFile per file, one
// SampleDataDFD per zone), asking the load-error handler at most once per
// load whether to look for missing files; it keeps the declick table for
// its sample rate and switches between the two playing modes.
//
// Threads: construction, destruction, LoadProgram, LoadSampleData,
// SetDFD, SetSampleRate, SetNumVoices and SetOfflineRender on the UI
// thread while the plug-in shell holds rendering off; the MIDI operations,
// ControlUpdate and Render (the Synth base's) on the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/sampler/FadeTable.h"
#include "engine/sampler/SamplerVoice.h"
#include "engine/synth/Synth.h"

#include <memory>
#include <string>

namespace corvane {

class DFDEngine;
class Instrument;
class SamplerZone;

class SamplerSynth : public Synth {
public:
    // Streams only when dfd is asked for and the engine has a streaming
    // engine; otherwise samples play from memory.
    SamplerSynth(SynthEngine* engine, InstrumentManager* manager, int voices, int channels,
                 int sampleRate, bool dfd);
    // Stops every voice, then frees the voices (and their file views).
    ~SamplerSynth() override;

    // Puts the instrument id on the channel (channel 0 when the synth folds
    // every channel to 0), then loads the sample data of every instrument
    // the registry holds loaded. Nothing when the channel already has it.
    void LoadProgram(int channel, int program) override;
    // Sample rate of the synth; rebuilds the declick table and sizes the
    // voices' render buffer for the engine's control block.
    void SetSampleRate(const int& rate) override;
    // Stops every channel's voices, then replaces the pool with count new
    // voices (with stream views and stream records when streaming).
    void SetNumVoices(unsigned int count) override;
    bool IsValidZoneType(Zone* zone) override;
    void SetOfflineRender(bool offline) override;

    // Loads the sample data of all sample zones of one instrument for the
    // synth's rate, streamed when dfd is set (and a streaming engine exists).
    // Voices still playing zones of the instrument are stopped first.
    void LoadSampleData(Instrument* instrument, bool dfd);
    // UI thread, the zone in no instrument yet: gives it sample data for the
    // file at path (absolute), loaded the way this synth plays: into memory
    // at the synth's rate, or streamed (the file held open, its preloads
    // read). False, the zone's data unchanged, when the file does not load.
    // (Joining the synth's round-robin manager, SetTriggerManager, is the
    // caller's, with rendering held off.)
    bool LoadZoneSample(SamplerZone& zone, const std::string& path);
    // Streaming on or off, with the page size rounded up to a power of two
    // and the memory-mapping switch. Equal settings change the flag only;
    // other settings stop all notes, rebuild the stream pool for the voice
    // count and reload every loaded instrument's samples.
    void SetDFD(bool streaming, unsigned int size, bool memoryMapped);
    // Gives every voice a stream view (on) or takes them away (off).
    void allocateFileViews(bool on);

    // This synth's streaming engine's mapping mode and ring size (false and
    // 0 without one).
    bool GetDFDMemMapMode() const;
    unsigned int GetDFDBuffSize() const;
    static void formatPath(std::string& path);
    static bool CompareFileNames(std::string a, std::string b, bool namesOnly);
    // Fills this synth's declick table for rate.
    void initializeFade(int rate) { fade.Build(rate); }

    bool IsStreaming() const { return dfd; }
    DFDEngine* GetDFDEngine() const { return dfdEngine; }
    SamplerVoice* GetVoice(int index) const
    {
        return index >= 0 && index < numVoices ? &voices[size_t(index)] : nullptr;
    }
    // How often the load-error handler was asked whether to look for
    // missing files (for the editor's statistics and tests).
    int MissingFileQuestions() const { return missingFileQuestions; }

    bool dfd = false;
    std::unique_ptr<SamplerVoice[]> voices;
    DFDEngine* dfdEngine = nullptr;  // the engine's; not owned
    // The declick ramp at this synth's rate: UI thread writes while
    // rendering is held off; the voices read it on the audio thread.
    FadeTable fade;
    AudioBuffer voiceBuffer;         // the voices' render buffer, one control block, stereo

private:
    void MakeVoices(int count);
    void DestroyVoices();
    // Stops (on this thread) every voice playing a zone of the instrument.
    void StopVoicesOf(Instrument* instrument);
    // The missing-file dialogue: true when the user located a file; file
    // then holds the path to load.
    bool AskForMissingFile(const std::string& missing, std::string& file, bool& askFirst,
                           bool& handleMissing);

    int missingFileQuestions = 0;
};

// UI thread, rendering held off. Stores sampleDirectory as the folder
// sample paths are resolved against; with directFromDisk gives the engine a
// streaming engine (pages of streamBufferSize bytes) when it has none, else
// has the existing one keep stream records for numVoices voices; then
// creates a sample synth and appends it to the engine. The spare value is
// not used.
SamplerSynth* CreateSamplerSynth(SynthEngine& engine, InstrumentManager* manager,
                                 std::string sampleDirectory, int sampleRate, int numVoices,
                                 int numChannels, int spare, bool directFromDisk,
                                 unsigned int streamBufferSize);

} // namespace corvane
