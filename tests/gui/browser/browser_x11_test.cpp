// The sample browser on the editor's panel in a window on a private Xvfb
// server, driven with XTest: a folder icon clicked opens the folder, the
// wheel scrolls the tree, a click on a file with preview on reaches the
// preview player, a file row dragged onto a pad drops its full path there,
// and a screenshot of the browser is compared with the reference kept
// beside this file.
#include "gui/browser/browser_x11_fixture.h"
#include "gui/browser/screenshot_reference.h"
#include "gui/toolkit/CDrawContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace KIVGUI;
namespace fsys = std::filesystem;
using Strings = std::vector<std::string>;

// The host window and the frame share this rectangle, so a frame point is also a point in the
// window for XTest.
constexpr CRect kPanel{0, 0, 872, 484};
// Left, top, right, bottom: 80 by 80 pixels, well to the right of kShot's edge at 240, so the pad
// stays out of the screenshot.
constexpr CRect kPadRect{400, 120, 480, 200};
// The part of the panel the screenshot keeps: the browser and its frame.
constexpr CRect kShot{10, 75, 240, 450};

// The caller owns the returned reference and must forget it. A failed load marks the test as
// failed but still returns a bitmap, so opening carries on.
CBitmap* loadArtwork(const char* name)
{
    auto* bitmap = new CBitmap();
    const std::string path = std::string(KIV_RESOURCES_DIR) + "/" + name + ".png";
    EXPECT_TRUE(bitmap->loadFromPath(path.c_str())) << path;
    return bitmap;
}

// A pad: it takes the program's own drag and notes the text dropped on it.
class PadStandIn : public CView
{
public:
    explicit PadStandIn(const CRect& r) : CView(r) {}
    void draw(CDrawContext* context) override
    {
        context->setFillColor(CColor{60, 62, 68, 255});
        context->drawRect(size, kDrawFilled);
        setDirty(false);
    }
    long OnDragDrop(CPoint&, long) override { return 1; }
    // The text is read from the frame, not from the arguments, so it has to be still set there
    // when the drop arrives. A pad outside a frame notes nothing.
    void HandleDrop(CPoint&, long) override
    {
        if (getFrame())
            dropped.push_back(getFrame()->getDragText());
    }
    Strings dropped;
};

// A sample folder on disk for the length of the program.
class SampleFolder
{
public:
    SampleFolder()
    {
        char pattern[] = "/tmp/kiv_browser_x11_XXXXXX";
        // mkdtemp replaces the X's in place, which is why the pattern is a writable array; on
        // success it holds the new folder's name.
        root = ::mkdtemp(pattern) ? pattern : "";
        // The two escapes are the UTF-8 bytes of one accented letter, so a non-ASCII folder name
        // is in the tree. The second escape ends at the s, which is no hex digit.
        for (const char* f : {"Cymbals/ride.wav", "Snares/snare.wav", "Tom\xC3\xA9s/tom.wav",
                              "clap.wav", "hat.wav", "readme.txt"})
            touch(f);
        // Padding to two digits makes name order the same as number order, from Kick 01 to Kick
        // 24.
        for (int i = 1; i <= 24; ++i)
            touch("Kicks/Kick " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".wav");
    }
    ~SampleFolder()
    {
        std::error_code ec;
        // The error code overload reports a failed removal without throwing, which a destructor
        // must not do.
        fsys::remove_all(root, ec);
    }
    void touch(const std::string& rel)
    {
        // An ofstream doesn't create missing folders, so the parent comes first. Each file holds
        // just four bytes: enough to be listed, but no playable sound.
        fsys::create_directories(fsys::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << "RIFF";
    }
    std::string root;
};

// Owns the frame, the bitmaps and the browser's model, and stands in for the editor. Control
// changes come back through paramValueChanged and go on to the recording player.
class BrowserHost : public IBrowserOwner
{
public:
    bool open(Window parent, const std::string& samples)
    {
        frame = new CFrame(kPanel, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                           nullptr);
        if (!frame->getPlatformView())
            return false;
        background = loadArtwork("Kiv_view_main_background");
        folderIcon = loadArtwork("Kiv_btn_plus_minus");
        fileIcon = loadArtwork("Kiv_wave");
        frame->setBackground(background);
        pad = new PadStandIn(kPadRect);
        frame->addView(pad);
        model->CreateBrowser(frame, 24, nullptr, folderIcon, fileIcon, true, samples.c_str());
        frame->invalid();
        return true;
    }
    void close()
    {
        // The frame goes before the bitmaps its background and browser were given. The pointers
        // are then nulled, so a second call does nothing.
        if (frame)
            frame->forget();
        frame = nullptr;
        for (CBitmap* b : {background, folderIcon, fileIcon})
            if (b)
                b->forget();
        background = folderIcon = fileIcon = nullptr;
    }
    void paramValueChanged(long, CControl*, bool) override
    {
        // Which control changed doesn't matter: the model's current selection is used, with
        // previewOn as it stands at that moment.
        PreviewBrowserSelection(*model, player, previewOn);
    }

    std::unique_ptr<QRVDataBrowserMgr> model = std::make_unique<QRVDataBrowserMgr>(this);
    CFrame* frame = nullptr;
    PadStandIn* pad = nullptr;
    CBitmap* background = nullptr;
    CBitmap* folderIcon = nullptr;
    CBitmap* fileIcon = nullptr;
    kivtest::RecordingPlayer player;
    bool previewOn = false;
};

class BrowserOnPanel : public kivtest::BrowserX11Test
{
protected:
    bool openEditor(Window parent) override { return host.open(parent, samples.root); }
    void closeEditor() override { host.close(); }
    CFrame* editorFrame() const override { return host.frame; }
    void editorIdle() override
    {
        if (host.frame)
            host.frame->idle();
    }
    CRect hostSize() const override { return kPanel; }

    QRVDataBrowserMgr* browserModel() const override { return host.model.get(); }
    // 31 rows are the 24 Kick files plus the 7 rows listed while every folder is closed. Adding a
    // sample above changes this number.
    void openKicks() { openFolder("Kicks", 31); }

    // Declared before host, so it is destroyed after it: the folder exists on disk for as long as
    // the model does.
    SampleFolder samples;
    BrowserHost host;
};

TEST_F(BrowserOnPanel, AFolderIconOpensItAndTheWheelScrollsTheTree)
{
    openKicks();
    EXPECT_TRUE(row("Kicks")->icon->getIsOn());
    CScrollView* sv = view()->getScrollView();
    const long before = row("hat.wav")->text->getViewSize().top;
    const CPoint over = at(row("Kick 03.wav")->text);
    // The wheel event goes to whatever lies under the pointer, so the pointer must be over the
    // tree first.
    moveTo(over.h, over.v);
    // X11 reports the wheel as buttons, 5 for down and 4 for up; a press with its release is one
    // notch.
    XTestFakeButtonEvent(display, 5, True, 0); // one notch down
    XTestFakeButtonEvent(display, 5, False, 0);
    ASSERT_TRUE(waitFor([&] { return sv->getScrollOffset().v > 0; }));
    // Scrolling moves the rows' own rectangles, so a row's top drops by exactly the offset.
    EXPECT_EQ(row("hat.wav")->text->getViewSize().top, before - sv->getScrollOffset().v);
    XTestFakeButtonEvent(display, 4, True, 0);
    XTestFakeButtonEvent(display, 4, False, 0);
    ASSERT_TRUE(waitFor([&] { return sv->getScrollOffset().v == 0; }));
    EXPECT_EQ(row("hat.wav")->text->getViewSize().top, before);
}

TEST_F(BrowserOnPanel, AClickOnAFileWithPreviewOnReachesThePlayer)
{
    clickOn(row("clap.wav")->text);
    EXPECT_TRUE(host.player.played.empty()) << "preview off";
    host.previewOn = true;
    clickOn(row("hat.wav")->text);
    ASSERT_TRUE(waitFor([&] { return !host.player.played.empty(); }));
    // Exactly one entry: the earlier click on clap.wav isn't played late, and hat.wav is played
    // once.
    EXPECT_EQ(host.player.played, Strings{samples.root + "/hat.wav"});
}

TEST_F(BrowserOnPanel, AFileRowDraggedOntoAPadDropsItsFullPath)
{
    openKicks();
    const CPoint from = at(row("Kick 02.wav")->text);
    moveTo(from.h, from.v);
    XTestFakeButtonEvent(display, 1, True, 0);
    settle();
    for (int step = 1; step <= 8; ++step) {
        // Eight steps lead to the pad's middle, 440, 160. Multiplying before dividing makes the
        // last step exact: from 100 across, step 4 gives 100 + 340 * 4 / 8 = 270 and step 8 gives
        // 440.
        moveTo(from.h + (kPadRect.left + 40 - from.h) * step / 8,
               from.v + (kPadRect.top + 40 - from.v) * step / 8);
        settle();
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    ASSERT_TRUE(waitFor([&] { return !host.pad->dropped.empty(); }));
    EXPECT_EQ(host.pad->dropped, Strings{samples.root + "/Kicks/Kick 02.wav"});
    EXPECT_FALSE(host.frame->isDragPending());
}

TEST_F(BrowserOnPanel, TheBrowserLooksAsTheReference)
{
    openKicks();
    clickOn(row("Kick 04.wav")->text); // selected: highlighted
    // Extra rounds let the highlight be painted before the window is captured.
    for (int i = 0; i < 5; ++i)
        settle();
    const fsys::path shot = fsys::current_path() / "browser_panel.png";
    // The picture is 230 by 375 pixels. It is written to the working directory, and the comparison
    // is skipped if saving fails.
    ASSERT_TRUE(saveScreenshot(frameWindow(), static_cast<int>(kShot.left),
                               static_cast<int>(kShot.top), static_cast<int>(kShot.width()),
                               static_cast<int>(kShot.height()), shot.c_str()));
    kivtest::expectLikeReference(shot, fsys::path(KIV_BROWSER_REFERENCE_DIR) / "browser_panel.png",
                                 static_cast<int>(kShot.width()), static_cast<int>(kShot.height()));
}

} // namespace
