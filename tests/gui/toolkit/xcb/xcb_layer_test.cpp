// The XCB window layer on a private Xvfb server, with the host harness of
// the Xlib layer's tests: a host's top-level window with the demo editor
// (or the control gallery) embedded, driven by XTest and client messages
// and read back with XGetImage.
#include <gtest/gtest.h>

#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/xcb_fixture.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace KIVGUI;
using namespace kivx11;

using XcbLayer = OnXcb<X11LayerTest>;
using XcbGallery = OnXcb<GalleryTest>;

TEST_F(XcbLayer, OpensInsideTheParentAtItsSize)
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
    EXPECT_EQ(a.width, kFrameSize.width());
    EXPECT_EQ(a.height, kFrameSize.height());
    EXPECT_TRUE(waitFor([&] { return pixel(frameWindow(), 50, 50) == rgb(kPadColor); }));
    EXPECT_EQ(pixel(frameWindow(), 300, 100), rgb(kKeyColor));
    EXPECT_EQ(pixel(frameWindow(), 5, 5), rgb(kBackgroundColor));
}

TEST_F(XcbLayer, ClicksCarryTheirButtonWordAndASecondQuickClickIsADouble)
{
    struct Case
    {
        unsigned int button;
        long word;
    };
    const Case cases[] = {{1, kLButton}, {2, kMButton}, {3, kRButton}, {8, kButton4}, {9, kButton5}};
    long x = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        x += 10;
        click(x, 40, c.button);
        const std::string down = "pad down " + std::to_string(x) + ",40 " + std::to_string(c.word);
        EXPECT_TRUE(waitFor([&] { return logged(down); })) << logText();
    }
    // Ctrl is the command key: 32 with the left button's 2.
    key(XK_Control_L, true);
    click(150, 100, 1);
    key(XK_Control_L, false);
    EXPECT_TRUE(waitFor([&] { return logged("pad down 150,100 34"); })) << logText();
    click(60, 60, 1);
    click(61, 62, 1);
    EXPECT_TRUE(waitFor([&] {
        return logged("pad down 61,62 " + std::to_string(kLButton | kDoubleClick));
    })) << logText();
}

TEST_F(XcbLayer, WheelTurnsArriveWithTheirAxisAndModifiers)
{
    click(100, 100, 4);
    EXPECT_TRUE(waitFor([&] { return logged("pad wheel 100,100 1 1 0"); })) << logText();
    click(100, 100, 5);
    EXPECT_TRUE(waitFor([&] { return logged("pad wheel 100,100 1 -1 0"); })) << logText();
    key(XK_Shift_L, true);
    click(100, 100, 6);
    key(XK_Shift_L, false);
    EXPECT_TRUE(waitFor([&] { return logged("pad wheel 100,100 0 1 16"); })) << logText();
}

TEST_F(XcbLayer, KeysReachTheFocusViewAsVstKeys)
{
    click(100, 100, 1); // the window takes the keyboard focus
    ASSERT_TRUE(waitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == frameWindow();
    }));
    editor.getFrame()->setFocusView(editor.getKeyView());
    struct Case
    {
        KeySym keysym;
        bool shift;
        std::string line;
    };
    const Case cases[] = {
        {XK_Left, false, "keys key 0 11 0"},   {XK_a, false, "keys key 97 0 0"},
        {XK_a, true, "keys key 65 0 1"},       {XK_Return, false, "keys key 0 4 0"},
        {XK_F5, false, "keys key 0 44 0"},     {XK_BackSpace, false, "keys key 0 1 0"},
        {XK_KP_Enter, false, "keys key 0 19 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.shift)
            key(XK_Shift_L, true);
        key(c.keysym, true);
        key(c.keysym, false);
        if (c.shift)
            key(XK_Shift_L, false);
        EXPECT_TRUE(waitFor([&] { return logged(c.line); })) << logText();
    }
}

TEST_F(XcbLayer, ARedrawRequestDrawsItsAreaWhenItArrives)
{
    ASSERT_TRUE(waitFor([&] { return pixel(frameWindow(), 5, 5) == rgb(kBackgroundColor); }));
    // The frame's colour changes behind its back: nothing is dirty, so
    // only a redraw of an area shows it there.
    constexpr CColor kNewColor{10, 200, 220, 255};
    CFrame* frame = editor.getFrame();
    frame->setBackgroundColor(kNewColor);
    frame->setDirty(false);
    void* view = frame->getPlatformView();
    settle();
    EXPECT_EQ(pixel(frameWindow(), 5, 5), rgb(kBackgroundColor));
    layer->postRedrawRequest(view, CRect(0, 0, 20, 300));
    ASSERT_TRUE(waitFor([&] { return XcbWindowLayer::redrawsAnswered(view) == 1; }));
    EXPECT_EQ(pixel(frameWindow(), 5, 5), rgb(kNewColor));
    EXPECT_EQ(pixel(frameWindow(), 19, 299), rgb(kNewColor));
    EXPECT_EQ(pixel(frameWindow(), 390, 5), rgb(kBackgroundColor)) << "outside the area";
    EXPECT_EQ(pixel(frameWindow(), 50, 50), rgb(kPadColor)) << "views draw over the background";
    // An empty area draws nothing; the next request draws the whole frame.
    layer->postRedrawRequest(view, CRect(100, 40, 100, 90));
    layer->postRedrawRequest(view, CRect(0, 0, 400, 300));
    ASSERT_TRUE(waitFor([&] { return XcbWindowLayer::redrawsAnswered(view) == 2; }));
    EXPECT_EQ(pixel(frameWindow(), 390, 5), rgb(kNewColor));
}

TEST_F(XcbLayer, AnXdndDropArrivesAsPaths)
{
    const std::string data = "file:///tmp/kiv%20drop/Kick%2001.wav\r\nfile:///tmp/b.wav\r\n";
    const Atom xdndSelection = XInternAtom(display, "XdndSelection", False);
    const Atom copy = XInternAtom(display, "XdndActionCopy", False);
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, xdndSelection, source, CurrentTime);
    auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = frameWindow();
        e.xclient.message_type = XInternAtom(display, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display, frameWindow(), False, NoEventMask, &e);
    };
    bool finished = false;
    long accepted = -1;
    std::string requested;
    auto serveSource = [&] {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                char* name = XGetAtomName(display, r.target);
                requested = name ? name : "";
                XFree(name);
                XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(display, r.requestor, False, NoEventMask, &reply);
            } else if (e.type == ClientMessage &&
                       e.xclient.message_type == XInternAtom(display, "XdndFinished", False)) {
                finished = true;
                accepted = e.xclient.data.l[1] & 1;
            }
        }
    };
    // Offered as plain text first and as a URI list: the list is taken.
    const CPoint at = toRoot(70, 50);
    send("XdndEnter", 5L << 24, static_cast<long>(XInternAtom(display, "UTF8_STRING", False)),
         static_cast<long>(XInternAtom(display, "text/uri-list", False)), 0);
    send("XdndPosition", 0, (at.h << 16) | at.v, CurrentTime, static_cast<long>(copy));
    ASSERT_TRUE(waitFor([&] {
        serveSource();
        return std::any_of(editor.log.begin(), editor.log.end(), [](const std::string& l) {
            return l.rfind("pad dragEnter 70,50", 0) == 0;
        });
    })) << logText();
    send("XdndDrop", 0, CurrentTime, 0, 0);
    ASSERT_TRUE(waitFor([&] {
        serveSource();
        return finished;
    })) << logText();
    EXPECT_EQ(requested, "text/uri-list");
    EXPECT_TRUE(logged("pad drop 70,50 file /tmp/kiv drop/Kick 01.wav file /tmp/b.wav"))
        << logText();
    EXPECT_EQ(accepted, 1);
    XDestroyWindow(display, source);
}

class XcbGalleryFields : public XcbGallery
{
protected:
    void type(KeySym k)
    {
        key(k, true);
        key(k, false);
        settle();
    }
    // A double click on the float field opens its text field.
    CCustomTextLabelFloat* openFloatField()
    {
        auto* field = static_cast<CCustomTextLabelFloat*>(gallery.control(kGalleryFloatField));
        click(140, 300, 1);
        click(140, 300, 1);
        EXPECT_TRUE(waitFor([&] { return field->isEditing(); }));
        return field;
    }
};

TEST_F(XcbGalleryFields, ReturnTakesTheTypedTextAndEscapeKeepsTheOld)
{
    CCustomTextLabelFloat* field = openFloatField();
    key(XK_Control_L, true);
    type(XK_a);
    key(XK_Control_L, false);
    for (KeySym k : {XK_0, XK_period, XK_7, XK_5})
        type(k);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, frameWindow(), &a));
    EXPECT_TRUE(saveScreenshot(frameWindow(), 0, 0, a.width, a.height, KIV_XCB_FIELD_SCREENSHOT));
    type(XK_Return);
    ASSERT_TRUE(waitFor([&] { return !field->isEditing(); }));
    EXPECT_FLOAT_EQ(field->GetValue(), 0.75f);
    EXPECT_STREQ(field->getText(), "0.75");

    openFloatField();
    for (KeySym k : {XK_0, XK_period, XK_2})
        type(k);
    type(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return !field->isEditing(); }));
    EXPECT_FLOAT_EQ(field->GetValue(), 0.75f);
    EXPECT_STREQ(field->getText(), "0.75");

    // The next edit takes its typed text again.
    openFloatField();
    for (KeySym k : {XK_0, XK_period, XK_2, XK_5})
        type(k);
    type(XK_KP_Enter);
    ASSERT_TRUE(waitFor([&] { return !field->isEditing(); }));
    EXPECT_FLOAT_EQ(field->GetValue(), 0.25f);
}

class XcbGalleryMenu : public XcbGallery
{
protected:
    void TearDown() override
    {
        if (timer) {
            timer->stop();
            timer->forget();
        }
        XcbGallery::TearDown();
    }
    // Input while the menu's modal loop runs comes from a UI timer.
    void startScript()
    {
        timer = new CKIVGUITimer(&script, 9, 20);
        timer->start();
    }
    TimerScript script;
    CKIVGUITimer* timer = nullptr;
};

TEST_F(XcbGalleryMenu, TheOptionMenuPopsUpAndAChosenEntrySetsIt)
{
    auto* menu = static_cast<COptionMenu*>(gallery.control(kGalleryOptionMenu));
    ASSERT_EQ(menu->getCurrentIndex(true), 0);
    // Under the control: a 4-pixel margin, then 20-pixel rows.
    script.steps = {[this] { moveTo(480, 270 + 4 + 20 + 10); },
                    [] {},
                    [this] {
                        // The open menu over the gallery, as a person sees it.
                        XSync(display, False);
                        const CPoint origin = toRoot(0, 0);
                        saveScreenshot(DefaultRootWindow(display), static_cast<int>(origin.h),
                                       static_cast<int>(origin.v), 640, 400,
                                       KIV_XCB_MENU_SCREENSHOT);
                    },
                    [this] {
                        XTestFakeButtonEvent(display, 1, True, 0);
                        XTestFakeButtonEvent(display, 1, False, 0);
                        XFlush(display);
                    }};
    startScript();
    click(480, 260, 1);
    EXPECT_TRUE(waitFor([&] { return logged("16 1"); })) << logText();
    EXPECT_EQ(menu->getCurrentIndex(true), 1);
    EXPECT_STREQ(menu->getCurrent()->getTitle(), "High pass");
}

TEST_F(XcbGalleryMenu, EscapeChoosesNothingAndLeavesTheValue)
{
    auto* menu = static_cast<COptionMenu*>(gallery.control(kGalleryOptionMenu));
    script.steps = {[this] { moveTo(480, 270 + 4 + 20 + 10); },
                    [this] {
                        key(XK_Escape, true);
                        key(XK_Escape, false);
                        XFlush(display);
                    }};
    startScript();
    click(480, 260, 1);
    ASSERT_TRUE(waitFor([&] { return script.next == script.steps.size(); }));
    settle();
    EXPECT_EQ(menu->getCurrentIndex(true), 0);
    EXPECT_FALSE(logged("16 1")) << logText();
    EXPECT_FALSE(logged("16 0")) << logText();
}

TEST_F(XcbGallery, LooksAsTheXlibLayerDraws)
{
    settle();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, frameWindow(), &a));
    ASSERT_TRUE(saveScreenshot(frameWindow(), 0, 0, a.width, a.height, KIV_XCB_GALLERY_SCREENSHOT));
    EXPECT_EQ(compareWithReference(KIV_XCB_GALLERY_SCREENSHOT, KIV_X11_GALLERY_REFERENCE), "")
        << "see " << KIV_XCB_GALLERY_SCREENSHOT;
}

} // namespace
