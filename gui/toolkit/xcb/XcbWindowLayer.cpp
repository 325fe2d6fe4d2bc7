/*
 * Embeds an editor frame in a host's X11 window through XCB, giving each view its own connection,
 * child window, keyboard state and event handler. The host calls pumpNSViewEvents; pump reads the
 * connection's queue, and dispatch turns each event into calls on the frame's event handler, the
 * open text field, the drop code or the damage list. Any handler may close the view, so handles
 * are checked with asView against the thread's list, and pump checks again after each event.
 * Requests are only queued by XCB, so methods called outside the pump flush what they send.
 */
#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/XcbViewState.h"

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/x11/CairoDevice.h"
#include "gui/toolkit/x11/LayerViewSteps.h"
#include "gui/toolkit/x11/FrameEvents.h"
#include "gui/toolkit/x11/X11Translate.h"
#include "gui/toolkit/xcb/FrameLogic.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KIVGUI {
namespace xcblayer {

// The order must match AtomIndex after the protocol's atoms: createNSView stores the atoms by
// position.
const char* const kOwnAtomNames[kAtomCount - static_cast<int>(kXdndAtomCount)] = {
    XcbWindowLayer::kRedrawAtomName,
    "KIVGUI_XCB_DROP",
};

// Set while pumpNSViewEvents runs, so calls that carry no view handle, such as
// nsViewSetMouseCursor, can find the view they concern.
thread_local XcbView* gActiveView = nullptr;

// Looks the handle up in the calling thread's list, so a closed view or another thread's view
// gives null. Entry points called with a handle use this before touching the view.
XcbView* asView(void* view)
{
    auto* v = static_cast<XcbView*>(view);
    return v && ThreadViews::ofThisThread()->holds(v) ? v : nullptr;
}

// Walks the visuals of every depth the screen allows; null when none has the id.
xcb_visualtype_t* findVisual(xcb_screen_t* screen, xcb_visualid_t id)
{
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem;
         xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v))
            if (v.data->visual_id == id)
                return v.data;
    return nullptr;
}

namespace {

x11::Modifiers modifiersOf(const XcbView& v, std::uint16_t state)
{
    return x11::modifiersForXState(state, v.masks);
}

long heldButtons(std::uint16_t state)
{
    return x11::buttonBitsForXState(state);
}

} // namespace

// Cursors are made on first use and kept until destroyNSView. A type outside 0 to 9 falls back to
// entry 0, which keeps the index inside the array.
xcb_cursor_t cursorFor(XcbView& v, CCursorType type)
{
    const int i = (type >= 0 && type < 10) ? static_cast<int>(type) : 0;
    if (!v.cursors[i]) {
        if (!v.cursorFont) {
            v.cursorFont = xcb_generate_id(v.connection);
            xcb_open_font(v.connection, v.cursorFont, 6, "cursor");
        }
        const auto glyph = static_cast<std::uint16_t>(
            fontCursorGlyph(themeCursorFor(static_cast<CCursorType>(i), kSystemVersion)));
        v.cursors[i] = xcb_generate_id(v.connection);
        // In the X cursor font each shape is followed by its mask, hence glyph + 1. The colours
        // are black on white.
        xcb_create_glyph_cursor(v.connection, v.cursors[i], v.cursorFont, v.cursorFont, glyph,
                                static_cast<std::uint16_t>(glyph + 1), 0, 0, 0, 0xffff, 0xffff,
                                0xffff);
    }
    return v.cursors[i];
}

// Puts the view's current choice on its window; a hidden pointer overrides v.cursor but leaves it
// stored, so showing the pointer again restores it. The request is only queued, and the callers
// flush.
void applyCursor(XcbView& v)
{
    if (v.windowGone)
        return;
    xcb_cursor_t c = 0;
    if (v.pointerHidden) {
        if (!v.blankCursor) {
            const xcb_pixmap_t p = xcb_generate_id(v.connection);
            xcb_create_pixmap(v.connection, 1, p, v.window, 1, 1);
            v.blankCursor = xcb_generate_id(v.connection);
            xcb_create_cursor(v.connection, v.blankCursor, p, p, 0, 0, 0, 0, 0, 0, 0, 0);
            xcb_free_pixmap(v.connection, p);
        }
        c = v.blankCursor;
    } else {
        c = cursorFor(v, v.cursor);
    }
    xcb_change_window_attributes(v.connection, v.window, XCB_CW_CURSOR, &c);
}

// --- keys -------------------------------------------------------------------

void readKey(XcbView& v, const xcb_key_press_event_t& e, unsigned long& keysym,
             std::uint32_t& character)
{
    keysym = 0;
    character = 0;
    if (!v.keyState)
        return;
    // The character takes Shift, Caps Lock and the keyboard group only.
    const std::uint16_t plain = e.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK);
    // With XKB, bits 13 and 14 of the state hold the keyboard group: a state of 0x2001 means group
    // 1 with Shift.
    const xkb_layout_index_t group = (e.state >> 13) & 3;
    // Control is left out of the mask, or xkbcommon would turn Control+A into a control character
    // where the callers expect the letter.
    xkb_state_update_mask(v.keyState, plain, 0, 0, 0, 0, group);
    keysym = xkb_state_key_get_one_sym(v.keyState, e.detail);
    character = xkb_state_key_get_utf32(v.keyState, e.detail);
    // Return, Escape, Delete and the like type nothing; callers recognise them by the keysym,
    // which stays set.
    if (character < 0x20 || character == 0x7f)
        character = 0;
}

namespace {

void forwardToParent(XcbView& v, const xcb_key_press_event_t& e)
{
    // Keys nobody here wants go to the host, as the next responder.
    xcb_key_press_event_t copy = e;
    copy.event = v.parent;
    xcb_send_event(v.connection, 1, v.parent,
                   e.response_type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                    : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char*>(&copy));
}

} // namespace

// --- events -----------------------------------------------------------------

// Focus requests go out at once: the server judges each by the time it
// handles it, and a later key's own request must not come before.
void takeFocus(XcbView& v, xcb_timestamp_t time)
{
    // The X server refuses the focus to a window that is not viewable, so nothing is asked before
    // the map event has arrived.
    if (!v.windowGone && v.mapped) {
        xcb_set_input_focus(v.connection, XCB_INPUT_FOCUS_PARENT, v.window, time);
        xcb_flush(v.connection);
    }
}

// Asks the server who has the focus and gives it to the parent only if this window still holds it,
// so a focus that has already gone elsewhere is not pulled back. This waits for a reply.
void handFocusBack(XcbView& v, xcb_timestamp_t time)
{
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(
        v.connection, xcb_get_input_focus(v.connection), nullptr);
    if (r && r->focus == v.window) {
        xcb_set_input_focus(v.connection, XCB_INPUT_FOCUS_PARENT, v.parent, time);
        xcb_flush(v.connection);
    }
    std::free(r);
}

namespace {

void setFrameSize(XcbView& v, long w, long h)
{
    if (w > 0 && h > 0 && v.frame)
        v.frame->setSize(w, h); // comes back through resizeNSView
}

// The right and bottom edges are outside: in a view 400 wide, 399 is inside and 400 is not. The
// test is needed because a held button keeps events coming with positions beyond the window.
bool insideView(const XcbView& v, CPoint where)
{
    return where.h >= 0 && where.v >= 0 && where.h < v.width && where.v < v.height;
}

void onExpose(XcbView& v, const xcb_expose_event_t& e)
{
    if (e.window == v.window)
        addDamage(v, CRect(e.x, e.y, e.x + e.width, e.y + e.height));
}

// The host resized its window (the frame follows it) or the frame's own.
void onConfigure(XcbView& v, const xcb_configure_notify_event_t& e)
{
    if (e.window == v.parent) {
        // A host window that only moved also sends this event; comparing with the remembered size
        // keeps the frame from being resized for it.
        if (e.width != v.parentWidth || e.height != v.parentHeight) {
            v.parentWidth = e.width;
            v.parentHeight = e.height;
            setFrameSize(v, e.width, e.height);
        }
    } else if (e.window == v.window && (e.width != v.width || e.height != v.height)) {
        setFrameSize(v, e.width, e.height);
    }
}

void onFocusOut(XcbView& v, const xcb_focus_out_event_t& e)
{
    v.events->setHasFocus(false);
    // The keyboard went to another window (the window deactivated, or
    // the host took it back): an open field ends as Return ends it.
    // A grab (a menu, the window manager's switcher) leaves it open.
    if (e.event == v.window && v.field && e.detail != XCB_NOTIFY_DETAIL_INFERIOR &&
        e.detail != XCB_NOTIFY_DETAIL_POINTER && e.mode != XCB_NOTIFY_MODE_GRAB &&
        e.mode != XCB_NOTIFY_MODE_UNGRAB)
        commitField(*v.field);
}

void onButtonPress(XcbView& v, const xcb_button_press_event_t& e)
{
    const CPoint where(e.event_x, e.event_y);
    v.pointerInside = insideView(v, where);
    const x11::Modifiers mods = modifiersOf(v, e.state);
    CMouseWheelAxis axis = kMouseWheelAxisY;
    float distance = 0;
    // X reports wheel steps as button presses. They are handled first and return, so scrolling
    // neither takes the keyboard focus nor counts towards a double click.
    if (x11::wheelForXButton(e.detail, axis, distance)) {
        v.events->wheel(where, axis == kMouseWheelAxisY, distance, x11::wheelButtonState(mods));
        return;
    }
    const long bit = x11::buttonBitForXButton(e.detail);
    if (!bit)
        return;
    // Remembered here because the X state mask is not relied on for these two buttons; onMotion
    // and currentMouseButton add them to what the mask reports.
    v.extraButtons |= bit & (kButton4 | kButton5);
    const bool isDouble = v.clicks.press(e.detail, e.time, where.h, where.v);
    v.lastPressTime = e.time;
    takeFocus(v, e.time);
    // Comes last because the frame's handler may close the view; nothing of v is read after it.
    v.events->mouseDown(where, x11::mouseButtonState(bit, mods, isDouble ? 2 : 1));
}

void onButtonRelease(XcbView& v, const xcb_button_release_event_t& e)
{
    const long bit = x11::buttonBitForXButton(e.detail);
    if (!bit)
        return;
    v.extraButtons &= ~bit;
    const CPoint where(e.event_x, e.event_y);
    v.pointerInside = insideView(v, where);
    v.events->mouseUp(where, x11::mouseButtonState(bit, modifiersOf(v, e.state), 1));
}

void onMotion(XcbView& v, const xcb_motion_notify_event_t& e)
{
    const CPoint where(e.event_x, e.event_y);
    v.pointerInside = insideView(v, where);
    // Joins the buttons from the event's state with the remembered extra ones, so a drag with only
    // an extra button held is still a drag.
    const long held = heldButtons(e.state) | v.extraButtons;
    const long buttons = x11::mouseButtonState(held, modifiersOf(v, e.state), 1);
    if (held)
        v.events->mouseDragged(where, buttons);
    else
        v.events->mouseMoved(where, buttons);
}

void onLeave(XcbView& v, const xcb_leave_notify_event_t& e)
{
    // A move into a child window also sends a leave event, but the pointer is then still over the
    // view.
    if (e.detail != XCB_NOTIFY_DETAIL_INFERIOR) {
        v.pointerInside = false;
        // The tracking area's exit carries no buttons, as the Carbon handler's.
        v.events->trackingExited(true, CPoint(e.event_x, e.event_y), 0);
    }
}

// A key goes to the open text field, else to the frame; what the frame
// does not take goes on to the host (Tab hands it the keyboard).
void onKey(XcbView& v, const xcb_key_press_event_t& e, bool press)
{
    if (v.field) {
        // Key releases are swallowed while a field is open, so the frame gets no release for a
        // press it did not see. fieldKey may delete the field, hence the return straight after.
        if (press)
            fieldKey(v, *v.field, e);
        return;
    }
    unsigned long keysym = 0;
    std::uint32_t character = 0;
    readKey(v, e, keysym, character);
    const VstKeyCode key = x11::translateKey(keysym, character, modifiersOf(v, e.state));
    const long result = press ? v.events->rawKeyDown(key) : v.events->keyUp(key);
    if (result == kEventHandled)
        return;
    // Tab is not forwarded: its press hands the keyboard to the host instead, and its release is
    // dropped.
    if (key.virt != VKEY_TAB)
        forwardToParent(v, e);
    else if (press)
        handFocusBack(v, e.time);
}

void onClientMessage(XcbView& v, const xcb_client_message_event_t& m)
{
    if (m.type != v.atoms[kRedrawRequest]) {
        handleXdndMessage(v, m);
        return;
    }
    // x, y, width and height as signed 32-bit values.
    const std::uint32_t* d = m.data.data32;
    // The message carries a size, not a second corner: 10, 20, 100, 50 becomes the rectangle from
    // (10, 20) to (110, 70). postRedrawRequest writes the same layout, and the two must change
    // together.
    answerRedraw(v, CRect(static_cast<std::int32_t>(d[0]), static_cast<std::int32_t>(d[1]),
                          static_cast<std::int32_t>(d[0]) + static_cast<std::int32_t>(d[2]),
                          static_cast<std::int32_t>(d[1]) + static_cast<std::int32_t>(d[3])));
}

// The keyboard's map changed: it is read again.
void onKeyboardMapping(XcbView& v)
{
    if (!v.keyState || !v.xkbContext)
        return;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(v.connection);
    // The new map is made before the old one is released, so if it cannot be read the old map
    // stays in use.
    if (xkb_keymap* map = xkb_x11_keymap_new_from_device(v.xkbContext, v.connection, device,
                                                         XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        xkb_state_unref(v.keyState);
        xkb_keymap_unref(v.keymap);
        v.keymap = map;
        v.keyState = xkb_x11_state_new_from_device(map, v.connection, device);
    }
}

// Views the generic event as its concrete type. Nothing is checked here: the caller must have
// tested response_type first.
template <class Event>
const Event& as(const xcb_generic_event_t* e)
{
    return *reinterpret_cast<const Event*>(e);
}

} // namespace

void dispatch(XcbView& v, xcb_generic_event_t* e)
{
    if (!v.frame)
        return;
    // The top bit marks events sent by a client, such as the redraw requests this layer posts to
    // itself; it is masked off so they take the same path as the server's.
    switch (e->response_type & 0x7f) {
    case XCB_EXPOSE: onExpose(v, as<xcb_expose_event_t>(e)); break;
    case XCB_CONFIGURE_NOTIFY: onConfigure(v, as<xcb_configure_notify_event_t>(e)); break;
    case XCB_MAP_NOTIFY:
        if (as<xcb_map_notify_event_t>(e).window == v.window)
            v.mapped = true;
        break;
    case XCB_UNMAP_NOTIFY:
        if (as<xcb_unmap_notify_event_t>(e).window == v.window)
            v.mapped = false;
        break;
    case XCB_DESTROY_NOTIFY:
        if (as<xcb_destroy_notify_event_t>(e).window == v.window)
            v.windowGone = true;
        break;
    case XCB_FOCUS_IN: v.events->setHasFocus(true); break;
    case XCB_FOCUS_OUT: onFocusOut(v, as<xcb_focus_out_event_t>(e)); break;
    case XCB_BUTTON_PRESS: onButtonPress(v, as<xcb_button_press_event_t>(e)); break;
    case XCB_BUTTON_RELEASE: onButtonRelease(v, as<xcb_button_release_event_t>(e)); break;
    case XCB_MOTION_NOTIFY: onMotion(v, as<xcb_motion_notify_event_t>(e)); break;
    case XCB_LEAVE_NOTIFY: onLeave(v, as<xcb_leave_notify_event_t>(e)); break;
    case XCB_ENTER_NOTIFY: v.pointerInside = true; break;
    case XCB_KEY_PRESS: onKey(v, as<xcb_key_press_event_t>(e), true); break;
    case XCB_KEY_RELEASE: onKey(v, as<xcb_key_release_event_t>(e), false); break;
    case XCB_CLIENT_MESSAGE: onClientMessage(v, as<xcb_client_message_event_t>(e)); break;
    case XCB_SELECTION_NOTIFY: handleDropSelection(v, as<xcb_selection_notify_event_t>(e)); break;
    case XCB_MAPPING_NOTIFY: onKeyboardMapping(v); break;
    default: break;
    }
}

bool pump(XcbView& v, void* handle, bool inputToo)
{
    // Handles at most 1000 events in one call, so a steady stream cannot keep the caller from
    // returning; the rest wait for the next pump.
    for (int n = 0; n < 1000; ++n) {
        xcb_generic_event_t* e = xcb_poll_for_event(v.connection);
        if (!e)
            break;
        const std::uint8_t type = e->response_type & 0x7f;
        const bool input = type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE ||
                           type == XCB_MOTION_NOTIFY || type == XCB_KEY_PRESS ||
                           type == XCB_KEY_RELEASE || type == XCB_LEAVE_NOTIFY;
        // Type 0 is an error report, not an event, and is dropped. Input read while inputToo is
        // false is dropped as well, not kept for later.
        if (type != 0 && (inputToo || !input))
            dispatch(v, e);
        std::free(e);
        // The handler may have destroyed the view, so the handle is looked up before v is used
        // again; on false the caller must not touch the view.
        if (!asView(handle))
            return false;
    }
    return true;
}

} // namespace xcblayer

using namespace xcblayer;

const x11::LayerRules XcbWindowLayer::kRules = {
    kCursorHand, // a drag over the Carbon control shows the open hand
    false,       // the raw-key handler takes every key the frame does not answer -1
    false,       // the drag-receive handler takes the drop whenever a drag was over it
};

XcbWindowLayer::XcbWindowLayer(const char* name)
    : displayName(name ? name : "")
{
}

XcbWindowLayer::~XcbWindowLayer() = default;

// Opens the connection, makes the child window and sets up atoms, graphics context, keyboard and
// event handler. It returns null on failure, with the connection closed; on success the caller
// holds the handle until destroyNSView. The view enters the thread's list only at the end, when it
// is complete.
void* XcbWindowLayer::createNSView(CFrame* frame, const CRect& size)
{
    const auto parent = static_cast<xcb_window_t>(x11::hostWindowOf(frame));
    if (!parent)
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c =
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the object still has to be disconnected.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "KIVGUI: cannot open the X display for the editor\n");
        xcb_disconnect(c);
        return nullptr;
    }
    auto v = std::make_unique<XcbView>();
    v->home = ThreadViews::ofThisThread();
    v->frame = frame;
    v->connection = c;
    v->parent = parent;
    // X does not accept a window of zero width or height, so an empty size becomes 1 by 1.
    v->width = std::max(1L, size.width());
    v->height = std::max(1L, size.height());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, parent), nullptr);
    if (!geometry) {
        std::fprintf(stderr, "KIVGUI: cannot make the editor window inside window 0x%lx\n",
                     static_cast<unsigned long>(parent));
        xcb_disconnect(c);
        return nullptr;
    }
    // The parent may be on any screen of the display; the right one is the screen whose root is
    // the parent's root.
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem;
         xcb_screen_next(&s))
        if (s.data->root == geometry->root)
            v->screen = s.data;
    v->parentWidth = geometry->width;
    v->parentHeight = geometry->height;
    std::free(geometry);
    if (!v->screen) {
        xcb_disconnect(c);
        return nullptr;
    }
    v->window = xcb_generate_id(c);
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
    // Without a background the server does not clear the window before an expose, and the
    // north-west gravity keeps the old picture in place on a resize; both avoid flicker. The
    // values must follow the order of the mask bits.
    const std::uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
            XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE};
    // The checked form lets the failure be seen here; an unchecked one would arrive later as an
    // error, which pump drops.
    xcb_void_cookie_t made = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, v->window, parent, 0, 0, static_cast<std::uint16_t>(v->width),
        static_cast<std::uint16_t>(v->height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, mask, values);
    if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
        std::free(error);
        std::fprintf(stderr, "KIVGUI: cannot make the editor window inside window 0x%lx\n",
                     static_cast<unsigned long>(parent));
        xcb_disconnect(c);
        return nullptr;
    }
    // The window copied its visual and depth from the parent, so the server is asked which ones it
    // got.
    if (xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, v->window), nullptr)) {
        v->visual = findVisual(v->screen, a->visual);
        std::free(a);
    }
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, v->window),
                                                             nullptr)) {
        v->depth = g->depth;
        std::free(g);
    }
    const std::uint32_t parentEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Event masks are kept per client, so this does not disturb the host's own selection. It
    // brings the parent's size changes to onConfigure.
    xcb_change_window_attributes(c, parent, XCB_CW_EVENT_MASK, &parentEvents);
    const std::vector<const char*> names = atomTableNames(kOwnAtomNames);
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    // All requests are sent before the first reply is read, so the whole table costs about one
    // round trip.
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])),
                                     names[i]);
    for (int i = 0; i < kAtomCount; ++i)
        if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
            v->atoms[i] = r->atom;
            std::free(r);
        }
    // Announces to drag sources that this window understands the Xdnd protocol.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, v->window, v->atoms[kXdndAware], XCB_ATOM_ATOM,
                        32, 1, &kXdndVersion);
    v->gc = xcb_generate_id(c);
    // Turns off the exposure events the server would otherwise send back for copies made with this
    // context.
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, v->gc, v->window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                    XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                    nullptr)) {
        v->xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        if (v->xkbContext && device >= 0)
            v->keymap = xkb_x11_keymap_new_from_device(v->xkbContext, c, device,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (v->keymap)
            v->keyState = xkb_x11_state_new_from_device(v->keymap, c, device);
    }
    // A missing keyboard map does not fail the view: readKey then reports neither keysym nor
    // character.
    if (!v->keyState)
        std::fprintf(stderr, "KIVGUI: no keyboard map for the editor; keys are not read\n");
    v->events = std::make_unique<FrameEventHandler>(*frame, *v, kRules);
    applyCursor(*v);
    xcb_map_window(c, v->window);
    xcb_flush(c);
    v->home->add(v.get());
    return v.release();
}

// Takes the pointer without asView, since the closing thread may not be the one that lists the
// view. The server's resources are freed first, then the xkb objects and cairo's device, and the
// connection they depend on last.
void XcbWindowLayer::destroyNSView(void* view)
{
    auto* v = static_cast<XcbView*>(view);
    if (!x11::closeOnAnyThread(v, gActiveView))
        return;
    // The text field lives no longer than the view.
    if (XcbTextField* f = v->field) {
        v->home->removeField(f);
        // The field is dropped without a commit, so typed text that was not yet taken is lost.
        v->field = nullptr;
        delete f;
    }
    v->events.reset();
    xcb_connection_t* c = v->connection;
    freeBackBuffer(*v);
    for (xcb_cursor_t cursor : v->cursors)
        if (cursor)
            xcb_free_cursor(c, cursor);
    if (v->blankCursor)
        xcb_free_cursor(c, v->blankCursor);
    if (v->cursorFont)
        xcb_close_font(c, v->cursorFont);
    if (v->gc)
        xcb_free_gc(c, v->gc);
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c, v->parent, XCB_CW_EVENT_MASK, &none);
    // If the host's window was destroyed first, this one went with it and must not be destroyed
    // again.
    if (!v->windowGone)
        xcb_destroy_window(c, v->window);
    xcb_flush(c);
    if (v->keyState)
        xkb_state_unref(v->keyState);
    if (v->keymap)
        xkb_keymap_unref(v->keymap);
    if (v->xkbContext)
        xkb_context_unref(v->xkbContext);
    // cairo's state for the connection goes before the connection.
    x11::finishCairoDevice(cairo_xcb_surface_create(c, v->screen->root, v->visual, 1, 1));
    xcb_disconnect(c);
    delete v;
}

void XcbWindowLayer::resizeNSView(void* view, const CRect& rect)
{
    XcbView* v = asView(view);
    // A null view must give false here, because v is used without a check below.
    if (!x11::takeNewSize(v, rect))
        return;
    if (!v->windowGone) {
        const std::uint32_t size[] = {static_cast<std::uint32_t>(v->width),
                                      static_cast<std::uint32_t>(v->height)};
        xcb_configure_window(v->connection, v->window,
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(v->connection);
    }
    addDamage(*v, CRect(0, 0, v->width, v->height));
}

void XcbWindowLayer::getSizeOfNSView(void* view, CRect* rect)
{
    x11::viewSize(asView(view), rect);
}

// The position is relative to the view's window. The result is false when the pointer is on
// another screen, and point, though written, then means nothing.
bool XcbWindowLayer::nsViewGetCurrentMouseLocation(void* view, CPoint& point)
{
    XcbView* v = asView(view);
    if (!v || v->windowGone)
        return false;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(
        v->connection, xcb_query_pointer(v->connection, v->window), nullptr);
    if (!r)
        return false;
    const bool same = r->same_screen;
    point = CPoint(r->win_x, r->win_y);
    std::free(r);
    return same;
}

void XcbWindowLayer::nsViewSetMouseCursor(CCursorType type)
{
    auto apply = [type](XcbView& v) {
        v.cursor = type;
        applyCursor(v);
        xcb_flush(v.connection);
    };
    // No handle comes with this call: the view being pumped takes the cursor, or each of the
    // thread's views when none is active.
    ThreadViews::ofThisThread()->forActiveOrEach(gActiveView, apply);
}

namespace {

XcbView* currentView()
{
    return ThreadViews::ofThisThread()->activeOrLast(gActiveView);
}

// Asks the server for the live button and modifier mask, which can be newer than the last event
// handled. Without a reply it returns 0 and leaves root unwritten.
std::uint16_t pointerState(XcbView& v, CPoint* root)
{
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(
        v.connection, xcb_query_pointer(v.connection, v.screen->root), nullptr);
    if (!r)
        return 0;
    const std::uint16_t mask = r->mask;
    if (root)
        *root = CPoint(r->root_x, r->root_y);
    std::free(r);
    return mask;
}

} // namespace

int XcbWindowLayer::currentMouseButton()
{
    XcbView* v = currentView();
    return v ? x11::layerButtonForXState(pointerState(*v, nullptr), v->extraButtons) : 0;
}

int XcbWindowLayer::currentModifiers()
{
    XcbView* v = currentView();
    return v ? x11::layerModifiersForXState(pointerState(*v, nullptr), v->masks) : 0;
}

void XcbWindowLayer::pumpNSViewEvents(void* view)
{
    XcbView* v = asView(view);
    if (!v)
        return;
    // The handle is passed beside the view because pump compares it with the list after each
    // event, when v may already be gone.
    ThreadViews::ofThisThread()->whileActive(gActiveView, v, [v, view] { pump(*v, view, true); });
}

void XcbWindowLayer::waitForNSViewEvents(void* view, long timeoutMs)
{
    XcbView* v = asView(view);
    if (!v) {
        IWindowLayer::waitForNSViewEvents(view, timeoutMs);
        return;
    }
    // Nothing waits unsent while this sleeps. (An event XCB read while it
    // waited for a reply wakes no poll: it is handled at the next pump,
    // after the timeout at the latest.)
    xcb_flush(v->connection);
    pollfd p{xcb_get_file_descriptor(v->connection), POLLIN, 0};
    // The clamp turns a negative timeout into 0, as poll would take it to mean waiting without
    // end; a longer one than an int holds is cut to the largest int.
    poll(&p, 1, static_cast<int>(std::clamp(timeoutMs, 0L, 2147483647L)));
}

// Keeps the thread's views painted while something modal runs; their input is read and discarded,
// so they do not react to clicks or keys meanwhile.
void XcbWindowLayer::modalIdle()
{
    for (XcbView* v : ThreadViews::ofThisThread()->viewsNow()) {
        // Handling an earlier view's events may have closed this one since the list was taken.
        if (!asView(v))
            continue;
        if (!pump(*v, v, false))
            continue;
        // Dirty views are turned into damage before the paint, so they show in this same round.
        if (v->frame && v->frame->isOpen())
            v->frame->invalidateDirtyViews();
        paint(*v);
    }
}

bool XcbWindowLayer::GetMouseCocoa(double& x, double& y)
{
    x = y = 0;
    XcbView* v = currentView();
    if (!v)
        return false;
    CPoint root;
    pointerState(*v, &root);
    x = static_cast<double>(root.h);
    y = static_cast<double>(root.v);
    return true;
}

void XcbWindowLayer::nsViewHidePointer(void* view, bool hide)
{
    if (XcbView* v = asView(view)) {
        v->pointerHidden = hide;
        applyCursor(*v);
        xcb_flush(v->connection);
    }
}

// The position is in root coordinates, the same space GetMouseCocoa reports; fractions are cut
// off.
void XcbWindowLayer::nsViewWarpPointer(void* view, double x, double y)
{
    if (XcbView* v = asView(view)) {
        xcb_warp_pointer(v->connection, XCB_NONE, v->screen->root, 0, 0, 0, 0,
                         static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        xcb_flush(v->connection);
    }
}

// Sends the request by way of the server, so it returns to this connection's queue and is answered
// from pump and not inside this call.
void XcbWindowLayer::postRedrawRequest(void* view, const CRect& rect)
{
    XcbView* v = asView(view);
    if (!v || v->windowGone)
        return;
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = v->window;
    m.type = v->atoms[kRedrawRequest];
    m.data.data32[0] = static_cast<std::uint32_t>(rect.left);
    m.data.data32[1] = static_cast<std::uint32_t>(rect.top);
    m.data.data32[2] = static_cast<std::uint32_t>(rect.width());
    m.data.data32[3] = static_cast<std::uint32_t>(rect.height());
    // With an empty event mask the server delivers the message to the client that created the
    // window, which is this connection.
    xcb_send_event(v->connection, 0, v->window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(v->connection);
}

unsigned long XcbWindowLayer::nativeWindow(void* view)
{
    XcbView* v = asView(view);
    return v ? v->window : 0;
}

// The server answers requests in order, so once this reply is in, everything sent earlier has been
// processed. The reply itself is not looked at.
void XcbWindowLayer::sync(void* view)
{
    if (XcbView* v = asView(view))
        std::free(xcb_get_input_focus_reply(v->connection, xcb_get_input_focus(v->connection),
                                            nullptr));
}

long XcbWindowLayer::redrawsAnswered(void* view)
{
    XcbView* v = asView(view);
    return v ? v->redraws : 0;
}

} // namespace KIVGUI
