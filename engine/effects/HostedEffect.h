// The seam between the engine's effect chain and the plug-in layer that
// hosts real effect plug-ins. The engine knows only this interface; the
// plug-in layer installs a factory that makes hosted effects from a bundle
// path, so the engine library stays free of plug-in headers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class IHostedEffect {
public:
    virtual ~IHostedEffect() = default;

    // Any thread: true when the plug-in was loaded and opened.
    virtual bool IsLoaded() const = 0;
    // Any thread: true once the plug-in has failed so that it is no longer
    // called at all (its state can then no longer be asked for).
    virtual bool HasFailed() const { return false; }

    // Audio thread: processes frames of channels in place on buffers
    // (the implementation gives the plug-in separate input and output
    // buffers internally). Never allocates.
    virtual void Process(unsigned int frames, unsigned int channels, float** buffers) = 0;
    virtual void Process(unsigned int frames, unsigned int channels, double** buffers) = 0;

    // UI thread (or any thread the host uses for parameters).
    virtual float GetParameter(unsigned int index) = 0;
    virtual void SetParameter(unsigned int index, float value) = 0;

    // UI thread: the plug-in's state as bytes (a program chunk, or its
    // parameters as 32-bit floats); returns the byte count.
    virtual unsigned int GetState(std::vector<unsigned char>& state) = 0;
    // UI thread: hands a saved state back; false when it is not taken.
    virtual bool SetState(unsigned int size, const unsigned char* data) = 0;
    // UI thread: loads a program file (.fxp).
    virtual bool LoadPreset(const std::string& path) = 0;

    // UI thread, while audio is held off.
    virtual void SetSampleRate(float rate) = 0;
    virtual void SetBlockSize(int frames) = 0;
    virtual int GetInitialDelay() = 0;
    // Audio thread: host tempo in beats per minute.
    virtual void SetTimeInfo(double tempo) = 0;
    // UI thread: resume / suspend processing (mains changed).
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
};

// Makes a hosted effect from a bundle path, a sample rate and the chain's
// channel count. The result may be an effect whose IsLoaded() is false.
using HostedEffectFactory =
    std::function<std::unique_ptr<IHostedEffect>(const std::string& path, int sampleRate, int channels)>;

// UI thread, at start-up: installs the factory the effect chain uses for
// every effect made afterwards. An empty factory (the default) makes no
// hosted effect, so every bundle path counts as not loaded.
// Any UI thread: instruments may be made on several at once.
void SetHostedEffectFactory(HostedEffectFactory factory);
// Installs the factory only when none is installed (one check-and-set, so
// two instruments made at once cannot both replace it); whether it did.
bool SetHostedEffectFactoryIfNone(HostedEffectFactory factory);
// A copy of the factory installed now (empty when none).
HostedEffectFactory GetHostedEffectFactory();

} // namespace velmora
