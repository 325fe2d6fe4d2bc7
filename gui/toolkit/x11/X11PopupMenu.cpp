/*
 * Runs a pop-up menu as a modal loop on the view's own display connection. X11MenuWindows gives
 * the session its windows, drawing and screen size; runPopupMenu() opens the menu, grabs pointer
 * and keyboard, and feeds input to the session until it is done or the view's window is gone.
 * Events that concern the view's other windows still go to dispatch(), and idle time goes to
 * menuIdle(), so the interface stays alive under the menu.
 */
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
#include "gui/toolkit/x11/PopupMenuSession.h"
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

// The menu's levels as override-redirect windows on the view's display.
class X11MenuWindows : public IMenuWindows
{
public:
    explicit X11MenuWindows(X11View& view)
        : v(view)
    {
    }
    void openLevelWindow(MenuLevel& level) override
    {
        XSetWindowAttributes a{};
        // The window manager leaves such a window alone: no frame, no placement, no focus change,
        // so the level appears exactly at its x and y on the root window.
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
    void closeLevelWindow(MenuLevel& level) override
    {
        // Expects an open level, once per openLevelWindow(), or the resource count drifts. The
        // zeroed id makes a later drawLevel() return at once.
        XDestroyWindow(v.display, level.window);
        --gLiveResources;
        level.window = 0;
    }
    void drawLevel(MenuLevel& level) override
    {
        if (!level.window)
            return;
        // The surface lives for one drawing only, so it can't outlast the window or keep an old
        // size. Finishing it ends cairo's use of the window before the reference is dropped.
        cairo_surface_t* s = cairo_xlib_surface_create(v.display, level.window, v.visual,
                                                       level.w, level.h);
        cairo_t* cr = cairo_create(s);
        paintMenu(cr, level);
        cairo_destroy(cr);
        cairo_surface_finish(s);
        cairo_surface_destroy(s);
    }
    void screenSize(int& width, int& height) override
    {
        width = DisplayWidth(v.display, DefaultScreen(v.display));
        height = DisplayHeight(v.display, DefaultScreen(v.display));
    }
    void flush() override { XFlush(v.display); }

private:
    X11View& v;
};

PopupMenuChoice runPopupMenu(X11View& v, IOptionMenuModel* top)
{
    X11MenuWindows windows(v);
    PopupMenuSession session(windows, top);
    // The control's top left on the screen.
    const CRect control = menuControlRect(top);
    int rx = 0, ry = 0;
    Window child = 0;
    // The levels are children of the root window, so the control's corner is needed in root
    // coordinates.
    XTranslateCoordinates(v.display, v.window, v.root, static_cast<int>(control.left),
                          static_cast<int>(control.top), &rx, &ry, &child);
    session.open(rx, ry, control.height(), v.lastPressTime);
    // open() must have made a level by now, since front() is undefined on an empty list. The grabs
    // below also need an existing, mapped window.
    const Window first = session.openLevels().front().window;
    // With owner_events True, events over this client's windows are reported there and all others
    // go to the first level, so a click anywhere on the screen reaches the menu.
    XGrabPointer(v.display, first, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, cursorFor(v, kCursorDefault), CurrentTime);
    XGrabKeyboard(v.display, first, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(v.display);
    // The view's window can vanish while the menu is up; without the second test the loop would go
    // on for a view that can't be seen.
    while (!session.done() && !v.windowGone) {
        while (!session.done() && XPending(v.display) > 0) {
            XEvent e;
            XNextEvent(v.display, &e);
            const bool menuWindow = session.ownsWindow(e.xany.window);
            switch (e.type) {
            case Expose:
                if (menuWindow) {
                    // count tells how many Expose events of the same series still follow; waiting
                    // for 0 gives one redraw per series.
                    if (e.xexpose.count == 0)
                        session.exposed(e.xexpose.window);
                } else {
                    dispatch(v, e); // the frame keeps painting meanwhile
                }
                break;
            case ConfigureNotify:
            case DestroyNotify:
            case SelectionNotify:
            case ClientMessage:
                if (!menuWindow)
                    dispatch(v, e); // and following its parent
                break;
            // Input arrives at whichever of our windows the pointer or the
            // focus is in (the grabs report to our own windows first): all
            // of it is the menu's, placed by its root coordinates.
            case MotionNotify: session.pointerMoved(e.xmotion.x_root, e.xmotion.y_root); break;
            case ButtonPress: session.buttonPressed(e.xbutton.x_root, e.xbutton.y_root); break;
            case ButtonRelease:
                // X server times have 32 bits although Time is an unsigned long, so the cast loses
                // nothing.
                session.buttonReleased(e.xbutton.x_root, e.xbutton.y_root,
                                       static_cast<std::uint32_t>(e.xbutton.time));
                break;
            // Index 0 gives the keysym without modifiers, so Shift and Caps Lock don't change what
            // a key does in the menu.
            case KeyPress: session.key(XLookupKeysym(&e.xkey, 0)); break;
            default: break;
            }
        }
        // The choice may have been made in the inner loop; without this test the menu would stay
        // up until poll() returned.
        if (session.done())
            break;
        // The returned value is the timeout for poll(), in milliseconds.
        const int wait = menuIdle(v.frame, [&v] { paint(v); });
        pollfd p{ConnectionNumber(v.display), POLLIN, 0};
        // Requests made while idle can pull events from the socket into Xlib's queue, where poll()
        // can't see them; sleeping then would leave them waiting. XPending() also flushes the
        // output buffer.
        if (XPending(v.display) == 0)
            poll(&p, 1, wait);
    }
    // The grabs end before closeAll() destroys the window they were made on.
    XUngrabKeyboard(v.display, CurrentTime);
    XUngrabPointer(v.display, CurrentTime);
    session.closeAll();
    return session.result();
}

} // namespace

} // namespace x11layer

using namespace x11layer;

long X11WindowLayer::showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu)
{
    return showMenuOfControl(menu, chosenMenu, gActiveView, [](void* view) { return asView(view); },
                             [menu](X11View& v) {
                                 // The trap needs the display, which is known only once the view
                                 // has been resolved, so it is set inside the callback and covers
                                 // the whole menu run.
                                 ErrorTrap trap(v.display);
                                 return runPopupMenu(v, menu);
                             });
}
} // namespace KIVGUI
