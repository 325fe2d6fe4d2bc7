#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/x11/X11ViewState.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/UiClock.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/PopupMenuModel.h"
#include "gui/toolkit/x11/TextFieldEditor.h"
#include "gui/toolkit/x11/TooltipWindow.h"
#include "gui/toolkit/x11/X11Translate.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace KIVGUI {
namespace x11layer {

namespace {

// --- pop-up menu ----------------------------------------------------------

constexpr int kMenuRowHeight = 20;
constexpr int kMenuSeparatorHeight = 8;
constexpr int kMenuPadding = 4;
constexpr int kMenuLeft = 22;   // room for the check mark
constexpr int kMenuIndent = 12; // title entries
constexpr int kMenuRight = 12;
constexpr int kMenuArrow = 14;

struct MenuLevel
{
    IOptionMenuModel* menu = nullptr;
    std::vector<PopupMenuRow> rows;
    std::vector<int> tops;
    Window window = 0;
    int x = 0, y = 0, w = 0, h = 0;
    long highlighted = -1;
    long openSubmenuRow = -1;
};

void menuFont(cairo_t* cr)
{
    if (gNormalFont && gNormalFont->getPlatformFont())
        cairo_set_font_face(cr, gNormalFont->getPlatformFont());
    cairo_set_font_size(cr, 12);
}

void layoutMenu(MenuLevel& level)
{
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(probe);
    menuFont(cr);
    double textW = 40, keyW = 0;
    bool anySubmenu = false;
    int y = kMenuPadding;
    level.tops.clear();
    for (const PopupMenuRow& r : level.rows) {
        level.tops.push_back(y);
        if (r.hidden)
            continue;
        y += r.separator ? kMenuSeparatorHeight : kMenuRowHeight;
        double tw = textWidth(cr, r.title) + (r.indented ? kMenuIndent : 0);
        if (r.icon)
            tw += static_cast<double>(r.icon->getWidth()) + 4;
        textW = std::max(textW, tw);
        if (!r.keyText.empty())
            keyW = std::max(keyW, textWidth(cr, r.keyText) + 16);
        anySubmenu = anySubmenu || r.submenu;
    }
    level.tops.push_back(y);
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
    level.w =
        kMenuLeft + static_cast<int>(textW + keyW) + kMenuRight + (anySubmenu ? kMenuArrow : 0);
    level.h = y + kMenuPadding;
}

void drawMenu(X11View& v, MenuLevel& level)
{
    if (!level.window)
        return;
    cairo_surface_t* s =
        cairo_xlib_surface_create(v.display, level.window, v.visual, level.w, level.h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, level.w - 1, level.h - 1);
    cairo_stroke(cr);
    menuFont(cr);
    for (std::size_t i = 0; i < level.rows.size(); ++i) {
        const PopupMenuRow& r = level.rows[i];
        if (r.hidden)
            continue;
        const double top = level.tops[i];
        if (r.separator) {
            cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
            cairo_rectangle(cr, 4, top + kMenuSeparatorHeight / 2, level.w - 8, 1);
            cairo_fill(cr);
            continue;
        }
        const bool lit = static_cast<long>(i) == level.highlighted;
        if (lit) {
            cairo_set_source_rgb(cr, 0.22, 0.45, 0.85);
            cairo_rectangle(cr, 1, top, level.w - 2, kMenuRowHeight);
            cairo_fill(cr);
        }
        if (!r.enabled)
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        else if (lit)
            cairo_set_source_rgb(cr, 1, 1, 1);
        else
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        const double baseline = top + 14;
        if (r.checked) {
            cairo_move_to(cr, 7, top + 10);
            cairo_line_to(cr, 10, top + 14);
            cairo_line_to(cr, 16, top + 6);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        double x = kMenuLeft + (r.indented ? kMenuIndent : 0);
        if (r.icon) {
            if (cairo_surface_t* image = r.icon->createCGImage(false)) {
                cairo_save(cr);
                cairo_set_source_surface(cr, image, x,
                                         top + (kMenuRowHeight - r.icon->getHeight()) / 2.0);
                cairo_paint(cr);
                cairo_restore(cr);
                cairo_surface_destroy(image);
            }
            x += static_cast<double>(r.icon->getWidth()) + 4;
        }
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, r.title.c_str());
        if (!r.keyText.empty()) {
            const double kw = textWidth(cr, r.keyText);
            cairo_move_to(cr, level.w - kMenuRight - kMenuArrow - kw, baseline);
            cairo_show_text(cr, r.keyText.c_str());
        }
        if (r.submenu) {
            const double ax = level.w - kMenuRight;
            cairo_move_to(cr, ax, top + 6);
            cairo_line_to(cr, ax + 5, top + 10);
            cairo_line_to(cr, ax, top + 14);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
}

void placeMenu(X11View& v, MenuLevel& level, int x, int y, int alternativeX)
{
    const int screenW = DisplayWidth(v.display, DefaultScreen(v.display));
    const int screenH = DisplayHeight(v.display, DefaultScreen(v.display));
    if (x + level.w > screenW)
        x = alternativeX - level.w;
    if (x + level.w > screenW)
        x = screenW - level.w;
    if (y + level.h > screenH)
        y = screenH - level.h;
    level.x = std::max(0, x);
    level.y = std::max(0, y);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.save_under = True;
    a.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    level.window =
        XCreateWindow(v.display, v.root, level.x, level.y, static_cast<unsigned>(level.w),
                      static_cast<unsigned>(level.h), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWSaveUnder | CWEventMask, &a);
    ++gLiveResources;
    XDefineCursor(v.display, level.window, cursorFor(v, kCursorDefault));
    XMapRaised(v.display, level.window);
}

class PopupMenuRun
{
public:
    PopupMenuRun(X11View& view, IOptionMenuModel* menu)
        : v(view)
    {
        top = menu;
    }
    ~PopupMenuRun()
    {
        while (!levels.empty())
            closeLevel();
    }
    PopupMenuRun(const PopupMenuRun&) = delete;
    PopupMenuRun& operator=(const PopupMenuRun&) = delete;

    PopupMenuChoice run();

private:
    void closeLevel()
    {
        if (levels.back().window) {
            XDestroyWindow(v.display, levels.back().window);
            --gLiveResources;
        }
        levels.pop_back();
        if (!levels.empty())
            levels.back().openSubmenuRow = -1;
    }
    void openSubmenu(std::size_t levelIndex, long row, bool highlightFirst)
    {
        while (levels.size() > levelIndex + 1)
            closeLevel();
        MenuLevel& parent = levels[levelIndex];
        const PopupMenuRow& r = parent.rows[static_cast<std::size_t>(row)];
        if (!r.submenu)
            return;
        MenuLevel level;
        level.menu = r.submenu;
        level.rows = buildPopupMenuRows(r.submenu, false);
        layoutMenu(level);
        const int top = parent.y + parent.tops[static_cast<std::size_t>(row)] - kMenuPadding;
        const int right = parent.x + parent.w - 2;
        const int left = parent.x + 2;
        parent.openSubmenuRow = row;
        levels.push_back(level); // parent is not valid after this
        placeMenu(v, levels.back(), right, top, left);
        if (highlightFirst)
            levels.back().highlighted = nextSelectableRow(levels.back().rows, -1, 1);
    }
    // The level and row under a root position; false outside every menu.
    bool hit(int rx, int ry, std::size_t& levelIndex, long& row) const
    {
        for (std::size_t li = levels.size(); li-- > 0;) {
            const MenuLevel& l = levels[li];
            if (rx < l.x || rx >= l.x + l.w || ry < l.y || ry >= l.y + l.h)
                continue;
            levelIndex = li;
            row = -1;
            const int y = ry - l.y;
            for (std::size_t i = 0; i < l.rows.size(); ++i)
                if (!l.rows[i].hidden && y >= l.tops[i] && y < l.tops[i + 1])
                    row = static_cast<long>(i);
            return true;
        }
        return false;
    }
    void redrawAll()
    {
        for (MenuLevel& l : levels)
            drawMenu(v, l);
        XFlush(v.display);
    }
    void handle(XEvent& e);
    void activate(std::size_t levelIndex, long row)
    {
        MenuLevel& l = levels[levelIndex];
        const PopupMenuChoice c = choose(l.menu, l.rows, row);
        if (c.menu) {
            result = c;
            done = true;
        } else if (row >= 0 && l.rows[static_cast<std::size_t>(row)].submenu) {
            openSubmenu(levelIndex, row, true);
        }
    }

    X11View& v;
    IOptionMenuModel* top = nullptr;
    std::vector<MenuLevel> levels;
    PopupMenuChoice result;
    bool done = false;
    bool enteredRow = false;
    std::uint64_t openedAt = 0;
};

void PopupMenuRun::handle(XEvent& e)
{
    if (e.type == Expose || e.type == ConfigureNotify || e.type == DestroyNotify ||
        e.type == SelectionNotify || e.type == ClientMessage) {
        bool menuWindow = false;
        for (const MenuLevel& l : levels)
            menuWindow = menuWindow || l.window == e.xany.window;
        // The frame keeps painting and following its parent meanwhile.
        if (!menuWindow) {
            dispatch(v, e);
            return;
        }
    }
    // Input arrives at whichever of our windows the pointer or the focus is
    // in (the grabs report to our own windows first): all of it is the
    // menu's, placed by its root coordinates.
    switch (e.type) {
    case Expose:
        for (MenuLevel& l : levels)
            if (l.window == e.xexpose.window && e.xexpose.count == 0)
                drawMenu(v, l);
        break;
    case MotionNotify: {
        std::size_t li = 0;
        long row = -1;
        if (!hit(e.xmotion.x_root, e.xmotion.y_root, li, row))
            break;
        MenuLevel& l = levels[li];
        const bool usable = row >= 0 && !l.rows[static_cast<std::size_t>(row)].separator &&
                            l.rows[static_cast<std::size_t>(row)].enabled;
        const long lit = usable ? row : -1;
        if (lit >= 0)
            enteredRow = true;
        if (l.highlighted != lit || (lit >= 0 && l.openSubmenuRow != lit)) {
            l.highlighted = lit;
            if (lit >= 0 && l.rows[static_cast<std::size_t>(lit)].submenu) {
                if (l.openSubmenuRow != lit)
                    openSubmenu(li, lit, false);
            } else {
                while (levels.size() > li + 1)
                    closeLevel();
            }
            redrawAll();
        }
        break;
    }
    case ButtonPress: {
        std::size_t li = 0;
        long row = -1;
        if (!hit(e.xbutton.x_root, e.xbutton.y_root, li, row))
            done = true; // a click outside cancels
        break;
    }
    case ButtonRelease: {
        std::size_t li = 0;
        long row = -1;
        const bool inside = hit(e.xbutton.x_root, e.xbutton.y_root, li, row);
        if (inside && row >= 0) {
            // The release of the click that opened the menu chooses only
            // after the pointer went onto an entry or some time has passed.
            if (enteredRow || uiClock().nowMs() - openedAt > 300)
                activate(li, row);
        } else if (!inside && (enteredRow || uiClock().nowMs() - openedAt > 300)) {
            done = true;
        }
        break;
    }
    case KeyPress: {
        const KeySym keysym = XLookupKeysym(&e.xkey, 0);
        MenuLevel& l = levels.back();
        switch (keysym) {
        case XK_Escape: done = true; break;
        case XK_Up:
        case XK_KP_Up:
        case XK_Down:
        case XK_KP_Down: {
            const int dir = (keysym == XK_Up || keysym == XK_KP_Up) ? -1 : 1;
            long from = l.highlighted;
            if (from < 0 && dir < 0)
                from = static_cast<long>(l.rows.size());
            const long next = nextSelectableRow(l.rows, from, dir);
            if (next >= 0)
                l.highlighted = next;
            break;
        }
        case XK_Right:
        case XK_KP_Right:
            if (l.highlighted >= 0 && l.rows[static_cast<std::size_t>(l.highlighted)].submenu)
                openSubmenu(levels.size() - 1, l.highlighted, true);
            break;
        case XK_Left:
        case XK_KP_Left:
            if (levels.size() > 1)
                closeLevel();
            break;
        case XK_Return:
        case XK_KP_Enter:
        case XK_space:
            if (l.highlighted >= 0)
                activate(levels.size() - 1, l.highlighted);
            break;
        default: break;
        }
        if (!done)
            redrawAll();
        break;
    }
    default: break;
    }
}

PopupMenuChoice PopupMenuRun::run()
{
    MenuLevel first;
    first.menu = top;
    first.rows = buildPopupMenuRows(top, true);
    layoutMenu(first);
    // Under the control in pull-down style; over it, at the current entry,
    // in pop-up style.
    CRect control(0, 0, 0, 0);
    if (CView* view = top->getMenuView()) {
        const CRect r = view->getViewSize();
        CPoint origin = r.getTopLeft();
        view->localToFrame(origin);
        control = CRect(origin, r.getSize());
    }
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(v.display, v.window, v.root, static_cast<int>(control.left),
                          static_cast<int>(control.top), &rx, &ry, &child);
    int y = ry + static_cast<int>(control.height());
    if (top->getStyle() & IOptionMenuModel::kPopupStyle) {
        const long row = rowOfValue(first.rows, top->getValue());
        if (row >= 0) {
            first.highlighted = row;
            y = ry - first.tops[static_cast<std::size_t>(row)];
        } else {
            y = ry;
        }
    }
    levels.push_back(first);
    placeMenu(v, levels.back(), rx, y, rx);
    XGrabPointer(v.display, levels.front().window, True,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, cursorFor(v, kCursorDefault), CurrentTime);
    XGrabKeyboard(v.display, levels.front().window, True, GrabModeAsync, GrabModeAsync,
                  CurrentTime);
    XFlush(v.display);
    openedAt = uiClock().nowMs();
    while (!done && !v.windowGone) {
        while (!done && XPending(v.display) > 0) {
            XEvent e;
            XNextEvent(v.display, &e);
            handle(e);
        }
        if (done)
            break;
        // Timers keep running while the menu is up, and the frame paints.
        UiTimerScheduler::instance().service();
        if (v.frame && v.frame->isOpen())
            v.frame->invalidateDirtyViews();
        paint(v);
        long long wait = UiTimerScheduler::instance().msUntilNextDue();
        if (wait < 0 || wait > 50)
            wait = 50;
        pollfd p{ConnectionNumber(v.display), POLLIN, 0};
        if (XPending(v.display) == 0)
            poll(&p, 1, static_cast<int>(wait));
    }
    XUngrabKeyboard(v.display, CurrentTime);
    XUngrabPointer(v.display, CurrentTime);
    while (!levels.empty())
        closeLevel();
    XFlush(v.display);
    return result;
}

} // namespace

} // namespace x11layer

using namespace x11layer;

long X11WindowLayer::showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu)
{
    if (chosenMenu)
        *chosenMenu = nullptr;
    CView* control = menu ? menu->getMenuView() : nullptr;
    CFrame* frame = control ? control->getFrame() : nullptr;
    X11View* v = frame ? asView(frame->getPlatformView()) : nullptr;
    if (!v || v->windowGone)
        return -1;
    frame->remember(); // a timer may close the editor while the menu is up
    PopupMenuChoice choice;
    {
        X11View* previous = gActiveView;
        gActiveView = v;
        ErrorTrap trap(v->display);
        PopupMenuRun run(*v, menu);
        choice = run.run();
        gActiveView = asView(previous) ? previous : nullptr;
    }
    frame->forget();
    if (!choice.menu)
        return -1;
    if (chosenMenu)
        *chosenMenu = choice.menu;
    return choice.index;
}
} // namespace KIVGUI
