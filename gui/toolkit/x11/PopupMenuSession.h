// The pop-up menu as both window layers show it: each level's rows laid out
// and painted with cairo, and the session that follows the pointer and the
// keys over the levels, opens and closes sub-menus and ends with a choice
// or none. The layer gives the windows (IMenuWindows) and feeds it its
// input in root coordinates.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/x11/PopupMenuModel.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace KIVGUI {

constexpr int kMenuRowHeight = 20;
constexpr int kMenuSeparatorHeight = 8;
constexpr int kMenuPadding = 4;
constexpr int kMenuLeft = 22;   // room for the check mark
constexpr int kMenuIndent = 12; // title entries
constexpr int kMenuRight = 12;
constexpr int kMenuArrow = 14;

// One level of an open menu: its rows, their tops, its window and place on
// the screen.
struct MenuLevel
{
    IOptionMenuModel* menu = nullptr;
    std::vector<PopupMenuRow> rows;
    std::vector<int> tops;
    unsigned long window = 0;
    int x = 0, y = 0, w = 0, h = 0;
    long highlighted = -1;
    long openSubmenuRow = -1;
};

// Sizes the level for its rows.
void layoutMenu(MenuLevel& level);
// Paints the level into cr (the level's window, origin at its top left).
void paintMenu(cairo_t* cr, const MenuLevel& level);

// The windows of the levels, given by the window layer.
class IMenuWindows
{
public:
    virtual ~IMenuWindows() = default;
    // Makes and shows the level's window at its place (sets level.window).
    virtual void openLevelWindow(MenuLevel& level) = 0;
    virtual void closeLevelWindow(MenuLevel& level) = 0;
    virtual void drawLevel(MenuLevel& level) = 0;
    virtual void screenSize(int& width, int& height) = 0;
    virtual void flush() {}
};

class PopupMenuSession
{
public:
    PopupMenuSession(IMenuWindows& windows, IOptionMenuModel* top);
    ~PopupMenuSession();
    PopupMenuSession(const PopupMenuSession&) = delete;
    PopupMenuSession& operator=(const PopupMenuSession&) = delete;

    // Opens the first level for a control whose top left is at (rootX,
    // rootY) on the screen: under it in pull-down style, over it at the
    // current entry in pop-up style. pressTime is the X server's stamp of
    // the button press that opened it (wraps at 2^32 ms).
    void open(int rootX, int rootY, long controlHeight, std::uint32_t pressTime);
    bool ownsWindow(unsigned long window) const;
    const std::vector<MenuLevel>& openLevels() const { return levels; }

    void exposed(unsigned long window);
    void pointerMoved(int rootX, int rootY);
    void buttonPressed(int rootX, int rootY);
    // time is the release's X server stamp: a release is judged by when the
    // user let go, not by when a busy program got round to reading it.
    void buttonReleased(int rootX, int rootY, std::uint32_t time);
    void key(unsigned long keysym);

    bool done() const { return finished; }
    PopupMenuChoice result() const { return choice; }
    void closeAll();

private:
    void closeLevel();
    void placeLevel(MenuLevel& level, int x, int y, int alternativeX);
    void openSubmenu(std::size_t levelIndex, long row, bool highlightFirst);
    bool hit(int rx, int ry, std::size_t& levelIndex, long& row) const;
    void redrawAll();
    void activate(std::size_t levelIndex, long row);

    IMenuWindows& windows;
    IOptionMenuModel* top = nullptr;
    std::vector<MenuLevel> levels;
    PopupMenuChoice choice;
    bool finished = false;
    bool enteredRow = false;
    std::uint32_t pressedAt = 0;
};

// The control a menu opens for: its rectangle in its frame (empty when the
// menu has no view).
CRect menuControlRect(IOptionMenuModel* top);

// Between the events of an open menu: the timers keep running and the frame
// paints (paint paints the layer's view of it). Answers how long the layer
// may wait for its next event, in ms.
template <class Paint>
int menuIdle(CFrame* frame, Paint paint)
{
    UiTimerScheduler::instance().service();
    if (frame && frame->isOpen())
        frame->invalidateDirtyViews();
    paint();
    long long wait = UiTimerScheduler::instance().msUntilNextDue();
    if (wait < 0 || wait > 50)
        wait = 50;
    return static_cast<int>(wait);
}

// What both window layers do around a menu: find the control's view (find
// answers null for what is not, or no longer, one of this thread's views),
// keep its frame alive while the menu is up (a timer may close the editor
// meanwhile), make the view the active one, and hand back the choice: its
// index and menu, or -1 and no menu.
template <class View, class Find, class Run>
long showMenuOfControl(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu, View*& activeView,
                       Find find, Run run)
{
    if (chosenMenu)
        *chosenMenu = nullptr;
    CView* control = menu ? menu->getMenuView() : nullptr;
    CFrame* frame = control ? control->getFrame() : nullptr;
    View* v = frame ? find(frame->getPlatformView()) : nullptr;
    if (!v || v->windowGone)
        return -1;
    frame->remember();
    PopupMenuChoice choice;
    {
        View* previous = activeView;
        activeView = v;
        choice = run(*v);
        activeView = find(previous) ? previous : nullptr;
    }
    frame->forget();
    if (!choice.menu)
        return -1;
    if (chosenMenu)
        *chosenMenu = choice.menu;
    return choice.index;
}

} // namespace KIVGUI
