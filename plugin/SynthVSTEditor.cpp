// The instrument object's editor window: what the editor asks of the
// instrument, the editor made at the host's first question about it, the
// load-error handler with its dialogs, and the window layer its frames open
// their windows with (the XCB layer in the 32-bit bundle, unless
// CFrame::setCocoaMode(true) asked for the Xlib layer; the Xlib layer in the
// 64-bit bundle).
#include "plugin/SynthVST.h"

#include "engine/core/ErrorHandler.h"
#include "gui/editor/ErrorHandlerGUI.h"
#include "gui/editor/GUIEditor.h"
#include "gui/toolkit/xcb/WindowLayerChoice.h"

#include <cstdio>

// UI thread: the editor's questions, answered from the instrument.
class SynthVSTEditorHost : public kiveditor::IEditorHost
{
public:
    explicit SynthVSTEditorHost(synthVST& p) : plugin(p) {}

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
        for (const CPadTrigger* pad : plugin.GetPads())
            notes.push_back(pad->note);
        return notes;
    }
    std::string getInstrumentName() override { return plugin.getInstrumentName(); }
    std::string GetInstrumentFolder() override { return plugin.GetInstrumentFolder(); }
    std::string GetContentFolder() override { return plugin.config_ ? plugin.config_->contentFolder : std::string(); }
    KIVGUI::IPreviewPlayer* GetPreviewPlayer() override { return &plugin; }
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
};

kiveditor::GUIEditor* synthVST::GetOrCreateEditor()
{
    if (auto* existing = dynamic_cast<kiveditor::GUIEditor*>(editor))
        return existing;
    if (editor)
        return nullptr;
    if (!KIVGUI::installedWindowLayer())
        KIVGUI::setWindowLayer(&KIVGUI::platformWindowLayer());
    // Images that fail to load are named in one line.
    auto missing = std::make_shared<std::string>();
    auto* made = new kiveditor::GUIEditor(this, &EditorHost(), [missing](const std::string& message) {
        *missing += (missing->empty() ? "" : "; ") + message;
    });
    if (!missing->empty())
        std::fprintf(stderr, "THE Kiv: %s\n", missing->c_str());
    // The editor registered itself as this effect's editor.
    SetShellEditor(made);
    made->SetSynths(GetSynths());
    made->BuildZoneList();
    return made;
}

std::unique_ptr<corvane::CErrorHandler> synthVST::MakeLoadErrorHandler()
{
    // A missing sample is asked about with dialogs; without a display (a
    // host scanning its plug-ins) each question is answered Cancel at once.
    return std::make_unique<kiveditor::CErrorHandler_GUI>(nullptr);
}

kiveditor::IEditorHost& synthVST::EditorHost()
{
    if (!editorHost_)
        editorHost_ = std::make_unique<SynthVSTEditorHost>(*this);
    return *editorHost_;
}

kiveditor::GUIEditor* createEditor(AudioEffectX* effect)
{
    auto* plugin = dynamic_cast<synthVST*>(effect);
    return plugin ? plugin->GetOrCreateEditor() : nullptr;
}
