// The editor in a host's window on a private Xvfb server, over a real
// instrument object: a click on pad 5 made with XTest is heard in the next
// rendered blocks, exactly as kivhost renders the note that strikes pad 5;
// a WAV whose name has a space, dropped on pad 1 by a small XDND source,
// names pad 1 and is what pad 1 plays.
// The engine's headers come before X11's, whose macros (None) they would
// meet otherwise.
#include "gui/toolkit/CParamDisplay.h"
#include "tools/kivhost_support.h"

#include "gui/editor/instrument_editor_x11.h"
#include "gui/toolkit/x11/xdnd_source.h"

#include <cstdint>
#include <memory>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
using namespace kivtest;

class EditorOnX11 : public InstrumentEditorOnX11<kivx11::X11HostTest>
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
    source.enter(frameWindow());
    source.position(frameWindow(), at.h, at.v);
    ASSERT_TRUE(waitFor([&] {
        source.serve();
        return editor->padView(1)->isDragHovering();
    }));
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
    ASSERT_EQ(saveInstrumentTo(*kit->plugin, files, saved, lastSave), SaveResult::kSaved);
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

} // namespace
