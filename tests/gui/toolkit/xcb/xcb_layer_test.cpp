// The XCB window layer on a private Xvfb server, with the host harness of
// the Xlib layer's tests: a host's top-level window with the demo editor
// (or the control gallery) embedded, driven by XTest and client messages
// and read back with XGetImage. The clicks, wheel, keys, resizing and drops
// are checked on both layers by the Xlib layer's tests (BothLayers).
#include <gtest/gtest.h>

#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/CParamDisplay.h"
#include "gui/toolkit/CScrollView.h"
#include "gui/toolkit/x11/X11Translate.h"
#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/xcb_fixture.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// A text wider than the field scrolls: the caret at its end stays inside
// the field, near its right edge, and nothing of the text runs past it.
// The caret is the only ink in the field's third row (the glyphs start
// lower).
TEST_F(XcbGalleryFields, AWiderTextScrollsToKeepTheCaretInTheField)
{
    CCustomTextLabelFloat* field = openFloatField();
    const CRect box = x11::viewRectInFrame(field);
    const Window w = frameWindow();
    const int caretRow = static_cast<int>(box.top) + 2;
    // The frame beside the field's right edge, as it is before the typing.
    const auto besideRight = [&] {
        std::vector<unsigned long> strip;
        for (long y = box.top; y < box.bottom; ++y)
            for (long x = box.right; x < box.right + 12; ++x)
                strip.push_back(pixel(w, static_cast<int>(x), static_cast<int>(y)));
        return strip;
    };
    const std::vector<unsigned long> frameBeside = besideRight();
    key(XK_Control_L, true);
    type(XK_a);
    key(XK_Control_L, false);
    const std::string digits = "123456789012345678901234567890";
    for (char c : digits)
        type(XK_0 + static_cast<KeySym>(c - '0'));
    // The columns of the caret's row that are not the field's background.
    std::vector<long> caret;
    const auto findCaret = [&] {
        caret.clear();
        const unsigned long back =
            pixel(w, static_cast<int>(box.left) + 1, static_cast<int>(box.top));
        for (long x = box.left; x < box.right; ++x)
            if (pixel(w, static_cast<int>(x), caretRow) != back)
                caret.push_back(x);
        return !caret.empty();
    };
    const bool found = waitFor(findCaret);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
    EXPECT_TRUE(saveScreenshot(w, 0, 0, a.width, a.height, KIV_XCB_FIELD_SCROLLED_SCREENSHOT));
    ASSERT_TRUE(found) << "no caret inside the field " << box.left << ".." << box.right;
    EXPECT_LE(caret.back() - caret.front(), 1) << "one caret, one or two columns wide";
    EXPECT_GT(caret.front(), box.left + box.width() / 2) << "the caret stands after the text";
    EXPECT_LT(caret.back(), box.right);
    EXPECT_EQ(besideRight(), frameBeside) << "the text runs past the field's right edge";
    type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return !field->isEditing(); }));
}

// A host may close the editor on another thread than the one that opened
// it, a text field open: the field goes with the view (the leak checker
// finds it otherwise), the window with the frame, and this thread's idle
// goes on with a frame opened again.
TEST_F(XcbGalleryFields, AnOpenFieldGoesWithTheFrameClosedOnAnotherThread)
{
    openFloatField();
    std::thread([&] { closeEditor(); }).join();
    XSync(display, False);
    Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, host->id(), &rootWindow, &parent, &children, &count));
    if (children)
        XFree(children);
    EXPECT_EQ(count, 0u) << "the frame's window went with it";

    ASSERT_TRUE(openEditor(host->id()));
    ASSERT_TRUE(waitFor([&] { return viewable(); }));
    openFloatField();
    type(XK_Escape);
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

TEST_F(XcbGallery, ATextFieldDrawsOnlyInsideTheVisiblePartOfItsScrollView)
{
    constexpr CColor kFieldColor{255, 0, 255, 255};
    CFrame* frame = editorFrame();
    const CRect view(300, 180, 420, 240);
    auto* scroll = new CScrollView(view, CRect(0, 0, 104, 200), nullptr, frame,
                                   CScrollView::kVerticalScrollbar, 16);
    auto* edit = new CTextEdit(CRect(0, 50, 104, 80), nullptr, 99, "0.5");
    edit->setBackColor(kFieldColor);
    scroll->addView(edit);
    frame->addView(scroll);
    // Scrolled so that the field straddles the top of the scroll view.
    scroll->setScrollOffset(CPoint(0, 65));
    const CRect field = x11::viewRectInFrame(edit);
    ASSERT_LT(field.top, view.top);
    ASSERT_GT(field.bottom, view.top + 5);
    edit->takeFocus();
    ASSERT_TRUE(waitFor([&] { return edit->isEditing(); }));
    const int x = static_cast<int>(field.left + 40);
    ASSERT_TRUE(waitFor([&] {
        return pixel(frameWindow(), x, static_cast<int>(view.top) + 4) == rgb(kFieldColor);
    }));
    for (long y = field.top; y < view.top; ++y)
        EXPECT_NE(pixel(frameWindow(), x, static_cast<int>(y)), rgb(kFieldColor)) << y;
    edit->looseFocus();
}

TEST_F(XcbGallery, LooksAsTheXlibLayerDraws)
{
    settle();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, frameWindow(), &a));
    ASSERT_TRUE(saveScreenshot(frameWindow(), 0, 0, a.width, a.height, KIV_XCB_GALLERY_SCREENSHOT));
    EXPECT_EQ(kivtest::compareWithReference(KIV_XCB_GALLERY_SCREENSHOT, KIV_X11_GALLERY_REFERENCE), "")
        << "see " << KIV_XCB_GALLERY_SCREENSHOT;
}

} // namespace
