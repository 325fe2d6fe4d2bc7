// A file of the sample browser clicked with preview on is heard: the
// instrument object is the browser's preview player, and its output carries
// the file's samples from the next block on; a second file replaces the
// first.
#include "gui/browser/browser_fixtures.h"
#include "gui/editor/EditorHost.h"
#include "plugin/instrument_fixture.h"
#include "tools/kivhost/WavWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace kivtest;

class BrowserPreview : public InstrumentFixture
{
protected:
    BrowserPreview()
    {
        setWindowLayer(&layer);
        setUiClock(&clock);
        frame = new CFrame(CRect(0, 0, 872, 484), &parentWindow, nullptr);
        folderIcon = makeIcon(12, 24);
        fileIcon = makeIcon(12, 12);
    }
    ~BrowserPreview() override
    {
        frame->forget();
        model.reset();
        folderIcon->forget();
        fileIcon->forget();
        setWindowLayer(nullptr);
        setUiClock(nullptr);
    }
    // A stereo 24-bit file whose left channel counts up from base and whose
    // right one counts down.
    std::string writeFile(const std::string& name, float base)
    {
        std::vector<std::vector<float>> channels(2, std::vector<float>(400));
        for (int i = 0; i < 400; ++i) {
            channels[0][std::size_t(i)] = base + 0.001f * float(i);
            channels[1][std::size_t(i)] = -base - 0.001f * float(i);
        }
        const std::string path = (world.samples / name).string();
        std::string error;
        EXPECT_TRUE(kivhost::WriteWav(path, channels, 8000, kivhost::WavFormat::Pcm24, error))
            << error;
        return path;
    }
    CFBRowControl* row(const std::string& text) const
    {
        auto* browser = static_cast<CFileBrowser*>(model->getBrowser());
        return findRow(browser->fileView(), text);
    }
    void click(CControl* control)
    {
        CPoint p(control->getViewSize().left + 4, control->getViewSize().top + 4);
        control->getParentView()->localToFrame(p);
        frame->onMouseDown(p, kLButton);
        frame->onMouseUp(p, kLButton);
    }

    RecordingWindowLayer layer;
    ManualUiClock clock{1000};
    int parentWindow = 0;
    CFrame* frame = nullptr;
    CBitmap* folderIcon = nullptr;
    CBitmap* fileIcon = nullptr;
    // The editor's side: the browser's report previews through the plug-in.
    struct Owner : IBrowserOwner
    {
        void paramValueChanged(long, CControl*, bool) override
        {
            PreviewBrowserSelection(*model, *player, true);
        }
        IDataBrowserMgr* model = nullptr;
        IPreviewPlayer* player = nullptr;
    } owner;
    std::unique_ptr<QRVDataBrowserMgr> model;
};

TEST_F(BrowserPreview, AClickedFileIsHeardInTheInstrumentsOutput)
{
    Make();
    plugin->setSampleRate(8000.0f);
    writeFile("hit.wav", 0.25f);
    writeFile("other.wav", -0.5f);
    model = std::make_unique<QRVDataBrowserMgr>(&owner);
    owner.model = model.get();
    owner.player = plugin->EditorHost().GetPreviewPlayer();
    model->CreateBrowser(frame, 24, nullptr, folderIcon, fileIcon, true, world.samples.c_str());

    Render(256);
    EXPECT_TRUE(last.Silent());
    click(row("hit.wav")->text);
    EXPECT_TRUE(plugin->IsPreviewing());
    Render(256);
    EXPECT_NEAR(last.Pointers()[0][0], 0.25f, 1e-6);
    EXPECT_NEAR(last.Pointers()[0][100], 0.25f + 0.1f, 1e-6);
    EXPECT_NEAR(last.Pointers()[1][100], -0.25f - 0.1f, 1e-6);

    click(row("other.wav")->text);
    Render(256);
    EXPECT_NEAR(last.Pointers()[0][10], -0.5f + 0.01f, 1e-6) << "the second file from its start";
    Render(256);
    Render(256);
    EXPECT_TRUE(last.Silent()) << "400 frames and no more";
    EXPECT_FALSE(plugin->IsPreviewing());
}

} // namespace
