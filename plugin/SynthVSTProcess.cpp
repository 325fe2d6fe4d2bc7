// What the instrument object runs on the audio thread: the process calls,
// the host notes routed to the pads, and the hand-off of what the editor
// and the host changed, applied at the start of each ready block; the host
// parameters' calls, which may come on it too. Nothing here allocates,
// locks or waits, and nothing here reaches the editor: its display changes
// are queued for the UI thread.
#include "plugin/SynthVST.h"

#include "engine/control/HostParameters.h"
#include "engine/midi/MidiParser.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"

#include <algorithm>
#include <cmath>

using corvane::MidiMessage;

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kProgramChange = 0xC0;

} // namespace

VstInt32 synthVST::processEvents(VstEvents* events)
{
    // Marked inside before ready is read: a rebuild that clears ready after
    // this point waits for this call.
    corvane::CallMarker::Scope inside(process_);
    if (!ready_.load())
        return 0;
    try {
        // The editor's changes and the host's parameters come before the
        // block's notes.
        ApplyHandOff();
    } catch (...) {
    }
    if (!events)
        return 1;
    const VstInt32 count = events->numEvents;
    // The host's list runs on past the two slots the structure declares;
    // it is read through a pointer to its first slot, never by indexing the
    // declared array beyond its bounds.
    VstEvent* const* list = events->events;
    for (VstInt32 i = 0; i < count; ++i) {
        const VstEvent* event = list[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const MidiMessage message = corvane::MakeMidiMessage(
            uint8_t(midi->midiData[0]), uint8_t(midi->midiData[1]), uint8_t(midi->midiData[2]));
        // A host that places an event before the block gets it at its start.
        const int offset = std::max<VstInt32>(midi->deltaFrames, 0);
        try {
            HandleHostMessage(message, offset);
        } catch (...) {
            // A message the engine refuses is dropped; the others still play.
        }
    }
    return 1;
}

void synthVST::HandleHostMessage(const MidiMessage& message, int offset)
{
    if (message.type == kNoteOn || message.type == kNoteOff) {
        notifyLearnSubscribers(message, offset);
        display_.Post(DisplayQueue::Update::kKeyboard, 0, message, 0.0f);
        display_.Post(DisplayQueue::Update::kPost, -1111, message, 0.0f);
        display_.Post(DisplayQueue::Update::kPost, 31, message, 0.0f);
        return;
    }
    // A program change would load an instrument (file reads, allocation) on
    // this thread; the host selects programs through the dispatcher instead.
    if (message.type == kProgramChange)
        return;
    parser_->ProcessMessage(message, offset);
}

void synthVST::notifyLearnSubscribers(const MidiMessage& message, const int& sampleOffset)
{
    const long id = pads_.LearnedId(message);
    CPadTrigger* pad = id >= 0 ? pads_.ById(id) : nullptr;
    if (!pad)
        return;
    const float value = message.type == kNoteOff ? 0.0f : float(message.data2) / 127.0f;
    display_.Post(DisplayQueue::Update::kPad, int(id), message, value);
    pad->OnEvent(message, sampleOffset);
}

void synthVST::DrainGuiQueue()
{
    MidiMessage message{};
    while (pads_.TakeQueued(message)) {
        if (message.type == kProgramChange)
            continue;
        try {
            parser_->ProcessMessage(message, 0);
        } catch (...) {
        }
    }
}

void synthVST::processReplacing(float**, float** outputs, VstInt32 sampleFrames)
{
    corvane::CallMarker::Scope inside(process_);
    if (!outputs || sampleFrames <= 0)
        return;
    const int channels = std::min(config_->numOutputChannels, cEffect.numOutputs);
    for (int ch = 0; ch < channels; ++ch)
        if (!outputs[ch])
            return;
    bool rendered = false;
    if (ready_.load()) {
        try {
            if (VstTimeInfo* time = getTimeInfo(kVstPpqPosValid | kVstTempoValid |
                                                kVstCyclePosValid | kVstTransportPlaying)) {
                const double tempo = time->tempo;
                if (std::isfinite(tempo) && tempo > 0.0 &&
                    tempo != tempo_.load(std::memory_order_relaxed)) {
                    tempo_.store(tempo, std::memory_order_relaxed);
                    hostTempo_.store(tempo, std::memory_order_relaxed);
                    config_->engine->SetTimeInfo(tempo);
                }
            }
            ApplyHandOff();
            DrainGuiQueue();
            config_->engine->Render(outputs, sampleFrames, channels);
            rendered = true;
        } catch (...) {
            rendered = false;
        }
    }
    bool previewed = false;
    if (channels >= 2 && previewOn_.load()) {
        // After the engine the preview is added; without it, it fills the
        // outputs itself (zeros after its end).
        if (preview_.GetData(outputs, sampleFrames, rendered) == CAudioPlayer::kNothing)
            previewOn_.store(false);
        else
            previewed = true;
    }
    // The meters read the block as the host gets it, the preview in it.
    if (rendered)
        display_.MeasureBlock(outputs, std::min(config_->numOutputChannels, 2), sampleFrames);
    if (!rendered && !previewed)
        for (int ch = 0; ch < channels; ++ch)
            std::fill(outputs[ch], outputs[ch] + sampleFrames, 0.0f);
    else if (!rendered)
        for (int ch = 2; ch < channels; ++ch)
            std::fill(outputs[ch], outputs[ch] + sampleFrames, 0.0f);
}

int synthVST::GetVoiceCount() const
{
    std::size_t count = 0;
    for (const corvane::Synth* synth : {sampler_, resonator_})
        if (synth)
            count += synth->activeVoices.size();
    return int(count);
}


// ---- The hand-off and the host parameters ----------------------------------

void synthVST::ApplyHandOff()
{
    if (zonesHeld_.load())
        return;
    handOff_.Apply(sampler_, resonator_);
    handOff_.ApplyHostValues(params_.TakePending());
}

// Whatever thread the host calls on, the value goes to the bridge and
// nothing else happens here: no lock, no editor call, no engine access. The
// audio thread applies the values at the start of its next ready block; the
// editor gets them at the UI thread's next idle.
void synthVST::setParameter(VstInt32 index, float value)
{
    if (ready_.load())
        params_.Set(index, value);
}

// Atomics only, no zone is touched: any thread, the audio thread too.
float synthVST::getParameter(VstInt32 index)
{
    return ready_.load() ? params_.Get(index) : 0.0f;
}

