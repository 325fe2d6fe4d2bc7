// The sample browser in the editor over a real instrument object on a
// private Xvfb server, driven with XTest: a WAV row dragged onto pad 2 names
// pad 2 and is what pad 2 plays, and with the preview button on a WAV row
// clicked is heard in the instrument's output.
// The toolkit's test helpers come before the VST interface's global names,
// and the engine's headers before X11's, whose macros (None) they would
// meet otherwise.
#include "gui/browser/browser_fixtures.h"

#include "plugin/editor/instrument_editor_x11.h"

#include "gui/browser/browser_x11_fixture.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
using namespace kivtest;

constexpr int kPreviewButton = 25;

// Correlation of a render with a sample's values over its first frames.
double correlation(const std::vector<float>& a, const std::vector<int32_t>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

class BrowserInTheInstrument : public InstrumentEditorOnX11<BrowserX11Test>
{
protected:
    void fillKit(PluginKit& k) override { k.Wav("Rim Shot.wav", 99); }
    QRVDataBrowserMgr* browserModel() const override { return editor->browserManager(); }
};

TEST_F(BrowserInTheInstrument, AWavRowDraggedOntoPad2NamesItAndPlays)
{
    const CPoint from = at(row("Rim Shot.wav")->text);
    const CPoint to = padCentre(2);
    moveTo(from.h, from.v);
    XTestFakeButtonEvent(display, 1, True, 0);
    settle();
    for (int step = 1; step <= 10; ++step) {
        moveTo(from.h + (to.h - from.h) * step / 10, from.v + (to.v - from.v) * step / 10);
        settle();
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    ASSERT_TRUE(waitFor([&] {
        auto* name = editor->padView(2)->getNameLabel();
        return name && name->getText() && std::string(name->getText()) == "Rim Shot";
    }));
    // Host note 1 strikes pad 2: the dropped file sounds, not the old one.
    EventBlock hit;
    hit.Add(0x90, 1, 127);
    kit->plugin->processEvents(hit.Events());
    const std::vector<float> heard = kit->Render(8);
    EXPECT_GT(correlation(heard, SampleValues(KitSample(99))), 0.5) << "the dropped file";
    EXPECT_LT(std::fabs(correlation(heard, SampleValues(KitSample(2)))), 0.2) << "the old sample";
}

TEST_F(BrowserInTheInstrument, WithThePreviewButtonOnAClickedWavIsHeard)
{
    clickOn(row("P3.wav")->text);
    EXPECT_FALSE(kit->plugin->IsPreviewing()) << "preview off";
    clickOn(editor->records()[kPreviewButton].control);
    ASSERT_TRUE(waitFor([&] { return editor->previewOn(); }));
    clickOn(row("P3.wav")->text);
    ASSERT_TRUE(waitFor([&] { return kit->plugin->IsPreviewing(); }));
    const std::vector<float> heard = kit->Render(8);
    EXPECT_GT(correlation(heard, SampleValues(KitSample(3))), 0.5) << "the previewed file";
    EXPECT_LT(std::fabs(correlation(heard, SampleValues(KitSample(4)))), 0.2);
}

} // namespace
