// One hosted VST 2 effect plug-in: loads its bundle, opens and configures
// it through its dispatcher, processes audio with it, moves its state in
// and out (program chunk or parameter list), reads fxp program files, and
// answers its calls to the host.
//
// A plug-in that fails is taken out of the chain, and the instrument plays
// on without it: one that throws from any call is never called again, not
// even to close it (its library stays loaded until the process ends, as its
// own clean-up cannot be trusted); one whose output is not finite, or
// beyond kMaxOutput (a runaway feedback path that has not overflowed yet),
// has that block passed by dry and is reset (suspended and resumed), and
// one that does it kMaxNonFiniteBlocks blocks running is no longer given
// audio.
//
// Threads: Process runs on the audio thread; SetTimeInfo too. Everything
// else runs on the UI thread, with rendering held off for construction,
// destruction, SetSampleRate and SetBlockSize. The plug-in calls the host
// callback from whichever thread it is on.
#pragma once

#include "engine/effects/HostedEffect.h"
#include "plugin/PluginLoader.h"
#include "plugin/vst/VstInterface.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class VSTWrapper : public IHostedEffect {
public:
    // The most frames handed to the plug-in in one call: longer blocks are
    // processed in slices, so the scratch buffers stay small.
    static constexpr unsigned kMaxSlice = 4096;
    // The block size announced to a plug-in when it is opened and whenever
    // its sample rate changes: the most it will ever be given. (Some effects
    // size their buffers from it and fail with far larger ones.)
    static constexpr VstInt32 kOpenBlockSize = VstInt32(kMaxSlice);
    // A plug-in with more parameters than this has its state read as none.
    static constexpr VstInt32 kMaxStateParams = 10000;
    // Blocks running whose output is not finite (or beyond kMaxOutput)
    // before the plug-in is taken out of the chain.
    static constexpr int kMaxNonFiniteBlocks = 3;
    // The largest output magnitude passed on: +36 dBFS. Beyond it no effect
    // of the chain is doing its job, and the host would get a blast.
    static constexpr double kMaxOutput = 64.0;

    // UI thread: loads the bundle and opens the plug-in. channels is the
    // chain's channel count: a plug-in with more than 2 outputs or more
    // inputs than channels is closed again and the wrapper stays unloaded.
    // A bundle that is missing or does not load prints "Error loading
    // library: " and the path on standard output (an empty path, no slot
    // at all, says nothing).
    VSTWrapper(const std::string& bundlePath, int sampleRate, int channels);
    VSTWrapper(const VSTWrapper&) = delete;
    VSTWrapper& operator=(const VSTWrapper&) = delete;
    // UI thread: closes the plug-in, then releases its library.
    ~VSTWrapper() override;

    bool IsLoaded() const override { return effect_ != nullptr; }
    // Any thread: the plug-in threw and is never called again.
    bool HasFailed() const override { return threw_.load(); }
    // Any thread: the plug-in no longer processes audio (it threw, or kept
    // giving output that is not finite).
    bool IsTakenOut() const { return threw_.load() || takenOut_.load(); }
    // UI thread: the plug-in's name and parameter texts.
    virtual std::string GetName();
    virtual unsigned int GetNumParameters();
    virtual std::string GetParamName(unsigned int index);
    virtual std::string GetFloatParamLabel(unsigned int index);

    float GetParameter(unsigned int index) override;
    void SetParameter(unsigned int index, float value) override;
    unsigned int GetState(std::vector<unsigned char>& state) override;
    bool SetState(unsigned int size, const unsigned char* data) override;
    // Reads an fxp program file ("FxCk" parameters or an "FPCh" chunk) into
    // the plug-in; a stored parameter value that is no number (NaN or
    // infinite) is not passed on, here and in SetState. False for a file of
    // another plug-in or kind; a file cut short or whose sizes exceed it
    // raises FileIOException and changes nothing.
    bool LoadPreset(const std::string& path) override;
    // Cycles the plug-in through suspend and resume at the new rate, which
    // the host callback reports from then on (audioMasterGetSampleRate and
    // the time record). A rate that is not a positive number is ignored.
    void SetSampleRate(float rate) override;
    void SetBlockSize(int frames) override;
    int GetInitialDelay() override;
    void SetTimeInfo(double tempo) override { tempo_.store(tempo); }

    // Audio thread: runs the plug-in on frames of channels, in place on
    // buffers as the chain sees it; the plug-in itself reads from and
    // writes to separate scratch buffers.
    void Process(unsigned int frames, unsigned int channels, float** buffers) override;
    void Process(unsigned int frames, unsigned int channels, double** buffers) override;

    void Resume() override;
    void Suspend() override;

    // The plug-in's calls to the host, for this wrapper.
    VstIntPtr onMasterCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                               void* ptr, float opt);
    // The host callback handed to every plug-in.
    static VstIntPtr masterCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                    VstIntPtr value, void* ptr, float opt);

    // The open plug-in's record (null when not loaded).
    AEffect* GetAEffect() const { return effect_; }
    const std::string& GetPath() const { return path_; }
    // Accepted plug-ins still open, over all wrappers.
    static int GetNumInstances() { return numInstances_.load(); }

private:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    // Runs a call into the plug-in unless it has thrown before; an
    // exception out of it marks it failed. False when the call did not run
    // to its end.
    template <typename Call> bool Guarded(Call&& call) noexcept;
    // Audio thread: a block whose output was not finite or beyond
    // kMaxOutput: reset the plug-in,
    // or take it out when it keeps doing it.
    void OnNonFiniteBlock();
    template <typename T> void ProcessSlices(unsigned int frames, unsigned int channels,
                                             T** buffers);
    // False when the plug-in threw.
    bool RunSlice(float** in, float** out, unsigned int frames);
    bool RunSlice(double** in, double** out, unsigned int frames);
    bool canProcessDouble() const;

    AEffect* effect_ = nullptr;
    // Set by whichever thread met the exception; read by every call.
    std::atomic<bool> threw_{false};
    // Audio thread writes (non-finite output); any thread reads.
    std::atomic<bool> takenOut_{false};
    int nonFiniteBlocks_ = 0;  // audio thread: blocks running with non-finite output
    // UI thread writes (construction, SetSampleRate); the host callback
    // reads it on whatever thread the plug-in calls from. Relaxed: a lone
    // value that publishes nothing else.
    std::atomic<float> sampleRate_;
    std::string path_;
    std::atomic<double> tempo_{60.0};
    VstTimeInfo timeInfo_{};
    int channels_;
    std::unique_ptr<PluginLoader> loader_;

    // Scratch for the plug-in's inputs and outputs, made when it is opened.
    int numInputs_ = 0;
    int numOutputs_ = 0;
    unsigned slice_ = kMaxSlice;  // frames per plug-in call
    std::vector<float> floatIn_, floatOut_;
    std::vector<double> doubleIn_, doubleOut_;
    std::vector<float*> floatInPtr_, floatOutPtr_;
    std::vector<double*> doubleInPtr_, doubleOutPtr_;

    static std::atomic<int> numInstances_;
};

// Calls a plug-in's entry point with the host callback.
AEffect* CallPluginEntry(VstPluginEntryProc entry, audioMasterCallback callback);

// UI thread, at start-up: the engine's effect chain makes its effects as
// VSTWrappers from now on.
void InstallVSTEffectHosting();
// The same, unless the process already chose how hosted effects are made;
// whether it installed them. Any UI thread.
bool InstallVSTEffectHostingIfNone();

} // namespace velmora
