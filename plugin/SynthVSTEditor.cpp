// The instrument object's editor window: what the editor asks of the
// instrument, the editor made at the host's first question about it, and
// the X11 window layer its frames open their windows with.
#include "plugin/SynthVST.h"

#include "gui/editor/GUIEditor.h"
#include "gui/toolkit/x11/X11WindowLayer.h"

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
    void WithEngineHeld(const std::function<void()>& write) override
    {
        const bool wasReady = plugin.StopEngineUsers();
        try {
            write();
        } catch (...) {
        }
        if (wasReady)
            plugin.ready_.store(true);
    }

private:
    synthVST& plugin;
};

namespace {

// Every editor of this library opens its windows through one X11 layer; it
// holds no state of its own (each frame's view has its own connection).
KIVGUI::X11WindowLayer& windowLayerOfThisLibrary()
{
    static KIVGUI::X11WindowLayer layer;
    return layer;
}

} // namespace

kiveditor::GUIEditor* synthVST::GetOrCreateEditor()
{
    if (auto* existing = dynamic_cast<kiveditor::GUIEditor*>(editor))
        return existing;
    if (editor)
        return nullptr;
    if (!KIVGUI::installedWindowLayer())
        KIVGUI::setWindowLayer(&windowLayerOfThisLibrary());
    if (!editorHost_)
        editorHost_ = std::make_unique<SynthVSTEditorHost>(*this);
    // Images that fail to load are named in one line.
    auto missing = std::make_shared<std::string>();
    auto* made = new kiveditor::GUIEditor(this, editorHost_.get(), [missing](const std::string& message) {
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
