/*
 * Owns the synths, the MIDI players, the mix buffer, the effect chain and the streaming engine,
 * and renders them into the host's buffers. Each host block first lets the players send their
 * messages, then is cut into sub-blocks that end at control-block borders. For each sub-block the
 * synths add into the cleared mix, which is scaled by the master gain and written out; the effect
 * chain then runs once over the whole host block. The timing fields set by ApplyRate and the
 * render loop are shared with the synths' channels, so they must be current before a synth is
 * resized or rendered.
 */
#include "engine/synth/SynthEngine.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/effects/EffectsMixer.h"
#include "engine/core/EngineConstants.h"
#include "engine/core/EngineErrors.h"
#include "engine/midi/MidiFileParser.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/modulation/FunctionTable.h"
#include "engine/synth/Synth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace corvane {

double controllerConversionTable[128];


namespace {

// A control block never exceeds this many frames (about 22 s at 48 kHz).
constexpr double kMaxControlFrames = 1 << 20;

bool IsUsableRate(int rate) { return rate > 0 && rate <= SynthEngine::kMaxSampleRate; }

int32_t ControlFramesFor(double seconds, int rate)
{
    // Rounds to the nearest frame: 0.003 s at 44100 Hz is 132.3 and gives 132. The negated test
    // below also turns NaN into 1 frame.
    double frames = std::trunc(seconds * double(rate) + 0.5);
    if (!(frames >= 1.0))
        frames = 1.0;
    if (frames > kMaxControlFrames)
        frames = kMaxControlFrames;
    return int32_t(frames);
}

// Stops the notes on every channel the synth has (none when it has none).
void SilenceEveryChannel(Synth& synth)
{
    for (int c = 0; c < synth.GetNumChannels(); ++c)
        synth.AllNotesOff(c, 0);
}

} // namespace

void SynthEngine::PopulateConversionTables()
{
    // The table is shared by all engines in the process, and call_once keeps engines built on
    // different threads from filling it together.
    static std::once_flag built;
    std::call_once(built, [] {
        // Stands in for minus infinity, since the logarithm of zero has no finite value.
        controllerConversionTable[0] = -1e100;
        for (int i = 1; i < 128; ++i) {
            const double fraction = double(i) / 127.0;
            controllerConversionTable[i] =
                std::log10(fraction * fraction) * (200.0 * 65536.0) / -double(k96dB);
        }
        controllerConversionTable[127] = 0.0;
    });
}

SynthEngine::SynthEngine(int rate, double controlSeconds)
{
    if (!IsUsableRate(rate))
        rate = kDefaultSampleRate;
    if (!(controlSeconds > 0.0) || !std::isfinite(controlSeconds))
        controlSeconds = kDefaultControlSeconds;
    nominalControlSeconds_ = controlSeconds;
    PopulateConversionTables();
    // The waveform tables are read by LFOs and routes on the audio thread;
    // they are built here so that no audio callback ever builds one.
    FunctionTable::BuildAll();

    const int32_t frames = ControlFramesFor(controlSeconds, rate);
    // Both objects are held by smart pointers until both exist, so a failure in the second frees
    // the first; the destructor does not run for a constructor that throws.
    auto mix = std::make_unique<AudioBuffer>(frames, numChannels, true);
    auto chain = std::make_unique<EffectsMixer>(numChannels, rate);
    mixBuffer = mix.release();
    effectsMixer = chain.release();
    ApplyRate(rate);
}

SynthEngine::~SynthEngine()
{
    // Synths go first, while the mix buffer that their channel routes point to still exists.
    for (Synth* synth : synths)
        delete synth;
    synths.clear();
    for (MidiFilePlayer* player : midiFileParsers)
        delete player;
    midiFileParsers.clear();
    delete mixBuffer;
    mixBuffer = nullptr;
    delete effectsMixer;
    effectsMixer = nullptr;
    if (dfdEngine) {
        dfdEngine->StopReader();
        delete dfdEngine;
        dfdEngine = nullptr;
    }
}

void SynthEngine::ApplyRate(int rate)
{
    sampleRate = rate;
    samplePeriod = 1.0 / double(rate);
    controlFrames = ControlFramesFor(nominalControlSeconds_, rate);
    // Taken from the rounded frame count, not the nominal seconds, so it matches what is rendered:
    // 132 frames at 44100 Hz last 0.002993 s, not 0.003 s.
    controlPeriod = double(controlFrames) / double(rate);
    controlFramesInverse = 1.0 / double(controlFrames);
    blockFrames = 0;
    blockFramesInverse = 1.0;
    // Zero makes the next sub-block start with a control update at the new rate.
    framesToControl = 0;
    sampleRateCents = SampleRateToCents(rate);
    controlPeriodTimecents = LinearToEngineUnits(controlPeriod);
}

void SynthEngine::SetSampleRate(const int& requested)
{
    if (!IsUsableRate(requested))
        return;
    const int rate = requested;
    const int32_t frames = ControlFramesFor(nominalControlSeconds_, rate);
    // Resize first: a failed allocation leaves the engine as it was.
    if (mixBuffer->frames != frames)
        mixBuffer->SetFrameSize(frames);
    // Must precede the synths' calls, because a channel sizes its buffer from the engine's
    // controlFrames.
    ApplyRate(rate);
    for (Synth* synth : synths)
        synth->SetSampleRate(rate);
    effectsMixer->SetSampleRate(float(rate));
}

Synth* SynthEngine::AddSynth(std::unique_ptr<Synth> synth)
{
    if (!synth)
        return nullptr;
    // Ownership is released only after the list holds the pointer, so a failed push_back still
    // frees the synth. List order is also update and render order.
    synths.push_back(synth.get());
    return synth.release();
}

void SynthEngine::DestroySynth(Synth* synth)
{
    const auto it = std::find(synths.begin(), synths.end(), synth);
    if (it == synths.end() || !synth)
        throw SynthEngineException(errorStringSynthObjectNotFound);
    // The synth leaves the list and every player lets go of it before it is silenced and deleted.
    // The smart pointer frees it even if silencing throws.
    synths.erase(it);
    for (MidiFilePlayer* player : midiFileParsers)
        player->DetachSynth(synth);
    std::unique_ptr<Synth> owned(synth);
    SilenceEveryChannel(*owned);
}

MidiFilePlayer* SynthEngine::AddMidiFilePlayer(std::unique_ptr<MidiFilePlayer> player)
{
    if (!player)
        return nullptr;
    midiFileParsers.push_back(player.get());
    return player.release();
}

MidiFileParser* SynthEngine::CreateMidiFileParser(const char* path)
{
    auto player = std::make_unique<MidiFileParser>(path);
    // Kept before the move, which leaves the smart pointer empty.
    MidiFileParser* made = player.get();
    AddMidiFilePlayer(std::move(player));
    return made;
}

void SynthEngine::DestroyMidiFileParser(MidiFilePlayer* player)
{
    const auto it = std::find(midiFileParsers.begin(), midiFileParsers.end(), player);
    if (it == midiFileParsers.end() || !player)
        throw SynthEngineException(errorStringSynthObjectNotFound);
    midiFileParsers.erase(it);
    delete player;
}

void SynthEngine::SetStreamingEngine(std::unique_ptr<StreamingEngine> engine)
{
    if (dfdEngine == engine.get())
        return;
    // The old engine's reader is stopped before the engine is deleted. Passing null removes the
    // engine without a successor.
    if (dfdEngine) {
        dfdEngine->StopReader();
        delete dfdEngine;
    }
    dfdEngine = engine.release();
}

void SynthEngine::SetNumVoices(unsigned int count)
{
    for (Synth* synth : synths) {
        // Notes are stopped before the count changes, so no voice is still playing when the synth
        // alters its pool.
        SilenceEveryChannel(*synth);
        synth->SetNumVoices(count);
    }
}

void SynthEngine::SetOfflineProc(bool offline)
{
    offlineRender = offline;
    for (Synth* synth : synths)
        synth->SetOfflineRender(offline);
}

void SynthEngine::SetTimeInfo(const double& tempo)
{
    for (Synth* synth : synths)
        synth->SetTimeInfo(tempo);
    if (effectsMixer)
        effectsMixer->SetTimeInfo(tempo);
}

void SynthEngine::AddEffect(VelmoraEffects::EFFECT_ID id, std::string path)
{
    if (effectsMixer)
        effectsMixer->InsertEffect(id, path, std::string(), -1);
}

bool SynthEngine::LoadEffectSettings(VelmoraEffects::EFFECT_ID id, std::string& path)
{
    if (!effectsMixer)
        return false;
    // The first effect with this id in chain order takes the preset; a later one with the same id
    // is not reached.
    for (Effect* effect : effectsMixer->effects)
        if (effect->GetID() == id)
            return effect->LoadPreset(path);
    return false;
}

void SynthEngine::RunControlUpdate()
{
    for (Synth* synth : synths) {
        // The try sits inside the loop so that one failing synth does not keep the following ones
        // from updating.
        try {
            if (synth->HasSoundingVoices())
                synth->ControlUpdate();
        } catch (...) {
            // A synth that fails its update is left as it stands this block.
        }
    }
}

namespace {

// The host always gets numbers: the mix is held within single precision's
// range (a sample stored with an absurd gain can reach past it, which gave
// infinities) and a mix that is not a number is silence.
inline float HostSample(double value)
{
    constexpr double kLargest = std::numeric_limits<float>::max();
    const double held = std::clamp(value, -kLargest, kLargest);
    // clamp returns NaN as it is, and only NaN differs from itself, so this comparison picks it
    // out. Compiler options that assume there are no NaNs would break the test.
    return held == held ? static_cast<float>(held) : 0.0f;
}

inline void StoreSample(float* out, double value) { *out = HostSample(value); }
// Double hosts get the same single-precision values as float hosts.
inline void StoreSample(double* out, double value) { *out = static_cast<double>(HostSample(value)); }

} // namespace

template <typename T> void SynthEngine::RenderHost(T** outputs, int frames, int channels)
{
    if (frames <= 0)
        return;
    // Without output buffers the whole render still runs, so players, control clock and voices
    // advance as usual.
    if (!outputs)
        channels = 0;
    if (channels < 0)
        channels = 0;
    // A mono host receives the left side of the mix alone; nothing is folded down.
    T* left = channels > 0 ? outputs[0] : nullptr;
    T* right = channels > 1 ? outputs[1] : nullptr;

    // Players first: their messages reach the synths before any audio.
    const double blockSeconds = double(frames) * samplePeriod;
    for (MidiFilePlayer* player : midiFileParsers) {
        // A player that threw once is skipped in later blocks, whereas a synth that throws is
        // tried again in the next sub-block.
        if (player->failed)
            continue;
        try {
            player->Process(blockSeconds);
        } catch (...) {
            player->failed = true;
        }
    }

    const int stride = mixBuffer->channels;
    int remaining = frames;
    int position = 0;
    while (remaining > 0) {
        // Cleared for each sub-block because the channels add into it and every sub-block starts
        // at frame 0 of the mix.
        mixBuffer->DoClear();
        if (framesToControl <= 0) {
            ++controlBlocks;
            // Runs before blockFrames is set below, so a control update still sees the length of
            // the previous sub-block.
            RunControlUpdate();
            framesToControl = controlFrames;
        }
        // Never longer than the mix buffer, nor past the next control update. With 128 control
        // frames, a first host block of 300 is cut into 128, 128 and 44; the remaining 84 carry
        // over, and the next block of 300 becomes 84, 128 and 88.
        blockFrames = std::min({remaining, int(controlFrames), int(framesToControl)});
        blockFramesInverse = 1.0 / double(blockFrames);
        framesToControl -= blockFrames;
        remaining -= blockFrames;

        for (Synth* synth : synths) {
            try {
                synth->Render();
            } catch (...) {
                // Its share of this sub-block stays silent.
            }
        }

        const double* mix = mixBuffer->data;
        // Read once, so the gain is constant within a sub-block and a change takes effect at the
        // next one.
        const double gain = masterGain.load(std::memory_order_relaxed);
        for (int i = 0; i < blockFrames; ++i) {
            // The mix is interleaved, so the right sample follows the left. The buffer needs at
            // least two channels.
            const double l = gain * mix[size_t(i) * size_t(stride)];
            const double r = gain * mix[size_t(i) * size_t(stride) + 1];
            if (left)
                StoreSample(left + position + i, l);
            if (right)
                StoreSample(right + position + i, r);
        }
        position += blockFrames;
    }

    // The mix fills the first two outputs only. The others are zeroed before the effect chain sees
    // them, and null pointers are skipped.
    for (int c = 2; c < channels; ++c)
        if (T* extra = outputs[c])
            std::fill(extra, extra + frames, T(0));

    try {
        // Works on the host's buffers after the master gain, so that gain also sets the level
        // going into the effects.
        effectsMixer->Render(outputs, frames, channels);
    } catch (...) {
        // The chain's output for this block is whatever it left.
    }
}

void SynthEngine::Render(float** outputs, int frames, int channels) noexcept
{
    // An exception that left a noexcept function would terminate the host process.
    try {
        RenderHost(outputs, frames, channels);
    } catch (...) {
    }
}

void SynthEngine::Render(double** outputs, int frames, int channels) noexcept
{
    try {
        RenderHost(outputs, frames, channels);
    } catch (...) {
    }
}

} // namespace corvane
