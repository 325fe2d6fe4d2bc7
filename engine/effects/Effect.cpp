/*
 * Wraps one optional hosted plug-in and forwards calls to it, answering with zero, false or
 * untouched audio when there is none. Processing passes through two separate atomic flags, one for
 * the enabled switch and one for suspension, and both must be set for the plug-in to be called.
 * Serialize saves the bytes GetState collects and, on reading, hands stored bytes back to the
 * plug-in. It also keeps the last chunk's bytes, which GetState falls back on once the plug-in has
 * failed.
 */
#include "engine/effects/Effect.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/QRVFileTypes.h"

#include <climits>

namespace corvane {

Effect::Effect() = default;

Effect::Effect(VelmoraEffects::EFFECT_ID id, const std::string& bundlePath, int sampleRate,
               int channels, const std::string& presetName)
    : id_(id), presetName_(presetName)
{
    // An empty path leaves the member without a plug-in. A virtual call made in a constructor runs
    // this class's own version, not an override.
    if (!bundlePath.empty())
        loadVSTPlugin(bundlePath, sampleRate, channels);
}

Effect::~Effect() = default;

void Effect::loadVSTPlugin(const std::string& bundlePath, int sampleRate, int channels)
{
    const velmora::HostedEffectFactory factory = velmora::GetHostedEffectFactory();
    // The old plug-in is destroyed before the new one is made, and an empty factory leaves none at
    // all.
    plugin_.reset();
    if (factory)
        plugin_ = factory(bundlePath, sampleRate, channels);
    // Clears any earlier suspension, so a plug-in loaded after Suspend runs at once.
    processing_.store(true);
}

bool Effect::IsLoaded() const { return plugin_ && plugin_->IsLoaded(); }

void Effect::Process(unsigned int frames, unsigned int channels, float** buffers)
{
    if (plugin_ && enabled_.load() && processing_.load())
        plugin_->Process(frames, channels, buffers);
}

void Effect::Process(unsigned int frames, unsigned int channels, double** buffers)
{
    if (plugin_ && enabled_.load() && processing_.load())
        plugin_->Process(frames, channels, buffers);
}

float Effect::GetParameter(unsigned int index)
{
    return plugin_ ? plugin_->GetParameter(index) : 0.0f;
}

void Effect::SetParameter(unsigned int index, float value)
{
    if (plugin_)
        plugin_->SetParameter(index, value);
}

unsigned int Effect::GetState(std::vector<unsigned char>& out)
{
    out.clear();
    if (!plugin_)
        return 0;
    // HasFailed is asked again afterwards because the GetState call itself can make the plug-in
    // fail; whatever it left in out is then replaced.
    unsigned int size = plugin_->HasFailed() ? 0 : plugin_->GetState(out);
    // A plug-in that failed (before or now) can no longer be asked: its
    // last known state is kept, so saving does not lose its settings.
    if (plugin_->HasFailed()) {
        out = state_;
        return unsigned(out.size());
    }
    // The smaller of the reported and the delivered size wins, so the return value always matches
    // out: 100 reported with 80 delivered gives 80, and 60 reported with 80 delivered cuts out to
    // 60.
    if (size > out.size())
        size = static_cast<unsigned int>(out.size());
    out.resize(size);
    return size;
}

bool Effect::SetState(unsigned int size, const unsigned char* data)
{
    if (!plugin_)
        return false;
    // state_ is not updated here; only Serialize changes it.
    return plugin_->SetState(size, data);
}

bool Effect::LoadPreset(std::string& path)
{
    if (!plugin_)
        return false;
    // The name is set before loading, so it stays changed even if the plug-in refuses the file.
    setFileName(path);
    return plugin_->LoadPreset(path);
}

void Effect::SetSampleRate(float rate)
{
    if (plugin_)
        plugin_->SetSampleRate(rate);
}

void Effect::SetBlockSize(int frames)
{
    if (plugin_)
        plugin_->SetBlockSize(frames);
}

int Effect::GetInitialDelay() { return plugin_ ? plugin_->GetInitialDelay() : 0; }

void Effect::setFileName(const std::string& path)
{
    // A path without a separator is kept whole, "a/b.fxp" becomes "b.fxp", and a path that ends in
    // a separator gives an empty name.
    const auto cut = path.find_last_of("/\\");
    presetName_ = cut == std::string::npos ? path : path.substr(cut + 1);
}

void Effect::SetTimeInfo(double tempo)
{
    if (plugin_)
        plugin_->SetTimeInfo(tempo);
}

void Effect::Suspend()
{
    // Clearing the flag stops later Process calls but not one already inside the plug-in, so a
    // caller with audio running must wait between HoldProcessing and this call.
    processing_.store(false);
    if (plugin_)
        plugin_->Suspend();
}

void Effect::Resume()
{
    // A running plug-in is left alone: resuming it again would reach it
    // while the audio thread may be inside its processing.
    if (processing_.load())
        return;
    if (plugin_)
        plugin_->Resume();
    // Set only after the plug-in has resumed, or the audio thread could enter it while it is still
    // suspended.
    processing_.store(true);
}

void Effect::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::EFFX_CHUNK;
    chunkVersion = CHUNK_VERSION;
    beginSerialization(stream, &fourcc, write);
    // Version 0 chunks carry no preset name. Otherwise the order is id, state size, state bytes,
    // enabled flag, name, and the write and read halves must keep to it.
    const int32_t version = chunkVersion;

    if (write) {
        int id = id_;
        ioData(stream, id, true);
        std::vector<unsigned char> bytes;
        GetState(bytes);
        // The byte count is passed to ioData as an int, so a larger state is refused.
        if (bytes.size() > size_t(INT_MAX))
            throw FileIOException(errorStringFileWriteError);
        unsigned int size = static_cast<unsigned int>(bytes.size());
        ioData(stream, size, true);
        if (size != 0)
            ioData(stream, bytes.data(), int(size), true);
        bool enabled = enabled_.load();
        ioBool8(stream, enabled, true);
        if (version != 0)
            ioString(stream, presetName_, true);
        endSerialization(stream, true);
        // Stored only once the chunk is complete, so a write that throws leaves the previous
        // state_ in place.
        state_ = std::move(bytes);
        return;
    }

    // Read everything first; commit only a chunk that read whole.
    int id = VelmoraEffects::None;
    ioData(stream, id, false);
    unsigned int size = 0;
    ioData(stream, size, false);
    // Both size checks come before the vector is allocated from a number read out of the stream.
    if (size > unsigned(INT_MAX))
        throw FileIOException(errorStringInvalidFileFormat);
    CheckFitsInChunk(stream, size, 1);
    std::vector<unsigned char> bytes(size);
    if (size != 0)
        ioData(stream, bytes.data(), int(size), false);
    bool enabled = true;
    ioBool8(stream, enabled, false);
    // A version 0 chunk leaves the current name as it is.
    std::string name = presetName_;
    if (version != 0)
        ioString(stream, name, false);
    endSerialization(stream, false);

    // The enum has a fixed 32-bit underlying type, so an id outside the named values survives the
    // cast unchanged.
    id_ = static_cast<VelmoraEffects::EFFECT_ID>(id);
    state_ = std::move(bytes);
    enabled_.store(enabled);
    presetName_ = std::move(name);
    // An empty state leaves the plug-in's settings alone. Without a plug-in the bytes stay
    // available through GetStoredState.
    if (plugin_ && !state_.empty())
        plugin_->SetState(static_cast<unsigned int>(state_.size()), state_.data());
}

} // namespace corvane
