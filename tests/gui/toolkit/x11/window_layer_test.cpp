// The X11 window layer on a private Xvfb server: a host's top-level window
// with the demo editor embedded, driven by XTest and client messages and
// read back with XGetImage.
#include <gtest/gtest.h>

#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/x11_fixture.h"
#include "gui/toolkit/xcb/xcb_fixture.h"
#include "gui/toolkit/x11/xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <cairo.h>

namespace {

using namespace KIVGUI;
using kivx11::X11LayerTest;

TEST_F(X11LayerTest, TheFrameIsAChildOfTheParentAtItsSize)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(display, host->id(), &root, &parent, &children, &n));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(children[0], frameWindow());
    XFree(children);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, frameWindow(), &a));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, kivx11::kFrameSize.width());
    EXPECT_EQ(a.height, kivx11::kFrameSize.height());
    CRect size;
    ASSERT_TRUE(editor.getFrame()->getSize(&size));
    EXPECT_EQ(size, CRect(0, 0, 400, 300));
    // The window takes drops from other programs.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, frameWindow(), XInternAtom(display, "XdndAware", False),
                                 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
    XFree(data);
}

TEST_F(X11LayerTest, DrawingShowsInTheWindowAndAScreenshotIsSaved)
{
    ASSERT_TRUE(waitFor([&] { return pixel(frameWindow(), 50, 50) == rgb(kivx11::kPadColor); }));
    EXPECT_EQ(pixel(frameWindow(), 300, 100), rgb(kivx11::kKeyColor));
    EXPECT_EQ(pixel(frameWindow(), 5, 5), rgb(kivx11::kBackgroundColor));
    EXPECT_EQ(pixel(frameWindow(), kivx11::kPadRect.right, 50), rgb(kivx11::kBackgroundColor));
    // The timer blinks the lower view: its colour changes without any event.
    const unsigned long before = pixel(frameWindow(), 100, 200);
    ASSERT_TRUE(waitFor([&] { return pixel(frameWindow(), 100, 200) != before; }));
    EXPECT_GE(editor.blinks, 1);

    // The host's whole window, as a PNG in the build folder.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, host->id(), &a));
    EXPECT_TRUE(saveScreenshot(host->id(), 0, 0, a.width, a.height, KIV_X11_SCREENSHOT));
}

TEST_F(X11LayerTest, ScrollingMovesPixelsAndRepaintsOnlyTheUncoveredStrip)
{
    ASSERT_TRUE(waitFor([&] { return pixel(frameWindow(), 50, 50) == rgb(kivx11::kPadColor); }));
    // White over the window from outside: whatever the layer does not
    // repaint stays white.
    GC gc = XCreateGC(display, frameWindow(), 0, nullptr);
    XSetForeground(display, gc, 0xFFFFFF);
    XFillRectangle(display, frameWindow(), gc, 0, 0, 400, 300);
    XFreeGC(display, gc);
    XSync(display, False);
    // Down by 30 inside (0, 0, 200, 160): rows 0..130 move to 30..160.
    editor.getFrame()->scrollRect(CRect(0, 0, 200, 160), CPoint(0, 30));
    XSync(frameDisplay(), False);
    EXPECT_EQ(pixel(frameWindow(), 50, 45), rgb(kivx11::kBackgroundColor)); // from row 15
    EXPECT_EQ(pixel(frameWindow(), 50, 155), rgb(kivx11::kPadColor));       // from row 125
    EXPECT_EQ(pixel(frameWindow(), 50, 10), 0xFFFFFFul); // the strip waits for the paint
    settle();
    EXPECT_EQ(pixel(frameWindow(), 50, 10), rgb(kivx11::kBackgroundColor));
    EXPECT_EQ(pixel(frameWindow(), 50, 25), rgb(kivx11::kPadColor));
    EXPECT_EQ(pixel(frameWindow(), 50, 45), rgb(kivx11::kBackgroundColor)); // moved pixels stay
    EXPECT_EQ(pixel(frameWindow(), 300, 100), 0xFFFFFFul);                  // outside: untouched
}

TEST_F(X11LayerTest, AModalLoopKeepsPaintingAndDropsInput)
{
    ASSERT_TRUE(waitFor([&] { return pixel(frameWindow(), 50, 50) == rgb(kivx11::kPadColor); }));
    // While an alert is up: the window is resized and clicked.
    XResizeWindow(display, host->id(), 480, 360);
    click(60, 60, 1);
    XSync(display, False);
    XSync(frameDisplay(), False);
    for (int i = 0; i < 20 && pixel(frameWindow(), 470, 350) != rgb(kivx11::kBackgroundColor); ++i) {
        layer->modalIdle();
        XSync(display, False);
        XSync(frameDisplay(), False);
    }
    EXPECT_EQ(pixel(frameWindow(), 470, 350), rgb(kivx11::kBackgroundColor));
    CRect size;
    editor.getFrame()->getSize(&size);
    EXPECT_EQ(size, CRect(0, 0, 480, 360));
    settle();
    EXPECT_EQ(editor.log.size(), 0u) << logText(); // the click went nowhere
}

TEST_F(X11LayerTest, ThePointerIsReadWarpedAndHidden)
{
    void* view = editor.getFrame()->getPlatformView();
    const CPoint target = toRoot(120, 90);
    nsViewWarpPointer(view, static_cast<double>(target.h), static_cast<double>(target.v));
    XSync(frameDisplay(), False);
    CPoint where;
    ASSERT_TRUE(editor.getFrame()->getCurrentMouseLocation(where));
    EXPECT_EQ(where, CPoint(120, 90));
    double x = 0, y = 0;
    ASSERT_TRUE(GetMouseCocoa(x, y));
    EXPECT_EQ(x, static_cast<double>(target.h));
    EXPECT_EQ(y, static_cast<double>(target.v));
    nsViewHidePointer(view, true);
    editor.getFrame()->setCursor(kCursorHand); // stays hidden until shown
    nsViewHidePointer(view, false);
    settle();
    EXPECT_EQ(X11WindowLayer::liveResources(),
              5); // window, buffer, two font cursors, the blank one
}

// The same checks on both window layers: the Xlib layer and the XCB layer
// (the 32-bit bundle's) under the same host and demo editor.
template <class Fixture>
class BothLayers : public Fixture
{
};
using Layers = testing::Types<X11LayerTest, kivx11::OnXcb<X11LayerTest>>;
TYPED_TEST_SUITE(BothLayers, Layers);

TYPED_TEST(BothLayers, ClicksReachTheViewWithTheirButtonWord)
{
    struct Case
    {
        unsigned int button;
        long word;
    };
    const Case cases[] = {
        {1, kLButton}, {2, kMButton}, {3, kRButton}, {8, kButton4}, {9, kButton5}};
    long x = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Apart from each other, so that none is a double click.
        x += 10;
        this->click(x, 40, c.button);
        const std::string down = "pad down " + std::to_string(x) + ",40 " + std::to_string(c.word);
        const std::string up = "pad up " + std::to_string(x) + ",40 " + std::to_string(c.word);
        EXPECT_TRUE(this->waitFor([&] { return this->logged(up); })) << this->logText();
        EXPECT_TRUE(this->logged(down)) << this->logText();
    }
    // Ctrl+click: the reset-to-default word, 34.
    this->key(XK_Control_L, true);
    this->click(150, 100, 1);
    this->key(XK_Control_L, false);
    EXPECT_TRUE(this->waitFor([&] { return this->logged("pad down 150,100 34"); })) << this->logText();
}

TYPED_TEST(BothLayers, ASecondQuickClickIsADoubleClick)
{
    this->click(60, 60, 1);
    this->click(61, 62, 1);
    EXPECT_TRUE(this->waitFor([&] {
        return this->logged("pad down 61,62 " + std::to_string(kLButton | kDoubleClick));
    })) << this->logText();
    EXPECT_TRUE(this->logged("pad down 60,60 2")) << this->logText();
}

TYPED_TEST(BothLayers, AWheelTurnReachesTheView)
{
    this->click(100, 100, 4);
    EXPECT_TRUE(this->waitFor([&] { return this->logged("pad wheel 100,100 1 1 0"); })) << this->logText();
    this->click(100, 100, 5);
    EXPECT_TRUE(this->waitFor([&] { return this->logged("pad wheel 100,100 1 -1 0"); })) << this->logText();
    this->key(XK_Shift_L, true);
    this->click(100, 100, 6);
    this->key(XK_Shift_L, false);
    EXPECT_TRUE(this->waitFor([&] { return this->logged("pad wheel 100,100 0 1 16"); })) << this->logText();
}

TYPED_TEST(BothLayers, KeysReachTheFocusViewAsVstKeys)
{
    this->click(100, 100, 1); // the window takes the keyboard focus
    ASSERT_TRUE(this->waitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(this->display, &focus, &revert);
        return focus == this->frameWindow();
    }));
    this->editor.getFrame()->setFocusView(this->editor.getKeyView());
    struct Case
    {
        KeySym keysym;
        bool shift;
        std::string line;
    };
    const Case cases[] = {
        {XK_Left, false, "keys key 0 11 0"}, {XK_a, false, "keys key 97 0 0"},
        {XK_a, true, "keys key 65 0 1"},     {XK_Return, false, "keys key 0 4 0"},
        {XK_F5, false, "keys key 0 44 0"},   {XK_Escape, false, "keys key 0 6 0"},
        {XK_BackSpace, false, "keys key 0 1 0"}, {XK_KP_Enter, false, "keys key 0 19 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.shift)
            this->key(XK_Shift_L, true);
        this->key(c.keysym, true);
        this->key(c.keysym, false);
        if (c.shift)
            this->key(XK_Shift_L, false);
        EXPECT_TRUE(this->waitFor([&] { return this->logged(c.line); })) << this->logText();
    }
}

TYPED_TEST(BothLayers, AResizedParentResizesTheFrame)
{
    XResizeWindow(this->display, this->host->id(), 520, 410);
    ASSERT_TRUE(this->waitFor([&] {
        CRect size;
        this->editor.getFrame()->getSize(&size);
        return size == CRect(0, 0, 520, 410);
    }));
    ASSERT_TRUE(this->waitFor([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(this->display, this->frameWindow(), &a) && a.width == 520 &&
               a.height == 410;
    }));
    // The new area is painted with the frame's background.
    EXPECT_TRUE(
        this->waitFor([&] { return this->pixel(this->frameWindow(), 500, 400) == this->rgb(kivx11::kBackgroundColor); }));
}

TYPED_TEST(BothLayers, DropsThroughXdndArriveAsPathsOrText)
{
    struct Case
    {
        const char* type;
        std::string data;
        std::string line;
    };
    const Case cases[] = {
        {"text/uri-list", "file:///tmp/kiv%20drop/Kick%2001.wav\r\nfile:///tmp/b.wav\r\n",
         "pad drop 70,50 file /tmp/kiv drop/Kick 01.wav file /tmp/b.wav"},
        {"UTF8_STRING", "Snare \xC3\xA9", "pad drop 70,50 text Snare \xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        this->editor.log.clear();
        kivx11::XdndSource source(this->display, c.type, c.data);
        const CPoint at = this->toRoot(70, 50);
        source.enter(this->frameWindow());
        source.position(this->frameWindow(), at.h, at.v);
        ASSERT_TRUE(this->waitFor([&] {
            source.serve();
            return std::any_of(this->editor.log.begin(), this->editor.log.end(), [](const std::string& l) {
                return l.rfind("pad dragEnter 70,50", 0) == 0;
            });
        })) << this->logText();
        // While it is over the frame, the drag is this thread's drag in
        // progress; the drop ends it.
        ASSERT_NE(gDragContainer, nullptr);
        long size = 0, type = 0;
        EXPECT_NE(gDragContainer->first(size, type), nullptr);
        source.drop(this->frameWindow());
        ASSERT_TRUE(this->waitFor([&] {
            source.serve();
            return source.finished;
        })) << this->logText();
        EXPECT_EQ(gDragContainer, nullptr);
        EXPECT_TRUE(this->logged(c.line)) << this->logText();
        EXPECT_EQ(source.accepted, 1);
        EXPECT_GE(source.statusCount, 1);
    }
}

// A drag from another program that leaves the window without a drop tells
// the pad under it that it left, and is no longer the thread's drag.
TYPED_TEST(BothLayers, ADragFromAnotherProgramThatLeavesTellsThePadItLeft)
{
    const auto seen = [&](const std::string& start) {
        return std::any_of(this->editor.log.begin(), this->editor.log.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    kivx11::XdndSource source(this->display, "text/uri-list", "file:///tmp/b.wav\r\n");
    const CPoint at = this->toRoot(70, 50);
    source.enter(this->frameWindow());
    source.position(this->frameWindow(), at.h, at.v);
    ASSERT_TRUE(this->waitFor([&] {
        source.serve();
        return seen("pad dragEnter 70,50");
    })) << this->logText();
    ASSERT_NE(gDragContainer, nullptr);
    ASSERT_FALSE(seen("pad dragLeave"));
    source.leave(this->frameWindow());
    EXPECT_TRUE(this->waitFor([&] {
        source.serve();
        return seen("pad dragLeave 70,50");
    })) << this->logText();
    EXPECT_EQ(gDragContainer, nullptr);
    EXPECT_FALSE(seen("pad drop"));
}

// The host's X error handler, and the errors it was given.
int gHostErrors = 0;
int hostXError(Display*, XErrorEvent*)
{
    ++gHostErrors;
    return 0;
}

// The handler installed now, left installed.
XErrorHandler installedHandler()
{
    const XErrorHandler now = XSetErrorHandler(hostXError);
    XSetErrorHandler(now);
    return now;
}

// Xlib has one error handler per process: the layer's is in while any of
// its connections is open, and the host's comes back after the last closes.
// A library may put the layer's back after that (cairo restores the handler
// it found once it is done); the next first connection does not take that
// for the host's, and closing it gives the host's back again.
TEST_F(X11LayerTest, TheHostsXErrorHandlerComesBackAlsoAfterALibraryPutTheLayersBack)
{
    const XErrorHandler ours = installedHandler();
    editor.close();
    const XErrorHandler before = XSetErrorHandler(hostXError);
    for (const bool putBack : {false, true}) {
        SCOPED_TRACE(putBack ? "the layer's handler put back after the last close" : "as left");
        if (putBack)
            XSetErrorHandler(ours);
        ASSERT_TRUE(editor.open(host->id()));
        ASSERT_TRUE(waitFor([&] { return viewable(); }));
        EXPECT_EQ(installedHandler(), ours) << "the layer's, while its connection is open";
        editor.close();
        ASSERT_EQ(installedHandler(), hostXError) << "the host's, after the last close";
    }
    // The host's own error, on its own connection, reaches it.
    const int errors = gHostErrors;
    XMapWindow(display, 0x1F00001); // no such window
    XSync(display, False);
    EXPECT_EQ(gHostErrors, errors + 1);
    XSetErrorHandler(before);
}

TEST_F(X11LayerTest, ReopeningTenTimesLeavesNothingBehind)
{
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        editor.close();
        ASSERT_TRUE(editor.open(host->id()));
        ASSERT_TRUE(
            waitFor([&] { return pixel(frameWindow(), 50, 50) == rgb(kivx11::kPadColor); }));
        click(50, 50, 1);
        ASSERT_TRUE(waitFor([&] { return logged("pad up 50,50 2"); }));
        editor.log.clear();
        editor.getFrame()->setCursor(kCursorHand);
    }
    editor.close();
    XSync(display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(display, host->id(), &root, &parent, &children, &n));
    EXPECT_EQ(n, 0u);
    if (children)
        XFree(children);
    EXPECT_EQ(X11WindowLayer::liveResources(), 0);
}

} // namespace
