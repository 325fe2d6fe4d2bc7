// The editor in a host's window on a private Xvfb server, over a real
// instrument object: a click on pad 5 made with XTest is heard in the next
// rendered blocks, exactly as kivhost renders the note that strikes pad 5;
// a WAV whose name has a space, dropped on pad 1 by a small XDND source,
// names pad 1, leaves no drop outline and is what pad 1 plays; a file
// previewed lights the output meter; the sustain field shows "100.00"
// whole, closed and while it is edited, on both window layers; a file of
// the browser dragged over a pad and let go off the pads leaves no pad
// outlined. Over the demo kit, pads clicked change the pad whose values the
// host reads and sets: a resonator pad none, and its controls show 0 after
// anything is done to them; a knob dragged or a field typed into while host
// notes strike other pads changes only the pad it began on.
// The engine's headers come before X11's, whose macros (None) they would
// meet otherwise.
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CParamDisplay.h"
#include "tools/kivhost_support.h"

#include "engine/control/HostParameters.h"
#include "plugin/editor/instrument_editor_x11.h"
#include "gui/toolkit/x11/xdnd_source.h"
#include "gui/toolkit/xcb/xcb_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
using namespace kivtest;

// The largest difference of the three channels of two 0xRRGGBB pixels.
int channelDistance(unsigned long a, unsigned long b)
{
    int d = 0;
    for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

// The editor's pixels that the tests read, on either window layer.
template <class Base>
class EditorPixels : public InstrumentEditorOnX11<Base>
{
protected:
    // A pad's top edge, where the drop outline is drawn, pixel by pixel.
    std::vector<unsigned long> padTopEdge(int pad)
    {
        const CRect edge = this->editor->padView(pad)->getViewSize();
        CPoint corner(edge.left, edge.top);
        this->editor->padView(pad)->localToFrame(corner);
        std::vector<unsigned long> row;
        for (long x = 2; x < edge.width() - 2; ++x)
            row.push_back(this->pixel(this->frameWindow(), int(corner.h + x), int(corner.v)));
        return row;
    }
    // Whether most of the edge differs from the pad's plain edge.
    static bool outlined(const std::vector<unsigned long>& row, const std::vector<unsigned long>& plain)
    {
        int differ = 0;
        for (std::size_t i = 0; i < row.size() && i < plain.size(); ++i)
            differ += channelDistance(row[i], plain[i]) > 40;
        return differ > int(row.size()) / 2;
    }
    // A control's rectangle in the frame's coordinates.
    static CRect inFrame(const CView* view)
    {
        const CRect r = view->getViewSize();
        CPoint at(r.left, r.top);
        view->localToFrame(at);
        return CRect(at.h, at.v, at.h + r.width(), at.v + r.height());
    }
    // The columns of area (frame coordinates) that hold ink: a pixel
    // clearly brighter than the area's top left one (the field's dark
    // background).
    std::vector<bool> inkColumns(const CRect& area)
    {
        const Window w = this->frameWindow();
        auto brightness = [](unsigned long p) {
            return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
        };
        const int background = brightness(this->pixel(w, int(area.left), int(area.top)));
        std::vector<bool> ink;
        for (long x = area.left; x < area.right; ++x) {
            bool any = false;
            for (long y = area.top; y < area.bottom && !any; ++y)
                any = brightness(this->pixel(w, int(x), int(y))) > background + 120;
            ink.push_back(any);
        }
        return ink;
    }
};

class EditorOnX11 : public EditorPixels<kivx11::X11HostTest>
{
protected:
    std::string noteDisplay() const
    {
        auto* label = dynamic_cast<CTextLabel*>(editor->records()[kNoteDisplay].label);
        return label && label->getText() ? label->getText() : "";
    }
};

TEST_F(EditorOnX11, AClickOnPad5IsHeardAsKivhostRendersItsNote)
{
    const CPoint at = padCentre(5);
    click(at.h, at.v, 1);
    ASSERT_TRUE(waitFor([&] { return noteDisplay() == "28"; })) << "pad 5 was not struck";
    const std::vector<float> heard = kit->Render(8);

    // kivhost plays the same instrument, from its own instance of the
    // bundle, with host note 4 (pad 5) at velocity 100 at the first frame.
    const std::string midi = (kit->world.scratch.root / "pad5.mid").string();
    std::ofstream(midi, std::ios::binary)
        << smf::Header(0, 1, 480) +
               smf::Track(smf::Ev(0, {0x90, 4, 100}) + smf::Ev(100, {0x80, 4, 0}) + smf::EndOfTrack());
    const std::string wav = (kit->world.scratch.root / "pad5.wav").string();
    std::string output;
    ASSERT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --midi '" + midi + "' --out '" + wav +
                             "' --rate 44100 --block 256 --float --tail 0.1",
                         &output, "XDG_DATA_HOME='" + kit->world.data.string() + "'"),
              0)
        << output;
    const Wav rendered = ReadWav(wav);
    ASSERT_GE(rendered.left.size(), heard.size());
    float peak = 0.0f, worst = 0.0f;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        peak = std::max(peak, std::fabs(rendered.left[i]));
        worst = std::max(worst, std::fabs(heard[i] - rendered.left[i]));
    }
    EXPECT_GT(peak, 0.01f) << "kivhost's render is silent";
    EXPECT_LT(worst, 1e-5f) << "the click's note differs from kivhost's";
    EXPECT_EQ(FirstAbove(heard, 0.0f), FirstAbove(rendered.left, 0.0f));
}

// Correlation of a render with a sample's values over n frames.
double correlation(const std::vector<float>& a, const std::vector<int32_t>& b, std::size_t n)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n && i < a.size() && i < b.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

TEST_F(EditorOnX11, AWavDroppedOnPad1ByXdndNamesItAndPlays)
{
    const std::string path = kit->Wav("Snare Hit.wav", 77);
    std::string uri = "file://";
    for (char c : path)
        uri += c == ' ' ? std::string("%20") : std::string(1, c);
    uri += "\r\n";

    kivx11::XdndSource source(display, "text/uri-list", uri);
    const CPoint pad = padCentre(1);
    const CPoint at = toRoot(pad.h, pad.v);
    settle();
    const std::vector<unsigned long> plain = padTopEdge(1);
    source.enter(frameWindow());
    source.position(frameWindow(), at.h, at.v);
    ASSERT_TRUE(waitFor([&] {
        source.serve();
        return editor->padView(1)->isDragHovering() && outlined(padTopEdge(1), plain);
    })) << "the outline shows while the file hovers";
    source.drop(frameWindow());
    ASSERT_TRUE(waitFor([&] {
        source.serve();
        return source.finished;
    }));
    EXPECT_EQ(source.accepted, 1);

    // Pad 1 shows the file's name...
    ASSERT_TRUE(waitFor([&] {
        auto* name = editor->padView(1)->getNameLabel();
        return name && name->getText() && std::string(name->getText()) == "Snare Hit";
    }));
    // ...and no outline.
    EXPECT_TRUE(waitFor([&] { return !outlined(padTopEdge(1), plain); })) << "the outline stays after the drop";
    // The window as it stands, for a person to look at.
    ASSERT_TRUE(waitFor([&] { return true; }));
    EXPECT_TRUE(saveScreenshot(frameWindow(), 0, 0, 872, 484, KIV_EDITOR_DROP_SCREENSHOT));
    // ...and plays it: host note 0 strikes pad 1, as kivhost plays the
    // instrument saved now (the file's own sample, at its own pitch).
    EventBlock hit;
    hit.Add(0x90, 0, 100);
    kit->plugin->processEvents(hit.Events());
    const std::vector<float> heard = kit->Render(8);
    const std::string saved = (kit->world.content / "Dropped.qrv").string();
    InstrumentFiles files;
    std::string lastSave;
    ASSERT_EQ(saveInstrumentTo(kit->plugin->EditorHost(), files, saved, lastSave), SaveResult::kSaved);
    const std::string midi = (kit->world.scratch.root / "pad1.mid").string();
    std::ofstream(midi, std::ios::binary)
        << smf::Header(0, 1, 480) +
               smf::Track(smf::Ev(0, {0x90, 0, 100}) + smf::Ev(100, {0x80, 0, 0}) + smf::EndOfTrack());
    const std::string wav = (kit->world.scratch.root / "pad1.wav").string();
    std::string output;
    ASSERT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --program Dropped.qrv --midi '" + midi + "' --out '" +
                             wav + "' --rate 44100 --block 256 --float --tail 0.1",
                         &output, "XDG_DATA_HOME='" + kit->world.data.string() + "'"),
              0)
        << output;
    const Wav rendered = ReadWav(wav);
    ASSERT_GE(rendered.left.size(), heard.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < heard.size(); ++i)
        worst = std::max(worst, std::fabs(heard[i] - rendered.left[i]));
    EXPECT_LT(worst, 1e-5f);
    const std::size_t n = heard.size();
    const double mine = correlation(heard, SampleValues(KitSample(77)), n);
    EXPECT_GT(mine, 0.5) << "the dropped file";
    EXPECT_LT(std::fabs(correlation(heard, SampleValues(KitSample(1)), n)), 0.2) << "the old sample";
}

// A file of the browser dragged onto a pad (the program's own drag) names
// the pad, and its outline goes with the drop.
TEST_F(EditorOnX11, AFileDraggedFromTheBrowserOntoAPadLeavesNoOutline)
{
    settle();
    const std::vector<unsigned long> plain = padTopEdge(1);
    const CPoint pad = padCentre(1);
    const CPoint file(75, 129);  // "P2.wav", the browser's third row
    moveTo(file.h, file.v);
    XTestFakeButtonEvent(display, 1, True, 0);
    settle();
    for (int i = 1; i <= 10; ++i) {
        moveTo(file.h + (pad.h - file.h) * i / 10, file.v + (pad.v - file.v) * i / 10);
        settle();
    }
    ASSERT_TRUE(waitFor([&] { return editor->padView(1)->isDragHovering() && outlined(padTopEdge(1), plain); }))
        << "the outline shows while the file is over the pad";
    XTestFakeButtonEvent(display, 1, False, 0);
    ASSERT_TRUE(waitFor([&] {
        auto* name = editor->padView(1)->getNameLabel();
        return name && name->getText() && std::string(name->getText()) == "P2";
    })) << "the drop named the pad";
    EXPECT_FALSE(editor->padView(1)->isDragHovering());
    EXPECT_TRUE(waitFor([&] { return !outlined(padTopEdge(1), plain); })) << "the outline stays after the drop";
}

// The output meter shows what the host hears: a file previewed from the
// browser lights it while the instrument itself is silent.
TEST_F(EditorOnX11, TheMeterLightsWhileAFileIsPreviewed)
{
    constexpr int kMeterX = 496, kMeterY = 26 + 3, kMeterWidth = 210;  // the left meter's middle row
    auto row = [&] {
        std::vector<unsigned long> r;
        for (int x = 0; x < kMeterWidth; ++x)
            r.push_back(pixel(frameWindow(), kMeterX + x, kMeterY));
        return r;
    };
    // How many of the row's pixels differ from the dark meter's.
    auto lit = [&](const std::vector<unsigned long>& dark) {
        const std::vector<unsigned long> now = row();
        int differ = 0;
        for (std::size_t i = 0; i < now.size(); ++i)
            differ += channelDistance(now[i], dark[i]) > 40;
        return differ;
    };
    settle();
    const std::vector<unsigned long> dark = row();
    // The instrument alone, no note: the meter stays dark.
    for (int i = 0; i < 5; ++i) {
        kit->Render(1);
        settle();
    }
    ASSERT_EQ(lit(dark), 0);
    ASSERT_EQ(kit->plugin->PlayPreview(kit->Wav("Preview.wav", 31)), 1);
    EXPECT_TRUE(waitFor([&] {
        kit->Render(1);
        return lit(dark) > 20;
    })) << "the meter stays dark during the preview";
    kit->plugin->StopPreview();
    EXPECT_TRUE(waitFor([&] {
        kit->Render(1);
        return lit(dark) == 0;
    }));
}

// An envelope value field at the largest value it holds shows its whole
// text: the glyphs of "100.00" end inside the field's box, clear of both of
// its edges (a text wider than the box is cut at them).
TEST_F(EditorOnX11, TheSustainFieldShowsOneHundredWhole)
{
    auto* field = dynamic_cast<CCustomTextLabelFloat*>(editor->records()[6].control);
    ASSERT_NE(field, nullptr);
    field->SetValue(100.0f);
    field->invalid();
    ASSERT_TRUE(waitFor([&] { return true; }));
    ASSERT_STREQ(field->getText(), "100.00");
    const CRect size = field->getViewSize();
    CPoint at(size.left, size.top);
    field->localToFrame(at);
    // Ink: clearly brighter than the well's dark background at the box's
    // top left corner.
    const unsigned long background = pixel(frameWindow(), int(at.h), int(at.v));
    auto brightness = [](unsigned long p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); };
    auto inkIn = [&](long column) {
        for (long y = 0; y < size.height(); ++y)
            if (brightness(pixel(frameWindow(), int(at.h + column), int(at.v + y))) > brightness(background) + 120)
                return true;
        return false;
    };
    int inkColumns = 0;
    for (long x = 0; x < size.width(); ++x)
        inkColumns += inkIn(x);
    EXPECT_GT(inkColumns, 15) << "the text is drawn";
    EXPECT_FALSE(inkIn(0)) << "cut at the left edge of a box " << size.width() << " wide";
    EXPECT_FALSE(inkIn(size.width() - 1)) << "cut at the right edge";
    EXPECT_TRUE(saveScreenshot(frameWindow(), int(at.h) - 10, int(at.v) - 4, int(size.width()) + 20,
                               int(size.height()) + 8, KIV_EDITOR_FIELD_SCREENSHOT));
}

// The demo kit in the instrument's editor: pads 1-12 play samples, pads
// 13-16 resonators.
class DemoKitOnX11 : public EditorOnX11
{
protected:
    void fillKit(PluginKit& k) override
    {
        k.world.WriteConfig(std::string(KIV_DEMO_DIR) + "/Samples");
        k.plugin.reset(demoKitInstrument());
        k.TakeSynths();
    }
    // A new instrument object playing the demo kit; null when it cannot.
    static synthVST* demoKitInstrument()
    {
        auto* plugin = static_cast<synthVST*>(createEffectInstance(&TestHost::Callback));
        const auto& programs = plugin->GetProgramList();
        for (std::size_t i = 0; i < programs.size(); ++i)
            if (programs[i].fileName == "DemoKit.qrv")
                plugin->setProgram(VstInt32(i));
        if (!plugin->IsReady() || plugin->getInstrumentName() != "DemoKit.qrv") {
            delete plugin;
            return nullptr;
        }
        return plugin;
    }
    // A click on a pad, once the editor has struck it (its note shown).
    void clickPad(int pad)
    {
        const CPoint at = padCentre(pad);
        click(at.h, at.v, 1);
        ASSERT_TRUE(waitFor([&] { return noteDisplay() == std::to_string(23 + pad); })) << "pad " << pad;
    }
    static float volume(synthVST& plugin) { return plugin.getParameter(12); }
};

// Host note 0 (pad 1) at full velocity: the first blocks of 256 frames.
std::vector<float> strikePad1(synthVST& plugin, int blocks)
{
    EventBlock hit;
    hit.Add(0x90, 0, 127);
    plugin.processEvents(hit.Events());
    std::vector<float> left;
    for (int b = 0; b < blocks; ++b) {
        StereoOut out(256);
        plugin.processReplacing(nullptr, out.Pointers(), 256);
        left.insert(left.end(), out.left.begin(), out.left.end());
    }
    return left;
}

TEST_F(DemoKitOnX11, AResonatorPadTakesTheHostsValuesToNoPadAndEachPadKeepsItsOwn)
{
    ASSERT_TRUE(kit->plugin);
    TestHost& host = TestHost::Get();
    const int automated = host.automateCalls.load();
    int told = host.updateDisplayCalls.load();
    auto toldOnce = [&](const char* what) {
        EXPECT_EQ(host.updateDisplayCalls.load(), told + 1) << what;
        told = host.updateDisplayCalls.load();
    };
    clickPad(1);  // selected already
    EXPECT_EQ(host.updateDisplayCalls.load(), told);
    clickPad(13);
    toldOnce("pad 13 clicked");
    EXPECT_TRUE(editor->zoneLists().zones.empty());
    EXPECT_EQ(volume(*kit->plugin), 0.0f);
    kit->plugin->setParameter(12, 0.05f);
    EXPECT_EQ(volume(*kit->plugin), 0.0f);

    // The clicks' notes ring out (in whole rounds of the engine's control
    // clock, as a fresh instrument starts on it); then pad 1 sounds as a
    // fresh instrument plays it.
    bool silent = false;
    for (int round = 0; round < 8 && !silent; ++round) {
        const std::vector<float> tail = kit->Render(441);
        silent = std::all_of(tail.end() - 256, tail.end(), [](float v) { return v == 0.0f; });
    }
    ASSERT_TRUE(silent);
    const std::vector<float> heard = strikePad1(*kit->plugin, 8);
    std::unique_ptr<synthVST> fresh(demoKitInstrument());
    ASSERT_TRUE(fresh);
    const std::vector<float> expected = strikePad1(*fresh, 8);
    float peak = 0.0f, worst = 0.0f;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        peak = std::max(peak, std::fabs(expected[i]));
        worst = std::max(worst, std::fabs(heard[i] - expected[i]));
    }
    EXPECT_GT(peak, 0.01f) << "pad 1 is silent";
    EXPECT_LT(worst, 1e-6f) << "pad 1 sounds otherwise than in a fresh instrument";
    kit->Render(441);

    // Pad 2 takes 0.2; pad 1 keeps its own value, and pad 2 its 0.2.
    clickPad(2);
    toldOnce("pad 2 clicked");
    kit->plugin->setParameter(12, 0.2f);
    clickPad(1);
    toldOnce("pad 1 clicked");
    const std::list<corvane::Zone*> pad1 = kit->plugin->SelectedZones();
    ASSERT_FALSE(pad1.empty());
    const float own = float(kiv::ToHostValue(kiv::kHostParameters[12], pad1.front()->GetParamValue(87)));
    ASSERT_GT(std::fabs(own - 0.2f), 0.01f) << "pad 1's own volume would not tell the pads apart";
    EXPECT_FLOAT_EQ(volume(*kit->plugin), own);
    clickPad(2);
    toldOnce("pad 2 clicked again");
    EXPECT_NEAR(volume(*kit->plugin), 0.2f, 1e-6f);
    EXPECT_EQ(host.automateCalls.load(), automated) << "a selection is no automation";
}

// The demo kit's editor while the host plays a groove: notes of other pads
// come in blocks between the user's moves.
class GrooveOnX11 : public DemoKitOnX11
{
protected:
    // A host note that strikes pad (its host note is pad - 1) in a block;
    // the host's idle shows it.
    void hostNote(int pad)
    {
        EventBlock hit;
        hit.Add(0x90, uint8_t(pad - 1), 100);
        kit->plugin->processEvents(hit.Events());
        kit->Render(1);
        kit->plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
        settle();
    }
    // The sample zones of a pad (pads 1-12 have some), and the first.
    std::list<corvane::Zone*> zonesOf(int pad)
    {
        const std::vector<corvane::Zone*> zones = kit->ZonesAt(23 + pad);
        return std::list<corvane::Zone*>(zones.begin(), zones.end());
    }
    corvane::Zone* zoneOf(int pad)
    {
        const std::list<corvane::Zone*> zones = zonesOf(pad);
        return zones.empty() ? nullptr : zones.front();
    }
    std::list<corvane::Zone*> selected() const { return editor->zoneLists().zones; }
    CPoint middle(const CView* view) const
    {
        const CRect r = inFrame(view);
        return CPoint(r.left + r.width() / 2, r.top + r.height() / 2);
    }
    // Every pixel of a view, row by row.
    std::vector<unsigned long> pixelsOf(const CView* view)
    {
        const CRect r = inFrame(view);
        std::vector<unsigned long> all;
        for (long y = r.top; y < r.bottom; ++y)
            for (long x = r.left; x < r.right; ++x)
                all.push_back(pixel(frameWindow(), int(x), int(y)));
        return all;
    }
    void typeKeys(const std::vector<KeySym>& keys)
    {
        for (KeySym k : keys) {
            key(k, true);
            key(k, false);
            settle();
        }
    }
    void openField(const CView* field)
    {
        const CPoint at = middle(field);
        click(at.h, at.v, 1);
        click(at.h, at.v, 1);
        ASSERT_TRUE(waitFor([&] { return editorFrame()->getFocusView() == field; })) << "the field did not open";
    }
};

// The volume knob of pad 1 dragged 60 pixels in six steps while host notes
// strike pads 2 and 5: pad 1 takes the whole drag, pads 2 and 5 keep their
// volumes; NOTE follows the notes at once, the knobs show pad 5 (the last
// struck) once the button is up, over the knob or outside the window.
TEST_F(GrooveOnX11, AKnobDraggedWhileTheGroovePlaysChangesOnlyThePadItBeganOn)
{
    ASSERT_TRUE(kit->plugin);
    struct Case {
        const char* what;
        int up;            // pixels up per step (down when negative)
        CPoint releaseBy;  // where the button goes up, from the knob's middle
    };
    // Outside the window, the drag's distance (up plus right) stays.
    const Case cases[] = {
        {"up, released over the knob", 10, CPoint(0, -60)},
        {"down, released outside the window", -10, CPoint(300, 360)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clickPad(1);
        corvane::Zone* pad1 = zoneOf(1);
        corvane::Zone* pad2 = zoneOf(2);
        corvane::Zone* pad5 = zoneOf(5);
        ASSERT_TRUE(pad1 && pad2 && pad5);
        const double volume1 = pad1->GetParamValue(87), volume2 = pad2->GetParamValue(87),
                     volume5 = pad5->GetParamValue(87);
        ASSERT_TRUE(volume1 + 6 * c.up >= 0.0 && volume1 + 6 * c.up <= 200.0) << "room for the drag";
        CControl* knob = editor->records()[kVolume].control;
        const CPoint at = middle(knob);
        moveTo(at.h, at.v);
        settle();
        XTestFakeButtonEvent(display, 1, True, 0);
        settle();
        for (int step = 1; step <= 6; ++step) {
            moveTo(at.h, at.v - c.up * step);
            settle();
            if (step == 2)
                hostNote(2);
            if (step == 4)
                hostNote(5);
        }
        moveTo(at.h + c.releaseBy.h, at.v + c.releaseBy.v);
        settle();
        EXPECT_EQ(noteDisplay(), "28") << "NOTE follows the notes at once";
        EXPECT_EQ(selected(), zonesOf(1)) << "the drag keeps pad 1";
        XTestFakeButtonEvent(display, 1, False, 0);
        ASSERT_TRUE(waitFor([&] { return selected() == zonesOf(5); })) << "pad 5 is selected once the drag ends";
        kit->Render(1);
        EXPECT_NEAR(pad1->GetParamValue(87), volume1 + 6 * c.up, 1.5) << "pad 1 took the whole drag";
        EXPECT_EQ(pad2->GetParamValue(87), volume2);
        EXPECT_EQ(pad5->GetParamValue(87), volume5);
        EXPECT_TRUE(waitFor([&] { return std::fabs(knob->getValue() - float(volume5 / 200.0)) < 1e-4f; }))
            << "the knob shows pad 5: " << knob->getValue();
        EXPECT_NEAR(volume(*kit->plugin), float(volume5 / 200.0), 1e-5f);
        moveTo(300, 460);  // back into the window, clear of the pads
        settle();
    }
}

// A value typed into pad 1's attack field goes to pad 1 with Return, and
// nowhere with Escape, though a host note struck pad 2 while it was typed;
// pad 2 is selected once the field is closed, and its attack shown.
TEST_F(GrooveOnX11, AValueTypedIntoAFieldGoesToThePadItWasOpenedOn)
{
    ASSERT_TRUE(kit->plugin);
    struct Case {
        const char* what;
        KeySym key;
        bool taken;  // whether pad 1 takes the value typed
    };
    const Case cases[] = {{"Escape", XK_Escape, false}, {"Return", XK_Return, true}};
    auto* field = dynamic_cast<CCustomTextLabelFloat*>(editor->records()[4].control);
    ASSERT_NE(field, nullptr);
    const int attack = editor->records()[4].engineParamId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clickPad(1);
        corvane::Zone* pad1 = zoneOf(1);
        corvane::Zone* pad2 = zoneOf(2);
        ASSERT_TRUE(pad1 && pad2);
        const double attack1 = pad1->GetParamValue(attack);
        const double attack2 = pad2->GetParamValue(attack);
        ASSERT_NE(attack1, 0.5);
        ASSERT_NE(attack2, 0.5);
        openField(field);
        typeKeys({XK_0, XK_period});
        hostNote(2);
        typeKeys({XK_5});
        EXPECT_EQ(noteDisplay(), "25");
        typeKeys({c.key});
        ASSERT_TRUE(waitFor([&] { return editorFrame()->getFocusView() == nullptr; }));
        ASSERT_TRUE(waitFor([&] { return selected() == zonesOf(2); }))
            << "pad 2 is selected once the field is closed";
        kit->Render(1);
        EXPECT_NEAR(pad1->GetParamValue(attack), c.taken ? 0.5 : attack1, 1e-6);
        EXPECT_EQ(pad2->GetParamValue(attack), attack2);
        EXPECT_TRUE(waitFor([&] { return std::fabs(field->GetValue() - float(attack2)) < 1e-4f; }))
            << "the field shows pad 2's attack";
    }
}

// Pad 13, a resonator pad, selects no zone: its volume knob shows 0 and
// keeps showing it, pixel for pixel, after a drag, a wheel turn and a host
// value; the attack field typed into keeps showing 0.00. The host reads 0
// and no pad changes.
TEST_F(GrooveOnX11, AResonatorPadsControlsShowZeroWhateverIsDoneToThem)
{
    ASSERT_TRUE(kit->plugin);
    clickPad(13);
    ASSERT_TRUE(selected().empty());
    CControl* knob = editor->records()[kVolume].control;
    auto* field = dynamic_cast<CCustomTextLabelFloat*>(editor->records()[4].control);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitFor([&] { return knob->getValue() == 0.0f; }));
    settle();
    const std::vector<unsigned long> zeroKnob = pixelsOf(knob);
    const std::vector<unsigned long> zeroField = pixelsOf(field);
    std::vector<double> volumes;
    for (int pad = 1; pad <= 12; ++pad)
        volumes.push_back(zoneOf(pad) ? zoneOf(pad)->GetParamValue(87) : -1.0);
    const CPoint at = middle(knob);
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a drag up 100 pixels", [&] {
             moveTo(at.h, at.v);
             settle();
             XTestFakeButtonEvent(display, 1, True, 0);
             settle();
             for (int step = 1; step <= 10; ++step) {
                 moveTo(at.h, at.v - 10 * step);
                 settle();
             }
             XTestFakeButtonEvent(display, 1, False, 0);
             settle();
         }},
        {"a wheel turn", [&] {
             moveTo(at.h, at.v);
             click(at.h, at.v, 4);
             click(at.h, at.v, 4);
             settle();
         }},
        {"a host value", [&] {
             kit->plugin->setParameter(kVolume, 0.9f);
             kit->plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
             settle();
         }},
        {"a value typed into the attack field", [&] {
             openField(field);
             typeKeys({XK_0, XK_period, XK_5, XK_Return});
             ASSERT_TRUE(waitFor([&] { return editorFrame()->getFocusView() == nullptr; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(knob->getValue(), 0.0f);
        EXPECT_EQ(field->GetValue(), 0.0f);
        EXPECT_TRUE(waitFor([&] { return pixelsOf(knob) == zeroKnob && pixelsOf(field) == zeroField; }))
            << "the knob or the field shows another value than 0";
        EXPECT_EQ(volume(*kit->plugin), 0.0f);
        EXPECT_EQ(kit->plugin->getParameter(4), 0.0f);
    }
    const CRect shown = inFrame(knob);
    EXPECT_TRUE(saveScreenshot(frameWindow(), int(shown.left) - 40, int(shown.top) - 30, 260, 330,
                               (std::string(KIV_SCREENSHOT_DIR) + "/editor_resonator_pad_knobs.png").c_str()));
    kit->Render(1);
    for (int pad = 1; pad <= 12; ++pad)
        EXPECT_EQ(zoneOf(pad) ? zoneOf(pad)->GetParamValue(87) : -1.0, volumes[std::size_t(pad - 1)]) << pad;
}

// The same instrument's editor on each window layer.
template <class Fixture>
class EditorOnBothLayers : public EditorPixels<Fixture>
{
protected:
    // Presses on a browser row and drags it in steps onto pad 1, until its
    // drop outline shows; the button stays down.
    void dragARowOntoPad1(const std::vector<unsigned long>& plain)
    {
        const CPoint pad = this->padCentre(1);
        const CPoint file(75, 129); // "P2.wav", the browser's third row
        moveInSteps(file, file);
        XTestFakeButtonEvent(this->display, 1, True, 0);
        this->settle();
        moveInSteps(file, pad);
        ASSERT_TRUE(this->waitFor(
            [&] { return this->editor->padView(1)->isDragHovering() && this->outlined(this->padTopEdge(1), plain); }))
            << "the outline shows while the file is over the pad";
    }
    // Where a screenshot of this layer's is kept.
    std::string shot(const std::string& name) const
    {
        const bool xcb = dynamic_cast<XcbWindowLayer*>(this->layer.get()) != nullptr;
        return std::string(KIV_SCREENSHOT_DIR) + "/" + name + (xcb ? "_xcb" : "_xlib") + ".png";
    }
    void moveInSteps(const CPoint& from, const CPoint& to)
    {
        for (int i = 1; i <= 10; ++i) {
            this->moveTo(from.h + (to.h - from.h) * i / 10, from.v + (to.v - from.v) * i / 10);
            this->settle();
        }
    }
};
using Layers = testing::Types<kivx11::X11HostTest, kivx11::OnXcb<kivx11::X11HostTest>>;
TYPED_TEST_SUITE(EditorOnBothLayers, Layers);

// A file of the browser dragged over a pad and on, then let go over no pad:
// each pad's outline goes as the drag leaves it, and pad 1 keeps its sample.
TYPED_TEST(EditorOnBothLayers, ADragLetGoOffThePadsLeavesNoPadOutlined)
{
    struct Case
    {
        const char* what;
        CPoint end; // frame coordinates
    };
    const CView* volume = this->editor->records()[kVolume].control;
    ASSERT_NE(volume, nullptr);
    const CRect knob = this->inFrame(volume);
    const Case cases[] = {
        {"released over the knobs", CPoint(knob.left + knob.width() / 2, knob.top + knob.height() / 2)},
        {"released outside the window", CPoint(this->hostSize().right + 40, 200)},
    };
    this->settle();
    // The shown bank's sixteen pads, unlit.
    std::vector<std::vector<unsigned long>> plain;
    for (int pad = 1; pad <= 16; ++pad)
        plain.push_back(this->padTopEdge(pad));
    const auto outlinedPads = [&] {
        std::string pads;
        for (int pad = 1; pad <= 16; ++pad)
            if (this->editor->padView(pad)->isDragHovering() || this->outlined(this->padTopEdge(pad), plain[pad - 1]))
                pads.append(" ").append(std::to_string(pad));
        return pads;
    };
    const std::string name = this->editor->padView(1)->getNameLabel()->getText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        this->dragARowOntoPad1(plain[0]);
        this->moveInSteps(this->padCentre(1), c.end);
        XTestFakeButtonEvent(this->display, 1, False, 0);
        this->settle();
        std::string left;
        EXPECT_TRUE(this->waitFor([&] {
            left = outlinedPads();
            return left.empty();
        })) << "outlined pads:" << left;
        EXPECT_EQ(std::string(this->editor->padView(1)->getNameLabel()->getText()), name) << "nothing was dropped";
        EXPECT_FALSE(this->editorFrame()->isDragPending());
        if (c.end.h > this->hostSize().right) {
            EXPECT_TRUE(this->saveScreenshot(this->frameWindow(), 0, 0, 872, 484,
                                             this->shot("editor_drag_off").c_str()));
        }
        this->moveInSteps(c.end, CPoint(300, 460)); // back into the window, clear of the pads
    }
}

// The sustain field at 100 shows "100.00" whole while it is edited too,
// where the closed field draws it: the text as it opens, selected, is
// narrower than the field; with the caret after or before the text, the
// glyphs stay clear of the field's edges, column by column where the
// closed field's are (the caret may touch the edge it stands at).
TYPED_TEST(EditorOnBothLayers, TheOpenSustainFieldShowsOneHundredWhole)
{
    auto* field = dynamic_cast<CCustomTextLabelFloat*>(this->editor->records()[6].control);
    ASSERT_NE(field, nullptr);
    field->SetValue(100.0f);
    field->invalid();
    ASSERT_TRUE(this->waitFor([&] { return true; }));
    ASSERT_STREQ(field->getText(), "100.00");
    const CRect box = this->inFrame(field);
    const std::vector<bool> closed = this->inkColumns(box);
    ASSERT_GT(std::count(closed.begin(), closed.end(), true), 15) << "the closed field shows no text";

    // A double click opens the field with its text selected.
    const CPoint middle(box.left + box.width() / 2, box.top + box.height() / 2);
    this->click(middle.h, middle.v, 1);
    this->click(middle.h, middle.v, 1);
    ASSERT_TRUE(this->waitFor([&] { return this->editorFrame()->getFocusView() == field; }))
        << "the field did not open";
    // The selection spans the text's run: it leaves some of the field free
    // (the field is wider than the value it shows). Its top row is clear of
    // the glyphs: a column is selected where that row is lit.
    const auto selectedColumns = [&] {
        std::vector<int> row;
        for (long x = box.left; x < box.right; ++x) {
            const unsigned long p = this->pixel(this->frameWindow(), int(x), int(box.top + 1));
            row.push_back(int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF));
        }
        const int lit = *std::max_element(row.begin(), row.end());
        return std::count_if(row.begin(), row.end(), [&](int b) { return b > 200 && 2 * b > lit; });
    };
    long selected = 0;
    ASSERT_TRUE(this->waitFor([&] { return (selected = selectedColumns()) > 15; })) << "no selection shows";
    EXPECT_LT(selected, box.width()) << "the text runs over the whole field";
    EXPECT_TRUE(this->saveScreenshot(this->frameWindow(), int(box.left) - 10, int(box.top) - 4,
                                     int(box.width()) + 20, int(box.height()) + 8,
                                     this->shot("editor_open_sustain_field").c_str()));
    struct Case
    {
        const char* what;
        KeySym key;
        bool caretAtEnd;
    };
    const Case cases[] = {{"caret after the text", XK_End, true}, {"caret before the text", XK_Home, false}};
    std::vector<bool> open = this->inkColumns(box);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key moves the caret (and ends the selection): the field is
        // drawn anew.
        const std::vector<bool> before = open;
        this->key(c.key, true);
        this->key(c.key, false);
        ASSERT_TRUE(this->waitFor([&] {
            open = this->inkColumns(box);
            return open != before && std::count(open.begin(), open.end(), true) > 15;
        })) << "the open field shows no text";
        if (c.caretAtEnd)
            EXPECT_FALSE(open.front()) << "cut at the left edge of a field " << box.width() << " wide";
        else
            EXPECT_FALSE(open.back()) << "cut at the right edge of a field " << box.width() << " wide";
        // Column by column, the glyphs lie where the closed field's do; only
        // the caret's column, at the edge it stands at, may differ.
        const std::size_t from = c.caretAtEnd ? 0 : 1;
        const std::size_t to = open.size() - (c.caretAtEnd ? 1 : 0);
        EXPECT_EQ(std::vector<bool>(open.begin() + long(from), open.begin() + long(to)),
                  std::vector<bool>(closed.begin() + long(from), closed.begin() + long(to)))
            << "the glyphs moved as the field opened";
    }
    this->key(XK_Escape, true);
    this->key(XK_Escape, false);
    EXPECT_TRUE(this->waitFor([&] { return this->editorFrame()->getFocusView() == nullptr; }));
}

} // namespace
