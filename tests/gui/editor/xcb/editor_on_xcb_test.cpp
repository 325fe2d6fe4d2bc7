// The editor window on the XCB window layer (the 32-bit bundle's) under a
// private Xvfb server: the same panel as on the Xlib layer, and the meters
// drawn by the redraw request each meter tick sends, before any paint; and,
// on both layers, the editor's wait running the window and the timers.
#include <gtest/gtest.h>

#include "gui/editor/ControlTable.h"
#include "gui/editor/EditorHost.h"
#include "gui/editor/GUIEditor.h"
#include "gui/editor/editor_fixtures.h"
#include "gui/open_fds.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/UiClock.h"
#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/xcb_fixture.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KIVGUI;
using namespace kivx11;
using namespace kiveditor;
using kivtest::openFds;

// The plug-in's side: meters answer set levels, pads exist.
class MeterHost : public IEditorHost
{
public:
    float GetVUMeterValue(long id) override
    {
        ++meterReads;
        return id == 10 ? left : right;
    }
    CPadTrigger* GetOrCreatePadTrigger(long) override { return nullptr; }
    int GetPadNote(long padId) override { return 23 + int(padId); }
    std::vector<int> GetPadNotes() override { return std::vector<int>(64, 60); }
    std::string getInstrumentName() override { return "DemoKit.qrv"; }
    std::string GetInstrumentFolder() override { return "/kits/Kit.qrv"; }
    std::string GetContentFolder() override { return "/kits"; }
    float left = 0.0f;
    float right = 0.0f;
    int meterReads = 0;
};

// The editor with its wait at hand.
class WaitingEditor : public GUIEditor
{
public:
    using GUIEditor::GUIEditor;
    using AEffGUIEditor::wait;
};

// The editor embedded in the host's window.
class EditorHostTest : public X11HostTest
{
protected:
    bool openEditor(Window parent) override
    {
        editor = std::make_unique<WaitingEditor>(nullptr, &host);
        return editor->open(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)));
    }
    void closeEditor() override
    {
        if (editor) {
            editor->close();
            editor.reset();
        }
    }
    CFrame* editorFrame() const override { return editor ? editor->getFrame() : nullptr; }
    void editorIdle() override
    {
        if (editor)
            editor->idle();
    }
    CRect hostSize() const override
    {
        GUIEditor sizing(nullptr, nullptr);
        ERect* r = nullptr;
        sizing.getRect(&r);
        return r ? CRect(0, 0, r->right - r->left, r->bottom - r->top) : CRect(0, 0, 800, 600);
    }

    // The panel's picture, after everything is painted.
    bool picture(const char* path)
    {
        settle();
        settle();
        XWindowAttributes a;
        return XGetWindowAttributes(display, frameWindow(), &a) &&
               saveScreenshot(frameWindow(), 0, 0, a.width, a.height, path);
    }

    // 0xRRGGBB of every pixel of an area of the frame's window, row by row.
    std::vector<unsigned long> pixels(const CRect& r) const
    {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(display, frameWindow(), static_cast<int>(r.left),
                                  static_cast<int>(r.top), static_cast<unsigned>(r.getWidth()),
                                  static_cast<unsigned>(r.getHeight()), AllPlanes, ZPixmap);
        if (!image)
            return out;
        for (long y = 0; y < r.getHeight(); ++y)
            for (long x = 0; x < r.getWidth(); ++x)
                out.push_back(XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }

    // The windows inside the host's window.
    int hostChildren() const
    {
        XSync(display, False);
        Window rootWindow = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, X11HostTest::host->id(), &rootWindow, &parent, &list, &count))
            return -1;
        if (list)
            XFree(list);
        return static_cast<int>(count);
    }

    // The frame point in the middle of the control of the first record of
    // a kind.
    CPoint controlCentre(ControlKind kind) const
    {
        for (const guiParam& p : editor->records()) {
            if (p.kind != kind || !p.control)
                continue;
            CPoint centre = p.control->getViewSize().getTopLeft();
            centre.offset(p.control->getViewSize().getWidth() / 2,
                          p.control->getViewSize().getHeight() / 2);
            p.control->localToFrame(centre);
            return centre;
        }
        ADD_FAILURE() << "no control of kind " << int(kind);
        return CPoint();
    }

    // An expose and a click wait in the editor's queue, and a meter tick is
    // due within the wait: wait(0) handles what waits, a longer wait runs
    // the timers too.
    void waitRunsTheWindowAndTheTimers()
    {
        settle();
        settle();
        // Paint over a part of the panel from our own connection, then have
        // the server tell the editor that part is to be drawn.
        const int x = 420, y = 300;
        const unsigned long panel = pixel(frameWindow(), x + 5, y + 5);
        GC gc = XCreateGC(display, frameWindow(), 0, nullptr);
        XSetForeground(display, gc, 0xFF00FF);
        XFillRectangle(display, frameWindow(), gc, x, y, 40, 30);
        XFreeGC(display, gc);
        XSync(display, False);
        ASSERT_NE(pixel(frameWindow(), x + 5, y + 5), panel);
        XClearArea(display, frameWindow(), x, y, 40, 30, True);
        // A click on the preview switch.
        const bool preview = editor->previewOn();
        const CPoint button = controlCentre(ControlKind::kPreview);
        click(button.h, button.v, 1);
        // Both are in the editor's queue once it has made a round trip.
        XSync(display, False);
        syncFrame();
        editor->wait(0);
        syncFrame();
        EXPECT_EQ(pixel(frameWindow(), x + 5, y + 5), panel) << "the exposed part is drawn again";
        EXPECT_NE(editor->previewOn(), preview) << "the click reached the switch";

        const int reads = host.meterReads;
        editor->wait(60);
        EXPECT_GT(host.meterReads, reads) << "the 20 ms meter timer ran during the wait";
    }

    kivtest::ResourceFolder resources;
    MeterHost host;
    std::unique_ptr<WaitingEditor> editor;
};

class EditorOnXlib : public EditorHostTest
{
};
using EditorOnXcb = OnXcb<EditorHostTest>;

// The Xlib layer's picture of the panel, the one the XCB layer's is
// compared with (the tests run in this order in one program).
TEST_F(EditorOnXlib, PanelPicture)
{
    ASSERT_TRUE(picture(KIV_EDITOR_XLIB_SCREENSHOT));
}

TEST_F(EditorOnXcb, ThePanelLooksAsOnTheXlibLayer)
{
    ASSERT_TRUE(picture(KIV_EDITOR_XCB_SCREENSHOT));
    EXPECT_EQ(kivtest::compareWithReference(KIV_EDITOR_XCB_SCREENSHOT, KIV_EDITOR_XLIB_SCREENSHOT), "")
        << "see " << KIV_EDITOR_XCB_SCREENSHOT;
}

TEST_F(EditorOnXcb, AMeterTickRedrawsTheMetersThroughItsRequest)
{
    settle();
    const CRect area = editor->meterArea();
    ASSERT_FALSE(area.isEmpty());
    // The left meter's pixels at silence.
    const CView* meter = editor->records()[kMeterLeft].control;
    CPoint origin = meter->getViewSize().getTopLeft();
    meter->localToFrame(origin);
    const CRect strip(origin, meter->getViewSize().getSize());
    CRect inside = strip;
    inside.bound(area);
    EXPECT_EQ(inside, strip) << "the meter lies in the redrawn area";
    const std::vector<unsigned long> silent = pixels(strip);
    void* view = editor->getFrame()->getPlatformView();
    const long before = XcbWindowLayer::redrawsAnswered(view);
    host.left = host.right = 1.0f;
    editor->OnTimerNotify(kMsgTimer, GUIEditor::kMeterTimerId);
    // Only the window's events are handled: no idle paints the dirty meters.
    for (int i = 0; i < 500 && XcbWindowLayer::redrawsAnswered(view) == before; ++i) {
        XSync(display, False);
        XcbWindowLayer::sync(view);
        layer->pumpNSViewEvents(view);
    }
    ASSERT_GT(XcbWindowLayer::redrawsAnswered(view), before);
    // The layer's copy to the window goes over its own connection: a round
    // trip there makes sure the server has drawn it before we read.
    XcbWindowLayer::sync(view);
    XSync(display, False);
    const std::vector<unsigned long> full = pixels(strip);
    long changed = 0;
    for (std::size_t i = 0; i < full.size(); ++i)
        changed += full[i] != silent[i];
    // The strip shows the new level: drawn by the request, not by a paint.
    EXPECT_GT(changed, 0) << "the left meter was not redrawn";
    picture(KIV_EDITOR_XCB_METERS_SCREENSHOT);
}

// A host may close the editor on another thread than the one that opened
// it: its window and its connection go with it, and this thread's idle,
// going on with an editor opened again, finds nothing of the closed one.
TEST_F(EditorOnXcb, ClosedOnAnotherThreadItTakesItsWindowAndConnection)
{
    settle();
    ASSERT_EQ(hostChildren(), 1);
    const int withEditor = openFds();
    std::thread([&] { closeEditor(); }).join();
    EXPECT_EQ(hostChildren(), 0) << "the editor's window went with it";
    EXPECT_EQ(openFds(), withEditor - 1) << "the editor's connection went with it";

    ASSERT_TRUE(openEditor(X11HostTest::host->id()));
    ASSERT_TRUE(waitFor([&] { return viewable(); }));
    EXPECT_EQ(hostChildren(), 1);
    for (int i = 0; i < 5; ++i)
        settle();
    closeEditor();
    EXPECT_EQ(hostChildren(), 0);
    EXPECT_EQ(openFds(), withEditor - 1);
}

TEST_F(EditorOnXlib, WaitRunsTheWindowAndTheTimers)
{
    waitRunsTheWindowAndTheTimers();
}

TEST_F(EditorOnXcb, WaitRunsTheWindowAndTheTimers)
{
    waitRunsTheWindowAndTheTimers();
}

} // namespace
