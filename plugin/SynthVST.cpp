// The instrument object's host face: the entry, construction and
// destruction, the host's queries, the preview and the editor window. The
// rest of its operations live beside it: SynthVSTProcess.cpp (what the
// audio thread runs), SynthVSTEngine.cpp (engine life cycle),
// SynthVSTParameters.cpp (host parameters), SynthVSTHandOff.cpp (the
// editor's hand-off), SynthVSTConfig.cpp (configuration and programs),
// SynthVSTChunk.cpp (state chunk); its parts in files of their own.
#include "plugin/SynthVST.h"

#include "engine/core/ErrorHandler.h"
#include "engine/model/InstrumentManager.h"
#include "engine/model/QRVFile.h"
#include "engine/midi/MidiParser.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "plugin/EditorLink.h"
#include "plugin/HostText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using corvane::MidiMessage;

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
    : AudioEffectX(audioMaster, 128, 16), config_(std::make_unique<SynthConfig>()),
      parser_(std::make_unique<corvane::MidiParser>()), editorLink_(std::make_unique<EditorLink>(*this))
{
    ready_.store(false);
    loaded_.store(false);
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
        tempo_.store(60.0);
        errorHandler_ = EditorLink::MakeLoadErrorHandler();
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
    handOff_.Reset();
    ClearEditorSide();
    SetShellEditor(nullptr);
    parser_.reset();
    if (config_) {
        config_->loader.reset();
        config_->instrumentManager.reset();
        config_->engine.reset();
        config_.reset();
    }
    // The editor made here goes with its link; one of another kind, which
    // the link does not own, goes with the base class.
    editorLink_.reset();
    errorHandler_.reset();
}

// ---- Host calls ------------------------------------------------------------

namespace {

// The host's calls on the editor's side: they run in a turn of the editor's
// gate (EditorLink), on the editor's UI thread.
bool IsEditorCall(VstInt32 opcode)
{
    switch (opcode) {
    case effEditGetRect:
    case effEditOpen:
    case effEditClose:
    case effEditDraw:
    case effEditMouse:
    case effEditKey:
    case effEditIdle:
    case effEditTop:
    case effEditSleep:
    case effIdle:
    case effVendorSpecific:
    case effEditKeyDown:
    case effEditKeyUp:
    case effSetEditKnobMode:
        return true;
    default:
        return false;
    }
}

// Those that go on without a turn, the editor Aside: the window is sized,
// opened and closed, and the knob mode and vendor queries answered, all
// without reading the engine. The others (idles, keys, drawing) skip it.
bool GoesAside(VstInt32 opcode)
{
    return opcode == effEditGetRect || opcode == effEditOpen || opcode == effEditClose ||
           opcode == effSetEditKnobMode || opcode == effVendorSpecific;
}

} // namespace

VstIntPtr synthVST::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt)
{
    try {
        if (!IsEditorCall(opcode))
            return HostCall(opcode, index, value, ptr, opt);
        const EditorLink::Turn turn(*editorLink_);
        if (turn.Taken())
            return HostCall(opcode, index, value, ptr, opt);
        // A rebuild on another thread holds the editor: nothing here waits
        // for it.
        if (!GoesAside(opcode))
            return 0;
        const EditorLink::Aside aside(*editorLink_);
        return HostCall(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

VstIntPtr synthVST::HostCall(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                             float opt)
{
    // The editor keeps the host's knob mode, which may come before the
    // window is first asked for.
    if (opcode == effEditGetRect || opcode == effEditOpen || opcode == effSetEditKnobMode)
        GetOrCreateEditor();
    if (opcode == effEditIdle || opcode == effIdle) {
        ApplyDisplayUpdates();
        ApplyParametersToEditor();
        handOff_.Flush();
        Reclaim();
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
    editorLink_->VendorSpecific(index, value, ptr, opt);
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

// ---- Preview and editor (UI thread) ----------------------------------------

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

void synthVST::SetShellEditor(IShellEditor* editor)
{
    editorLink_->SetShell(editor);
}

void synthVST::ApplyDisplayUpdates()
{
    editorLink_->Show(display_);
}

kiveditor::GUIEditor* synthVST::GetOrCreateEditor()
{
    return editorLink_->Editor();
}

kiveditor::IEditorHost& synthVST::EditorHost()
{
    return editorLink_->Host();
}

kiveditor::GUIEditor* createEditor(AudioEffectX* effect)
{
    auto* plugin = dynamic_cast<synthVST*>(effect);
    return plugin ? plugin->GetOrCreateEditor() : nullptr;
}
