// The controls' actions: what a control of the window does to the engine,
// the pads and the other controls when the user moves it, and the files
// dropped on pads.
#include "gui/editor/GUIEditor.h"

#include "engine/midi/MidiMessage.h"
#include "engine/synth/Synth.h"
#include "gui/editor/CGUIMIDITrigger.h"
#include "gui/editor/SampleDrop.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/CParamDisplay.h"
#include "plugin/vst/AudioEffect.h"
#include "gui/browser/BrowserPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kiveditor {

using namespace KIVGUI;

namespace {

// Both status bytes have a zero low nibble, which in MIDI means the first channel.
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kVelocity = 100;

// A value typed into a value box: what atof reads of it (0 for text it
// cannot read), within the record's range.
float typedValue(const CControl* box, const guiParam& p)
{
    const char* text = "";
    if (auto* edit = dynamic_cast<const CTextEdit*>(box))
        text = edit->getText();
    // atof stops at the first character that cannot belong to a number, so "12.5 Hz" reads as
    // 12.5. It also reads "nan" and "inf", and a NaN would pass through clamp unchanged, so a
    // value that is not finite becomes 0 first. With a range of 20 to 200, "abc" ends as 20 and
    // "500" as 200.
    float v = float(std::atof(text ? text : ""));
    if (!std::isfinite(v))
        v = 0.0f;
    return std::clamp(v, p.min, p.max);
}

// The format has to take a double and then a string, because value and units are passed in that
// order. A null box, or a control that is no CTextEdit, is skipped, so callers need not check for
// one; text beyond 63 characters is cut.
void setBoxText(CControl* box, const char* format, float value, const char* units)
{
    auto* edit = dynamic_cast<CTextEdit*>(box);
    if (!edit)
        return;
    char text[64];
    std::snprintf(text, sizeof text, format, double(value), units);
    edit->setText(text);
    edit->setDirty(true);
}

} // namespace

// A move is first kept in the control's record, with engineValue in the parameter's own units and
// controlValue as the position. Kinds that stand for a parameter then go on to tellHost, which
// writes the zones and informs the host. Pads, bank switches, controllers and the preview switch
// finish without it. A knob and its value box share one record, so comparing control with
// valueDisplay tells which of the two moved.
void GUIEditor::paramValueChanged(long index, CControl* control, bool suppress)
{
    if (index < 0 || index >= kNumControls)
        return;
    guiParam& p = params[std::size_t(index)];
    // The sample browser's report of a selected row, whether or not its
    // record is used.
    const KindTraits& traits = traitsOf(p.kind);
    if (traits.acts == Acts::kBrowser) {
        browserSelected();
        return;
    }
    if (!IsParamUsed(int(index)) || !control)
        return;
    // The rest of a gesture the instrument was rebuilt under reaches
    // nothing.
    if (gestureDropped(control))
        return;

    switch (traits.acts) {
    case Acts::kLogKnob:
        if (control == p.valueDisplay) {
            const float v = typedValue(control, p);
            // The offset is the distance from the old value, so it has to be taken before
            // engineValue is overwritten: 440 changed to 500 gives 60.
            p.offsetAmount = v - p.engineValue;
            p.engineValue = v;
            p.controlValue = std::max(0.0f, logNormalised(p.min, p.max, v));
            setBoxText(p.valueDisplay, "%.2f%s", v, p.units);
            if (p.control) {
                p.control->setValue(p.controlValue);
                p.control->setDirty(true);
            }
        } else {
            p.controlValue = control->getValue();
            const float old = p.engineValue;
            // A logarithmic range cannot reach 0, so the lowest position of a range that starts at
            // 0 is set to exactly 0 without the log formula.
            p.engineValue =
                p.min == 0.0f && p.controlValue == 0.0f ? 0.0f : logEngineValue(p.min, p.max, p.controlValue);
            p.offsetAmount = p.engineValue - old;
            setBoxText(p.valueDisplay, "%.2f%s", p.engineValue, p.units);
        }
        tellHost(index, suppress);
        break;
    case Acts::kLinearKnob:
        if (control == p.valueDisplay) {
            const float v = typedValue(control, p);
            p.offsetAmount = v - p.engineValue;
            p.controlValue = kiv::LinearNormalised(p.min, p.max, v);
            p.engineValue = v;
            if (p.control) {
                p.control->setValue(p.controlValue);
                p.control->setDirty(true);
            }
            setBoxText(p.valueDisplay, "%.1f%s", v, p.units);
        } else {
            p.controlValue = control->getValue();
            p.engineValue = kiv::LinearValue(p.min, p.max, p.controlValue);
        }
        tellHost(index, suppress);
        break;
    case Acts::kBankSwitch:
        showPadBank(int(index));
        break;
    case Acts::kSyncSwitch:
        if (p.engineParamId == kSyncLfoRate) {
            // The travel is split into p.max + 1 equal steps, and min keeps the very end inside
            // the last one. With p.max 3, a position of 0.5 gives step 2, and 1.0 gives 4, cut to
            // 3.
            const int k = int(std::min(p.max, (p.max + 1.0f) * control->getValue()));
            p.engineValue = syncValue(std::max(0, k));
            p.controlValue = control->getValue();
        }
        tellHost(index, suppress);
        break;
    case Acts::kButton:
        pressButton(int(index), control);
        // These four buttons work on instrument files, which pressButton has already dealt with;
        // their position is no parameter change to pass on.
        if (index != kInstrumentMenu && index != kSaveButton && index != kNextButton && index != kUpButton)
            tellHost(index, suppress);
        break;
    case Acts::kMenu: {
        auto* menu = dynamic_cast<COptionMenu*>(control);
        if (!menu)
            break;
        // Without a current item the label keeps its text, yet the index below still takes effect,
        // a negative one counting as entry 0.
        if (CMenuItem* item = menu->getCurrent())
            setLabelText(int(index), item->getTitle());
        const long k = std::max(0L, menu->getCurrentIndex(false));
        // For a sync menu the engine gets the sync value that belongs to the entry, while
        // controlValue is still worked out from the entry's index.
        p.engineValue = isSyncMenuParameter(p.engineParamId) ? syncValue(int(k)) : float(k);
        p.controlValue = kiv::MenuNormalised(p.max, float(k));
        tellHost(index, suppress);
        break;
    }
    case Acts::kPad:
        strikePad(int(index), control);
        break;
    case Acts::kField:
        if (auto* field = dynamic_cast<CCustomTextLabelFloat*>(control))
            p.engineValue = field->GetValue();
        else
            p.engineValue = control->getValue();
        p.controlValue = kiv::LinearNormalised(p.min, p.max, p.engineValue);
        // The graph shows what the field now holds.
        moveEnvelopeNode(int(index), p.controlValue);
        tellHost(index, suppress);
        break;
    case Acts::kController:
        sendController(int(index), control);
        break;
    case Acts::kPreview: {
        const float v = control->getValue();
        p.engineValue = v * p.max;
        p.controlValue = v;
        // browserSelected hands this flag on with each selected row. Switching it off also stops a
        // preview that is already sounding.
        preview = v != 0.0f;
        if (!preview)
            if (KIVGUI::IPreviewPlayer* player = previewPlayer())
                player->StopPreview();
        break;
    }
    case Acts::kTellsHost:
        tellHost(index, suppress);
        break;
    case Acts::kBrowser:  // answered above
        break;
    }
}

// Callers must have stored engineValue and controlValue first, since both the zone write and the
// host read them from the record. suppress holds back only the report to the host; the zones are
// written all the same.
void GUIEditor::tellHost(long index, bool suppress)
{
    const guiParam& p = params[std::size_t(index)];
    // With no zone selected there is nothing to write or to tell: the
    // control shows the empty selection's value again.
    if (reachesNoZone(p)) {
        showEmptySelection(int(index));
        return;
    }
    // The host's own parameters: the editor writes the zones it shows
    // itself; the plug-in keeps the value and tells the host.
    if (index < kiv::kNumHostParameters)
        writeSelectedZones(int(index));
    // The guard is up only while the calls out to the host run, so code they reach can see that a
    // change from the editor is under way.
    paramChangeGuard = true;
    if (!suppress && effect) {
        // The plug-in's own handler is asked first for host parameters. setParameterAutomated is
        // the other route, taken when there is no host object, the index is not below
        // kNumHostParameters, or the handler returns false.
        if (!(host && index < kiv::kNumHostParameters &&
              host->EditorParameterChanged(int(index), p.controlValue)))
            effect->setParameterAutomated(VstInt32(index), p.controlValue);
    }
    paramChangeGuard = false;
}

// Only records of zone or resonator scope get through; for other scopes the change goes no further
// than tellHost's report.
void GUIEditor::writeSelectedZones(int index)
{
    if (synths.empty())
        return;
    const guiParam& record = params[std::size_t(index)];
    if (record.scope != Scope::kZone && record.scope != Scope::kResonator)
        return;
    writeEngine(record);
}

void GUIEditor::writeEngine(const guiParam& record)
{
    // The plug-in hands the write over to its audio thread.
    if (host && host->HandOverEngineWrite(engineWriteOf(record)))
        return;
    // Copies: the write may reach the editor again through the host.
    const guiParam copy = record;
    const std::list<corvane::Zone*> zones = lists.zones;
    const SynthList s = synths;
    // The lambda refers to the local copies by reference, so it is valid only until this method
    // returns and must not be stored for later.
    auto write = [&] { writeEngineValue(copy, s, zones); };
    if (host)
        host->WithEngineHeld(write);
    else
        write();
}

// The switch position picks one of four bank views, which replaces whatever the place's container
// holds. With p.max 4, a position of 0.667 gives 2.001, so bank 2; with firstViewId 4 that is view
// record 3 + 2 + 4 = 9.
void GUIEditor::showPadBank(int index)
{
    guiParam& p = params[std::size_t(index)];
    const float n = p.control ? p.control->getValue() : 0.0f;
    p.engineValue = (p.max - 1.0f) * n;
    p.controlValue = n;
    // Rounded, not cut: a position's value need not be an exact fraction.
    const int bank = std::clamp(int(std::lround(p.engineValue)), 0, 3);
    if (p.effectSlot < 0 || p.effectSlot >= 3)
        return;
    ViewRecord& place = views[std::size_t(p.effectSlot)];
    const int record = 3 + bank + place.firstViewId;
    if (!place.container || record < 3 || record >= kNumViewRecords)
        return;
    CViewContainer* shown = views[std::size_t(record)].container;
    if (!shown)
        return;
    // The bank views stay in the views table and are added again on a later switch, so taking them
    // out here must not destroy them.
    place.container->removeAll(false);
    place.container->addView(shown);
    shown->setDirty(true);
}

// Runs for the press and for the release. A pad without a note (a negative one) blanks the linked
// label, is struck with note 0 and leaves the selection alone.
void GUIEditor::strikePad(int index, CControl* control)
{
    auto* pad = dynamic_cast<CGUIMIDITrigger*>(control);
    if (!pad || !pad->getPadTrigger())
        return;
    if (!host)
        return;
    const guiParam& p = params[std::size_t(index)];
    const int note = host->GetPadNote(pad->getPadId());
    if (!p.linked.empty() && p.linked.front() >= 0 && p.linked.front() < kNumControls) {
        const std::string text = note >= 0 ? std::to_string(note) : std::string();
        setLabelText(p.linked.front(), text.c_str());
    }
    if (KIVGUI::IPreviewPlayer* player = previewPlayer())
        player->StopPreview();
    corvane::MidiMessage message = corvane::MakeMidiMessage(kNoteOn, uint8_t(std::max(0, note)), kVelocity);
    // A value of 0 is the release. Its message has neither note nor velocity, so the pad id given
    // to StrikePad is what says which pad is let go.
    if (control->getValue() == 0.0f) {
        message.status = kNoteOff;
        message.type = kNoteOff;
        message.data1 = 0;
        message.data2 = 0;
    }
    host->StrikePad(pad->getPadId(), message);
    if (note >= 0)
        selectPadWhenFree(pad->getPadId(), note);
}

void GUIEditor::pressButton(int index, CControl* control)
{
    guiParam& p = params[std::size_t(index)];
    const float v = control->getValue();
    p.engineValue = v * p.max;
    p.controlValue = v;
    switch (index) {
    case kNextButton:
    case kUpButton: {
        // Only the press steps through the files; without this test the release would load a
        // second one.
        if (synths.empty() || v == 0.0f)
            return;
        if (const std::optional<std::string> path = files.step(index == kNextButton ? +1 : -1))
            loadInstrument(*path);
        return;
    }
    case kInstrumentMenu:
        if (v == 0.0f)
            return;
        // The timer stands still while the load dialog is open and the instrument is exchanged. It
        // starts again only if openFlag is still set, as the window may have closed in the
        // meantime.
        if (timer)
            timer->stop();
        onLoadFile();
        if (p.control) {
            p.control->setValue(0.0f);
            p.control->invalid();
        }
        if (timer && openFlag)
            timer->start();
        return;
    case kSaveButton: {
        if (v != 0.0f) {
            if (p.control) {
                p.control->setValue(0.0f);
                p.control->invalid();
            }
            if (!host)
                return;
            const SaveResult result = saveInstrument(*host, files, lastSaveFolder);
            if (result == SaveResult::kNoInstrument)
                return;
            if (result == SaveResult::kSaved && p.control)
                p.control->setDirty(true);
        }
        // Reached after a save, a cancelled dialog or a failed write, and on the button's release
        // too, so the name shown is the one the plug-in now holds.
        if (host)
            setFile(host->getInstrumentName());
        return;
    }
    default:
        return;
    }
}

// The modulation wheel goes out as control change 1 with the value as its data. Otherwise a pitch
// bend is sent, with its low data byte 0 and the value in the high one. The product is cut to a
// whole number: with p.max 127, a position of 0.25 gives 31.
void GUIEditor::sendController(int index, CControl* control)
{
    if (synths.empty() || !host)
        return;
    const guiParam& p = params[std::size_t(index)];
    const bool modWheel = traitsOf(p.kind).sends == Sends::kModWheel;
    const uint8_t status = modWheel ? 0xB0 : 0xE0;
    const int value = std::clamp(int(p.max * control->getValue()), 0, 127);
    // Through the GUI MIDI queue: the parser is the audio thread's.
    const corvane::MidiMessage message =
        corvane::MakeMidiMessage(status, modWheel ? 1 : 0, uint8_t(value));
    host->QueueMidi(&message, 1);
}

bool GUIEditor::DropSampleOnPad(int pad, const std::string& path)
{
    if (!host)
        return false;
    DropTarget target{*host, synths, lists, noteNames, current, selected};
    // The namespace has to be written out: inside the class, the plain name would find this method
    // and not the free function.
    const bool loaded = kiveditor::DropSampleOnPad(target, pad, path);
    // The selection is taken over whether or not the sample loaded; only a successful load asks
    // for a refresh.
    takeSelectedZones();
    if (loaded)
        refreshFlag = true;
    return loaded;
}

void GUIEditor::DoHandleDragDrop(CControl* control)
{
    auto* pad = dynamic_cast<CGUIMIDITrigger*>(control);
    if (!pad || !frame)
        return;
    const std::string path = frame->getDragText();
    if (path.empty() || !pad->getPadTrigger())
        return;
    DropSampleOnPad(pad->getPadId(), dropPath(path.data(), long(path.size())));
}

void GUIEditor::DoHandleDragDrop(void* target, void* data, long size)
{
    // target: the pad a pad view holds; its note is the host's to tell.
    if (!target || !host)
        return;
    // The cast from void* checks nothing, so the caller must really pass a CPadTrigger. A pad
    // without a note takes no drop.
    const int note = host->GetPadNote(padOfTrigger(static_cast<const CPadTrigger*>(target)));
    if (note < 0)
        return;
    DropTarget drop{*host, synths, lists, noteNames, current, selected};
    if (LoadSampleAndUpdateOnDrop(drop, note, dropPath(data, size)))
        refreshFlag = true;
    takeSelectedZones();
}

} // namespace kiveditor
