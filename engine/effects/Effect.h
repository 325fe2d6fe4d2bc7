// One member of the engine's effect chain: an effect id, the hosted effect
// plug-in behind it, an enabled flag and a preset name, persisted as the
// "EFFX" chunk.
#pragma once

#include "engine/effects/HostedEffect.h"
#include "engine/io/Serializable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct VelmoraEffects {
    enum EFFECT_ID : int32_t {
        None = -1,
        Reverb = 0,
        Chorus = 2,
        Delay = 3,
        Equalizer = 5,
    };
};

class Effect : public velmora::Serializable {
public:
    static constexpr int32_t CHUNK_VERSION = 1;

    // UI thread: the holder a stored member is read into: no plug-in, id -1,
    // empty preset name, enabled, no state.
    Effect();
    // UI thread: loads the hosted effect from bundlePath when it is not
    // empty; the member keeps what the factory made whether or not it loaded.
    Effect(VelmoraEffects::EFFECT_ID id, const std::string& bundlePath, int sampleRate,
           int channels, const std::string& presetName);
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    virtual ~Effect();

    // UI thread. Reads or writes the "EFFX" chunk. Reading checks every
    // length against the chunk, then commits id, state, enabled flag and
    // name together and hands a non-empty state to the plug-in; a bad chunk
    // changes nothing.
    void Serialize(std::iostream* stream, bool write) override;

    // Audio thread: the plug-in's processing in place, when there is one,
    // the member is enabled and its plug-in is not suspended; otherwise the
    // audio passes unchanged.
    virtual void Process(unsigned int frames, unsigned int channels, float** buffers);
    virtual void Process(unsigned int frames, unsigned int channels, double** buffers);

    // UI thread (parameters may come from the host's automation thread).
    virtual float GetParameter(unsigned int index);
    virtual void SetParameter(unsigned int index, float value);
    // UI thread: the plug-in's state as bytes; returns the byte count.
    virtual unsigned int GetState(std::vector<unsigned char>& out);
    // UI thread: hands a saved state to the plug-in; false without one.
    virtual bool SetState(unsigned int size, const unsigned char* data);
    // UI thread: the preset name becomes the file-name part of path, then
    // the plug-in loads the program file.
    virtual bool LoadPreset(std::string& path);
    // UI thread, rendering held off.
    virtual void SetSampleRate(float rate);
    virtual void SetBlockSize(int frames);
    virtual int GetInitialDelay();

    // Any thread.
    virtual VelmoraEffects::EFFECT_ID GetID() const { return id_; }
    virtual bool GetEnabled() const { return enabled_.load(); }
    // UI thread: changes only the flag (the render reads it).
    virtual void SetEnabled(bool on) { enabled_.store(on); }
    virtual bool IsLoaded() const;
    virtual std::string GetPresetName() const { return presetName_; }
    // UI thread: makes the hosted effect through the installed factory.
    virtual void loadVSTPlugin(const std::string& bundlePath, int sampleRate, int channels);
    // UI thread: keeps what follows the later of the last '/' and '\\'.
    virtual void setFileName(const std::string& path);

    // Audio thread: host tempo in beats per minute.
    void SetTimeInfo(double tempo);
    // UI thread. Suspend stops the render from calling the plug-in, then
    // suspends it; the chain waits for the audio thread to leave the chain
    // between the two (EffectsMixer). Resume resumes a suspended plug-in,
    // then lets the render call it again; a running one is left alone.
    void Suspend();
    void Resume();
    // UI thread: the first half of Suspend: the render stops calling the
    // plug-in from its next pass on.
    void HoldProcessing() { processing_.store(false); }
    bool IsProcessing() const { return processing_.load(); }

    bool HasPlugin() const { return plugin_ != nullptr; }
    velmora::IHostedEffect* HostedPlugin() const { return plugin_.get(); }
    // The state of the last chunk written or read.
    const std::vector<unsigned char>& GetStoredState() const { return state_; }

private:
    std::unique_ptr<velmora::IHostedEffect> plugin_;
    VelmoraEffects::EFFECT_ID id_ = VelmoraEffects::None;
    std::string presetName_;
    // UI thread writes, audio thread reads in Process. Both are one side of
    // the chain's suspend hand-shake (EffectsMixer): the UI thread stores
    // them and then reads the chain's render flag, the audio thread stores
    // that flag and then reads these; only sequential consistency keeps
    // both from reading the old values, so every access is seq_cst.
    std::atomic<bool> enabled_{true};
    std::atomic<bool> processing_{true};  // false while the plug-in is suspended
    std::vector<unsigned char> state_;
};

} // namespace corvane
