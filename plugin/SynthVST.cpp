// The instrument object's host face: the entry, construction and
// destruction, the host's queries, and the audio thread's process calls.
// Its other parts live beside it: SynthVSTEngine.cpp (engine life cycle),
// SynthVSTParameters.cpp (parameter bridge), SynthVSTPads.cpp (pad bank),
// SynthVSTConfig.cpp (configuration and data folder), SynthVSTChunk.cpp
// (state chunk).
#include "plugin/SynthVST.h"

#include "engine/core/ErrorHandler.h"
#include "engine/model/InstrumentManager.h"
#include "engine/model/QRVFile.h"
#include "engine/midi/MidiParser.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "plugin/HostText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using corvane::MidiMessage;

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kProgramChange = 0xC0;

} // namespace

// ---- Entry -----------------------------------------------------------------

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new synthVST(audioMaster);
}

AEffect* KivPluginEntry(audioMasterCallback audioMaster)
{
    if (!audioMaster)
        return nullptr;
    try {
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        AudioEffect* effect = createEffectInstance(audioMaster);
        return effect ? effect->getAeffect() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// ---- Construction and destruction -----------------------------------------

synthVST::synthVST(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, 128, 16), config_(std::make_unique<SynthConfig>())
{
    ready_.store(false);
    loaded_.store(false);
    parser_ = new corvane::MidiParser();
    if (audioMaster) {
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing(true);
        isSynth(true);
        setUniqueID(MakeVstFourCC('t', 'K', 'i', 'v'));
        programsAreChunks(true);
    }
    // The window is made when the host first asks about it.
    setFlag(effFlagsHasEditor, true);
    // Whatever fails below leaves an instrument that is not ready and
    // renders silence; nothing escapes to the host.
    try {
        initProcess();
        config_->useDFD = true;
        // There is no editor window yet: the plug-in scans the instrument
        // folder itself, as its editor does.
        ScanAndAddFilesToList();
        leftPeak_.store(0.0f);
        rightPeak_.store(0.0f);
        tempo_.store(60.0);
        errorHandler_ = MakeLoadErrorHandler();
        suspendSynth();
        updateLearnSubscriberData();
        setProgram(0);
    } catch (...) {
        ready_.store(false);
    }
}

synthVST::~synthVST()
{
    try {
        suspendSynth();
    } catch (...) {
    }
    ResetHandOff();
    ClearEditorSide();
    shellEditor_ = nullptr;
    delete parser_;
    parser_ = nullptr;
    if (config_) {
        delete config_->loader;
        delete config_->instrumentManager;
        delete config_->engine;
        config_.reset();
    }
    // The editor goes once: the base class would delete it again.
    delete editor;
    editor = nullptr;
    errorHandler_.reset();
    for (CPadTrigger* pad : pads_)
        delete pad;
    pads_.clear();
}

// ---- Host calls ------------------------------------------------------------

VstIntPtr synthVST::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt)
{
    try {
        // The editor keeps the host's knob mode, which may come before the
        // window is first asked for.
        if (opcode == effEditGetRect || opcode == effEditOpen || opcode == effSetEditKnobMode)
            GetOrCreateEditor();
        if (opcode == effEditIdle || opcode == effIdle) {
            ApplyDisplayUpdates();
            ApplyParametersToEditor();
            FlushCommands();
            if (ReclaimCommands() && shellEditor_)
                shellEditor_->BuildZoneList();
        }
        // Asked of any index: a name outside the host parameters is
        // "Reserved", and a program outside the list (or of an empty list)
        // has an empty name; both answer.
        if (opcode == effGetParamName)
            return ptr ? (getParameterName(index, static_cast<char*>(ptr)), 0) : 0;
        if (opcode == effGetProgramNameIndexed)
            return ptr && getProgramNameIndexed(VstInt32(value), index, static_cast<char*>(ptr))
                       ? 1
                       : 0;
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void synthVST::getProgramName(char* name)
{
    if (!name)
        return;
    name[0] = 0;
    if (curProgram >= 0)
        getProgramNameIndexed(0, curProgram, name);
}

bool synthVST::getProgramNameIndexed(VstInt32, VstInt32 index, char* text)
{
    if (!text)
        return false;
    text[0] = 0;
    // A restored state can bring back a program of a longer list: outside
    // the list the name is empty.
    if (index >= 0 && std::size_t(index) < programs_.size())
        kiv::HostCopy(text, programs_[std::size_t(index)].fileName.c_str(), kVstMaxProgNameLen);
    return true;
}

void synthVST::setProgramName(char* name)
{
    if (!name || curProgram < 0 || std::size_t(curProgram) >= programs_.size())
        return;
    programs_[std::size_t(curProgram)].fileName.assign(name, strnlen(name, kVstMaxProgNameLen));
}

bool synthVST::getOutputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (index < 0 || index > 1 || !properties)
        return false;
    char text[64] = "THE Kiv";
    int2string(index + 1, text + std::strlen(text), 10);
    // The text, then zeros to the end of the label (its last byte included).
    std::memset(properties->label, 0, sizeof(properties->label));
    std::memcpy(properties->label, text,
                std::min(std::strlen(text), sizeof(properties->label) - 1));
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

VstIntPtr synthVST::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (shellEditor_)
        shellEditor_->vendorSpecific(index, value, ptr, opt);
    return 1;
}

bool synthVST::getMidiKeyName(VstInt32, VstMidiKeyName* key)
{
    if (key) {
        key->keyName[0] = 0;
        key->reserved = 0;
        key->flags = 0;
    }
    return false;
}

int synthVST::GetVoiceCount() const
{
    std::size_t count = 0;
    for (const corvane::Synth* synth : {sampler_, resonator_})
        if (synth)
            count += synth->activeVoices.size();
    return int(count);
}

bool synthVST::getEffectName(char* name)
{
    kiv::HostCopy(name, "THE Kiv", kVstMaxEffectNameLen);
    return true;
}

bool synthVST::getVendorString(char* text)
{
    kiv::HostCopy(text, "Brennick Professional", kVstMaxVendorStrLen);
    return true;
}

bool synthVST::getProductString(char* text)
{
    kiv::HostCopy(text, "THE Kiv", kVstMaxProductStrLen);
    return true;
}

VstInt32 synthVST::canDo(char* text)
{
    for (const char* can : {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames",
                            "receiveVstTimeInfo"})
        if (std::strcmp(text, can) == 0)
            return 1;
    return -1;
}

// ---- Audio thread ----------------------------------------------------------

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
        PostDisplay(DisplayUpdate::kKeyboard, 0, message, 0.0f);
        PostDisplay(DisplayUpdate::kPost, -1111, message, 0.0f);
        PostDisplay(DisplayUpdate::kPost, 31, message, 0.0f);
        return;
    }
    // A program change would load an instrument (file reads, allocation) on
    // this thread; the host selects programs through the dispatcher instead.
    if (message.type == kProgramChange)
        return;
    parser_->ProcessMessage(message, offset);
}

void synthVST::DrainGuiQueue()
{
    MidiMessage message{};
    while (guiMidiQueue_.Pop(message)) {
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
        UpdatePeaks(outputs, sampleFrames);
    if (!rendered && !previewed)
        for (int ch = 0; ch < channels; ++ch)
            std::fill(outputs[ch], outputs[ch] + sampleFrames, 0.0f);
    else if (!rendered)
        for (int ch = 2; ch < channels; ++ch)
            std::fill(outputs[ch], outputs[ch] + sampleFrames, 0.0f);
}

int synthVST::PlayPreview(const std::string& path)
{
    StopPreview();
    const int answer = preview_.Play(path, config_->sampleRate);
    if (answer == CAudioPlayer::kStarted)
        previewOn_.store(true);
    return answer;
}

int synthVST::StopPreview()
{
    previewOn_.store(false);
    WaitForProcessCall();
    return preview_.Stop();
}

void synthVST::UpdatePeaks(float** outputs, int frames)
{
    std::atomic<float>* peaks[2] = {&leftPeak_, &rightPeak_};
    const int channels = std::min(config_->numOutputChannels, 2);
    for (int ch = 0; ch < channels; ++ch) {
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i)
            peak = std::max(peak, outputs[ch][i]);
        if (peak > peaks[ch]->load(std::memory_order_relaxed))
            peaks[ch]->store(peak, std::memory_order_relaxed);
    }
}

float synthVST::GetVUMeterValue(long id)
{
    if (id == kVuLeft)
        return leftPeak_.exchange(0.0f, std::memory_order_relaxed);
    if (id == kVuRight)
        return rightPeak_.exchange(0.0f, std::memory_order_relaxed);
    return 0.0f;
}

bool synthVST::QueueGuiMidi(const MidiMessage* messages, std::size_t count)
{
    return guiMidiQueue_.PushAll(messages, count);
}

void synthVST::PostDisplay(DisplayUpdate::Kind kind, int what, const MidiMessage& message,
                           float value)
{
    DisplayUpdate update;
    update.kind = kind;
    update.what = what;
    update.message = message;
    update.value = value;
    // A full queue loses display changes only; the sound is not affected.
    displayQueue_.Push(update);
}

void synthVST::ApplyDisplayUpdates()
{
    DisplayUpdate update;
    while (displayQueue_.Pop(update)) {
        if (!shellEditor_)
            continue;
        switch (update.kind) {
        case DisplayUpdate::kPad:
            shellEditor_->setPad(update.what, update.message, update.value);
            break;
        case DisplayUpdate::kKeyboard:
            shellEditor_->UpdateKeyboard(update.message);
            break;
        case DisplayUpdate::kPost:
            shellEditor_->PostGUIUpdate(update.what, update.message);
            break;
        }
    }
}

