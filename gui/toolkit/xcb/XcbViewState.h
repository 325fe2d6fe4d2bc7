// The XCB window layer's own state, shared by its parts: the window and its
// events (XcbWindowLayer.cpp), painting (XcbPainting.cpp), drops from other
// programs (XcbDnd.cpp), the pop-up menu (XcbPopupMenu.cpp) and the text
// field (XcbTextField.cpp).
//
// UI threads. A view's own thread pumps, paints and looks it up; a host may
// close an editor on another thread, which takes the view out of its
// thread's list (under that list's lock) and destroys it there. Not for use
// outside this folder.
#pragma once

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/FrameEvents.h"
#include "gui/toolkit/x11/PopupMenuModel.h"
#include "gui/toolkit/x11/TextFieldEditor.h"
#include "gui/toolkit/x11/ThreadViewLists.h"
#include "gui/toolkit/x11/X11Translate.h"
#include "gui/toolkit/x11/XdndAtoms.h"
#include "gui/toolkit/xcb/FrameLogic.h"

#include <cairo.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KIVGUI {
namespace xcblayer {

using namespace KIVGUI::xcb;
using x11::FrameEventHandler;
using x11::IFramePort;
using x11::kEventHandled;
using x11::kEventNotHandled;

// The layer's atoms after the protocol's.
enum AtomIndex {
    kRedrawRequest = kXdndAtomCount,
    kDropProperty,
    kAtomCount
};
extern const char* const kOwnAtomNames[kAtomCount - static_cast<int>(kXdndAtomCount)];

struct XcbView;
struct XcbTextField;
using ThreadViews = ThreadViewLists<XcbView, XcbTextField>;

// The text field over a text edit: edited in place, drawn over the frame.
struct XcbTextField
{
    XcbView* view = nullptr;
    ITextEditModel* edit = nullptr;
    TextFieldEditor editor;
    CRect field;
    // The part of the field its containers show (a scroll view may hide
    // some of it); the field draws only there.
    CRect visible;
    // How far a text wider than the field is scrolled to keep the caret in
    // view (x11::fieldTextStart keeps it); a field opens unscrolled.
    long scroll = 0;
    bool cancelled = false;
};

// A drag from another program over the view.
struct XdndState
{
    xcb_window_t source = 0;
    std::vector<xcb_atom_t> types;
    xcb_atom_t chosen = XCB_ATOM_NONE;
    DragFlavour flavour = kFlavourNone;
    bool requested = false;
    bool entered = false;
    bool dropPending = false;
    CPoint where;
};

struct XcbView : public IFramePort
{
    std::shared_ptr<ThreadViews> home; // the thread that opened it
    CFrame* frame = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t parent = 0;
    xcb_window_t window = 0;
    xcb_visualtype_t* visual = nullptr;
    std::uint8_t depth = 0;
    long width = 0;
    long height = 0;
    long parentWidth = 0;
    long parentHeight = 0;
    bool windowGone = false;
    bool mapped = false;
    bool pointerInside = false;

    xcb_pixmap_t back = 0;
    long backWidth = 0;
    long backHeight = 0;
    cairo_surface_t* backSurface = nullptr;
    xcb_gcontext_t gc = 0;
    std::vector<CRect> damage;

    xcb_atom_t atoms[kAtomCount] = {};
    xkb_context* xkbContext = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    x11::ModifierMasks masks;
    x11::DoubleClickDetector clicks;
    // The server's stamp of the last button press (a menu it opens judges
    // that click's release by it).
    std::uint32_t lastPressTime = 0;
    long extraButtons = 0;
    xcb_font_t cursorFont = 0;
    xcb_cursor_t cursors[10] = {};
    xcb_cursor_t blankCursor = 0;
    CCursorType cursor = kCursorDefault;
    bool pointerHidden = false;
    std::unique_ptr<FrameEventHandler> events;
    XdndState dnd;
    XcbTextField* field = nullptr;
    long redraws = 0;

    bool windowActive() const override { return mapped && !windowGone; }
    bool pointerOverFrame() const override { return pointerInside; }
};

// Editors of several instances may run on UI threads of their own: each
// pumps, paints and looks up only what it opened (ThreadViews). The view
// whose events are being handled, on this thread.
extern thread_local XcbView* gActiveView;

// The view or field behind a handle; null when it is not (or no longer) one
// of the calling thread's.
XcbView* asView(void* view);
XcbTextField* asField(void* field);

// Window and events.
xcb_visualtype_t* findVisual(xcb_screen_t* screen, xcb_visualid_t id);
xcb_cursor_t cursorFor(XcbView& v, CCursorType type);
void applyCursor(XcbView& v);
void takeFocus(XcbView& v, xcb_timestamp_t time);
// Past the last view the host's window gets the keyboard back.
void handFocusBack(XcbView& v, xcb_timestamp_t time);
// The key's keysym and the character it types (0 for none).
void readKey(XcbView& v, const xcb_key_press_event_t& e, unsigned long& keysym,
             std::uint32_t& character);
void dispatch(XcbView& v, xcb_generic_event_t* e);
// Reads the view's waiting events (input too, or all but input); false
// when the view closed meanwhile.
bool pump(XcbView& v, void* handle, bool inputToo);

// Painting.
void addDamage(XcbView& v, CRect r);
void freeBackBuffer(XcbView& v);
void paint(XcbView& v);
// A redraw request arrived: the area is drawn now and shown.
void answerRedraw(XcbView& v, const CRect& area);

// Drops from other programs.
void endDnd(XcbView& v);
void handleXdndMessage(XcbView& v, const xcb_client_message_event_t& m);
void handleDropSelection(XcbView& v, const xcb_selection_notify_event_t& e);

// The pop-up menu, over the view, until it ends.
PopupMenuChoice runPopupMenu(XcbView& v, IOptionMenuModel* top);

// The text field.
void placeField(XcbTextField& f);
void drawField(XcbView& v, XcbTextField& f);
// Ends the editing as Return does (the typed text is taken); f is gone after.
void commitField(XcbTextField& f);
void fieldKey(XcbView& v, XcbTextField& f, const xcb_key_press_event_t& e);

} // namespace xcblayer
} // namespace KIVGUI
