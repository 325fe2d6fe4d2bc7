// The plug-in's editor window. The plug-in makes one for its whole life; the
// host opens and closes the window any number of times. Each opening builds
// the views and controls of the control table into a new frame (four pad
// banks of which the pad area shows one, the envelope view and the main
// view), starts the 20 ms meter timer and asks for a display refresh; the
// refresh runs at the next idle and reads every value from the engine.
// Closing deletes the frame with everything in it, and the three pad banks
// that were not in the window at the time.
//
// UI thread only: the host's editor calls, the timer and the controls'
// callbacks all arrive there, and the plug-in hands its pad hits, host
// parameter values and engine changes to the editor from its UI-thread idle
// (the editor seam). Nothing on the audio thread calls the editor.
#pragma once

#include "gui/browser/QRVDataBrowserMgr.h"
#include "gui/editor/AEffGUIEditor.h"
#include "gui/editor/ControlTable.h"
#include "gui/editor/EditorBitmaps.h"
#include "gui/editor/EditorEngine.h"
#include "gui/editor/EditorHost.h"
#include "gui/editor/EditorText.h"
#include "gui/editor/InstrumentFiles.h"
#include "gui/editor/ParameterValues.h"
#include "gui/editor/EditorSeam.h"
#include "gui/toolkit/CControl.h"

#include <map>
#include <memory>
#include <string>

class AudioEffectX;

namespace KIVGUI {
class CFontDesc;
class CKIVGUITimer;
class CViewContainer;
} // namespace KIVGUI

namespace kiveditor {

class CGUIMIDITrigger;

class GUIEditor : public AEffGUIEditor,
                  public KIVGUI::CControlListener,
                  public IShellEditor,
                  public KIVGUI::IBrowserOwner
{
public:
    // The meter timer's id and period.
    static constexpr int kMeterTimerId = 19;
    static constexpr int kMeterTimerMs = 20;
    // The window's size when its background could not be loaded.
    static constexpr long kDefaultWidth = 872;
    static constexpr long kDefaultHeight = 484;

    // host: the plug-in's side (not owned; outlives the editor). report
    // hears of images that failed to load (standard error by default).
    GUIEditor(AudioEffect* effect, IEditorHost* host, EditorBitmaps::Reporter report = {});
    ~GUIEditor() override;
    GUIEditor(const GUIEditor&) = delete;
    GUIEditor& operator=(const GUIEditor&) = delete;

    // AEffEditor
    // Builds the window inside parent (the host's window); true.
    bool open(void* parent) override;
    void close() override;
    bool isOpen() override { return openFlag; }
    // The refresh asked for since the last idle, then the frame's idle.
    void idle() override;

    // Host parameters (also the editor seam's). setParameter updates the
    // record and its controls; a host parameter's engine value is the
    // plug-in's to apply (it does so on the audio thread), the editor's
    // own records it writes to the engine itself.
    void setParameter(VstInt32 index, float value) override;
    float GetParameter(int index) override;

    // CControlListener
    void valueChanged(KIVGUI::CControl* control) override;
    // Consumes the click (1) unless bit 16 (Shift) is held.
    long controlModifierClicked(KIVGUI::CControl* control, long buttons) override;
    // A gesture on the selected pad's zones (a knob, slider, envelope handle
    // or value field dragged, a wheel step, a field typed into) begins and
    // ends: it ends on the zones it began on. A pad that notes select
    // meanwhile is selected when the last gesture ends.
    void controlBeginEdit(KIVGUI::CControl* control) override;
    void controlEndEdit(KIVGUI::CControl* control) override;
    void OnTimerNotify(const char* message, int id) override;
    // An envelope handle moved: its record takes the value, the selected
    // zones and the host too, as the record's value field does.
    void OnEnvelopeUpdate(long index, float position) override;
    void DoHandleDragDrop(KIVGUI::CControl* control) override;
    void DoHandleDragDrop(void* target, void* data, long size) override;

    // The editor seam
    void SetSynths(const std::list<corvane::Synth*>& synths) override;
    void BuildZoneList() override;
    void ClearZoneList() override;
    void SetCurFileIndexFromProgram(int program) override;
    // Refreshes every record (-1) or those of one refresh group from the
    // engine; nothing without a synth, while closed or for a record of the
    // ignored scope.
    void refreshDisplay(int id) override;
    // A pad struck (value > 0) or released: shows it; a note-on of another
    // pad than the selected one also shows that pad's note and selects the
    // zones of its note.
    // A pad struck while a gesture is under way is shown at once and
    // selected when the gesture ends.
    void setPad(long padId, const corvane::MidiMessage& message, float value) override;
    void UpdateKeyboard(const corvane::MidiMessage&) override {}
    // Hooks of what this editor does not show (resonator transients,
    // presets, dialogs, a keyboard's notes and controls, a switch of the
    // file preview): callers may reach them, and they do nothing.
    void RefreshTransients(long /*channel*/, corvane::Zone* /*zone*/) {}
    void OnPresetChange(long /*index*/, KIVGUI::CControl* /*control*/, bool /*fromHost*/) {}
    void showDialog(char* /*title*/, char* /*message*/) {}
    void addTransientFile(int /*channel*/, long /*index*/) {}
    void AllNotesOff() {}
    void EnableFilePreview() {}
    void UpdateControls(const corvane::MidiMessage& /*message*/) {}
    // A note reached a pad (update 31): the pad's control is marked dirty
    // and lights up at the next idle. The plug-in calls it on the UI thread
    // (the audio thread only queues it), so nothing here races close.
    void PostGUIUpdate(int what, const corvane::MidiMessage& message) override;
    // The area of both level meters in frame coordinates; empty while closed.
    KIVGUI::CRect meterArea() const;
    // 'PTLS' window offsets and 'AUNT' linear-scale queries; always 0.
    intptr_t vendorSpecific(int opcode, intptr_t index, void* ptr, float opt) override;

    // When open: refills the menus and asks for a refresh.
    void resetDisplay();
    // The record's control's action (a control moved, a pad struck); the
    // sample browser reports a selected row here too.
    void paramValueChanged(long index, KIVGUI::CControl* control, bool fromHost) override;
    // The browser's report: with preview on, the selected file
    // plays in the host's preview player.
    void browserSelected();
    // The plug-in side's preview player (the host's); null without one.
    KIVGUI::IPreviewPlayer* previewPlayer() const;
    KIVGUI::QRVDataBrowserMgr* browserManager() const { return browserModel.get(); }
    // Fills the instrument menu from the program list.
    void fillInstrumentMenu(const std::string& selected, bool rescan);
    // The instrument menu's action: the load dialog, then the file loaded.
    void onLoadFile();
    // Loads an instrument file through the plug-in and shows it.
    void loadInstrument(const std::string& path);
    // A WAV file dropped on pad number pad (1-64), from another program or
    // the sample browser: the pad's note plays it. True when it does.
    bool DropSampleOnPad(int pad, const std::string& path);
    // Takes transient number index of resonator channel off every selected
    // zone (a copy of the zone list), with the engine held. Zones of other
    // kinds, or without that transient, are left as they are.
    void removeTransientFile(int channel, int index);
    const InstrumentFiles& instrumentFiles() const { return files; }
    const std::string& lastSaveFolderPath() const { return lastSaveFolder; }
    // Shows an instrument file's name (up to ".qrv") in record 17's label.
    void setFile(const std::string& name);
    void updateNoteToNameMap();
    void fillDropDownMenus();
    void doFillDropDownMenus(int index, const char* const* names, int count);
    // The pads' numbers in creation order, 1 to 64 and round again.
    int getPadIndex() { return padCounter.next(); }
    int GetSynthSampleRate() const { return kiveditor::GetSynthSampleRate(synths); }
    void setArtLayerRegion() { current = kiveditor::setArtLayerRegion(synths); }

    // What tests and the control actions read.
    ControlRecords& records() { return params; }
    ViewRecords& viewRecords() { return views; }
    const ZoneLists& zoneLists() const { return lists; }
    const SynthList& synthList() const { return synths; }
    const std::map<int, int>& padMap() const { return padToRecord; }
    int selectedPad() const { return selected; }
    bool refreshPending() const { return refreshFlag; }
    // Whether a gesture on the selected zones is under way.
    bool inGesture() const { return !gestures.empty(); }
    void requestRefresh() { refreshFlag = true; }
    const WindowOffsets& windowOffsets() const { return offsets; }
    KIVGUI::CKIVGUITimer* meterTimer() const { return timer; }
    const EditorBitmaps& bitmapList() const { return bitmaps; }
    NoteToNameMap& noteToNameMap() { return noteNames; }
    const std::string& instrumentFolder() const { return instrumentPath; }
    IEditorHost* editorHost() const { return host; }
    CurrentParts currentParts() const { return current; }
    bool previewOn() const { return preview; }
    void setPreviewOn(bool on) { preview = on; }
    // The pad view of a pad number while open, else null.
    CGUIMIDITrigger* padView(int padId) const;
    // The number of the pad whose view holds trigger, or -1.
    long padOfTrigger(const CPadTrigger* trigger) const;
    // The container of a view id (0-5) while open, else null.
    KIVGUI::CViewContainer* viewContainer(int viewId) const;

protected:
    void addViews(KIVGUI::CFrame* frame);
    void addParameters(KIVGUI::CFrame* frame);
    void addControlWithLabelWithDisplay(KIVGUI::CFrame* frame, int index, bool withLabel, bool withDisplay);
    // The sample browser of record index.
    void createBrowser(KIVGUI::CFrame* frame, int index);

private:
    long windowWidth() const;
    long windowHeight() const;
    // Shows a record's refreshed or host-set values on its views.
    void showRecord(int index, const RefreshChange& change);
    void showHostValue(int index, const HostValueChange& change);
    void showControlValue(int index, bool setsControl, float controlValue, int menuEntry,
                          bool showsValueField);
    void setLabelText(int index, const char* text);
    void showValueBox(int index, float value);
    void moveEnvelopeNode(int index, float value);
    // The control actions' parts (GUIEditorActions.cpp).
    void tellHost(long index, bool suppress);
    void writeSelectedZones(int index);
    // Writes the record's engine value to the selected zones (or the
    // instrument or effect): handed over to the plug-in's audio thread, or,
    // for a host that does not take it, with the host's engine held.
    void writeEngine(const guiParam& record);
    // The zone list becomes the host's selection, when it keeps one.
    void takeSelectedZones();
    void showPadBank(int index);
    void strikePad(int index, KIVGUI::CControl* control);
    // The zones of pad padId (which plays note) become the selection, the
    // host's too; while zones of a drop are on their way into the
    // instrument, once the host has the lists rebuilt.
    void selectPadZones(int padId, int note);
    // selectPadZones now, or when the gestures under way have ended.
    void selectPadWhenFree(int padId, int note);
    // The gesture's record, when control's gesture acts on the selected
    // zones (-1: it does not).
    int gestureRecord(const KIVGUI::CControl* control) const;
    // Whether control's gesture was under way when the instrument was
    // rebuilt: its zones are gone, and it writes nothing.
    bool gestureDropped(const KIVGUI::CControl* control) const;
    void gesturesEnded();
    // Ends the fields' gestures that closed since the last idle.
    void endClosedFields();
    // The instrument is rebuilt under the gestures under way.
    void dropGestures();
    // A record of the zone or resonator scope while the selection holds no
    // zone: what is done to it reaches nothing; it shows what the empty
    // selection reads.
    bool reachesNoZone(const guiParam& record) const;
    void showEmptySelection(int index);
    void pressButton(int index, KIVGUI::CControl* control);
    void sendController(int index, KIVGUI::CControl* control);

    IEditorHost* host;  // not owned
    bool refreshFlag = false;
    ZoneLists lists;
    SynthList synths;
    ControlRecords params;
    ViewRecords views;
    EditorBitmaps bitmaps;
    CurrentParts current;
    bool openFlag = false;
    bool paramChangeGuard = false;
    bool preview = false;
    KIVGUI::CKIVGUITimer* timer = nullptr;
    KIVGUI::CFontDesc* valueFieldFont = nullptr;  // the envelope's value fields'
    WindowOffsets offsets;
    std::string instrumentPath;
    InstrumentFiles files;       // the instrument folder's files, Next and Up
    std::string lastSaveFolder;  // where the last save went
    NoteToNameMap noteNames;
    std::map<int, int> padToRecord;
    int selected = -1;
    // A pad struck while zones of a drop were on their way in: selected at
    // the next rebuild of the lists (-1: none).
    int padAwaitingZones = -1;
    PadCounter padCounter;
    // The gestures under way: each control with its begin-edit depth, and
    // whether the instrument was rebuilt under it.
    struct Gesture
    {
        int depth = 0;
        bool dropped = false;
        // A field's edit ended as it closes: the typed value it reports
        // after that still goes to the gesture's zones, and the gesture
        // ends at the next idle.
        bool closing = false;
    };
    std::map<const KIVGUI::CControl*, Gesture> gestures;
    // A pad struck during a gesture: selected when the gestures have ended
    // (-1: none).
    int padAfterGesture = -1;
    // The sample browser's model: lives as long as the editor; its view is
    // built anew with each opening.
    std::unique_ptr<KIVGUI::QRVDataBrowserMgr> browserModel =
        std::make_unique<KIVGUI::QRVDataBrowserMgr>(this);
};

} // namespace kiveditor
