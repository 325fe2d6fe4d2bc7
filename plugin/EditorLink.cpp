// The instrument's side of its editor window (see EditorLink.h): the
// editor made at the host's first question about it, its questions
// answered from the instrument, the sample browser's preview player, what
// the instrument tells it, the load-error handler with its dialogs, and the
// window layer its frames open their windows with (the XCB layer in the
// 32-bit bundle, unless CFrame::setCocoaMode(true) asked for the Xlib
// layer; the Xlib layer in the 64-bit bundle).
#include "plugin/EditorLink.h"

#include "engine/core/ErrorHandler.h"
#include "gui/browser/BrowserPreview.h"
#include "gui/editor/EditorSeam.h"
#include "gui/editor/ErrorHandlerGUI.h"
#include "gui/editor/GUIEditor.h"
#include "gui/toolkit/xcb/WindowLayerChoice.h"
#include "plugin/DisplayQueue.h"
#include "plugin/SynthVST.h"

#include <cstdio>

// The sample browser's preview player: the instrument's.
class EditorLink::Preview : public KIVGUI::IPreviewPlayer
{
public:
    explicit Preview(synthVST& p) : plugin(p) {}
    int StopPreview() override { return plugin.StopPreview(); }
    int PlayPreview(const std::string& path) override { return plugin.PlayPreview(path); }

private:
    synthVST& plugin;
};

// The editor asks for the meters by the ids the display queue keeps them by.
static_assert(kiveditor::kLeftOutputMeter == DisplayQueue::kLeft &&
              kiveditor::kRightOutputMeter == DisplayQueue::kRight);

// The editor's questions, answered from the instrument.
class EditorLink::Answers : public kiveditor::IEditorHost
{
public:
    Answers(synthVST& p, KIVGUI::IPreviewPlayer& preview) : plugin(p), previewPlayer(preview) {}

    float GetVUMeterValue(long id) override { return plugin.GetVUMeterValue(id); }
    CPadTrigger* GetOrCreatePadTrigger(long padId) override { return plugin.GetOrCreatePadTrigger(padId); }
    int GetPadNote(long padId) override
    {
        const CPadTrigger* pad = plugin.GetPadTriggerByID(padId);
        return pad ? pad->note : -1;
    }
    std::vector<int> GetPadNotes() override
    {
        std::vector<int> notes;
        for (const std::unique_ptr<CPadTrigger>& pad : plugin.GetPads())
            notes.push_back(pad->note);
        return notes;
    }
    std::string getInstrumentName() override { return plugin.getInstrumentName(); }
    std::string GetInstrumentFolder() override { return plugin.GetInstrumentFolder(); }
    std::string GetContentFolder() override
    {
        return plugin.GetConfig() ? plugin.GetConfig()->contentFolder : std::string();
    }
    KIVGUI::IPreviewPlayer* GetPreviewPlayer() override { return &previewPlayer; }
    long PadTriggerIDFromNote(const corvane::MidiMessage& message) override
    {
        return plugin.PadTriggerIDFromNote(message);
    }
    // The plug-in takes every write itself (HandOverEngineWrite); this is
    // only the interface's fallback.
    void WithEngineHeld(const std::function<void()>& write) override
    {
        synthVST::EngineHold hold(plugin);
        try {
            write();
        } catch (...) {
        }
    }
    bool HandOverEngineWrite(const kiv::EngineWrite& write) override
    {
        plugin.HandOverEngineWrite(write);
        return true;  // not ready: there is nothing to write to
    }
    void SelectZones(int pad, const std::list<corvane::Zone*>& zones) override
    {
        plugin.SelectZones(pad, zones);
    }
    bool SelectedZones(std::list<corvane::Zone*>& zones) override
    {
        zones = plugin.SelectedZones();
        return true;
    }
    bool StrikePad(long padId, const corvane::MidiMessage& message) override
    {
        CPadTrigger* pad = plugin.GetPadTriggerByID(padId);
        return pad && pad->Trigger(message);
    }
    bool QueueMidi(const corvane::MidiMessage* messages, std::size_t count) override
    {
        return plugin.QueueGuiMidi(messages, count);
    }
    bool EditorParameterChanged(int index, float value) override
    {
        plugin.EditorParameterChanged(VstInt32(index), value);
        return true;
    }
    std::list<corvane::Synth*> GetSynths() override { return plugin.GetSynths(); }
    corvane::Synth* GetSamplerSynth() override { return plugin.GetSamplerSynth(); }
    std::string GetInstrumentFile() override { return plugin.getFileName(); }
    void SetInstrumentFile(const std::string& path) override { plugin.setFileName(path.c_str()); }
    void LoadInstrument() override { plugin.LoadInstrument(); }
    std::vector<std::string> GetProgramFiles() override
    {
        std::vector<std::string> files;
        for (const QRVPROGRAMINFO& program : plugin.GetProgramList())
            files.push_back(program.path);
        return files;
    }
    bool MarkCurrentProgram(int program) override { return plugin.MarkCurrentProgram(program); }
    void RescanPrograms() override { plugin.ScanAndAddFilesToList(); }
    void UpdateHostDisplay() override { plugin.updateDisplay(); }
    corvane::InstrumentEntry* GetCurrentInstrumentEntry() override
    {
        return plugin.getInstrumentEntry(0, 0, plugin.getProgramNumber());
    }
    int GetSynthType() override { return int(plugin.getSynthType()); }
    void HoldParametersFor(const std::function<void()>& read) override { plugin.HoldParametersFor(read); }
    bool ReplaceZonesOfNote(int note, corvane::Region* region, corvane::Zone* added) override
    {
        return plugin.ReplaceZonesOfNote(note, region, added);
    }
    bool ZonesSettled() override { return plugin.ZonesSettled(); }

private:
    synthVST& plugin;
    KIVGUI::IPreviewPlayer& previewPlayer;
};

EditorLink::EditorLink(synthVST& owner)
    : owner_(owner), preview_(std::make_unique<Preview>(owner))
{
    answers_ = std::make_unique<Answers>(owner, *preview_);
}

EditorLink::~EditorLink() = default;

kiveditor::GUIEditor* EditorLink::Editor()
{
    if (editor_)
        return editor_.get();
    if (owner_.getEditor())
        return nullptr;  // the instrument holds an editor of another kind
    if (!KIVGUI::installedWindowLayer())
        KIVGUI::setWindowLayer(&KIVGUI::platformWindowLayer());
    // Images that fail to load are named in one line.
    auto missing = std::make_shared<std::string>();
    // The editor registers itself as the instrument's editor.
    editor_ = std::make_unique<kiveditor::GUIEditor>(&owner_, answers_.get(), [missing](const std::string& message) {
        *missing += (missing->empty() ? "" : "; ") + message;
    });
    if (!missing->empty())
        std::fprintf(stderr, "THE Kiv: %s\n", missing->c_str());
    shell_ = editor_.get();
    editor_->SetSynths(owner_.GetSynths());
    editor_->BuildZoneList();
    return editor_.get();
}

kiveditor::IEditorHost& EditorLink::Host()
{
    return *answers_;
}

void EditorLink::SynthsGone()
{
    if (!shell_)
        return;
    shell_->ClearZoneList();
    shell_->SetSynths({});
}

void EditorLink::SynthsMade(const std::list<corvane::Synth*>& synths)
{
    if (!shell_)
        return;
    shell_->SetSynths(synths);
    shell_->BuildZoneList();
}

void EditorLink::ZonesChanged()
{
    if (shell_)
        shell_->BuildZoneList();
}

void EditorLink::ProgramSelected(int program)
{
    if (shell_)
        shell_->SetCurFileIndexFromProgram(program);
}

void EditorLink::Refresh()
{
    if (shell_)
        shell_->refreshDisplay(-1);
}

void EditorLink::Show(DisplayQueue& display)
{
    DisplayQueue::Update update;
    while (display.Take(update)) {
        if (!shell_)
            continue;
        switch (update.kind) {
        case DisplayQueue::Update::kPad:
            shell_->setPad(update.what, update.message, update.value);
            break;
        case DisplayQueue::Update::kKeyboard:
            shell_->UpdateKeyboard(update.message);
            break;
        case DisplayQueue::Update::kPost:
            shell_->PostGUIUpdate(update.what, update.message);
            break;
        }
    }
}

void EditorLink::ShowHostValues(const kiv::HostValues& values)
{
    if (!shell_)
        return;
    for (int index = 0; index < kiv::kNumHostParameters; ++index)
        if (values.mask & (1u << index))
            shell_->setParameter(index, values.values[std::size_t(index)]);
}

void EditorLink::SetParameter(int index, float value)
{
    if (shell_)
        shell_->setParameter(index, value);
}

void EditorLink::VendorSpecific(int index, intptr_t value, void* ptr, float opt)
{
    if (shell_)
        shell_->vendorSpecific(index, value, ptr, opt);
}

std::unique_ptr<corvane::CErrorHandler> EditorLink::MakeLoadErrorHandler()
{
    // A missing sample is asked about with dialogs; without a display (a
    // host scanning its plug-ins) each question is answered Cancel at once.
    return std::make_unique<kiveditor::CErrorHandler_GUI>(nullptr);
}
