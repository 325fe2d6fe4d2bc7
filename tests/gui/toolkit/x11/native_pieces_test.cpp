// The pop-up menu, the text field and the tooltip on a private Xvfb server.
// Input during the menu's modal loop comes from a UI timer, which the loop
// keeps servicing: each firing plays one step of the user.
#include <gtest/gtest.h>

#include "gui/toolkit/x11/x11_fixture.h"

#include "gui/toolkit/IWindowLayer.h"
#include "gui/toolkit/NativeControls.h"

#include <X11/keysym.h>

#include <vector>

namespace {

using namespace KIVGUI;
using kivx11::X11LayerTest;

// An option menu control: a click pops the menu up and logs the choice.
class MenuView : public CView, public IOptionMenuModel
{
public:
    struct Entry
    {
        std::string title;
        long flags = 0;
        IOptionMenuModel* submenu = nullptr;
    };
    MenuView(const CRect& r, std::vector<std::string>& l)
        : CView(r)
        , log(l)
    {
    }

    // showNSContextMenu returns only when the menu is gone, so the log line marks the end of the
    // whole interaction. A test that waits for that line therefore knows the modal loop is over.
    CMouseEventResult onMouseDown(CPoint&, const long&) override
    {
        IOptionMenuModel* chosen = nullptr;
        const long index = showNSContextMenu(this, &chosen);
        // Any menu other than this one is logged as "submenu"; after a cancel chosen is still null
        // and the line reads "chose -1 none".
        log.push_back("chose " + std::to_string(index) + " " +
                      (chosen == this ? "menu"
                       : chosen       ? "submenu"
                                      : "none"));
        // The menu has come and gone by now, so the control has no drag or release left to follow.
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    long getNbEntries() const override { return static_cast<long>(entries.size()); }
    const char* getEntryTitle(long i) const override
    {
        return entries[static_cast<std::size_t>(i)].title.c_str();
    }
    long getEntryFlags(long i) const override { return entries[static_cast<std::size_t>(i)].flags; }
    IOptionMenuModel* getEntrySubmenu(long i) const override
    {
        return entries[static_cast<std::size_t>(i)].submenu;
    }
    long getStyle() const override { return style; }
    float getValue() const override { return 0; }
    CView* getMenuView() const override { return const_cast<MenuView*>(this); }

    std::vector<Entry> entries;
    long style = 0;
    // A reference to the editor's log, which the views of the test share; it must outlive them.
    std::vector<std::string>& log;
};

// A text edit: a text field opens while it has the focus.
class EditView : public CView, public ITextEditModel
{
public:
    EditView(const CRect& r, std::vector<std::string>& l)
        : CView(r)
        , log(l)
    {
        setWantsFocus(true);
    }
    // Does nothing when a field is already open or the view is in no frame, so calling it again
    // after setFocusView can't open a second field.
    void takeFocus() override
    {
        if (!field && getFrame())
            field = addNSTextField(getFrame(), this);
    }
    // Ends the edit, and the order matters. The text is read while the field still exists, and the
    // member is cleared before the field is removed, so a nested call during the removal returns
    // at the first test.
    void looseFocus() override
    {
        if (!field)
            return;
        char buffer[256];
        getNSTextFieldText(field, buffer, sizeof buffer);
        void* f = field;
        field = nullptr;
        removeNSTextField(f);
        text = buffer;
        log.push_back("edit " + text + (returnPressed ? " return" : ""));
        // Cleared for the next edit, which would otherwise be logged as ended by Return as well.
        returnPressed = false;
    }
    CView* getTextEditView() override { return this; }
    const char* getTextEditText() const override { return text.c_str(); }
    CFontDesc* getTextEditFont() const override { return nullptr; }
    CColor getTextEditBackColor() const override { return kWhiteCColor; }
    CColor getTextEditFontColor() const override { return kBlackCColor; }
    CHoriTxtAlign getTextEditAlign() const override { return kLeftText; }
    // Has to arrive before looseFocus, which turns the flag into the " return" at the end of the
    // log line.
    void setTextEditReturnPressed() override { returnPressed = true; }

    std::string text = "0.50";
    void* field = nullptr;
    bool returnPressed = false;
    std::vector<std::string>& log;
};

using Script = kivx11::TimerScript;

class NativePiecesTest : public X11LayerTest
{
protected:
    void SetUp() override
    {
        X11LayerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the editor is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        menuView = new MenuView(CRect(20, 150, 180, 170), editor.log);
        menuView->entries = {{"Low pass"}, {"High pass"}, {"Shapes", 0, &submenu}, {"Off"}};
        editView = new EditView(CRect(220, 150, 380, 170), editor.log);
        editor.getFrame()->addView(menuView);
        // Added last, which the Tab test relies on: there is no view after it to take the focus.
        editor.getFrame()->addView(editView);
        submenu.entries = {{"Sine"}, {"Saw"}};
    }
    void TearDown() override
    {
        // The timer points at script, a member of this fixture, so it is stopped and released
        // before the rest is taken down.
        if (timer) {
            timer->stop();
            timer->forget();
        }
        X11LayerTest::TearDown();
    }
    // Clicks the menu control; the script plays while the menu is up, and
    // not before its window is there, however slowly the click arrives.
    void runMenu()
    {
        const long before = X11WindowLayer::liveResources();
        // Keeps the count by value because the script calls this after runMenu's locals may be
        // gone. More live resources than before the click means the menu's window exists.
        script.ready = [before] { return X11WindowLayer::liveResources() > before; };
        timer = new CKIVGUITimer(&script, 7, 20);
        // Started before the click, because once the menu is up its modal loop has control and
        // only timer firings can play the steps.
        timer->start();
        click(100, 160, 1);
    }
    // Returns a step to be played later, so the key is captured by value. Xlib buffers requests,
    // hence the flush: without it the key events could wait in this connection.
    std::function<void()> press(KeySym k)
    {
        return [this, k] {
            key(k, true);
            key(k, false);
            XFlush(display);
        };
    }

    MenuView* menuView = nullptr;
    EditView* editView = nullptr;
    // Never added to the frame; it serves only as the model behind the "Shapes" entry.
    MenuView submenu{CRect(), editor.log};
    Script script;
    CKIVGUITimer* timer = nullptr;
};

TEST_F(NativePiecesTest, KeysChooseAnEntryOfAPullDownMenuCountedFromZero)
{
    // The first Down lands on "Low pass", entry 0, since the title row is skipped, and the second
    // on "High pass", entry 1.
    script.steps = {press(XK_Down), press(XK_Down), press(XK_Return)};
    runMenu();
    EXPECT_TRUE(waitFor([&] { return logged("chose 1 menu"); })) << logText();
    EXPECT_EQ(X11WindowLayer::liveResources(), 3); // window, pixmap and cursor: no menu window left
}

TEST_F(NativePiecesTest, ASubmenuChoiceNamesTheSubmenu)
{
    // With the sub-menu open, a picture of the screen goes to the build
    // folder for anyone to look at.
    auto picture = [this] {
        XSync(display, False);
        saveScreenshot(DefaultRootWindow(display), 0, 0, 420, 320, KIV_X11_MENU_SCREENSHOT);
    };
    // Three Downs reach "Shapes" and Right opens it with "Sine" selected, so one more Down gives
    // "Saw", index 1 of the sub-menu.
    script.steps = {press(XK_Down), press(XK_Down), press(XK_Down), press(XK_Right),
                    press(XK_Down), picture,        picture,        press(XK_Return)};
    runMenu();
    EXPECT_TRUE(waitFor([&] { return logged("chose 1 submenu"); })) << logText();
}

TEST_F(NativePiecesTest, EscapeAndAClickOutsideCancel)
{
    // An entry is selected first, so Escape has to discard a selection and not just close an
    // untouched menu.
    script.steps = {press(XK_Down), press(XK_Escape)};
    runMenu();
    EXPECT_TRUE(waitFor([&] { return logged("chose -1 none"); })) << logText();
    // Both halves wait for the same line; left in the log, the first one would satisfy the second
    // wait at once.
    editor.log.clear();
    // runMenu puts a new timer in this pointer, so the old one is released here; left running, it
    // would play steps of the new script too.
    timer->stop();
    timer->forget();
    timer = nullptr;
    script.next = 0;
    script.steps = {[this] { moveTo(390, 10); },
                    [this] {
                        // XTest button events carry no position and act where the pointer is, so
                        // the move has to be an earlier step.
                        XTestFakeButtonEvent(display, 1, True, 0);
                        XTestFakeButtonEvent(display, 1, False, 0);
                        XFlush(display);
                    }};
    runMenu();
    EXPECT_TRUE(waitFor([&] { return logged("chose -1 none"); })) << logText();
}

// The pointer goes to y 204. With the control's bottom at 170, the first row spans 174 to 194 and
// the second 194 to 214, so this is the middle of "High pass", entry 1.
TEST_F(NativePiecesTest, AClickOnAnEntryChoosesIt)
{
    // The menu opens under the control; rows are 20 pixels high after a
    // 4-pixel margin, and the pull-down title row takes no room.
    script.steps = {[this] { moveTo(60, 170 + 4 + 20 + 10); },
                    [this] {
                        XTestFakeButtonEvent(display, 1, True, 0);
                        XTestFakeButtonEvent(display, 1, False, 0);
                        XFlush(display);
                    }};
    runMenu();
    EXPECT_TRUE(waitFor([&] { return logged("chose 1 menu"); })) << logText();
}

TEST_F(NativePiecesTest, TheTextFieldCommitsOnReturnAndKeepsTheOldTextOnEscape)
{
    click(100, 100, 1); // the editor's window has the keyboard
    ASSERT_TRUE(waitFor([&] { return logged("pad up 100,100 2"); }));
    CFrame* frame = editor.getFrame();
    frame->setFocusView(editView);
    editView->takeFocus();
    ASSERT_NE(editView->field, nullptr);
    const Window fieldWindow = X11WindowLayer::textFieldWindow(editView->field);
    ASSERT_NE(fieldWindow, 0ul);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, fieldWindow, &a));
    // X gives a window's position relative to its parent, so these are frame coordinates and match
    // the view's rectangle: 380 - 220 is 160 wide and 170 - 150 is 20 high.
    EXPECT_EQ(a.x, 220);
    EXPECT_EQ(a.y, 150);
    EXPECT_EQ(a.width, 160);
    EXPECT_EQ(a.height, 20);
    // The typed text replaces "0.50" instead of joining it, so the result also shows that the
    // field opens with its text selected.
    for (KeySym k : {XK_1, XK_period, XK_2, XK_5, XK_Return}) {
        key(k, true);
        key(k, false);
    }
    ASSERT_TRUE(waitFor([&] { return logged("edit 1.25 return"); })) << logText();
    EXPECT_EQ(editView->field, nullptr);

    frame->setFocusView(nullptr);
    frame->setFocusView(editView);
    editView->takeFocus();
    // The 9 is thrown away: Escape makes the field report 1.25 again, and the line has no "
    // return" because the flag was cleared by the edit before.
    for (KeySym k : {XK_9, XK_Escape}) {
        key(k, true);
        key(k, false);
    }
    ASSERT_TRUE(waitFor([&] { return logged("edit 1.25"); })) << logText();
    EXPECT_EQ(editView->text, "1.25");
}

TEST_F(NativePiecesTest, BacktabAndTabCommitAndMoveTheFocus)
{
    click(100, 100, 1);
    ASSERT_TRUE(waitFor([&] { return logged("pad up 100,100 2"); }));
    CFrame* frame = editor.getFrame();
    // Backtab: back to the view before, the key view.
    frame->setFocusView(editView);
    editView->takeFocus();
    key(XK_7, true);
    key(XK_7, false);
    // Shift stays down around the whole Tab press, which is what makes it a Backtab.
    key(XK_Shift_L, true);
    key(XK_Tab, true);
    key(XK_Tab, false);
    key(XK_Shift_L, false);
    ASSERT_TRUE(waitFor([&] { return logged("edit 7"); })) << logText();
    EXPECT_EQ(frame->getFocusView(), editor.getKeyView());

    // Tab past the last view: no view keeps the focus, and the host's
    // window gets the keyboard back.
    frame->setFocusView(editView);
    editView->takeFocus();
    key(XK_8, true);
    key(XK_8, false);
    key(XK_Tab, true);
    key(XK_Tab, false);
    ASSERT_TRUE(waitFor([&] { return logged("edit 8"); })) << logText();
    EXPECT_EQ(frame->getFocusView(), nullptr);
    // The server hands the keyboard over in its own time, so the focus is polled instead of read
    // once.
    EXPECT_TRUE(waitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == host->id();
    }));
}

TEST_F(NativePiecesTest, TheTooltipShowsUnderTheViewAndFadesAway)
{
    CView* pad = editor.getPadView();
    nsViewSetTooltip(pad, "Pad 1");
    const Window tip = X11WindowLayer::tooltipWindow(editor.getFrame());
    ASSERT_NE(tip, 0ul);
    XSync(display, False);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, tip, &a));
    EXPECT_EQ(a.map_state, IsViewable);
    // The tip is a child of the root window, so the middle of the pad's bottom edge is converted
    // to root coordinates before comparing.
    const CPoint under =
        toRoot((kivx11::kPadRect.left + kivx11::kPadRect.right) / 2, kivx11::kPadRect.bottom);
    EXPECT_EQ(a.y, under.v + 4);
    // Halving an odd width drops half a pixel, hence the tolerance of 1.
    EXPECT_NEAR(a.x + a.width / 2, under.h, 1);
    nsViewRemoveTooltip(pad, false);
    // The tip fades before it goes, so its window is waited for.
    EXPECT_TRUE(waitFor([&] { return X11WindowLayer::tooltipWindow(editor.getFrame()) == 0; }));
    XSync(display, False);
    // Its window is gone from the screen.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    // Lists the root's direct children, where the tip's window would still appear if it had only
    // been forgotten by the layer. Xlib allocates the list, and the caller frees it with XFree.
    ASSERT_TRUE(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n));
    EXPECT_EQ(std::count(children, children + n, tip), 0);
    XFree(children);
    // Shown again, then closed with the editor: nothing stays behind.
    nsViewSetTooltip(pad, "Pad 1");
    EXPECT_NE(X11WindowLayer::tooltipWindow(editor.getFrame()), 0ul);
    // Closed while the tip is still up, so the count of 0 covers the tip as well as the editor's
    // own window, pixmap and cursor.
    editor.close();
    EXPECT_EQ(X11WindowLayer::liveResources(), 0);
}

} // namespace
