/*
 * Runs an option menu as a modal loop on the view's own connection. PopupMenuSession decides what
 * the input means and calls back into XcbMenuWindows to open, draw and close a window for each
 * level. While the loop runs, input goes to the session and the frame's window events to dispatch,
 * and the frame is still painted between waits. The session must be opened before the grabs, since
 * they are made on its first level's window.
 */
#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/XcbViewState.h"

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/x11/PopupMenuSession.h"
#include "gui/toolkit/x11/X11Translate.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace KIVGUI {
namespace xcblayer {

namespace {

// The menu's levels as override-redirect windows on the view's connection.
class XcbMenuWindows : public IMenuWindows
{
public:
    explicit XcbMenuWindows(XcbView& view)
        : v(view)
    {
    }
    void openLevelWindow(MenuLevel& level) override
    {
        const xcb_window_t w = xcb_generate_id(v.connection);
        // The values must stand in the order of the mask's bits: override-redirect, save-under,
        // event mask, cursor. Override-redirect keeps the window manager from placing or framing
        // the menu.
        const std::uint32_t values[] = {
            1, 1,
            XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS,
            cursorFor(v, kCursorDefault)};
        // The parent is the root window, so level.x and level.y are root coordinates, the same
        // ones the input events are placed by.
        xcb_create_window(v.connection, XCB_COPY_FROM_PARENT, w, v.screen->root,
                          static_cast<std::int16_t>(level.x), static_cast<std::int16_t>(level.y),
                          static_cast<std::uint16_t>(level.w), static_cast<std::uint16_t>(level.h),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, v.screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER | XCB_CW_EVENT_MASK |
                              XCB_CW_CURSOR,
                          values);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(v.connection, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_map_window(v.connection, w);
        level.window = w;
    }
    void closeLevelWindow(MenuLevel& level) override
    {
        xcb_destroy_window(v.connection, static_cast<xcb_window_t>(level.window));
        // Zero marks the level as closed, and drawLevel then skips it.
        level.window = 0;
    }
    void drawLevel(MenuLevel& level) override
    {
        xcb_visualtype_t* visual = findVisual(v.screen, v.screen->root_visual);
        if (!level.window || !visual)
            return;
        cairo_surface_t* s = cairo_xcb_surface_create(
            v.connection, static_cast<xcb_window_t>(level.window), visual, level.w, level.h);
        cairo_t* cr = cairo_create(s);
        paintMenu(cr, level);
        cairo_destroy(cr);
        // Finishing the surface sends cairo's drawing to the connection and lets go of the window,
        // so the flush below carries the whole picture.
        cairo_surface_finish(s);
        cairo_surface_destroy(s);
        xcb_flush(v.connection);
    }
    void screenSize(int& width, int& height) override
    {
        width = v.screen->width_in_pixels;
        height = v.screen->height_in_pixels;
    }
    void flush() override { xcb_flush(v.connection); }

private:
    XcbView& v;
};

unsigned long menuKeysym(XcbView& v, const xcb_key_press_event_t& e)
{
    // readKey also fills in a character, which the menu has no use for.
    unsigned long keysym = 0;
    std::uint32_t character = 0;
    readKey(v, e, keysym, character);
    return keysym;
}

} // namespace

PopupMenuChoice runPopupMenu(XcbView& v, IOptionMenuModel* top)
{
    XcbMenuWindows windows(v);
    PopupMenuSession session(windows, top);
    const CRect control = menuControlRect(top);
    // Without a reply the position stays 0, 0 and the menu opens from the root's corner.
    int rx = 0, ry = 0;
    if (xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            v.connection,
            xcb_translate_coordinates(v.connection, v.window, v.screen->root,
                                      static_cast<std::int16_t>(control.left),
                                      static_cast<std::int16_t>(control.top)),
            nullptr)) {
        rx = t->dst_x;
        ry = t->dst_y;
        std::free(t);
    }
    session.open(rx, ry, control.height(), v.lastPressTime);
    const auto first = static_cast<xcb_window_t>(session.openLevels().front().window);
    // A grab needs a viewable window, hence the first level's, which is mapped by now. With owner
    // events on, the pointer is reported relative to whichever of this client's windows it is
    // over, so only the root coordinates compare between levels. The replies are freed unread: the
    // loop runs whether or not the grabs were granted.
    std::free(xcb_grab_pointer_reply(
        v.connection,
        xcb_grab_pointer(v.connection, 1, first,
                         XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                             XCB_EVENT_MASK_POINTER_MOTION,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                         cursorFor(v, kCursorDefault), XCB_CURRENT_TIME),
        nullptr));
    std::free(xcb_grab_keyboard_reply(
        v.connection,
        xcb_grab_keyboard(v.connection, 1, first, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                          XCB_GRAB_MODE_ASYNC),
        nullptr));
    xcb_flush(v.connection);
    // The menu also ends, without a choice having been made, when the view's window goes or the
    // connection breaks.
    while (!session.done() && !v.windowGone && !xcb_connection_has_error(v.connection)) {
        // Takes everything already queued before sleeping, since events that xcb has read from the
        // socket would not wake poll.
        while (!session.done()) {
            xcb_generic_event_t* e = xcb_poll_for_event(v.connection);
            if (!e)
                break;
            // The top bit marks an event sent by another client. A client message sent that way
            // comes as 161, and 161 & 0x7f is 33, XCB_CLIENT_MESSAGE.
            switch (e->response_type & 0x7f) {
            case XCB_EXPOSE: {
                auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
                if (session.ownsWindow(x->window)) {
                    // count tells how many more exposures of this window follow, so the level is
                    // drawn once, at the last of them.
                    if (x->count == 0)
                        session.exposed(x->window);
                } else {
                    dispatch(v, e); // the frame keeps painting meanwhile
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY:
            case XCB_DESTROY_NOTIFY:
            case XCB_SELECTION_NOTIFY:
            case XCB_CLIENT_MESSAGE: dispatch(v, e); break; // and following its parent
            // All input is the menu's, placed by its root coordinates.
            case XCB_MOTION_NOTIFY: {
                auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
                session.pointerMoved(m->root_x, m->root_y);
                break;
            }
            case XCB_BUTTON_PRESS: {
                auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
                session.buttonPressed(b->root_x, b->root_y);
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* b = reinterpret_cast<xcb_button_release_event_t*>(e);
                session.buttonReleased(b->root_x, b->root_y, b->time);
                break;
            }
            case XCB_KEY_PRESS:
                session.key(menuKeysym(v, *reinterpret_cast<xcb_key_press_event_t*>(e)));
                break;
            // Everything else is dropped, key releases included, so the frame does not see them.
            default: break;
            }
            // The event is freed here after dispatch too, so dispatch must neither free it nor
            // keep a pointer to it.
            std::free(e);
        }
        // Leaves at once after a choice instead of idling and sleeping one more time.
        if (session.done())
            break;
        // The idle step gets a way to paint the frame and returns how many milliseconds poll may
        // sleep.
        const int wait = menuIdle(v.frame, [&v] { paint(v); });
        // Nothing waits unsent while the loop sleeps.
        xcb_flush(v.connection);
        pollfd p{xcb_get_file_descriptor(v.connection), POLLIN, 0};
        // The result is not needed: after an event, a timeout or a signal the loop tests its
        // conditions and polls the queue again.
        poll(&p, 1, wait);
    }
    // Every way out of the loop passes here, so the grabs are given back before the window they
    // were made on is destroyed.
    xcb_ungrab_keyboard(v.connection, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(v.connection, XCB_CURRENT_TIME);
    session.closeAll();
    return session.result();
}

} // namespace xcblayer

using namespace xcblayer;

long XcbWindowLayer::showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu)
{
    // The menu runs on the view that gActiveView stands for, and runPopupMenu returns only once
    // its loop has ended, so the caller is held up for as long as the menu is open.
    return showMenuOfControl(menu, chosenMenu, gActiveView, [](void* view) { return asView(view); },
                             [menu](XcbView& v) { return runPopupMenu(v, menu); });
}

} // namespace KIVGUI
