// An offline VST 2.4 host for one instrument: loads a Linux VST 2 plug-in
// (a bundle folder or a .so), sets it up at a sample rate and block size,
// selects a program or restores a saved state chunk, and renders timed MIDI
// events into it with each event on its own sample. Rendering runs on the
// calling thread as fast as the plug-in allows; the plug-in is told it is
// processing offline.
#pragma once

#include "engine/midi/MidiEventList.h"
#include "plugin/PluginLoader.h"
#include "plugin/vst/VstInterface.h"

#include <functional>
#include <string>
#include <vector>

namespace kivhost {

struct RenderResult {
    std::vector<std::vector<float>> channels;  // left, right (empty when a sink took them)
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;  // the plug-in's, without the sink's time
    long long eventsSent = 0;
    bool sinkFailed = false;  // the sink refused a block; rendering stopped there
    // The rendering thread over the whole render (the sink's time too), as
    // the system counted it: elapsed, on a core, and runnable but waiting
    // for one; what is left of the elapsed time it was blocked (on a lock,
    // another thread or the disk). Negative where the system does not say.
    double threadWallSeconds = 0.0;
    double threadCpuSeconds = -1.0;
    double threadQueuedSeconds = -1.0;
};

// Takes each rendered block as it comes: frames samples of the left and the
// right channel. False stops the render.
using BlockSink = std::function<bool(const float* const* channels, int frames)>;

class OfflineHost {
public:
    OfflineHost() = default;
    OfflineHost(const OfflineHost&) = delete;
    OfflineHost& operator=(const OfflineHost&) = delete;
    // Stops and closes the plug-in.
    ~OfflineHost();

    // Loads and opens the plug-in and prepares it for rate and block
    // frames. False with the reason in error.
    bool Load(const std::string& path, int sampleRate, int blockSize, std::string& error);
    // Selects program (0..numPrograms-1).
    bool SelectProgram(int program, std::string& error);
    int CurrentProgram() const;
    // The number of the program the plug-in names exactly name, or -1.
    int FindProgram(const std::string& name) const;
    // The plug-in's state chunk (the bank form) to a file, and back.
    bool SaveChunk(const std::string& file, std::string& error);
    bool RestoreChunk(const std::string& file, std::string& error);

    // Renders the events (ordered by time) and tailSeconds after the last
    // one. Turns the plug-in on first if it is not yet. Without a sink the
    // audio is collected in the result's channels; with one each block goes
    // to the sink instead (a long render then never sits in memory whole).
    RenderResult Render(const std::vector<corvane::TimedMidiEvent>& events, double tailSeconds,
                        const BlockSink& sink = {});

    AEffect* Effect() const { return effect_; }
    int SampleRate() const { return rate_; }
    std::string Name() const;

    // The host callback the plug-in calls.
    static VstIntPtr Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* ptr, float opt);

private:
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) const;
    void Resume();
    void Close();

    velmora::PluginLoader loader_;
    AEffect* effect_ = nullptr;
    int rate_ = 44100;
    int block_ = 256;
    bool running_ = false;
    VstTimeInfo time_{};
};

} // namespace kivhost
