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
#include <utility>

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

// The editor's questions, answered from the instrument. Aside (a rebuild
// on another thread holds the gate) nothing of the engine, the pads or the
// programs is read or written: the answers are empty and the writes refused.
class EditorLink::Answers : public kiveditor::IEditorHost
{
public:
    Answers(synthVST& p, KIVGUI::IPreviewPlayer& preview) : plugin(p), previewPlayer(preview) {}

    // UI thread only.
    bool aside = false;

    float GetVUMeterValue(long id) override { return plugin.GetVUMeterValue(id); }
    CPadTrigger* GetOrCreatePadTrigger(long padId) override
    {
        return aside ? nullptr : plugin.GetOrCreatePadTrigger(padId);
    }
    int GetPadNote(long padId) override
    {
        const CPadTrigger* pad = aside ? nullptr : plugin.GetPadTriggerByID(padId);
        return pad ? pad->note : -1;
    }
    std::vector<int> GetPadNotes() override
    {
        std::vector<int> notes;
        if (aside)
            return notes;
        for (const std::unique_ptr<CPadTrigger>& pad : plugin.GetPads())
            notes.push_back(pad->note);
        return notes;
    }
    std::string getInstrumentName() override { return aside ? std::string() : plugin.getInstrumentName(); }
    // The configuration's: no rebuild changes it.
    std::string GetInstrumentFolder() override { return plugin.GetInstrumentFolder(); }
    std::string GetContentFolder() override
    {
        return plugin.GetConfig() ? plugin.GetConfig()->contentFolder : std::string();
    }
    KIVGUI::IPreviewPlayer* GetPreviewPlayer() override { return &previewPlayer; }
    long PadTriggerIDFromNote(const corvane::MidiMessage& message) override
    {
        return aside ? -1 : plugin.PadTriggerIDFromNote(message);
    }
    // The plug-in takes every write itself (HandOverEngineWrite); this is
    // only the interface's fallback.
    void WithEngineHeld(const std::function<void()>& write) override
    {
        if (aside)
            return;
        synthVST::EngineHold hold(plugin);
        try {
            write();
        } catch (...) {
        }
    }
    bool HandOverEngineWrite(const kiv::EngineWrite& write) override
    {
        if (!aside)
            plugin.HandOverEngineWrite(write);
        return true;  // not ready: there is nothing to write to
    }
    void SelectZones(int pad, const std::list<corvane::Zone*>& zones) override
    {
        if (!aside)
            plugin.SelectZones(pad, zones);
    }
    bool SelectedZones(std::list<corvane::Zone*>& zones) override
    {
        if (aside)
            return false;
        zones = plugin.SelectedZones();
        return true;
    }
    bool StrikePad(long padId, const corvane::MidiMessage& message) override
    {
        CPadTrigger* pad = aside ? nullptr : plugin.GetPadTriggerByID(padId);
        return pad && pad->Trigger(message);
    }
    bool QueueMidi(const corvane::MidiMessage* messages, std::size_t count) override
    {
        return !aside && plugin.QueueGuiMidi(messages, count);
    }
    bool EditorParameterChanged(int index, float value) override
    {
        if (aside)
            return false;
        plugin.EditorParameterChanged(VstInt32(index), value);
        return true;
    }
    std::list<corvane::Synth*> GetSynths() override
    {
        return aside ? std::list<corvane::Synth*>() : plugin.GetSynths();
    }
    corvane::Synth* GetSamplerSynth() override { return aside ? nullptr : plugin.GetSamplerSynth(); }
    std::string GetInstrumentFile() override { return aside ? std::string() : plugin.getFileName(); }
    void SetInstrumentFile(const std::string& path) override
    {
        if (!aside)
            plugin.setFileName(path.c_str());
    }
    void LoadInstrument() override
    {
        if (!aside)
            plugin.LoadInstrument();
    }
    std::vector<std::string> GetProgramFiles() override
    {
        std::vector<std::string> files;
        if (aside)
            return files;
        for (const QRVPROGRAMINFO& program : plugin.GetProgramList())
            files.push_back(program.path);
        return files;
    }
    bool MarkCurrentProgram(int program) override { return !aside && plugin.MarkCurrentProgram(program); }
    void RescanPrograms() override
    {
        if (!aside)
            plugin.ScanAndAddFilesToList();
    }
    void UpdateHostDisplay() override { plugin.updateDisplay(); }
    corvane::InstrumentEntry* GetCurrentInstrumentEntry() override
    {
        return aside ? nullptr : plugin.getInstrumentEntry(0, 0, plugin.getProgramNumber());
    }
    int GetSynthType() override { return aside ? int(kSynthBoth) : int(plugin.getSynthType()); }
    void HoldParametersFor(const std::function<void()>& read) override
    {
        if (!aside)
            plugin.HoldParametersFor(read);
    }
    bool ReplaceZonesOfNote(int note, corvane::Region* region, corvane::Zone* added) override
    {
        return !aside && plugin.ReplaceZonesOfNote(note, region, added);
    }
    bool ZonesSettled() override { return !aside && plugin.ZonesSettled(); }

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

// ---- The gate --------------------------------------------------------------

EditorLink::Turn::Turn(EditorLink& link) : link_(link)
{
    if (link_.Holding()) {
        taken_ = true;  // inside this thread's own turn or span
        return;
    }
    if (!link_.gate_.try_lock())
        return;
    link_.holder_.store(std::this_thread::get_id());
    taken_ = true;
    outer_ = true;
    link_.uiThread_ = std::this_thread::get_id();
    link_.ApplyNotesNow();
}

EditorLink::Turn::~Turn()
{
    if (outer_)
        link_.Release();
}

EditorLink::Span::Span(EditorLink& link) : link_(link)
{
    if (link_.Holding())
        return;  // inside this thread's own turn or span: as that one is
    link_.gate_.lock();
    link_.holder_.store(std::this_thread::get_id());
    outer_ = true;
    const std::thread::id self = std::this_thread::get_id();
    link_.noting_ = link_.uiThread_ != std::thread::id() && link_.uiThread_ != self;
    // On the UI thread the editor is told at once: what rebuilds on other
    // threads left comes first, or it would name synths this one frees.
    if (link_.uiThread_ == self)
        link_.ApplyNotesNow();
}

EditorLink::Span::~Span()
{
    if (!outer_)
        return;
    link_.noting_ = false;
    link_.Release();
}

void EditorLink::Release()
{
    holder_.store(std::thread::id());
    gate_.unlock();
}

void EditorLink::ApplyNotesNow()
{
    // Called from the constructors of Turn and Span: a throw from there
    // would leave the gate held, for no destructor would run.
    try {
        ApplyNotes();
    } catch (...) {
    }
}

EditorLink::Aside::Aside(EditorLink& link) : link_(link), before_(link.answers_->aside)
{
    link_.answers_->aside = true;
    if (kiveditor::GUIEditor* editor = link_.editor_.get()) {
        editor->ClearZoneList();
        editor->SetSynths({});
        link_.synthsLetGo_ = true;
    }
}

EditorLink::Aside::~Aside()
{
    link_.answers_->aside = before_;
    if (link_.editor_ && link_.editor_->isOpen())
        link_.openedAside_ = true;
}

void EditorLink::ApplyNotes()
{
    Notes notes = std::move(notes_);
    notes_ = Notes();
    if (publishEditor_) {
        publishEditor_ = false;
        if (!shell_)
            shell_ = editor_.get();
    }
    // What an Aside left undone is done by this turn (its editor only).
    const bool letGo = std::exchange(synthsLetGo_, false);
    const bool reopen = std::exchange(openedAside_, false);
    if (!shell_)
        return;
    if (notes.synthsChanged) {
        shell_->ClearZoneList();
        shell_->SetSynths({});
        if (notes.synthsMade) {
            shell_->SetSynths(notes.synths);
            shell_->BuildZoneList();
        }
    } else if (letGo && editor_ && shell_ == editor_.get()) {
        shell_->SetSynths(owner_.GetSynths());
        shell_->BuildZoneList();
    }
    if (notes.programSelected)
        shell_->SetCurFileIndexFromProgram(notes.program);
    if (notes.zonesChanged && !notes.synthsChanged)
        shell_->BuildZoneList();
    if (reopen && editor_ && shell_ == editor_.get() && editor_->isOpen()) {
        editor_->fillInstrumentMenu("", false);
        editor_->resetDisplay();
    }
    if (notes.refresh)
        shell_->refreshDisplay(-1);
    for (const auto& [index, value] : notes.values)
        shell_->setParameter(index, value);
}

kiveditor::GUIEditor* EditorLink::Editor()
{
    if (editor_)
        return editor_.get();
    if (owner_.getEditor())
        return nullptr;  // the instrument holds an editor of another kind
    if (!KIVGUI::installedWindowLayer())
        KIVGUI::setWindowLayer(&KIVGUI::platformWindowLayer());
    const Turn turn(*this);
    // Images that fail to load are named in one line.
    auto missing = std::make_shared<std::string>();
    {
        // Without the gate the editor is made reading nothing of the
        // engine; the next turn tells it of itself and gives it the synths.
        std::unique_ptr<Aside> aside = turn.Taken() ? nullptr : std::make_unique<Aside>(*this);
        // The editor registers itself as the instrument's editor.
        editor_ = std::make_unique<kiveditor::GUIEditor>(&owner_, answers_.get(), [missing](const std::string& message) {
            *missing += (missing->empty() ? "" : "; ") + message;
        });
        if (aside) {
            publishEditor_ = true;
            synthsLetGo_ = true;
        }
    }
    if (!missing->empty())
        std::fprintf(stderr, "THE Kiv: %s\n", missing->c_str());
    if (!turn.Taken())
        return editor_.get();
    shell_ = editor_.get();
    editor_->SetSynths(owner_.GetSynths());
    editor_->BuildZoneList();
    return editor_.get();
}

kiveditor::IEditorHost& EditorLink::Host()
{
    return *answers_;
}

void EditorLink::SetShell(IShellEditor* shell)
{
    const Span span(*this);
    shell_ = shell;
    publishEditor_ = false;
    if (shell)
        uiThread_ = std::this_thread::get_id();
}

void EditorLink::SynthsGone()
{
    const Span span(*this);
    if (noting_) {
        notes_.synthsChanged = true;
        notes_.synthsMade = false;
        notes_.synths.clear();
        return;
    }
    if (!shell_)
        return;
    shell_->ClearZoneList();
    shell_->SetSynths({});
}

void EditorLink::SynthsMade(const std::list<corvane::Synth*>& synths)
{
    const Span span(*this);
    if (noting_) {
        notes_.synthsChanged = true;
        notes_.synthsMade = true;
        notes_.synths = synths;
        return;
    }
    if (!shell_)
        return;
    shell_->SetSynths(synths);
    shell_->BuildZoneList();
}

void EditorLink::ZonesChanged()
{
    const Span span(*this);
    if (noting_)
        notes_.zonesChanged = true;
    else if (shell_)
        shell_->BuildZoneList();
}

void EditorLink::ProgramSelected(int program)
{
    const Span span(*this);
    if (noting_) {
        notes_.programSelected = true;
        notes_.program = program;
    } else if (shell_) {
        shell_->SetCurFileIndexFromProgram(program);
    }
}

void EditorLink::Refresh()
{
    const Span span(*this);
    if (noting_)
        notes_.refresh = true;
    else if (shell_)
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
    const Span span(*this);
    if (noting_)
        notes_.values[index] = value;
    else if (shell_)
        shell_->setParameter(index, value);
}

void EditorLink::VendorSpecific(int index, intptr_t value, void* ptr, float opt)
{
    if (Holding()) {
        if (shell_)
            shell_->vendorSpecific(index, value, ptr, opt);
    } else if (editor_) {
        editor_->vendorSpecific(index, value, ptr, opt);  // Aside
    }
}

std::unique_ptr<corvane::CErrorHandler> EditorLink::MakeLoadErrorHandler()
{
    // A missing sample is asked about with dialogs; without a display (a
    // host scanning its plug-ins) each question is answered Cancel at once.
    return std::make_unique<kiveditor::CErrorHandler_GUI>(nullptr);
}
