// The editor object: its size, what an opening builds (every control of the
// table, four pad banks of which the pad area shows one, the pads numbered
// 1 to 64), what closing releases, pad hits, the meter timer, host values
// on the controls, the display refresh from the engine, the wrapper's vendor
// queries, and an editor whose images failed to load. A fake plug-in side
// and a synth list with a small instrument stand in for the plug-in.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/editor/CGUIMIDITrigger.h"
#include "gui/editor/GUIEditor.h"
#include "gui/editor/editor_fixtures.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CDisplays.h"
#include "gui/toolkit/CGUIEnvelopeControl.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/CSwitches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
using corvane::MidiMessage;

// The plug-in's side: pad n plays note 23 + n; meters answer set levels.
class FakeHost : public IEditorHost
{
public:
    float GetVUMeterValue(long id) override
    {
        meterReads.push_back(id);
        const float v = id == 10 ? left : id == 11 ? right : 0.0f;
        (id == 10 ? left : right) = 0.0f;  // a reading resets the peak
        return v;
    }
    CPadTrigger* GetOrCreatePadTrigger(long padId) override
    {
        padsAsked.push_back(int(padId));
        return reinterpret_cast<CPadTrigger*>(static_cast<std::intptr_t>(0x1000 + padId));
    }
    int GetPadNote(long padId) override { return padId >= 1 && padId <= 64 ? 23 + int(padId) : -1; }
    std::vector<int> GetPadNotes() override
    {
        std::vector<int> notes;
        for (int p = 1; p <= 64; ++p)
            notes.push_back(23 + p);
        return notes;
    }
    std::string getInstrumentName() override { return instrumentName; }
    std::string GetInstrumentFolder() override { return "/kits/drums/Kit.qrv"; }
    std::string GetContentFolder() override { return "/kits"; }
    void WithEngineHeld(const std::function<void()>& write) override
    {
        ++holds;
        write();
    }
    long PadTriggerIDFromNote(const MidiMessage& message) override
    {
        const int type = message.type;
        if (type != 0x90 && type != 0x80)
            return -1;
        const long pad = long(message.data1) - 23;
        return pad >= 1 && pad <= 64 ? pad : -1;
    }

    float left = 0.0f;
    float right = 0.0f;
    std::vector<long> meterReads;
    std::vector<int> padsAsked;
    std::string instrumentName = "DemoKit.qrv";
    int holds = 0;
};

MidiMessage noteOn(int note)
{
    return corvane::MakeMidiMessage(0x90, std::uint8_t(note), 100);
}
MidiMessage noteOff(int note)
{
    return corvane::MakeMidiMessage(0x80, std::uint8_t(note), 0);
}

// One sample zone per note 24-27 (pads 1-4), each named after a file.
class EditorTest : public kivtest::WindowLayerTest
{
protected:
    EditorTest() : synth(nullptr, nullptr, 0, 1, 48000)
    {
        auto* art = new corvane::Articulation();
        auto* layer = new corvane::Layer();
        auto* region = new corvane::Region();
        static const char* files[4] = {"/kits/Kick.wav", "/kits/Snare.wav", "C:\\Kits\\Rim 01.wav", "/kits/Clap.wav"};
        for (int n = 0; n < 4; ++n) {
            auto* zone = new corvane::SamplerZone();
            zone->keyLow = zone->keyHigh = 24 + n;
            auto* data = new corvane::SampleData();
            data->SetFilePath(files[n]);
            data->frameCount = 4;
            data->SetData(new float[4]{});
            zone->sample.SetSampleData(data);
            region->AddZone(zone);
            zones.push_back(zone);
        }
        layer->regions.push_back(region);
        art->layers.push_back(layer);
        instrument->articulations.push_back(art);
        synth.GetChannel(0)->instrument = instrument.get();
    }
    ~EditorTest() override { synth.GetChannel(0)->instrument = nullptr; }

    std::unique_ptr<GUIEditor> makeEditor(bool withSynth = true)
    {
        auto editor = std::make_unique<GUIEditor>(nullptr, &host, [this](const std::string& m) { reports.push_back(m); });
        if (withSynth) {
            editor->SetSynths({&synth});
            editor->BuildZoneList();
        }
        return editor;
    }

    kivtest::ResourceFolder resources;
    FakeHost host;
    std::vector<std::string> reports;
    std::unique_ptr<corvane::Instrument> instrument = std::make_unique<corvane::Instrument>();
    corvane::Synth synth;
    std::vector<corvane::Zone*> zones;
};

TEST_F(EditorTest, ReportsTheBackgroundsSizeAndTheInstrumentFolder)
{
    auto editor = makeEditor();
    ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->right, 872);
    EXPECT_EQ(rect->bottom, 484);
    EXPECT_EQ(editor->instrumentFolder(), "/kits/drums/");
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(editor->isOpen());
    EXPECT_FALSE(editor->meterTimer()->isRunning());
}

TEST_F(EditorTest, OpeningBuildsEveryControlOfTheTable)
{
    auto editor = makeEditor();
    ASSERT_TRUE(editor->open(&parentWindow));
    ASSERT_TRUE(editor->isOpen());
    CFrame* frame = editor->getFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getViewSize(), CRect(0, 0, 872, 484));
    ControlRecords& r = editor->records();

    // Every used record builds its control but the unused record, the
    // browser (left to its own code), the note display (a label) and the
    // envelope value fields' envelope (a control too).
    for (int i = 0; i < kNumControls; ++i) {
        SCOPED_TRACE(i);
        if (i == kUnusedRecord || i == kBrowser || i == kNoteDisplay)
            EXPECT_EQ(r[std::size_t(i)].control, nullptr);
        else
            EXPECT_NE(r[std::size_t(i)].control, nullptr);
    }
    EXPECT_NE(r[kNoteDisplay].label, nullptr);
    // Controls by kind.
    EXPECT_TRUE(r[kVolume].control->isTypeOf("CAnimKnob"));
    EXPECT_TRUE(dynamic_cast<CFineCoarseKnob*>(r[kCutoff].control));
    EXPECT_TRUE(dynamic_cast<CVuMeter*>(r[kMeterLeft].control));
    EXPECT_TRUE(dynamic_cast<CHorizontalSwitch*>(r[kBankSwitch].control));
    EXPECT_TRUE(dynamic_cast<CGUIEnvelopeControl*>(r[kEnvelope].control));
    EXPECT_TRUE(dynamic_cast<CSplashScreen*>(r[kAbout].control));
    EXPECT_TRUE(dynamic_cast<CCustomTextLabelFloat*>(r[4].control));
    EXPECT_TRUE(dynamic_cast<CMovieButton*>(r[25].control));
    auto* menu = dynamic_cast<COptionMenu*>(r[kFilterType].control);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getNbEntries(), 11);
    EXPECT_STREQ(menu->getEntry(4)->getTitle(), "LoPass 2Pole");

    // The instrument menu and the About splash lie in the frame itself, with
    // the instrument's label.
    EXPECT_EQ(r[kInstrumentMenu].control->getParentView(), frame);
    EXPECT_EQ(r[kAbout].control->getParentView(), frame);
    auto* instrumentLabel = dynamic_cast<CTextLabel*>(r[kInstrumentMenu].label);
    ASSERT_NE(instrumentLabel, nullptr);
    EXPECT_EQ(instrumentLabel->getParentView(), frame);
    EXPECT_EQ(instrumentLabel->getViewSize(), kInstrumentLabelRect);

    // Knobs sit where the table puts them in the main view, which fills the
    // window.
    CViewContainer* mainView = editor->viewContainer(kViewMain);
    ASSERT_NE(mainView, nullptr);
    EXPECT_EQ(r[kVolume].control->getParentView(), mainView);
    EXPECT_EQ(r[kVolume].control->getViewSize().left, 606);
    EXPECT_EQ(r[kVolume].control->getViewSize().top, 100);
    EXPECT_EQ(r[kEnvelope].control->getParentView(), editor->viewContainer(kViewEnvelope));
}

TEST_F(EditorTest, PadsAreNumberedOneToSixtyFourInTheirBanksAndOnlyTheFirstBankIsShown)
{
    auto editor = makeEditor();
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        host.padsAsked.clear();
        ASSERT_TRUE(editor->open(&parentWindow));
        ControlRecords& r = editor->records();
        ASSERT_EQ(editor->padMap().size(), 64u);
        std::vector<int> expected;
        for (int p = 1; p <= 64; ++p)
            expected.push_back(p);
        EXPECT_EQ(host.padsAsked, expected) << "the same numbers at every opening";
        struct Case
        {
            int pad, bank, x, y;
        };
        for (const Case& c : {Case{1, 0, 4, 270}, Case{4, 0, 251, 270}, Case{16, 0, 251, 6}, Case{17, 1, 4, 270},
                              Case{64, 3, 251, 6}}) {
            SCOPED_TRACE(c.pad);
            ASSERT_EQ(editor->padMap().at(c.pad), kFirstPad + c.pad - 1);
            CGUIMIDITrigger* pad = editor->padView(c.pad);
            ASSERT_NE(pad, nullptr);
            EXPECT_TRUE(editor->viewContainer(c.bank)->isChild(pad));
            EXPECT_EQ(pad->getViewSize(), CRect(c.x, c.y, c.x + 75, c.y + 84));
            EXPECT_EQ(pad->getNumberText(), std::to_string(c.pad));
            EXPECT_EQ(pad->getPressedOffset(), 84);
            EXPECT_EQ(pad->getPadTrigger(),
                      reinterpret_cast<CPadTrigger*>(static_cast<std::intptr_t>(0x1000 + c.pad)));
            // Its name label below it, in the same bank.
            EXPECT_EQ(r[std::size_t(kFirstPad + c.pad - 1)].label, pad->getNameLabel());
            EXPECT_TRUE(editor->viewContainer(c.bank)->isChild(pad->getNameLabel()));
            EXPECT_EQ(pad->getNameLabel()->getViewSize(), CRect(c.x + 2, c.y + 69, c.x + 73, c.y + 84));
        }
        EXPECT_TRUE(editor->viewContainer(0)->isAttached());
        for (int bank = 1; bank < 4; ++bank)
            EXPECT_FALSE(editor->viewContainer(bank)->isAttached()) << bank;
        editor->close();
    }
}

TEST_F(EditorTest, ClosingReleasesEverythingAndASecondCloseDoesNothing)
{
    auto editor = makeEditor();
    ASSERT_TRUE(editor->open(&parentWindow));
    // The three pad banks outside the window belong to no view tree: only
    // the editor holds them (the leak checker sees whether close lets them
    // go, here and in the openings below).
    for (int bank = 1; bank < 4; ++bank) {
        EXPECT_EQ(editor->viewContainer(bank)->getNbReference(), 1) << bank;
        EXPECT_EQ(editor->viewContainer(bank)->getParentView(), nullptr) << bank;
    }
    ASSERT_TRUE(editor->meterTimer()->isRunning());
    editor->close();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_FALSE(editor->meterTimer()->isRunning());
    EXPECT_TRUE(editor->padMap().empty());
    for (const guiParam& p : editor->records()) {
        EXPECT_EQ(p.control, nullptr);
        EXPECT_EQ(p.label, nullptr);
        EXPECT_EQ(p.valueDisplay, nullptr);
    }
    editor->close();
    EXPECT_FALSE(editor->isOpen());
    // Opened and closed many times over (the leak checker sees the rest).
    for (int n = 0; n < 20; ++n) {
        ASSERT_TRUE(editor->open(&parentWindow));
        editor->close();
    }
}

TEST_F(EditorTest, APadHitShowsThePadItsNoteAndSelectsTheZonesOfItsNote)
{
    auto editor = makeEditor();
    // Closed: nothing.
    editor->setPad(2, noteOn(25), 1.0f);
    EXPECT_EQ(editor->zoneLists().zones.size(), 4u);
    ASSERT_TRUE(editor->open(&parentWindow));
    editor->idle();  // the opening's refresh
    ASSERT_FALSE(editor->refreshPending());
    CGUIMIDITrigger* pad2 = editor->padView(2);
    auto* noteDisplay = dynamic_cast<CTextLabel*>(editor->records()[kNoteDisplay].label);
    ASSERT_NE(noteDisplay, nullptr);

    editor->setPad(2, noteOn(25), 1.0f);
    EXPECT_EQ(pad2->getValue(), 1.0f);
    EXPECT_STREQ(noteDisplay->getText(), "25");
    ASSERT_EQ(editor->zoneLists().zones.size(), 1u);
    EXPECT_EQ(editor->zoneLists().zones.front(), zones[1]);
    EXPECT_TRUE(editor->refreshPending());
    editor->idle();

    // A note-off only lets the pad go.
    editor->setPad(2, noteOff(25), 0.0f);
    EXPECT_EQ(pad2->getValue(), 0.0f);
    EXPECT_EQ(editor->zoneLists().zones.front(), zones[1]);
    EXPECT_FALSE(editor->refreshPending());

    // Pads the map lacks are ignored.
    for (long pad : {0L, -1L, 65L, 1000L})
        editor->setPad(pad, noteOn(30), 1.0f);
    EXPECT_EQ(editor->zoneLists().zones.front(), zones[1]);
    EXPECT_FALSE(editor->refreshPending());
}

TEST_F(EditorTest, APadHitWithoutSynthsOnlyShowsThePad)
{
    auto editor = makeEditor(false);
    ASSERT_TRUE(editor->open(&parentWindow));
    editor->setPad(3, noteOn(26), 1.0f);
    EXPECT_EQ(editor->padView(3)->getValue(), 1.0f);
    EXPECT_TRUE(editor->zoneLists().zones.empty());
    EXPECT_EQ(editor->GetSynthSampleRate(), 44100);
}

TEST_F(EditorTest, EachMeterTickAsksOnceToRedrawBothMeters)
{
    auto editor = makeEditor();
    ASSERT_TRUE(editor->open(&parentWindow));
    const CRect area = editor->meterArea();
    // The area runs from the left meter's top to the right meter's bottom.
    auto frameRect = [](const CView* v) {
        CPoint p = v->getViewSize().getTopLeft();
        v->localToFrame(p);
        return CRect(p, v->getViewSize().getSize());
    };
    const CRect left = frameRect(editor->records()[kMeterLeft].control);
    const CRect right = frameRect(editor->records()[kMeterRight].control);
    EXPECT_EQ(area.left, left.left);
    EXPECT_EQ(area.top, std::min(left.top, right.top));
    EXPECT_EQ(area.bottom, std::max(left.bottom, right.bottom));
    EXPECT_GE(area.right, std::max(left.right, right.right));
    layer.redrawRequests.clear();
    clock.advance(GUIEditor::kMeterTimerMs);
    UiTimerScheduler::instance().service();
    ASSERT_EQ(layer.redrawRequests.size(), 1u);
    EXPECT_EQ(layer.redrawRequests[0], area);
    clock.advance(GUIEditor::kMeterTimerMs);
    UiTimerScheduler::instance().service();
    EXPECT_EQ(layer.redrawRequests.size(), 2u);
    editor->close();
    EXPECT_TRUE(editor->meterArea().isEmpty());
}

TEST_F(EditorTest, ANoteMarksItsPadDirtyOnlyWhileOpenAndForAKnownPad)
{
    auto editor = makeEditor();
    // Closed: nothing happens (and nothing is touched).
    editor->PostGUIUpdate(31, noteOn(25));
    ASSERT_TRUE(editor->open(&parentWindow));
    const int record = editor->padMap().at(2);
    CControl* pad = editor->records()[std::size_t(record)].control;
    ASSERT_NE(pad, nullptr);
    editor->getFrame()->invalidateDirtyViews();
    pad->setDirty(false);
    struct Case
    {
        int what;
        MidiMessage message;
        bool marks;
    };
    const Case cases[] = {
        {31, noteOn(25), true},
        {31, noteOff(25), true},
        {-1111, noteOn(25), false},                                      // only update 31 acts
        {31, noteOn(10), false},                                         // no pad answers
        {31, corvane::MakeMidiMessage(0xB0, std::uint8_t(25), 1), false}, // not a note
    };
    for (const Case& c : cases) {
        pad->setDirty(false);
        editor->PostGUIUpdate(c.what, c.message);
        EXPECT_EQ(pad->isDirty(), c.marks) << c.what << " " << int(c.message.data1);
    }
    editor->close();
}

TEST_F(EditorTest, TheMeterTimerShowsThePeaksAndTheMetersFallToSilence)
{
    auto editor = makeEditor();
    ASSERT_TRUE(editor->open(&parentWindow));
    auto* left = editor->records()[kMeterLeft].control;
    auto* right = editor->records()[kMeterRight].control;
    host.left = 0.5f;
    host.right = 0.25f;
    editor->OnTimerNotify(kMsgTimer, 7);  // another timer: nothing
    EXPECT_TRUE(host.meterReads.empty());
    // The 20 ms timer fires on the UI clock.
    clock.advance(GUIEditor::kMeterTimerMs);
    UiTimerScheduler::instance().service();
    EXPECT_EQ(host.meterReads, (std::vector<long>{10, 11}));
    EXPECT_EQ(left->getValue(), 0.5f);
    EXPECT_EQ(right->getValue(), 0.25f);
    // No audio since: the next reading is 0.
    clock.advance(GUIEditor::kMeterTimerMs);
    UiTimerScheduler::instance().service();
    EXPECT_EQ(left->getValue(), 0.0f);
    EXPECT_EQ(right->getValue(), 0.0f);
    // Closed: the timer is stopped.
    editor->close();
    host.meterReads.clear();
    clock.advance(10 * GUIEditor::kMeterTimerMs);
    UiTimerScheduler::instance().service();
    EXPECT_TRUE(host.meterReads.empty());
}

TEST_F(EditorTest, TheRefreshShowsTheEnginesValuesTheInstrumentAndThePadNames)
{
    auto editor = makeEditor();
    // Zone values of the first zone (the zone list's first).
    zones[0]->SetParamValue(87, 50.0);   // volume 0..200
    zones[0]->SetParamValue(27, 648.6);  // cutoff, logarithmic
    zones[0]->SetParamValue(26, 4.0);    // filter type
    zones[0]->SetParamValue(30, 0.25);   // filter attack 0..1
    ASSERT_TRUE(editor->open(&parentWindow));
    ControlRecords& r = editor->records();
    // Before the idle nothing is read.
    EXPECT_EQ(r[kVolume].control->getValue(), 0.0f);
    editor->idle();
    EXPECT_FLOAT_EQ(r[kVolume].control->getValue(), 0.25f);
    EXPECT_NEAR(r[kCutoff].control->getValue(), 0.5f, 1e-3);
    EXPECT_STREQ(dynamic_cast<CTextLabel*>(r[kFilterType].label)->getText(), "LoPass 2Pole");
    // An envelope value field keeps engine units (the host's display reads
    // them) and shows them.
    EXPECT_FLOAT_EQ(r[4].engineValue, 0.25f);
    EXPECT_FLOAT_EQ(dynamic_cast<CCustomTextLabelFloat*>(r[4].control)->GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(GetParameterDisplay(r, 4), 0.25f);
    // The instrument's name without ".qrv"; the pads' sample names.
    EXPECT_STREQ(dynamic_cast<CTextLabel*>(r[kInstrumentMenu].label)->getText(), "DemoKit");
    EXPECT_STREQ(editor->padView(1)->getNameLabel()->getText(), "Kick");
    EXPECT_STREQ(editor->padView(3)->getNameLabel()->getText(), "Rim 01");
    const char* unnamed = editor->padView(5)->getNameLabel()->getText();
    EXPECT_EQ(std::string(unnamed ? unnamed : ""), "") << "no zone plays pad 5's note";
    // A name without ".qrv" leaves the label as it is.
    editor->setFile("Other");
    EXPECT_STREQ(dynamic_cast<CTextLabel*>(r[kInstrumentMenu].label)->getText(), "DemoKit");
    editor->setFile("Kit.qrv");
    EXPECT_STREQ(dynamic_cast<CTextLabel*>(r[kInstrumentMenu].label)->getText(), "Kit");
    // A refresh group no record has refreshes nothing.
    zones[0]->SetParamValue(87, 100.0);
    editor->refreshDisplay(5);
    EXPECT_FLOAT_EQ(r[kVolume].control->getValue(), 0.25f);
    editor->resetDisplay();
    editor->idle();
    EXPECT_FLOAT_EQ(r[kVolume].control->getValue(), 0.5f);
}

TEST_F(EditorTest, HostValuesReachTheControlsButNotTheEngine)
{
    auto editor = makeEditor();
    ASSERT_TRUE(editor->open(&parentWindow));
    editor->idle();
    ControlRecords& r = editor->records();
    const double volumeBefore = zones[0]->GetParamValue(87);
    editor->setParameter(kVolume, 0.75f);
    EXPECT_FLOAT_EQ(r[kVolume].control->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(r[kVolume].engineValue, 150.0f);
    EXPECT_EQ(zones[0]->GetParamValue(87), volumeBefore) << "the plug-in applies host values";
    EXPECT_EQ(host.holds, 0);
    editor->setParameter(kCutoff, 0.5f);
    EXPECT_NEAR(r[kCutoff].engineValue, 648.6f, 0.1f);
    editor->setParameter(kFilterType, 0.5f);
    EXPECT_STREQ(dynamic_cast<CTextLabel*>(r[kFilterType].label)->getText(), "HiPass 2Pole");
    // Refused: not a number, outside 0..1, records outside the table.
    for (float bad : {std::nanf(""), -0.1f, 1.5f})
        editor->setParameter(kVolume, bad);
    editor->setParameter(-1, 0.5f);
    editor->setParameter(kNumControls, 0.5f);
    EXPECT_FLOAT_EQ(r[kVolume].control->getValue(), 0.75f);
    // An editor record with a zone scope writes the selected zones, with
    // the engine held.
    editor->setParameter(kExclusiveZone, 1.0f);
    EXPECT_EQ(host.holds, 1);
    EXPECT_EQ(r[kExclusiveZone].control->getValue(), 1.0f);
    // Closed, values still reach the records.
    editor->close();
    editor->setParameter(kVolume, 0.5f);
    EXPECT_FLOAT_EQ(r[kVolume].engineValue, 100.0f);
    EXPECT_FLOAT_EQ(editor->GetParameter(kVolume), float(volumeBefore / 200.0));
}

TEST_F(EditorTest, VendorQueriesSetTheWindowOffsetsAndAnswerLinearScales)
{
    auto editor = makeEditor();
    EXPECT_EQ(editor->vendorSpecific(kVendorPTLS, kVendorOffX, nullptr, 12.0f), 0);
    EXPECT_EQ(editor->vendorSpecific(kVendorPTLS, kVendorOffY, nullptr, 34.0f), 0);
    EXPECT_TRUE(editor->windowOffsets().rtas);
    float linear = -1.0f;
    editor->vendorSpecific(kVendorAUNT, kVendorPRAM, &linear, float(kVolume));
    EXPECT_EQ(linear, 1.0f);
    editor->vendorSpecific(kVendorAUNT, kVendorPRAM, &linear, float(kCutoff));
    EXPECT_EQ(linear, 0.0f);
    ASSERT_TRUE(editor->open(&parentWindow));
    EXPECT_EQ(editor->getFrame()->getXOffset(), 12.0f);
    EXPECT_EQ(editor->getFrame()->getYOffset(), 34.0f);
    EXPECT_TRUE(editor->getFrame()->getSkipClipping());
}

TEST_F(EditorTest, EnvelopeNodesWriteTheirFieldAndTheSelectedZones)
{
    auto editor = makeEditor();
    ASSERT_TRUE(editor->open(&parentWindow));
    editor->OnEnvelopeUpdate(5, 0.5f);  // filter decay 0..5
    ControlRecords& r = editor->records();
    EXPECT_FLOAT_EQ(r[5].engineValue, 2.5f);
    EXPECT_FLOAT_EQ(dynamic_cast<CCustomTextLabelFloat*>(r[5].control)->GetValue(), 2.5f);
    for (corvane::Zone* zone : zones)
        EXPECT_NEAR(zone->GetParamValue(32), 2.5, 1e-6);
    EXPECT_EQ(host.holds, 1);
    // Records without a control are ignored.
    editor->OnEnvelopeUpdate(kBrowser, 0.5f);
    editor->OnEnvelopeUpdate(-1, 0.5f);
    editor->OnEnvelopeUpdate(kNumControls, 0.5f);
    EXPECT_EQ(host.holds, 1);
}

TEST_F(EditorTest, OnlyBitSixteenOrAltOnAKnobLetsAModifiedClickThrough)
{
    auto editor = makeEditor();
    EXPECT_EQ(editor->controlModifierClicked(nullptr, kRButton), 1);
    EXPECT_EQ(editor->controlModifierClicked(nullptr, kLButton | kControl), 1);
    EXPECT_EQ(editor->controlModifierClicked(nullptr, kLButton | kApple), 1);
    EXPECT_EQ(editor->controlModifierClicked(nullptr, kLButton | 16), 0);
    // Alt on a knob drags it in the other knob mode; anywhere else, or with
    // another modifier, it is consumed as before.
    editor->open(&parentWindow);
    CControl* knob = editor->records()[kVolume].control;
    CControl* pad = editor->padView(1);
    EXPECT_EQ(editor->controlModifierClicked(knob, kLButton | kAlt), 0);
    EXPECT_EQ(editor->controlModifierClicked(knob, kLButton | kAlt | kShift), 0);
    EXPECT_EQ(editor->controlModifierClicked(knob, kLButton | kAlt | kControl), 1);
    EXPECT_EQ(editor->controlModifierClicked(knob, kRButton | kAlt), 1);
    EXPECT_EQ(editor->controlModifierClicked(pad, kLButton | kAlt), 1);
    EXPECT_EQ(editor->controlModifierClicked(nullptr, kLButton | kAlt), 1);
}

// A transient taken off the selected zones: only the resonator zones that
// have one at that place lose it, with the engine held.
TEST_F(EditorTest, ATransientIsRemovedFromEachSelectedResonatorZone)
{
    auto* region = instrument->articulations.front()->layers.front()->regions.front();
    auto* resonator = new corvane::TavelinZone();
    resonator->keyLow = resonator->keyHigh = 40;
    for (int i = 0; i < 3; ++i)
        resonator->AddTransient(0, "", 48000);
    resonator->AddTransient(1, "", 48000);
    region->AddZone(resonator);
    auto editor = makeEditor();
    auto count = [&](int channel) {
        std::vector<std::string> paths;
        resonator->GetTransientSamplesPerFilter(channel, &paths);
        return paths.size();
    };
    ASSERT_EQ(count(0), 3u);
    editor->removeTransientFile(0, 1);
    EXPECT_EQ(count(0), 2u);
    EXPECT_EQ(count(1), 1u) << "another channel keeps its own";
    EXPECT_EQ(host.holds, 1);
    editor->removeTransientFile(0, 2);  // past the end: nothing
    editor->removeTransientFile(0, -1);
    EXPECT_EQ(count(0), 2u);
    // The sample zones beside it are not touched (they have no transients).
    EXPECT_EQ(editor->zoneLists().zones.size(), 5u);
}

TEST_F(EditorTest, MissingImagesAreReportedOnceAndTheWindowStillOpens)
{
    kivtest::ResourceFolder empty("/nonexistent-folder");
    auto editor = makeEditor();
    // 22 ids, 20 files: each file reported once.
    EXPECT_EQ(editor->bitmapList().missingCount(), 22);
    EXPECT_EQ(reports.size(), 20u);
    EXPECT_EQ(std::set<std::string>(reports.begin(), reports.end()).size(), 20u);
    // The window keeps its size; film strips without images count as one
    // image: nothing divides by 0.
    ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->right, 872);
    EXPECT_EQ(rect->bottom, 484);
    ASSERT_TRUE(editor->open(&parentWindow));
    EXPECT_EQ(editor->getFrame()->getViewSize(), CRect(0, 0, 872, 484));
    editor->idle();
    editor->setParameter(kVolume, 0.5f);
    editor->setPad(1, noteOn(24), 1.0f);
    editor->close();
}

} // namespace
