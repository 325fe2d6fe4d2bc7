// The editor's control actions on a real instrument object: a pad click
// queues note-on 100 and, on release, note-off for the audio thread; knobs,
// the filter-type menu and the envelope fields write the zones of the pad
// shown and tell the host; the bank switch shows the bank it points at;
// Next and Up wrap through the instrument folder; the instrument menu and
// Save run their dialogs; the preview switch; modulation wheel and pitch
// bend go through the GUI MIDI queue; files dropped on pads. Driven through
// the frame: every control path that moves a host parameter leaves the host
// reading it; a gesture ends on the pad it began on, whatever pads the
// host's notes strike meanwhile; an empty selection's controls show 0.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/editor/CGUIMIDITrigger.h"
#include "gui/editor/GUIEditor.h"
#include "plugin/editor/dialog_script.h"
#include "gui/browser/browser_fixtures.h"
#include "gui/editor/editor_fixtures.h"
#include "plugin/editor/plugin_kit.h"

#include "engine/control/HostParameters.h"
#include "engine/midi/MidiParser.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/sampler/SamplerZone.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CGUIEnvelopeControl.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/CParamDisplay.h"
#include "plugin/PadTrigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
using namespace kivtest;

// What the audio thread's MIDI parser dispatches, in order.
class RecordingReceiver : public corvane::MidiReceiver
{
public:
    int GetNumChannels() const override { return 16; }
    void NoteOn(corvane::Note n, int v, int) override { add("on", n.key, v); }
    void NoteOff(corvane::Note n, int v, int) override { add("off", n.key, v); }
    void SetPolyPressure(int, int, unsigned char) override {}
    void ControlChange(int channel, int controller, unsigned char value) override
    {
        add("cc" + std::to_string(controller), channel, value);
    }
    void ProgramChange(int, unsigned char) override {}
    void SetChannelPressure(int, unsigned char) override {}
    void SetPitchBend(int channel, unsigned short value) override { add("bend", channel, value); }

    std::vector<std::string> log;

private:
    void add(const std::string& what, int a, int b)
    {
        log.push_back(what + " " + std::to_string(a) + " " + std::to_string(b));
    }
};

class EditorActions : public WindowLayerTest
{
protected:
    EditorActions() : kit(kFivePads)
    {
        // The instrument object's own editor, as a host gets it.
        editor = kit.plugin->GetOrCreateEditor();
        EXPECT_NE(editor, nullptr);
        EXPECT_TRUE(editor->open(&parentWindow));
        kit.plugin->GetMidiParser()->synths.push_back(&receiver);
    }
    ~EditorActions() override
    {
        kit.plugin->GetMidiParser()->synths.remove(&receiver);
        editor->close();
    }

    guiParam& record(int index) { return editor->records()[std::size_t(index)]; }
    void act(int index, float value)
    {
        record(index).control->setValue(value);
        editor->paramValueChanged(index, record(index).control, false);
    }
    void press(int index)
    {
        act(index, 1.0f);
        act(index, 0.0f);
    }
    // One block of the audio thread.
    void block()
    {
        StereoOut out(256);
        kit.plugin->processReplacing(nullptr, out.Pointers(), 256);
    }
    void strikePad(int pad)
    {
        CGUIMIDITrigger* view = editor->padView(pad);
        ASSERT_NE(view, nullptr);
        view->setValue(1.0f);
        editor->paramValueChanged(view->getTag(), view, false);
        view->setValue(0.0f);
        editor->paramValueChanged(view->getTag(), view, false);
    }
    corvane::SamplerZone* zoneAt(int key)
    {
        const std::vector<corvane::Zone*> at = kit.ZonesAt(key);
        return at.size() == 1 ? dynamic_cast<corvane::SamplerZone*>(at[0]) : nullptr;
    }
    std::string labelText(int index)
    {
        auto* label = dynamic_cast<CTextLabel*>(record(index).label);
        return label && label->getText() ? label->getText() : "";
    }

    ResourceFolder resources;
    PluginKit kit;
    GUIEditor* editor = nullptr;  // the instrument's
    RecordingReceiver receiver;
};

TEST_F(EditorActions, APadClickQueuesNoteOn100AndItsReleaseANoteOff)
{
    CGUIMIDITrigger* pad5 = editor->padView(5);
    ASSERT_NE(pad5, nullptr);
    pad5->setValue(1.0f);
    editor->paramValueChanged(pad5->getTag(), pad5, false);
    EXPECT_TRUE(receiver.log.empty()) << "nothing reaches the parser on the UI thread";
    block();
    EXPECT_EQ(receiver.log, (std::vector<std::string>{"on 28 100"}));
    EXPECT_EQ(labelText(kNoteDisplay), "28");
    // The pad's zones are the ones the knobs now act on.
    ASSERT_EQ(editor->zoneLists().zones.size(), 1u);
    EXPECT_EQ(editor->zoneLists().zones.front(), zoneAt(28));
    EXPECT_TRUE(editor->refreshPending());

    pad5->setValue(0.0f);
    editor->paramValueChanged(pad5->getTag(), pad5, false);
    block();
    ASSERT_EQ(receiver.log.size(), 2u);
    EXPECT_EQ(receiver.log[1], "off 28 0");
}

TEST_F(EditorActions, KnobsWriteThePadShownAndTellTheHost)
{
    strikePad(2);  // pad 2, note 25
    const int automations = TestHost::Get().automateCalls.load();
    const double otherVolume = zoneAt(24)->GetParamValue(87);

    act(kVolume, 0.25f);
    EXPECT_FLOAT_EQ(record(kVolume).engineValue, 50.0f);
    EXPECT_NEAR(zoneAt(25)->GetParamValue(87), 50.0, 1e-3);
    EXPECT_EQ(zoneAt(24)->GetParamValue(87), otherVolume) << "another pad keeps its volume";
    EXPECT_EQ(TestHost::Get().automateCalls.load(), automations + 1);
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), 0.25f);
    // The value stays on the pad shown after the next audio block.
    block();
    EXPECT_NEAR(zoneAt(25)->GetParamValue(87), 50.0, 1e-3);
    EXPECT_EQ(zoneAt(24)->GetParamValue(87), otherVolume);

    // The filter type menu: entry 9 is value 9, shown by its title.
    auto* menu = dynamic_cast<COptionMenu*>(record(kFilterType).control);
    ASSERT_NE(menu, nullptr);
    menu->setCurrent(9);
    editor->paramValueChanged(kFilterType, menu, false);
    EXPECT_FLOAT_EQ(record(kFilterType).engineValue, 9.0f);
    EXPECT_FLOAT_EQ(record(kFilterType).controlValue, 0.9f);
    EXPECT_EQ(labelText(kFilterType), "LoPass 4Pole");
    EXPECT_EQ(zoneAt(25)->GetParamValue(26), 9.0);
    EXPECT_EQ(TestHost::Get().automateCalls.load(), automations + 2);

    // An envelope value field: the filter attack, in seconds.
    auto* attack = dynamic_cast<CCustomTextLabelFloat*>(record(4).control);
    ASSERT_NE(attack, nullptr);
    attack->SetValue(0.5f);
    editor->paramValueChanged(4, attack, false);
    EXPECT_FLOAT_EQ(record(4).controlValue, 0.5f);
    EXPECT_NEAR(zoneAt(25)->GetParamValue(30), 0.5, 1e-3);
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(4), 0.5f);

    // The Ex Zone button, one of the editor's own records, reaches the
    // zones through the plug-in's hand-back to the editor.
    act(kExclusiveZone, 1.0f);
    EXPECT_EQ(zoneAt(25)->GetParamValue(85), 1.0);
    EXPECT_EQ(zoneAt(24)->GetParamValue(85), 0.0);

    // With the host notification suppressed, the zone still changes.
    act(kVolume, 0.5f);
    const int before = TestHost::Get().automateCalls.load();
    record(kVolume).control->setValue(0.75f);
    editor->paramValueChanged(kVolume, record(kVolume).control, true);
    EXPECT_EQ(TestHost::Get().automateCalls.load(), before);
    EXPECT_NEAR(zoneAt(25)->GetParamValue(87), 150.0, 1e-3);
}

TEST_F(EditorActions, ATypedValueIsClampedAndShownWithTheKnobsDecimals)
{
    // This window's knobs have no value boxes; these three get one.
    editor->close();
    for (int index : {int(kVolume), int(kCutoff), 3})
        record(index).showValueDisplay = true;
    ASSERT_TRUE(editor->open(&parentWindow));
    strikePad(1);
    struct Case {
        int index;
        const char* typed;
        const char* shown;
        float knob;
    };
    const Case cases[] = {
        {kVolume, "500", "200.0", 1.0f},  // linear: one decimal
        {kVolume, "junk", "0.0", 0.0f},   // unreadable: 0
        {kCutoff, "30000", "19999.00", 1.0f},  // logarithmic: two decimals
        {3, "-4", "0.00sec", 0.0f},       // with its units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* box = dynamic_cast<CTextEdit*>(record(c.index).valueDisplay);
        ASSERT_NE(box, nullptr);
        box->setText(c.typed);
        editor->paramValueChanged(c.index, box, false);
        EXPECT_STREQ(box->getText(), c.shown);
        EXPECT_NEAR(record(c.index).control->getValue(), c.knob, 1e-6);
    }
    // A logarithmic knob of minimum 0 at 0 is exactly 0.
    act(3, 0.0f);
    EXPECT_EQ(record(3).engineValue, 0.0f);
    EXPECT_EQ(zoneAt(24)->GetParamValue(58), 0.0);
}

// The envelope graph and its four value fields show one envelope, whichever
// was edited: a typed (or dragged) field moves its node, a dragged node
// writes the fields.
TEST_F(EditorActions, TheEnvelopeGraphAndItsFieldsAgreeAfterEitherIsEdited)
{
    strikePad(1);
    editor->idle();
    auto* envelope = dynamic_cast<CGUIEnvelopeControl*>(record(kEnvelope).control);
    ASSERT_NE(envelope, nullptr);
    const float step = float(envelope->getNodeStep());
    const float height = float(envelope->getHeightRange());
    ASSERT_GT(step, 0.0f);
    auto agree = [&](const char* after) {
        SCOPED_TRACE(after);
        for (int index : {4, 5, 6, 7}) {  // attack, decay, sustain, release
            guiParam& r = record(index);
            auto* field = dynamic_cast<CCustomTextLabelFloat*>(r.control);
            ASSERT_NE(field, nullptr);
            float graph = 0.0f;
            envelope->GetNodeValueFromCoord(long(r.kind), graph);
            const float pixel = 1.0f / (r.kind == ControlKind::kEnvelopeSustain ? height : step);
            EXPECT_NEAR(graph, (field->GetValue() - r.min) / (r.max - r.min), pixel + 1e-4f) << index;
        }
    };
    agree("a refresh");
    // DEC typed as 2 (of 0..5).
    auto* decay = dynamic_cast<CCustomTextLabelFloat*>(record(5).control);
    decay->SetValue(2.0f);
    editor->paramValueChanged(5, decay, false);
    float graph = 0.0f;
    envelope->GetNodeValueFromCoord(65, graph);
    EXPECT_NEAR(graph, 0.4f, 1.0f / step);
    agree("a typed decay");
    // The attack handle dragged right by half a step.
    CGUIEnvelopeControl::CEnvelopeNode* attack = envelope->getNode(63);
    ASSERT_NE(attack, nullptr);
    CPoint at(attack->x, attack->y);
    envelope->onMouseDown(at, kLButton);
    CPoint to(attack->x + int(step / 2), attack->y);
    envelope->onMouseMoved(to, kLButton);
    envelope->onMouseUp(to, kLButton);
    agree("a dragged attack");
    EXPECT_NEAR(decay->GetValue(), 2.0f, 5.0f / step) << "the decay stays";
    // The same envelope after the engine's values are read back.
    editor->requestRefresh();
    editor->idle();
    agree("a refresh after the edits");
}

TEST_F(EditorActions, TheBankSwitchShowsTheBankItPointsAtRoundedAndInRange)
{
    CViewContainer* area = editor->viewRecords()[0].container;
    ASSERT_NE(area, nullptr);
    struct Case {
        float value, max;
        int bank;
    };
    const Case cases[] = {
        {0.0f, 4, 0}, {1.0f / 3.0f, 4, 1}, {0.66f, 4, 2},  // 1.98 is bank 2, not 1
        {1.0f, 4, 3}, {1.0f, 9, 3},                           // a larger range stays on the last bank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        record(kBankSwitch).max = c.max;
        act(kBankSwitch, c.value);
        CViewContainer* shown = editor->viewContainer(c.bank);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(area->isChild(shown));
        EXPECT_EQ(area->getNbViews(), 1);
        EXPECT_FLOAT_EQ(record(kBankSwitch).controlValue, c.value);
    }
    record(kBankSwitch).max = 4;
    // The pads of the bank shown strike as before.
    act(kBankSwitch, 0.0f);
    strikePad(1);
    block();
    EXPECT_EQ(receiver.log.front(), "on 24 100");
}

TEST_F(EditorActions, NextAndUpWrapThroughTheInstrumentFolder)
{
    const std::string folder = kit.world.content.string() + "/";
    std::filesystem::copy_file(kit.kitPath, folder + "Kit 2.qrv");
    std::filesystem::copy_file(kit.kitPath, folder + "Kit 10.qrv");
    kit.plugin->ScanAndAddFilesToList();
    editor->SetCurFileIndexFromProgram(2);  // Kit.qrv, after Kit 2 and Kit 10
    ASSERT_EQ(editor->instrumentFiles().files(),
              (std::vector<std::string>{folder + "Kit 2.qrv", folder + "Kit 10.qrv", folder + "Kit.qrv"}));
    ASSERT_EQ(editor->instrumentFiles().currentIndex(), 2);

    act(21, 0.0f);  // a release does nothing
    EXPECT_EQ(std::string(kit.plugin->getFileName()), kit.kitPath);
    act(21, 1.0f);  // Next at the last: the first
    EXPECT_EQ(std::string(kit.plugin->getFileName()), folder + "Kit 2.qrv");
    EXPECT_EQ(labelText(kInstrumentMenu), "Kit 2");
    EXPECT_EQ(kit.plugin->GetProgramList()[std::size_t(kit.plugin->getProgramNumber())].path, folder + "Kit 2.qrv");
    act(22, 1.0f);  // Up at the first: the last
    EXPECT_EQ(std::string(kit.plugin->getFileName()), folder + "Kit.qrv");
    act(22, 1.0f);
    EXPECT_EQ(std::string(kit.plugin->getFileName()), folder + "Kit 10.qrv");
    // The editor holds the synths of the instrument loaded now.
    EXPECT_EQ(editor->synthList().size(), kit.plugin->GetSynths().size());
    EXPECT_EQ(editor->synthList().front(), kit.plugin->GetSynths().front());
    EXPECT_TRUE(kit.plugin->IsReady());
}

// The pads name the samples of the instrument loaded now, whichever way it
// came: Next, Up, the host's program list.
TEST_F(EditorActions, PadsShowTheNamesOfTheKitLoadedAndNoneOfTheOneBefore)
{
    kit.WriteKit("Other", {{"Q2.wav", 25, 25, 9}});  // pad 2 only
    kit.plugin->ScanAndAddFilesToList();
    editor->SetCurFileIndexFromProgram(0);  // Kit.qrv, then Other.qrv
    auto names = [&] {
        editor->idle();
        std::vector<std::string> out;
        for (int pad = 1; pad <= 5; ++pad) {
            CGUIMIDITriggerLabel* label = editor->padView(pad)->getNameLabel();
            out.push_back(label && label->getText() ? label->getText() : "");
        }
        return out;
    };
    const std::vector<std::string> kitNames{"P1", "P2", "P3", "P4", "P5"};
    const std::vector<std::string> otherNames{"", "Q2", "", "", ""};
    ASSERT_EQ(names(), kitNames);
    act(21, 1.0f);  // Next
    ASSERT_EQ(labelText(kInstrumentMenu), "Other");
    EXPECT_EQ(names(), otherNames);
    act(22, 1.0f);  // Up
    EXPECT_EQ(names(), kitNames);
    const auto& programs = kit.plugin->GetProgramList();
    const auto other = std::find_if(programs.begin(), programs.end(),
                                    [](const auto& p) { return p.fileName == "Other.qrv"; });
    ASSERT_NE(other, programs.end());
    kit.plugin->setProgram(VstInt32(other - programs.begin()));
    EXPECT_EQ(names(), otherNames);
}

// The editor factory answers the instrument's one editor (made when it has
// none yet), and nothing without an instrument.
TEST_F(EditorActions, TheFactoryGivesTheInstrumentItsOneEditor)
{
    EXPECT_EQ(createEditor(kit.plugin.get()), editor);
    PluginKit other(kFivePads);
    ASSERT_EQ(other.plugin->getEditor(), nullptr) << "made only when asked for";
    GUIEditor* made = createEditor(other.plugin.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(other.plugin->getEditor(), made);
    EXPECT_EQ(createEditor(other.plugin.get()), made);
    EXPECT_EQ(createEditor(nullptr), nullptr);
}

TEST_F(EditorActions, TheInstrumentMenuAndSaveRunTheirDialogs)
{
    ScriptedDialogs dialogs;
    const std::string folder = kit.world.content.string() + "/";
    std::filesystem::copy_file(kit.kitPath, folder + "Other.qrv");
    kit.plugin->ScanAndAddFilesToList();
    dialogs.choose(1, folder + "Other.qrv");
    act(kInstrumentMenu, 1.0f);
    EXPECT_TRUE(dialogs.hasArg(1, "--title=Load QRV File"));
    EXPECT_EQ(std::string(kit.plugin->getFileName()), folder + "Other.qrv");
    EXPECT_EQ(labelText(kInstrumentMenu), "Other");
    EXPECT_EQ(kit.plugin->getProgramNumber(), 1);
    EXPECT_EQ(record(kInstrumentMenu).control->getValue(), 0.0f);
    EXPECT_TRUE(editor->meterTimer()->isRunning());

    // Save to a path without ".qrv": the file gets it, the program list and
    // the menu are rebuilt, the label shows the new name.
    dialogs.choose(2, folder + "Saved");
    act(18, 1.0f);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "Saved.qrv"));
    EXPECT_EQ(labelText(kInstrumentMenu), "Saved");
    EXPECT_EQ(kit.plugin->GetProgramList().size(), 3u);
    const InstrumentFiles& files = editor->instrumentFiles();
    EXPECT_EQ(files.files()[std::size_t(files.currentIndex())], folder + "Saved.qrv");
    EXPECT_EQ(editor->lastSaveFolderPath(), folder);
    EXPECT_EQ(record(18).control->getValue(), 0.0f);

    // Cancelled: nothing changes.
    act(18, 1.0f);
    EXPECT_EQ(labelText(kInstrumentMenu), "Saved");
    EXPECT_EQ(dialogs.choosers(), 3);
    EXPECT_TRUE(dialogs.alerts.shown.empty());
}

TEST_F(EditorActions, ThePreviewSwitchPlaysBrowserFilesOnlyWhileOn)
{
    kit.Wav("Preview.wav", 9);
    // An opening lists the content folder afresh, the new file with it.
    editor->close();
    ASSERT_TRUE(editor->open(&parentWindow));
    auto* browser = dynamic_cast<CFileBrowser*>(editor->browserManager()->getBrowser());
    ASSERT_NE(browser, nullptr);
    CFBRowControl* row = findRow(browser->fileView(), "Preview.wav");
    ASSERT_NE(row, nullptr);
    // The row clicked in the window, as the user selects it.
    const auto clickRow = [&] {
        CPoint p(row->text->getViewSize().left + 4, row->text->getViewSize().top + 4);
        row->text->getParentView()->localToFrame(p);
        editor->getFrame()->onMouseDown(p, kLButton);
        editor->getFrame()->onMouseUp(p, kLButton);
    };
    clickRow();
    EXPECT_FALSE(kit.plugin->IsPreviewing());
    act(25, 1.0f);
    EXPECT_TRUE(editor->previewOn());
    clickRow();
    EXPECT_TRUE(kit.plugin->IsPreviewing());
    // A pad strike stops the preview.
    strikePad(1);
    EXPECT_FALSE(kit.plugin->IsPreviewing());
    clickRow();
    EXPECT_TRUE(kit.plugin->IsPreviewing());
    act(25, 0.0f);
    EXPECT_FALSE(editor->previewOn());
    EXPECT_FALSE(kit.plugin->IsPreviewing());
}

TEST_F(EditorActions, ModulationWheelAndPitchBendGoThroughTheGuiQueue)
{
    // No record of this window has these kinds: one is given them here.
    guiParam& p = record(kExclusiveZone);
    p.max = 127;
    p.kind = ControlKind::kModWheel;
    act(kExclusiveZone, 0.5f);
    p.kind = ControlKind::kPitchBend;
    act(kExclusiveZone, 1.0f);
    EXPECT_TRUE(receiver.log.empty()) << "the parser is the audio thread's";
    block();
    EXPECT_EQ(receiver.log, (std::vector<std::string>{"cc1 0 63", "bend 0 16256"}));
}

TEST_F(EditorActions, FilesDroppedOnPadsFromOtherProgramsAndTheBrowserPlay)
{
    // From another program: the pad view hands over its trigger and the path.
    const std::string spaced = kit.Wav("Snare Hit.wav", 21);
    CGUIMIDITrigger* pad1 = editor->padView(1);
    ASSERT_NE(pad1, nullptr);
    editor->DoHandleDragDrop(pad1->getPadTrigger(), const_cast<char*>(spaced.data()), long(spaced.size()));
    ASSERT_NE(zoneAt(24), nullptr);
    EXPECT_EQ(zoneAt(24)->GetName(), "Snare Hit");
    EXPECT_TRUE(editor->refreshPending());
    editor->idle();
    auto* name = dynamic_cast<CTextLabel*>(pad1->getNameLabel());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->getText(), "Snare Hit");

    // Inside the window (the browser's drag): the frame holds the path.
    std::string other = kit.Wav("Tom.wav", 22);
    CPoint where(0, 0);
    editor->getFrame()->StartDrag(where, other);
    editor->DoHandleDragDrop(editor->padView(3));
    EXPECT_EQ(zoneAt(26)->GetName(), "Tom");

    // The browser's own entry point, by pad number.
    EXPECT_TRUE(editor->DropSampleOnPad(4, kit.Wav("Rim.wav", 23)));
    EXPECT_EQ(zoneAt(27)->GetName(), "Rim");
    EXPECT_FALSE(editor->DropSampleOnPad(4, kit.Wav("Bad.wav", 0) + ".missing"));
    EXPECT_EQ(zoneAt(27)->GetName(), "Rim");

    // Every pad that got a file sounds.
    for (int pad : {1, 3, 4}) {
        SCOPED_TRACE(pad);
        receiver.log.clear();
        EXPECT_FALSE(kit.Strike(pad - 1).empty());
    }
}

// Host parameters act on the zones of the pad selected in the editor, not
// on every zone, and before the notes of the block they arrive ahead of;
// getParameter answers that pad's first zone, also a zone just dropped.
TEST_F(EditorActions, HostParametersActOnTheSelectedPadAheadOfTheNextBlocksNotes)
{
    const corvane::MidiMessage on = corvane::MakeMidiMessage(0x90, 24, 100);
    editor->setPad(1, on, 1.0f);  // a host note on pad 1 selects it
    ASSERT_EQ(editor->zoneLists().zones, std::list<corvane::Zone*>{zoneAt(24)});
    const double pad5Volume = zoneAt(28)->GetParamValue(87);

    kit.plugin->setParameter(kVolume, 0.125f);
    // The block's events: the value is in the zone before its note starts.
    EventBlock hit;
    hit.Add(0x90, 0, 127);  // host note 0 strikes pad 1
    kit.plugin->processEvents(hit.Events());
    EXPECT_NEAR(zoneAt(24)->GetParamValue(87), 25.0, 1e-4) << "before the note of the block";
    block();
    EXPECT_DOUBLE_EQ(zoneAt(28)->GetParamValue(87), pad5Volume) << "pad 5 keeps its volume";
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), 0.125f);

    // Pad 3 gets a dropped sample and is clicked: its new zone's values.
    ASSERT_TRUE(editor->DropSampleOnPad(3, kit.Wav("New.wav", 9)));
    strikePad(3);
    ASSERT_EQ(editor->zoneLists().zones.size(), 1u);
    EXPECT_EQ(editor->zoneLists().zones.front(), zoneAt(26));
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), 1.0f);  // 200
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(15), 0.4f);       // decay 2.0 s of 5
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(14), 0.0f);       // attack 0
    kit.plugin->setParameter(kVolume, 0.5f);
    block();
    EXPECT_NEAR(zoneAt(26)->GetParamValue(87), 100.0, 1e-4);
    EXPECT_NEAR(zoneAt(24)->GetParamValue(87), 25.0, 1e-4);
}

// A strike of a pad without sample zones (here one that plays nothing)
// selects nothing: the knobs and the host's values reach no zone, and the
// host reads 0 in engine units; the next pad struck is selected again.
TEST_F(EditorActions, APadWithoutSampleZonesSelectsNothing)
{
    strikePad(1);
    editor->idle();
    const double pad1Volume = zoneAt(24)->GetParamValue(87);
    ASSERT_NE(kit.plugin->getParameter(kVolume), 0.0f);
    ASSERT_NE(record(kVolume).control->getValue(), 0.0f);
    strikePad(6);  // note 29: no zone
    EXPECT_TRUE(editor->zoneLists().zones.empty());
    EXPECT_TRUE(kit.plugin->SelectedZones().empty());
    EXPECT_EQ(kit.plugin->getParameter(kVolume), 0.0f);
    EXPECT_EQ(kit.plugin->getParameter(0), 0.5f);  // Tune 0 of -24..24
    // The refresh shows the empty selection's values.
    editor->idle();
    EXPECT_EQ(record(kVolume).control->getValue(), 0.0f);

    act(kVolume, 0.25f);
    kit.plugin->setParameter(kVolume, 0.05f);
    block();
    EXPECT_EQ(zoneAt(24)->GetParamValue(87), pad1Volume) << "pad 1 is no longer selected";
    EXPECT_EQ(kit.plugin->getParameter(kVolume), 0.0f);

    strikePad(1);
    EXPECT_EQ(editor->zoneLists().zones, std::list<corvane::Zone*>{zoneAt(24)});
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), float(pad1Volume / 200.0));
}

// A change of the selected pad is told to the host, which reads the
// parameters again; never as automation, which a host writing it would
// record. A strike of the pad selected already changes nothing.
TEST_F(EditorActions, TheHostIsToldOfEachChangeOfTheSelectedPad)
{
    TestHost& host = TestHost::Get();
    struct Step {
        const char* what;
        std::function<void()> act;
        int told;
    };
    const Step steps[] = {
        {"pad 1, selected at the start", [&] { strikePad(1); }, 0},
        {"pad 2", [&] { strikePad(2); }, 1},
        {"pad 2 again", [&] { strikePad(2); }, 0},
        {"pad 6, which plays nothing", [&] { strikePad(6); }, 1},
        {"pad 7, nothing either", [&] { strikePad(7); }, 1},
        {"a host note on pad 3", [&] { editor->setPad(3, corvane::MakeMidiMessage(0x90, 26, 100), 1.0f); }, 1},
        {"a drop on pad 4", [&] { editor->DropSampleOnPad(4, kit.Wav("Four.wav", 4)); }, 0},
        {"a drop on pad 3, selected", [&] { editor->DropSampleOnPad(3, kit.Wav("Three.wav", 3)); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int told = host.updateDisplayCalls.load();
        const int automated = host.automateCalls.load();
        step.act();
        EXPECT_EQ(host.updateDisplayCalls.load(), told + step.told);
        EXPECT_EQ(host.automateCalls.load(), automated);
    }
}

// A sample dropped on the selected pad is selected in place of the zones
// it replaced: host values reach it with no new strike of the pad.
TEST_F(EditorActions, HostValuesReachASampleDroppedOnTheSelectedPad)
{
    strikePad(3);
    kit.plugin->setParameter(kVolume, 0.25f);
    block();
    ASSERT_NEAR(zoneAt(26)->GetParamValue(87), 50.0, 1e-4);
    ASSERT_TRUE(editor->DropSampleOnPad(3, kit.Wav("New.wav", 9)));
    corvane::SamplerZone* dropped = zoneAt(26);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(kit.plugin->SelectedZones(), std::list<corvane::Zone*>{dropped});
    EXPECT_EQ(editor->zoneLists().zones, std::list<corvane::Zone*>{dropped});
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), 1.0f);  // the dropped zone's 200
    kit.plugin->setParameter(kVolume, 0.5f);
    block();
    EXPECT_NEAR(dropped->GetParamValue(87), 100.0, 1e-4);
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), 0.5f);
}

// Host values set before another pad is selected land on the pad selected
// when they were set, even when no block came between; the host then reads
// each pad's own value.
TEST_F(EditorActions, HostValuesSetBeforeAPadChangeStayWithTheirPad)
{
    const double pad1Volume = zoneAt(24)->GetParamValue(87);
    strikePad(2);
    kit.plugin->setParameter(kVolume, 0.2f);
    strikePad(1);
    block();
    EXPECT_NEAR(zoneAt(25)->GetParamValue(87), 40.0, 1e-4);
    EXPECT_EQ(zoneAt(24)->GetParamValue(87), pad1Volume);
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), float(pad1Volume / 200.0));
    strikePad(2);
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), 0.2f);
}

// With processing on nothing waits for the audio thread: a change of pad
// returns at once, and the host value set before it reaches the old pad at
// the next block.
TEST_F(EditorActions, APadChangeLeavesTheHostValueSetBeforeToTheNextBlock)
{
    kit.plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    const double pad1Volume = zoneAt(24)->GetParamValue(87);
    const double pad2Volume = zoneAt(25)->GetParamValue(87);
    strikePad(2);
    block();
    kit.plugin->setParameter(kVolume, 0.2f);
    strikePad(1);
    EXPECT_EQ(zoneAt(25)->GetParamValue(87), pad2Volume) << "nothing is applied before the block";
    EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), float(pad1Volume / 200.0));
    block();
    EXPECT_NEAR(zoneAt(25)->GetParamValue(87), 40.0, 1e-4);
    EXPECT_EQ(zoneAt(24)->GetParamValue(87), pad1Volume);
    kit.plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
}

// With processing on, a value the host or a knob set waits for the next
// block; a strike of the pad already selected, or a drop on another pad,
// leaves the selection as it was and what the host reads with it: the
// value on its way, not the one the zone holds until that block.
TEST_F(EditorActions, AValueOnItsWayStaysWhatTheHostReadsWhileTheSelectionStays)
{
    struct Case {
        const char* what;
        float value;
        bool byKnob;
        std::function<void()> then;
    };
    const Case cases[] = {
        {"a host value, pad 1 struck again", 0.2f, false, [&] { strikePad(1); }},
        {"a host value, a sample dropped on pad 3", 0.3f, false,
         [&] { ASSERT_TRUE(editor->DropSampleOnPad(3, kit.Wav("Three.wav", 3))); }},
        {"a knob move, pad 1 struck again", 0.4f, true, [&] { strikePad(1); }},
    };
    kit.plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    strikePad(1);
    block();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double before = zoneAt(24)->GetParamValue(87);
        if (c.byKnob)
            act(kVolume, c.value);
        else
            kit.plugin->setParameter(kVolume, c.value);
        c.then();
        ASSERT_EQ(zoneAt(24)->GetParamValue(87), before) << "nothing is applied before the block";
        EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), c.value);
        block();
        kit.plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
        EXPECT_NEAR(zoneAt(24)->GetParamValue(87), c.value * 200.0, 1e-3);
        EXPECT_FLOAT_EQ(kit.plugin->getParameter(kVolume), c.value);
    }
    kit.plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
}

// With processing on a drop returns at once: the audio thread swaps the
// zones at its next block, the old zone is freed at the idle after, and the
// editor's lists follow at that idle. Until the swap, a second drop is
// refused and a pad struck waits to be selected.
TEST_F(EditorActions, ADropIsSwappedAtTheNextBlockAndFreedAtTheIdleAfter)
{
    kit.plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    corvane::SamplerZone* old = zoneAt(24);
    ASSERT_NE(old, nullptr);
    ++old->refCount;  // the test's own hold on it
    const int held = old->refCount;
    ASSERT_TRUE(editor->DropSampleOnPad(1, kit.Wav("New.wav", 9)));
    EXPECT_EQ(zoneAt(24), old) << "swapped by the audio thread, not here";
    EXPECT_FALSE(editor->DropSampleOnPad(1, kit.Wav("Other.wav", 10)));
    strikePad(3);
    EXPECT_EQ(kit.plugin->SelectedPad(), 1) << "selected once the zones are swapped";

    block();
    corvane::SamplerZone* dropped = zoneAt(24);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->GetName(), "New");
    EXPECT_EQ(old->refCount, held) << "freed only at the idle";
    kit.plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(old->refCount, held - 1);
    EXPECT_EQ(kit.plugin->SelectedPad(), 3);
    EXPECT_EQ(editor->zoneLists().zones, std::list<corvane::Zone*>{zoneAt(26)});
    EXPECT_TRUE(editor->DropSampleOnPad(1, kit.Wav("Other.wav", 10)));
    kit.plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(zoneAt(24)->GetName(), "Other") << "switching processing off applies it";
    corvane::ReleaseZone(old);
}

// ---- Gestures, what the host reads, and an empty selection -----------------

// The editor's controls driven through the frame, as the window layer
// drives them.
class EditorGestures : public EditorActions
{
protected:
    // The middle of a view, in frame coordinates.
    static CPoint middleOf(const CView* view)
    {
        const CRect r = view->getViewSize();
        CPoint c(r.left + r.width() / 2, r.top + r.height() / 2);
        view->localToFrame(c);
        return c;
    }
    // A point given in a view's own coordinates (as its size is), in frame
    // coordinates.
    static CPoint inFrame(const CView* view, CPoint p)
    {
        view->localToFrame(p);
        return p;
    }
    void down(CPoint p, long buttons = kLButton) { editor->getFrame()->onMouseDown(p, buttons); }
    void drag(CPoint p) { editor->getFrame()->onMouseMoved(p, kLButton); }
    void up(CPoint p) { editor->getFrame()->onMouseUp(p, kLButton); }
    void wheel(const CView* view, float distance) { editor->getFrame()->onWheel(middleOf(view), distance, 0); }
    // A double click on a value field or box opens it; typed is what the
    // user types into it (its text is taken when the field ends).
    void openAndType(const CView* field, const char* typed)
    {
        down(middleOf(field), kLButton | kDoubleClick);
        up(middleOf(field));
        ASSERT_FALSE(layer.fields.empty()) << "the field did not open";
        layer.fields.back()->text = typed;
    }
    // Return in the open field.
    void pressReturn()
    {
        CView* focus = editor->getFrame()->getFocusView();
        ASSERT_NE(focus, nullptr);
        focus->looseFocus();
    }
    // A host note that strikes pad (1-5) arrives in a block; the host's
    // idle shows it.
    void hostNote(int pad)
    {
        EventBlock hit;
        hit.Add(0x90, uint8_t(pad - 1), 100);
        kit.plugin->processEvents(hit.Events());
        block();
        kit.plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    }
    // What a zone holds of a record's parameter, as the host reads it.
    float hostValueIn(corvane::Zone* zone, int index)
    {
        return float(kiv::ToHostValue(kiv::kHostParameters[std::size_t(index)],
                                      zone->GetParamValue(record(index).engineParamId)));
    }
    // Reopens the window with value boxes under the volume knob and the
    // tune knob.
    void withValueBoxes()
    {
        editor->close();
        record(kVolume).showValueDisplay = true;
        record(0).showValueDisplay = true;
        ASSERT_TRUE(editor->open(&parentWindow));
    }
    CGUIEnvelopeControl* envelope()
    {
        return dynamic_cast<CGUIEnvelopeControl*>(record(kEnvelope).control);
    }
    // Where a handle of the envelope is, in frame coordinates.
    CPoint handle(long node)
    {
        CGUIEnvelopeControl::CEnvelopeNode* n = envelope()->getNode(node);
        return n ? inFrame(envelope(), CPoint(n->x, n->y)) : CPoint();
    }
};

// Every way the editor moves one of the host's parameters leaves the host
// reading what the editor shows and the selected pad's zone holds.
TEST_F(EditorGestures, EveryEditorPathThatMovesAHostParameterIsWhatTheHostReads)
{
    withValueBoxes();
    strikePad(2);
    editor->idle();
    corvane::Zone* pad2 = zoneAt(25);
    ASSERT_NE(pad2, nullptr);
    layer.menuChoice = 3;
    struct Case {
        const char* what;
        std::vector<int> moved;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a knob dragged", {kVolume}, [&] {
             const CPoint at = middleOf(record(kVolume).control);
             down(at);
             drag(CPoint(at.h, at.v - 15));
             drag(CPoint(at.h, at.v - 30));
             up(CPoint(at.h, at.v - 30));
         }},
        {"the wheel", {0}, [&] { wheel(record(0).control, 1.0f); }},
        {"a value typed into a value box", {kVolume}, [&] {
             openAndType(record(kVolume).valueDisplay, "150");
             pressReturn();
         }},
        {"a menu entry", {kFilterType}, [&] { down(middleOf(record(kFilterType).control)); }},
        {"a value typed into an envelope field", {5}, [&] {
             openAndType(record(5).control, "2");
             pressReturn();
         }},
        // The decay handle, apart from the attack handle now.
        {"an envelope handle dragged", {5, 6}, [&] {
             const CPoint at = handle(65);
             down(at);
             drag(CPoint(at.h + 6, at.v + 6));
             up(CPoint(at.h + 6, at.v + 6));
         }},
        {"a double click", {kVolume}, [&] { down(middleOf(record(kVolume).control), kLButton | kDoubleClick); }},
        {"Ctrl+click", {0}, [&] {
             // The editor consumes modifier clicks on their way through the
             // frame: the knob gets this one itself.
             CPoint at = record(0).control->getViewSize().getTopLeft();
             record(0).control->onMouseDown(at, kLButton | kControl);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> before;
        for (int index : c.moved)
            before.push_back(kit.plugin->getParameter(index));
        c.act();
        editor->idle();
        for (std::size_t i = 0; i < c.moved.size(); ++i) {
            const int index = c.moved[i];
            SCOPED_TRACE(index);
            const float read = kit.plugin->getParameter(index);
            EXPECT_GT(std::fabs(read - before[i]), 1e-3f) << "the value did not move";
            EXPECT_NEAR(read, hostValueIn(pad2, index), 1e-5f) << "the host reads another value than the zone's";
            EXPECT_NEAR(read, record(index).controlValue, 1e-5f) << "the host reads another value than the editor's";
        }
    }
}

// A gesture that began on pad 1's zones ends on them, whatever pad the
// host's notes strike meanwhile: the note display follows the notes at
// once, the selection when the gesture ends. A rebuilt instrument takes
// the gesture's zones away: the rest of it writes nothing.
TEST_F(EditorGestures, AGestureStaysOnThePadItBeganOn)
{
    struct Gesture {
        const char* what;
        int index;  // the record it moves
        std::function<void()> begin, more, end;
    };
    CPoint at;
    const Gesture gestures[] = {
        {"a knob drag", kVolume,
         [&] {
             at = middleOf(record(kVolume).control);
             down(at);
             drag(CPoint(at.h, at.v - 10));
         },
         [&] { drag(CPoint(at.h, at.v - 40)); }, [&] { up(CPoint(at.h, at.v - 40)); }},
        {"an envelope handle drag", 4,
         [&] {
             at = handle(63);
             down(at);
             drag(CPoint(at.h + 3, at.v));
         },
         [&] { drag(CPoint(at.h + 8, at.v)); }, [&] { up(CPoint(at.h + 8, at.v)); }},
        {"a value typed into an envelope field", 4, [&] { openAndType(record(4).control, "0.5"); },
         [&] { layer.fields.back()->text = "0.75"; }, [&] { pressReturn(); }},
        {"an envelope field losing the focus", 4, [&] { openAndType(record(4).control, "0.5"); },
         [&] { layer.fields.back()->text = "0.75"; }, [&] { editor->getFrame()->setFocusView(nullptr); }},
    };
    enum class End { kEnds, kClosed, kRebuilt };
    const std::pair<End, const char*> ends[] = {
        {End::kEnds, "ended"}, {End::kClosed, "the editor closed"}, {End::kRebuilt, "the instrument rebuilt"}};
    for (const Gesture& g : gestures) {
        for (const auto& [end, how] : ends) {
            SCOPED_TRACE(std::string(g.what) + ", " + how);
            strikePad(1);
            editor->idle();
            const double pad1 = zoneAt(24)->GetParamValue(record(g.index).engineParamId);
            const double pad2 = zoneAt(25)->GetParamValue(record(g.index).engineParamId);
            g.begin();
            hostNote(2);
            EXPECT_EQ(labelText(kNoteDisplay), "25") << "the note shows at once";
            EXPECT_EQ(editor->zoneLists().zones, std::list<corvane::Zone*>{zoneAt(24)});
            EXPECT_EQ(kit.plugin->SelectedZones(), std::list<corvane::Zone*>{zoneAt(24)});
            if (end == End::kClosed) {
                editor->close();
                EXPECT_EQ(kit.plugin->SelectedZones(), std::list<corvane::Zone*>{zoneAt(25)})
                    << "the pad struck meanwhile is selected when the window closes";
                EXPECT_EQ(zoneAt(25)->GetParamValue(record(g.index).engineParamId), pad2);
                ASSERT_TRUE(editor->open(&parentWindow));
                continue;
            }
            if (end == End::kRebuilt) {
                // The host sends the current program again: it is loaded
                // anew, with the values of its file.
                kit.plugin->setProgram(kit.plugin->getProgram());
                kit.plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
                kit.TakeSynths();
            }
            const double fresh1 = zoneAt(24)->GetParamValue(record(g.index).engineParamId);
            g.more();
            hostNote(2);
            g.end();
            block();
            editor->idle();
            EXPECT_EQ(zoneAt(25)->GetParamValue(record(g.index).engineParamId), pad2) << "pad 2 is left alone";
            if (end == End::kRebuilt) {
                EXPECT_EQ(zoneAt(24)->GetParamValue(record(g.index).engineParamId), fresh1)
                    << "the rest of the gesture wrote nothing";
                EXPECT_EQ(editor->zoneLists().zones, kit.plugin->SelectedZones());
                continue;
            }
            EXPECT_NE(zoneAt(24)->GetParamValue(record(g.index).engineParamId), pad1) << "pad 1 took the gesture";
            EXPECT_EQ(editor->zoneLists().zones, std::list<corvane::Zone*>{zoneAt(25)})
                << "the pad struck meanwhile is selected when the gesture ends";
            EXPECT_EQ(kit.plugin->SelectedZones(), std::list<corvane::Zone*>{zoneAt(25)});
            EXPECT_NEAR(record(g.index).controlValue, hostValueIn(zoneAt(25), g.index), 1e-5f)
                << "the controls show pad 2";
            EXPECT_NEAR(kit.plugin->getParameter(g.index), hostValueIn(zoneAt(25), g.index), 1e-5f);
        }
    }
}

// With a pad of no sample zones selected the knobs reach nothing, and show
// the 0 the selection reads whatever is done to them.
TEST_F(EditorGestures, TheKnobsOfAnEmptySelectionShowZeroWhateverIsDoneToThem)
{
    withValueBoxes();
    strikePad(6);  // note 29: no zone
    editor->idle();
    ASSERT_TRUE(editor->zoneLists().zones.empty());
    ASSERT_EQ(record(kVolume).control->getValue(), 0.0f);
    std::vector<double> volumes;
    for (int key = 24; key <= 28; ++key)
        volumes.push_back(zoneAt(key)->GetParamValue(87));
    struct Case {
        const char* what;
        int index;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a drag", kVolume, [&] {
             const CPoint at = middleOf(record(kVolume).control);
             down(at);
             drag(CPoint(at.h, at.v - 50));
             drag(CPoint(at.h, at.v - 100));
             up(CPoint(at.h, at.v - 100));
         }},
        {"a wheel turn", kVolume, [&] { wheel(record(kVolume).control, 3.0f); }},
        {"a typed value", kVolume, [&] {
             openAndType(record(kVolume).valueDisplay, "150");
             pressReturn();
         }},
        {"a host value", kVolume, [&] {
             kit.plugin->setParameter(kVolume, 0.9f);
             kit.plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
         }},
        {"a value typed into an envelope field", 4, [&] {
             openAndType(record(4).control, "0.5");
             pressReturn();
         }},
        {"an envelope handle drag", 4, [&] {
             const CPoint at = handle(63);
             down(at);
             drag(CPoint(at.h + 10, at.v));
             up(CPoint(at.h + 10, at.v));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        guiParam& r = record(c.index);
        if (auto* field = dynamic_cast<CCustomTextLabelFloat*>(r.control)) {
            EXPECT_EQ(field->GetValue(), 0.0f);
        } else {
            EXPECT_EQ(r.control->getValue(), 0.0f);
        }
        if (auto* box = dynamic_cast<CTextEdit*>(r.valueDisplay)) {
            EXPECT_STREQ(box->getText(), "0.0");
        }
        EXPECT_EQ(kit.plugin->getParameter(c.index), 0.0f);
        editor->idle();
        EXPECT_EQ(r.controlValue, 0.0f) << "after the refresh";
    }
    block();
    for (int key = 24; key <= 28; ++key)
        EXPECT_EQ(zoneAt(key)->GetParamValue(87), volumes[std::size_t(key - 24)]) << key;
}

// Without an editor ever opened the host parameters act on pad 1's zones.
TEST(HostParameterZones, WithoutAnEditorTheyActOnPad1)
{
    PluginKit kit(kFivePads);
    const double pad5Volume = kit.ZonesAt(28).at(0)->GetParamValue(87);
    kit.plugin->setParameter(kVolume, 0.125f);
    kit.Render(1);
    EXPECT_NEAR(kit.ZonesAt(24).at(0)->GetParamValue(87), 25.0, 1e-4);
    EXPECT_DOUBLE_EQ(kit.ZonesAt(28).at(0)->GetParamValue(87), pad5Volume);
}

} // namespace
