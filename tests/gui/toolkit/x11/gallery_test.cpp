// The control gallery on a private Xvfb server, driven by real pointer and
// key input (XTest): a knob dragged by half its range shows the middle film
// frame, value fields step under a hidden pointer and take typed text, the
// option menu's pop-up chooses an entry, and the whole gallery matches a
// reference picture kept in the tree.
#include <gtest/gtest.h>

#include "gui/toolkit/x11/x11_fixture.h"
#include "gui/toolkit/xcb/xcb_fixture.h"

#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/COptionMenu.h"

#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kivx11;

class Gallery : public GalleryTest
{
protected:
    void TearDown() override
    {
        if (timer) {
            timer->stop();
            timer->forget();
        }
        GalleryTest::TearDown();
    }
    void press(long x, long y)
    {
        moveTo(x, y);
        XTestFakeButtonEvent(display, 1, True, 0);
        settle();
    }
    void release()
    {
        XTestFakeButtonEvent(display, 1, False, 0);
        settle();
    }
    void dragTo(long x, long y)
    {
        moveTo(x, y);
        settle();
    }
    void type(KeySym k)
    {
        key(k, true);
        key(k, false);
        settle();
    }
    CPoint pointerOnRoot() const
    {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return CPoint(rx, ry);
    }
    int childWindows() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        XQueryTree(display, frameWindow(), &root, &parent, &children, &n);
        if (children)
            XFree(children);
        return static_cast<int>(n);
    }
    // Runs the script's steps from a UI timer, for input while a modal
    // loop (the pop-up menu) runs inside the frame's idle.
    void startScript()
    {
        timer = new CKIVGUITimer(&script, 9, 20);
        timer->start();
    }

    TimerScript script;
    CKIVGUITimer* timer = nullptr;
};

TEST_F(Gallery, AKnobDraggedByHalfItsRangeShowsTheMiddleFrame)
{
    const CRect knob = kGalleryAnimKnobRect;
    const long cx = knob.left + knob.width() / 2, cy = knob.top + knob.height() / 2;
    EXPECT_EQ(pixel(frameWindow(), static_cast<int>(knob.left) + 1, static_cast<int>(knob.top) + 1),
              rgb(galleryKnobMarker(0)));
    press(cx, cy);
    for (long dx = 25; dx <= 100; dx += 25)
        dragTo(cx + dx, cy); // 100 pixels right: half of the 200 for the range
    release();
    EXPECT_TRUE(logged("2 0.5")) << logText();
    EXPECT_TRUE(waitFor([&] {
        return pixel(frameWindow(), static_cast<int>(knob.left) + 1,
                     static_cast<int>(knob.top) + 1) == rgb(galleryKnobMarker(15));
    })) << std::hex << pixel(frameWindow(), static_cast<int>(knob.left) + 1, static_cast<int>(knob.top) + 1);
}

TEST_F(Gallery, TheIntegerFieldStepsUnderAHiddenPointerThatComesBackHome)
{
    auto* field = static_cast<CCustomTextLabel*>(gallery.control(kGalleryIntField));
    ASSERT_EQ(field->GetValue(), 8);
    const CPoint home = toRoot(50, 300);
    press(50, 300);
    dragTo(50, 299); // +1
    dragTo(50, 298); // +1, and the pointer goes back to the press point
    EXPECT_TRUE(waitFor([&] { return pointerOnRoot() == home; }));
    settle();        // the warp's own motion changes nothing
    dragTo(50, 299); // +1
    EXPECT_EQ(field->GetValue(), 11) << joinLog(gallery.log);
    dragTo(50, 301); // -1
    release();
    EXPECT_EQ(field->GetValue(), 10);
    EXPECT_EQ(pointerOnRoot(), home);
    EXPECT_TRUE(logged("begin 17") && logged("17 11") && logged("end 17")) << logText();
}

TEST_F(Gallery, ADoubleClickAndTypedTextSetTheFloatField)
{
    auto* field = static_cast<CCustomTextLabelFloat*>(gallery.control(kGalleryFloatField));
    const int before = childWindows();
    press(140, 300);
    release();
    press(140, 300); // the second press within the double-click time
    release();
    ASSERT_TRUE(waitFor([&] { return field->isEditing(); }));
    EXPECT_EQ(childWindows(), before + 1) << "the text field window over the control";
    // Select what is there and type over it.
    key(XK_Control_L, true);
    type(XK_a);
    key(XK_Control_L, false);
    for (KeySym k : {XK_0, XK_period, XK_7, XK_5})
        type(k);
    type(XK_Return);
    ASSERT_TRUE(waitFor([&] { return !field->isEditing(); }));
    EXPECT_FLOAT_EQ(field->GetValue(), 0.75f);
    EXPECT_STREQ(field->getText(), "0.75");
    EXPECT_TRUE(logged("18 0.75")) << logText();
    EXPECT_EQ(childWindows(), before);
}

TEST_F(Gallery, AFieldRemovedWhileItsTextFieldIsOpenTakesTheFieldAlong)
{
    auto* field = static_cast<CCustomTextLabelFloat*>(gallery.control(kGalleryFloatField));
    const int before = childWindows();
    press(140, 300);
    release();
    press(140, 300);
    release();
    ASSERT_TRUE(waitFor([&] { return field->isEditing(); }));
    gallery.remove(kGalleryFloatField);
    settle();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(childWindows(), before);
    // Keys typed now reach no freed control.
    type(XK_1);
    type(XK_Return);
    settle();
}

TEST_F(Gallery, TheOptionMenuPopsUpAndAChosenEntrySetsIt)
{
    auto* menu = static_cast<COptionMenu*>(gallery.control(kGalleryOptionMenu));
    ASSERT_EQ(menu->getCurrentIndex(true), 0);
    // The menu opens under the control: a 4-pixel margin, then 20-pixel rows.
    script.steps = {[this] { moveTo(480, 270 + 4 + 20 + 10); },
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

using kivtest::compareWithReference;

TEST_F(Gallery, LooksLikeTheReferencePicture)
{
    settle();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, frameWindow(), &a));
    ASSERT_TRUE(saveScreenshot(frameWindow(), 0, 0, a.width, a.height, KIV_X11_GALLERY_SCREENSHOT));
    // KIV_UPDATE_REFERENCE=1 makes this run's picture the reference.
    if (const char* update = std::getenv("KIV_UPDATE_REFERENCE"); update && *update == '1') {
        std::remove(KIV_X11_GALLERY_REFERENCE);
        ASSERT_TRUE(saveScreenshot(frameWindow(), 0, 0, a.width, a.height, KIV_X11_GALLERY_REFERENCE));
    }
    EXPECT_EQ(compareWithReference(KIV_X11_GALLERY_SCREENSHOT, KIV_X11_GALLERY_REFERENCE), "")
        << "see " << KIV_X11_GALLERY_SCREENSHOT;
}

// The same text field on both window layers: the focus leaving the frame's
// window ends the edit as Return does.
template <class Fixture>
class FieldOnBothLayers : public Fixture
{
protected:
    void type(KeySym k)
    {
        this->key(k, true);
        this->key(k, false);
        this->settle();
    }
    bool frameHasFocus()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(this->display, &focus, &revert);
        return focus == this->frameWindow();
    }
    // The four corners of the rectangle show the colour (the top and bottom
    // rows: the selection and the caret leave those alone).
    bool fieldColourAt(const CRect& r, unsigned long colour)
    {
        const int left = static_cast<int>(r.left), top = static_cast<int>(r.top);
        const int right = static_cast<int>(r.right), bottom = static_cast<int>(r.bottom);
        const Window w = this->frameWindow();
        return this->pixel(w, left + 1, top) == colour && this->pixel(w, right - 2, top) == colour &&
               this->pixel(w, left + 1, bottom - 1) == colour &&
               this->pixel(w, right - 2, bottom - 1) == colour;
    }
    // The frame window's mapped children: a layer that puts the field in a
    // window of its own has that one there.
    std::vector<XWindowAttributes> childWindows()
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        std::vector<XWindowAttributes> out;
        if (!XQueryTree(this->display, this->frameWindow(), &root, &parent, &children, &n))
            return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(this->display, children[i], &a) && a.map_state == IsViewable)
                out.push_back(a);
        }
        if (children)
            XFree(children);
        return out;
    }
    // The cursor the server shows now: hidden is an image with nothing
    // opaque in it.
    bool cursorHidden()
    {
        XFixesCursorImage* image = XFixesGetCursorImage(this->display);
        if (!image)
            return false;
        bool blank = true;
        for (unsigned long i = 0; i < static_cast<unsigned long>(image->width) * image->height; ++i)
            if ((image->pixels[i] >> 24) != 0)
                blank = false;
        XFree(image);
        return blank;
    }
    CPoint pointerOnRoot() const
    {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(this->display, DefaultRootWindow(this->display), &root, &child, &rx, &ry, &wx,
                      &wy, &mask);
        return CPoint(rx, ry);
    }
};
using GalleryLayers = testing::Types<GalleryTest, OnXcb<GalleryTest>>;
TYPED_TEST_SUITE(FieldOnBothLayers, GalleryLayers);

TYPED_TEST(FieldOnBothLayers, FocusMovingAwayEndsTheEditWithTheTypedValue)
{
    auto* field = static_cast<CCustomTextLabelFloat*>(this->gallery.control(kGalleryFloatField));
    // Another program's top-level window, and the host's own window.
    Window other = XCreateSimpleWindow(this->display, DefaultRootWindow(this->display), 500, 400,
                                       60, 40, 0, 0, 0xFFFFFF);
    XMapWindow(this->display, other);
    ASSERT_TRUE(this->waitFor([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(this->display, other, &a) && a.map_state == IsViewable;
    }));
    struct Case
    {
        Window to;
        KeySym digit;
        float value;
    };
    const Case cases[] = {{other, XK_2, 0.25f}, {this->host->id(), XK_7, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        this->click(140, 300, 1);
        this->click(140, 300, 1);
        ASSERT_TRUE(this->waitFor([&] { return field->isEditing(); }));
        ASSERT_TRUE(this->waitFor([&] { return this->frameHasFocus(); }));
        for (KeySym k : {KeySym{XK_0}, KeySym{XK_period}, c.digit, KeySym{XK_5}})
            this->type(k);
        XSetInputFocus(this->display, c.to, RevertToParent, CurrentTime);
        EXPECT_TRUE(this->waitFor([&] { return !field->isEditing(); }));
        EXPECT_FLOAT_EQ(field->GetValue(), c.value);
        // Keys typed now go to the window that has the focus.
        this->type(XK_1);
        EXPECT_FLOAT_EQ(field->GetValue(), c.value);
    }
    XDestroyWindow(this->display, other);
}

// An open field goes where its view goes: moved and resized by its own
// rectangle, or by the host's window growing under a view tied to the
// frame's bottom right corner.
TYPED_TEST(FieldOnBothLayers, TheOpenFieldFollowsItsViewWhenItMovesOrTheWindowGrows)
{
    constexpr CColor kFieldColour{255, 0, 255, 255};
    const unsigned long colour = this->rgb(kFieldColour);
    auto* field = static_cast<CCustomTextLabelFloat*>(this->gallery.control(kGalleryFloatField));
    field->setBackColor(kFieldColour);
    field->setAutosizeFlags(kAutosizeRight | kAutosizeBottom);
    const CRect home = field->getViewSize();
    struct Case
    {
        const char* what;
        std::function<void()> change;
        CRect to;
    };
    const Case cases[] = {
        {"its own rectangle",
         [&] {
             CRect r(380, 120, 500, 150);
             field->setViewSize(r, true);
         },
         CRect(380, 120, 500, 150)},
        {"the window grows",
         [&] { XResizeWindow(this->display, this->host->id(), 700, 380); },
         CRect(home).offset(60, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRect start = home;
        field->setViewSize(start, true);
        this->settle();
        // Closed, the control leaves its corners without that colour;
        // the open field fills its rectangle to them.
        ASSERT_FALSE(this->fieldColourAt(home, colour));
        this->click(140, 300, 1);
        this->click(140, 300, 1);
        ASSERT_TRUE(this->waitFor([&] { return field->isEditing(); }));
        ASSERT_TRUE(this->waitFor([&] { return this->fieldColourAt(home, colour); }));
        const std::size_t windows = this->childWindows().size();
        c.change();
        EXPECT_TRUE(this->waitFor([&] { return this->fieldColourAt(c.to, colour); }));
        EXPECT_TRUE(this->waitFor([&] { return !this->fieldColourAt(home, colour); }))
            << "the old place shows the frame again";
        EXPECT_TRUE(field->isEditing());
        const std::vector<XWindowAttributes> now = this->childWindows();
        ASSERT_EQ(now.size(), windows);
        for (const XWindowAttributes& a : now) {
            EXPECT_EQ(CRect(a.x, a.y, a.x + a.width, a.y + a.height), c.to) << "the field's window";
        }
        this->type(XK_Escape);
        ASSERT_TRUE(this->waitFor([&] { return !field->isEditing(); }));
    }
}

// A value field dragged hides the pointer, puts it back where the press
// was after each step, and shows it again on the release.
TYPED_TEST(FieldOnBothLayers, DraggingAValueFieldHidesThePointerAndBringsItBack)
{
    auto* field = static_cast<CCustomTextLabel*>(this->gallery.control(kGalleryIntField));
    ASSERT_EQ(field->GetValue(), 8);
    this->moveTo(50, 300);
    ASSERT_TRUE(this->waitFor([&] { return !this->cursorHidden(); }));
    const CPoint home = this->toRoot(50, 300);
    XTestFakeButtonEvent(this->display, 1, True, 0);
    EXPECT_TRUE(this->waitFor([&] { return this->cursorHidden(); }));
    for (long step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        this->moveTo(50, 298);
        EXPECT_TRUE(this->waitFor([&] { return field->GetValue() == 8 + step; }))
            << field->GetValue();
        EXPECT_TRUE(this->waitFor([&] { return this->pointerOnRoot() == home; }));
        EXPECT_TRUE(this->cursorHidden());
    }
    XTestFakeButtonEvent(this->display, 1, False, 0);
    EXPECT_TRUE(this->waitFor([&] { return !this->cursorHidden(); }));
    EXPECT_EQ(this->pointerOnRoot(), home);
    EXPECT_EQ(field->GetValue(), 11);
}

} // namespace
