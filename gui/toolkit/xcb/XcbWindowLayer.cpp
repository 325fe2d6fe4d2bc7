#include "gui/toolkit/xcb/XcbWindowLayer.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/UiClock.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/PopupMenuSession.h"
#include "gui/toolkit/x11/ThreadViewLists.h"
#include "gui/toolkit/x11/TextFieldEditor.h"
#include "gui/toolkit/x11/X11Translate.h"
#include "gui/toolkit/xcb/FrameEvents.h"
#include "gui/toolkit/xcb/FrameLogic.h"

#include <X11/keysym.h>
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

using namespace KIVGUI::xcb;

enum AtomIndex {
    kXdndAware,
    kXdndEnter,
    kXdndPosition,
    kXdndStatus,
    kXdndLeave,
    kXdndDrop,
    kXdndFinished,
    kXdndSelection,
    kXdndTypeList,
    kXdndActionCopy,
    kRedrawRequest,
    kDropProperty,
    kAtomCount
};
const char* const kAtomNames[kAtomCount] = {
    "XdndAware",    "XdndEnter",     "XdndPosition",   "XdndStatus",
    "XdndLeave",    "XdndDrop",      "XdndFinished",   "XdndSelection",
    "XdndTypeList", "XdndActionCopy", XcbWindowLayer::kRedrawAtomName, "KIVGUI_XCB_DROP",
};
constexpr std::uint32_t kXdndVersion = 5;
// Dropped data larger than this is refused.
constexpr std::uint32_t kMaxDropBytes = 16u << 20;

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
    CPoint pointer;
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
// pumps, paints and looks up only what it opened (ThreadViews).
thread_local XcbView* gActiveView = nullptr;

// The view or field behind a handle; null when it is not (or no longer) one
// of the calling thread's.
XcbView* asView(void* view)
{
    auto* v = static_cast<XcbView*>(view);
    return v && ThreadViews::ofThisThread()->holds(v) ? v : nullptr;
}

XcbTextField* asField(void* field)
{
    auto* f = static_cast<XcbTextField*>(field);
    return f && ThreadViews::ofThisThread()->holdsField(f) ? f : nullptr;
}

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

Modifiers modifiersOf(const XcbView& v, std::uint16_t state)
{
    Modifiers m;
    m.shift = state & XCB_MOD_MASK_SHIFT;
    m.command = state & XCB_MOD_MASK_CONTROL;
    m.option = state & v.masks.alt;
    m.control = state & v.masks.super;
    return m;
}

long heldButtons(std::uint16_t state)
{
    return x11::buttonBitsForXState(state);
}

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
        xcb_create_glyph_cursor(v.connection, v.cursors[i], v.cursorFont, v.cursorFont, glyph,
                                static_cast<std::uint16_t>(glyph + 1), 0, 0, 0, 0xffff, 0xffff,
                                0xffff);
    }
    return v.cursors[i];
}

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

// --- painting ---------------------------------------------------------------

void addDamage(XcbView& v, CRect r)
{
    x11::addDamage(v.damage, r, v.width, v.height);
}

void freeBackBuffer(XcbView& v)
{
    if (v.backSurface) {
        cairo_surface_finish(v.backSurface);
        cairo_surface_destroy(v.backSurface);
        v.backSurface = nullptr;
    }
    if (v.back) {
        xcb_free_pixmap(v.connection, v.back);
        v.back = 0;
    }
    v.backWidth = v.backHeight = 0;
}

bool ensureBackBuffer(XcbView& v)
{
    if (v.back && v.backWidth == v.width && v.backHeight == v.height)
        return v.backSurface != nullptr;
    freeBackBuffer(v);
    if (v.width <= 0 || v.height <= 0 || v.windowGone || !v.visual)
        return false;
    v.back = xcb_generate_id(v.connection);
    xcb_create_pixmap(v.connection, v.depth, v.back, v.window, static_cast<std::uint16_t>(v.width),
                      static_cast<std::uint16_t>(v.height));
    v.backWidth = v.width;
    v.backHeight = v.height;
    v.backSurface = cairo_xcb_surface_create(v.connection, v.back, v.visual,
                                             static_cast<int>(v.width), static_cast<int>(v.height));
    if (cairo_surface_status(v.backSurface) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "KIVGUI: cannot draw into the editor window (cairo: %s)\n",
                     cairo_status_to_string(cairo_surface_status(v.backSurface)));
        freeBackBuffer(v);
        return false;
    }
    v.damage.assign(1, CRect(0, 0, v.width, v.height));
    return true;
}

void setColor(cairo_t* cr, CColor c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void placeField(XcbTextField& f)
{
    const CView* view = f.edit->getTextEditView();
    f.field = x11::viewRectInFrame(view);
    const CRect visibleLocal = view->getVisibleSize();
    CPoint origin = visibleLocal.getTopLeft();
    view->localToFrame(origin);
    f.visible = CRect(origin, visibleLocal.getSize());
    f.visible.bound(f.field);
}

// The field over the frame: its background, its text and the selection or
// caret, clipped to the visible part of the field.
void drawField(XcbView& v, XcbTextField& f)
{
    if (!v.backSurface || f.visible.isEmpty())
        return;
    cairo_t* cr = cairo_create(v.backSurface);
    const CRect& r = f.field;
    const CRect& shown = f.visible;
    cairo_rectangle(cr, static_cast<double>(shown.left), static_cast<double>(shown.top),
                    static_cast<double>(shown.width()), static_cast<double>(shown.height()));
    cairo_clip(cr);
    setColor(cr, f.edit->getTextEditBackColor());
    cairo_paint(cr);
    CFontDesc* font = f.edit->getTextEditFont();
    if (!font)
        font = gNormalFont;
    if (cairo_font_face_t* face = font ? font->getPlatformFont() : nullptr)
        cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, font && font->getSize() > 0 ? static_cast<double>(font->getSize()) : 12.0);
    const std::string& text = f.editor.text();
    cairo_text_extents_t all;
    cairo_text_extents(cr, text.c_str(), &all);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    double x = static_cast<double>(r.left) + 2;
    if (f.edit->getTextEditAlign() == kCenterText)
        x = static_cast<double>(r.left) + (static_cast<double>(r.width()) - all.x_advance) / 2;
    else if (f.edit->getTextEditAlign() == kRightText)
        x = static_cast<double>(r.right) - 2 - all.x_advance;
    const double baseline =
        static_cast<double>(r.top) + (static_cast<double>(r.height()) + fe.ascent - fe.descent) / 2;
    auto advanceTo = [&](std::size_t offset) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, text.substr(0, offset).c_str(), &e);
        return x + e.x_advance;
    };
    if (f.editor.hasSelection()) {
        const double s = advanceTo(f.editor.selectionStart());
        const double e = advanceTo(f.editor.selectionEnd());
        cairo_set_source_rgb(cr, 0.55, 0.7, 1.0);
        cairo_rectangle(cr, s, static_cast<double>(r.top) + 1, e - s,
                        static_cast<double>(r.height()) - 2);
        cairo_fill(cr);
    }
    setColor(cr, f.edit->getTextEditFontColor());
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
    if (!f.editor.hasSelection()) {
        const double c = advanceTo(f.editor.caret());
        cairo_rectangle(cr, c, static_cast<double>(r.top) + 2, 1, static_cast<double>(r.height()) - 4);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
}

void copyToWindow(XcbView& v, const CRect& r)
{
    xcb_copy_area(v.connection, v.back, v.window, v.gc, static_cast<std::int16_t>(r.left),
                  static_cast<std::int16_t>(r.top), static_cast<std::int16_t>(r.left),
                  static_cast<std::int16_t>(r.top), static_cast<std::uint16_t>(r.width()),
                  static_cast<std::uint16_t>(r.height()));
}

void paint(XcbView& v)
{
    if (v.damage.empty() || v.windowGone || !v.frame)
        return;
    if (!ensureBackBuffer(v))
        return;
    std::vector<CRect> rects;
    rects.swap(v.damage);
    auto* context = new CDrawContext(v.frame, v.backSurface,
                                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.window)));
    for (const CRect& r : rects)
        v.frame->drawRect(context, r);
    context->forget();
    if (v.field)
        drawField(v, *v.field);
    cairo_surface_flush(v.backSurface);
    for (const CRect& r : rects)
        copyToWindow(v, r);
    if (v.field && !v.field->visible.isEmpty())
        copyToWindow(v, v.field->visible);
    xcb_flush(v.connection);
}

// A redraw request arrived: the area is drawn now, through the frame's draw
// context on the back buffer, and shown.
void answerRedraw(XcbView& v, const CRect& area)
{
    if (v.windowGone || !v.frame || !ensureBackBuffer(v))
        return;
    auto* context = new CDrawContext(v.frame, v.backSurface,
                                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.window)));
    v.frame->setFrameDrawContext(context);
    context->forget();
    const long result = v.events->redrawRequest(static_cast<double>(area.left),
                                                static_cast<double>(area.top),
                                                static_cast<double>(area.width()),
                                                static_cast<double>(area.height()));
    v.frame->setFrameDrawContext(nullptr);
    if (result != kEventHandled)
        return;
    ++v.redraws;
    if (v.field)
        drawField(v, *v.field);
    cairo_surface_flush(v.backSurface);
    CRect shown = area;
    shown.bound(CRect(0, 0, v.width, v.height));
    if (!shown.isEmpty())
        copyToWindow(v, shown);
    xcb_flush(v.connection);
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
    const xkb_layout_index_t group = (e.state >> 13) & 3;
    xkb_state_update_mask(v.keyState, plain, 0, 0, 0, 0, group);
    keysym = xkb_state_key_get_one_sym(v.keyState, e.detail);
    character = xkb_state_key_get_utf32(v.keyState, e.detail);
    if (character < 0x20 || character == 0x7f)
        character = 0;
}

std::string utf8(std::uint32_t c)
{
    std::string out;
    if (c == 0)
        return out;
    char buffer[8] = {};
    xkb_keysym_to_utf8(xkb_utf32_to_keysym(c), buffer, sizeof buffer);
    return buffer;
}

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

// Ends the editing as Return does: the typed text is taken. Removes the
// field: nothing of it is used after this.
void commitField(XcbTextField& f)
{
    CView* editView = f.edit->getTextEditView();
    editView->remember();
    f.edit->setTextEditReturnPressed();
    editView->looseFocus();
    editView->forget();
}

void fieldKey(XcbView& v, XcbTextField& f, const xcb_key_press_event_t& e)
{
    unsigned long keysym = 0;
    std::uint32_t character = 0;
    readKey(v, e, keysym, character);
    const bool shift = e.state & XCB_MOD_MASK_SHIFT;
    const bool control = e.state & XCB_MOD_MASK_CONTROL;
    CView* editView = f.edit->getTextEditView();
    switch (textFieldKey(textFieldCharacter(keysym, character))) {
    case TextFieldKey::kCommit: commitField(f); return;
    case TextFieldKey::kCancel:
        f.cancelled = true;
        f.editor.cancel();
        editView->looseFocus();
        return;
    case TextFieldKey::kType: break;
    }
    const TextFieldEditor::Command command =
        f.editor.key(keysym, shift, control, control ? std::string() : utf8(character));
    if (command == TextFieldEditor::kNext || command == TextFieldEditor::kPrevious) {
        CFrame* frame = v.frame;
        frame->remember();
        frame->advanceNextFocusView(editView, command == TextFieldEditor::kPrevious);
        frame->forget();
        return;
    }
    addDamage(v, f.field);
}

// --- drops from other programs ----------------------------------------------

void sendClientMessage(XcbView& v, xcb_window_t to, xcb_atom_t type,
                       const std::uint32_t (&data)[5])
{
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    std::memcpy(m.data.data32, data, sizeof data);
    xcb_send_event(v.connection, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
}

CPoint fromRoot(XcbView& v, std::uint32_t packed)
{
    const auto rx = static_cast<std::int16_t>(packed >> 16);
    const auto ry = static_cast<std::int16_t>(packed & 0xffff);
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        v.connection, xcb_translate_coordinates(v.connection, v.screen->root, v.window, rx, ry),
        nullptr);
    CPoint p;
    if (r) {
        p = CPoint(r->dst_x, r->dst_y);
        std::free(r);
    }
    return p;
}

void endDnd(XcbView& v)
{
    v.dnd = XdndState{};
}

void chooseDndType(XcbView& v)
{
    std::vector<std::string> names;
    for (xcb_atom_t a : v.dnd.types) {
        std::string name;
        if (xcb_get_atom_name_reply_t* r =
                xcb_get_atom_name_reply(v.connection, xcb_get_atom_name(v.connection, a), nullptr)) {
            name.assign(xcb_get_atom_name_name(r),
                        static_cast<std::size_t>(xcb_get_atom_name_name_length(r)));
            std::free(r);
        }
        names.push_back(name);
    }
    const long best = preferredFlavour(names);
    if (best >= 0) {
        v.dnd.chosen = v.dnd.types[static_cast<std::size_t>(best)];
        v.dnd.flavour = flavourOfType(names[static_cast<std::size_t>(best)]);
    }
}

void finishDrop(XcbView& v, bool accepted)
{
    if (v.dnd.source) {
        const std::uint32_t data[5] = {v.window, accepted ? 1u : 0u,
                                       accepted ? v.atoms[kXdndActionCopy] : 0u, 0, 0};
        sendClientMessage(v, v.dnd.source, v.atoms[kXdndFinished], data);
    }
    endDnd(v);
}

void dropDataArrived(XcbView& v, const xcb_selection_notify_event_t& e)
{
    std::string bytes;
    if (e.property != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            v.connection,
            xcb_get_property(v.connection, 1, v.window, e.property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             kMaxDropBytes / 4),
            nullptr);
        if (r) {
            // Data that does not come in one piece (an INCR transfer) is refused.
            if (r->bytes_after == 0 && r->type != XCB_ATOM_NONE && r->format == 8)
                bytes.assign(static_cast<const char*>(xcb_get_property_value(r)),
                             static_cast<std::size_t>(xcb_get_property_value_length(r)));
            std::free(r);
        }
    }
    auto* container = new ItemDragContainer(dragItemsFrom(v.dnd.flavour, bytes));
    bool accept = false;
    v.events->dragEnter(container, v.dnd.where, accept);
    v.dnd.entered = true;
    if (v.dnd.dropPending) {
        const bool had = v.events->currentDrag() != nullptr;
        v.events->dragReceive(v.dnd.where);
        finishDrop(v, had);
    }
}

void handleClientMessage(XcbView& v, const xcb_client_message_event_t& m)
{
    const std::uint32_t* d = m.data.data32;
    if (m.type == v.atoms[kRedrawRequest]) {
        // x, y, width and height as signed 32-bit values.
        answerRedraw(v, CRect(static_cast<std::int32_t>(d[0]), static_cast<std::int32_t>(d[1]),
                              static_cast<std::int32_t>(d[0]) + static_cast<std::int32_t>(d[2]),
                              static_cast<std::int32_t>(d[1]) + static_cast<std::int32_t>(d[3])));
        return;
    }
    if (m.type == v.atoms[kXdndEnter]) {
        endDnd(v);
        v.dnd.source = d[0];
        if (d[1] & 1) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                v.connection,
                xcb_get_property(v.connection, 0, v.dnd.source, v.atoms[kXdndTypeList],
                                 XCB_ATOM_ATOM, 0, 64),
                nullptr);
            if (r) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
                v.dnd.types.assign(atoms, atoms + xcb_get_property_value_length(r) / 4);
                std::free(r);
            }
        } else {
            for (int i = 2; i < 5; ++i)
                if (d[i])
                    v.dnd.types.push_back(d[i]);
        }
        chooseDndType(v);
        return;
    }
    if (!v.dnd.source || d[0] != v.dnd.source)
        return;
    if (m.type == v.atoms[kXdndPosition]) {
        v.dnd.where = fromRoot(v, d[2]);
        if (!v.dnd.requested && v.dnd.chosen) {
            v.dnd.requested = true;
            xcb_convert_selection(v.connection, v.window, v.atoms[kXdndSelection], v.dnd.chosen,
                                  v.atoms[kDropProperty], d[3]);
        } else if (v.dnd.entered) {
            v.events->dragWithin(v.dnd.where);
        }
        const bool accept = v.dnd.chosen != XCB_ATOM_NONE;
        const std::uint32_t status[5] = {v.window, accept ? 1u : 0u, 0, 0,
                                         accept ? v.atoms[kXdndActionCopy] : 0u};
        sendClientMessage(v, v.dnd.source, v.atoms[kXdndStatus], status);
    } else if (m.type == v.atoms[kXdndLeave]) {
        if (v.dnd.entered)
            v.events->dragLeave(v.dnd.where);
        endDnd(v);
    } else if (m.type == v.atoms[kXdndDrop]) {
        if (v.dnd.entered) {
            const bool had = v.events->currentDrag() != nullptr;
            v.events->dragReceive(v.dnd.where);
            finishDrop(v, had);
        } else if (v.dnd.requested) {
            v.dnd.dropPending = true; // the data is on its way
        } else {
            finishDrop(v, false);
        }
    }
}

// --- events -----------------------------------------------------------------

void setFrameSize(XcbView& v, long w, long h)
{
    if (w > 0 && h > 0 && v.frame)
        v.frame->setSize(w, h); // comes back through resizeNSView
}

void takeFocus(XcbView& v, xcb_timestamp_t time)
{
    if (!v.windowGone && v.mapped)
        xcb_set_input_focus(v.connection, XCB_INPUT_FOCUS_PARENT, v.window, time);
}

void dispatch(XcbView& v, xcb_generic_event_t* e)
{
    const std::uint8_t type = e->response_type & 0x7f;
    CFrame* frame = v.frame;
    if (!frame)
        return;
    switch (type) {
    case XCB_EXPOSE: {
        auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
        if (x->window == v.window)
            addDamage(v, CRect(x->x, x->y, x->x + x->width, x->y + x->height));
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        if (c->window == v.parent) {
            if (c->width != v.parentWidth || c->height != v.parentHeight) {
                v.parentWidth = c->width;
                v.parentHeight = c->height;
                setFrameSize(v, c->width, c->height);
            }
        } else if (c->window == v.window && (c->width != v.width || c->height != v.height)) {
            setFrameSize(v, c->width, c->height);
        }
        break;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<xcb_map_notify_event_t*>(e)->window == v.window)
            v.mapped = true;
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == v.window)
            v.mapped = false;
        break;
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == v.window)
            v.windowGone = true;
        break;
    case XCB_FOCUS_IN: v.events->setHasFocus(true); break;
    case XCB_FOCUS_OUT: {
        v.events->setHasFocus(false);
        // The keyboard went to another window (the window deactivated, or
        // the host took it back): an open field ends as Return ends it.
        // A grab (a menu, the window manager's switcher) leaves it open.
        auto* f = reinterpret_cast<xcb_focus_out_event_t*>(e);
        if (f->event == v.window && v.field && f->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
            f->detail != XCB_NOTIFY_DETAIL_POINTER && f->mode != XCB_NOTIFY_MODE_GRAB &&
            f->mode != XCB_NOTIFY_MODE_UNGRAB)
            commitField(*v.field);
        break;
    }
    case XCB_BUTTON_PRESS: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        CPoint where(b->event_x, b->event_y);
        v.pointer = where;
        v.pointerInside = where.h >= 0 && where.v >= 0 && where.h < v.width && where.v < v.height;
        const Modifiers mods = modifiersOf(v, b->state);
        CMouseWheelAxis axis = kMouseWheelAxisY;
        float distance = 0;
        if (x11::wheelForXButton(b->detail, axis, distance)) {
            v.events->wheel(where, axis == kMouseWheelAxisY, distance, wheelButtonState(mods));
            break;
        }
        const long bit = x11::buttonBitForXButton(b->detail);
        if (!bit)
            break;
        v.extraButtons |= bit & (kButton4 | kButton5);
        const bool isDouble = v.clicks.press(b->detail, b->time, where.h, where.v);
        v.lastPressTime = b->time;
        takeFocus(v, b->time);
        v.events->mouseDown(where, mouseButtonState(bit, mods, isDouble ? 2 : 1));
        break;
    }
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_release_event_t*>(e);
        const long bit = x11::buttonBitForXButton(b->detail);
        if (!bit)
            break;
        v.extraButtons &= ~bit;
        CPoint where(b->event_x, b->event_y);
        v.pointerInside = where.h >= 0 && where.v >= 0 && where.h < v.width && where.v < v.height;
        v.events->mouseUp(where, mouseButtonState(bit, modifiersOf(v, b->state), 1));
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        CPoint where(m->event_x, m->event_y);
        v.pointer = where;
        v.pointerInside = where.h >= 0 && where.v >= 0 && where.h < v.width && where.v < v.height;
        const long held = heldButtons(m->state) | v.extraButtons;
        const long buttons = mouseButtonState(held, modifiersOf(v, m->state), 1);
        if (held)
            v.events->mouseDragged(where, buttons);
        else
            v.events->mouseMoved(where, buttons);
        break;
    }
    case XCB_LEAVE_NOTIFY: {
        auto* l = reinterpret_cast<xcb_leave_notify_event_t*>(e);
        if (l->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
            v.pointerInside = false;
            v.events->trackingExited(true, CPoint(l->event_x, l->event_y));
        }
        break;
    }
    case XCB_ENTER_NOTIFY: v.pointerInside = true; break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        if (v.field) {
            if (type == XCB_KEY_PRESS)
                fieldKey(v, *v.field, *k);
            break;
        }
        unsigned long keysym = 0;
        std::uint32_t character = 0;
        readKey(v, *k, keysym, character);
        const VstKeyCode key = translateKey(keysym, character, modifiersOf(v, k->state));
        long result = kEventNotHandled;
        if (type == XCB_KEY_PRESS) {
            result = v.events->rawKeyDown(key);
        } else {
            VstKeyCode up = key;
            result = frame->onKeyUp(up) == 1 ? kEventHandled : kEventNotHandled;
        }
        if (result != kEventHandled && key.virt != 2 /* tab moves on with the host */)
            forwardToParent(v, *k);
        break;
    }
    case XCB_CLIENT_MESSAGE:
        handleClientMessage(v, *reinterpret_cast<xcb_client_message_event_t*>(e));
        break;
    case XCB_SELECTION_NOTIFY: {
        auto* s = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        if (s->selection == v.atoms[kXdndSelection] && v.dnd.requested && !v.dnd.entered)
            dropDataArrived(v, *s);
        break;
    }
    case XCB_MAPPING_NOTIFY:
        if (v.keyState && v.xkbContext) {
            const int32_t device = xkb_x11_get_core_keyboard_device_id(v.connection);
            if (xkb_keymap* map =
                    xkb_x11_keymap_new_from_device(v.xkbContext, v.connection, device,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS)) {
                xkb_state_unref(v.keyState);
                xkb_keymap_unref(v.keymap);
                v.keymap = map;
                v.keyState = xkb_x11_state_new_from_device(map, v.connection, device);
            }
        }
        break;
    default: break;
    }
}

bool pump(XcbView& v, void* handle, bool inputToo)
{
    for (int n = 0; n < 1000; ++n) {
        xcb_generic_event_t* e = xcb_poll_for_event(v.connection);
        if (!e)
            break;
        const std::uint8_t type = e->response_type & 0x7f;
        const bool input = type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE ||
                           type == XCB_MOTION_NOTIFY || type == XCB_KEY_PRESS ||
                           type == XCB_KEY_RELEASE || type == XCB_LEAVE_NOTIFY;
        if (type != 0 && (inputToo || !input))
            dispatch(v, e);
        std::free(e);
        if (!asView(handle))
            return false;
    }
    return true;
}

// --- pop-up menu ------------------------------------------------------------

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
        const std::uint32_t values[] = {
            1, 1,
            XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS,
            cursorFor(v, kCursorDefault)};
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
    unsigned long keysym = 0;
    std::uint32_t character = 0;
    readKey(v, e, keysym, character);
    return keysym;
}

PopupMenuChoice runPopupMenu(XcbView& v, IOptionMenuModel* top)
{
    XcbMenuWindows windows(v);
    PopupMenuSession session(windows, top);
    CRect control(0, 0, 0, 0);
    if (CView* view = top->getMenuView())
        control = x11::viewRectInFrame(view);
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
    while (!session.done() && !v.windowGone && !xcb_connection_has_error(v.connection)) {
        while (!session.done()) {
            xcb_generic_event_t* e = xcb_poll_for_event(v.connection);
            if (!e)
                break;
            switch (e->response_type & 0x7f) {
            case XCB_EXPOSE: {
                auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
                if (session.ownsWindow(x->window)) {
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
            default: break;
            }
            std::free(e);
        }
        if (session.done())
            break;
        // Timers keep running while the menu is up, and the frame paints.
        UiTimerScheduler::instance().service();
        if (v.frame && v.frame->isOpen())
            v.frame->invalidateDirtyViews();
        paint(v);
        long long wait = UiTimerScheduler::instance().msUntilNextDue();
        if (wait < 0 || wait > 50)
            wait = 50;
        // Nothing waits unsent while the loop sleeps.
        xcb_flush(v.connection);
        pollfd p{xcb_get_file_descriptor(v.connection), POLLIN, 0};
        poll(&p, 1, static_cast<int>(wait));
    }
    xcb_ungrab_keyboard(v.connection, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(v.connection, XCB_CURRENT_TIME);
    session.closeAll();
    return session.result();
}

} // namespace xcblayer

using namespace xcblayer;

XcbWindowLayer::XcbWindowLayer(const char* name)
    : displayName(name ? name : "")
{
}

XcbWindowLayer::~XcbWindowLayer() = default;

void* XcbWindowLayer::createNSView(CFrame* frame, const CRect& size)
{
    if (!frame)
        return nullptr;
    const auto parent =
        static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(frame->getSystemWindow()));
    if (!parent)
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c =
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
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
    const std::uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
            XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE};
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
    xcb_change_window_attributes(c, parent, XCB_CW_EVENT_MASK, &parentEvents);
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                     kAtomNames[i]);
    for (int i = 0; i < kAtomCount; ++i)
        if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
            v->atoms[i] = r->atom;
            std::free(r);
        }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, v->window, v->atoms[kXdndAware], XCB_ATOM_ATOM,
                        32, 1, &kXdndVersion);
    v->gc = xcb_generate_id(c);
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
    if (!v->keyState)
        std::fprintf(stderr, "KIVGUI: no keyboard map for the editor; keys are not read\n");
    v->events = std::make_unique<FrameEventHandler>(*frame, *v);
    applyCursor(*v);
    xcb_map_window(c, v->window);
    xcb_flush(c);
    v->home->add(v.get());
    return v.release();
}

void XcbWindowLayer::destroyNSView(void* view)
{
    // The frame's own view, which a host may close on another thread than
    // the one that opened it (that thread's lists still hold it until now,
    // and its idle must find nothing of it afterwards).
    auto* v = static_cast<XcbView*>(view);
    if (!v || !v->home->remove(v))
        return;
    if (gActiveView == v)
        gActiveView = nullptr;
    // The text field lives no longer than the view.
    if (XcbTextField* f = v->field) {
        v->home->removeField(f);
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
    if (!v->windowGone)
        xcb_destroy_window(c, v->window);
    xcb_flush(c);
    if (v->keyState)
        xkb_state_unref(v->keyState);
    if (v->keymap)
        xkb_keymap_unref(v->keymap);
    if (v->xkbContext)
        xkb_context_unref(v->xkbContext);
    // cairo keeps per-connection state; finishing its device releases it
    // before the connection goes.
    cairo_surface_t* probe = cairo_xcb_surface_create(c, v->screen->root, v->visual, 1, 1);
    if (cairo_device_t* device = cairo_surface_get_device(probe)) {
        cairo_device_reference(device);
        cairo_surface_destroy(probe);
        cairo_device_finish(device);
        cairo_device_destroy(device);
    } else {
        cairo_surface_destroy(probe);
    }
    xcb_disconnect(c);
    delete v;
}

void XcbWindowLayer::invalidNSViewRect(void* view, const CRect& rect)
{
    if (XcbView* v = asView(view))
        addDamage(*v, rect);
}

void XcbWindowLayer::resizeNSView(void* view, const CRect& rect)
{
    XcbView* v = asView(view);
    if (!v || rect.width() <= 0 || rect.height() <= 0)
        return;
    if (rect.width() == v->width && rect.height() == v->height)
        return;
    v->width = rect.width();
    v->height = rect.height();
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
    XcbView* v = asView(view);
    if (v && rect)
        *rect = CRect(0, 0, v->width, v->height);
}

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
    if (gActiveView)
        apply(*gActiveView);
    else
        for (XcbView* v : ThreadViews::ofThisThread()->viewsNow())
            apply(*v);
}

void XcbWindowLayer::nsViewScrollRect(void* view, const CRect& rect, const CPoint&)
{
    // Redrawn whole: the area's pixels are painted again at the next paint.
    if (XcbView* v = asView(view))
        addDamage(*v, rect);
}

namespace {

XcbView* currentView()
{
    if (gActiveView)
        return gActiveView;
    const std::vector<XcbView*> views = ThreadViews::ofThisThread()->viewsNow();
    return views.empty() ? nullptr : views.back();
}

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
    if (!v)
        return 0;
    const std::uint16_t mask = pointerState(*v, nullptr);
    if (mask & XCB_BUTTON_MASK_1)
        return 1;
    if (mask & XCB_BUTTON_MASK_3)
        return 2;
    if (mask & XCB_BUTTON_MASK_2)
        return 3;
    if (v->extraButtons & kButton4)
        return 4;
    if (v->extraButtons & kButton5)
        return 5;
    return 0;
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
    XcbView* previous = gActiveView;
    gActiveView = v;
    pump(*v, view, true);
    gActiveView = asView(previous) ? previous : nullptr;
}

void XcbWindowLayer::paintNSView(void* view)
{
    if (XcbView* v = asView(view))
        paint(*v);
}

void XcbWindowLayer::modalIdle()
{
    for (XcbView* v : ThreadViews::ofThisThread()->viewsNow()) {
        if (!asView(v))
            continue;
        if (!pump(*v, v, false))
            continue;
        if (v->frame && v->frame->isOpen())
            v->frame->invalidateDirtyViews();
        paint(*v);
    }
}

long XcbWindowLayer::showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu)
{
    return showMenuOfControl(menu, chosenMenu, gActiveView, [](void* view) { return asView(view); },
                             [menu](XcbView& v) { return runPopupMenu(v, menu); });
}

void* XcbWindowLayer::addNSTextField(CFrame* frame, ITextEditModel* edit)
{
    XcbView* v = frame ? asView(frame->getPlatformView()) : nullptr;
    if (!v || !edit || !edit->getTextEditView() || v->windowGone)
        return nullptr;
    if (v->field)
        removeNSTextField(v->field);
    auto* f = new XcbTextField;
    f->view = v;
    f->edit = edit;
    const char* text = edit->getTextEditText();
    f->editor = TextFieldEditor(text ? text : "");
    placeField(*f);
    v->field = f;
    v->home->addField(f);
    addDamage(*v, f->field);
    // The keys come to the frame's window, which routes them to the field.
    takeFocus(*v, XCB_CURRENT_TIME);
    return f;
}

void XcbWindowLayer::removeNSTextField(void* field)
{
    XcbTextField* f = asField(field);
    if (!f)
        return;
    f->view->home->removeField(f);
    if (XcbView* v = asView(f->view)) {
        if (v->field == f)
            v->field = nullptr;
        addDamage(*v, f->field);
    }
    delete f;
}

void XcbWindowLayer::moveNSTextField(void* field, ITextEditModel* edit)
{
    XcbTextField* f = asField(field);
    if (!f || !edit)
        return;
    if (XcbView* v = asView(f->view)) {
        addDamage(*v, f->field);
        placeField(*f);
        addDamage(*v, f->field);
    }
}

long XcbWindowLayer::getNSTextFieldText(void* field, char* buffer, long maxLength)
{
    XcbTextField* f = asField(field);
    if (!f)
        return IWindowLayer::getNSTextFieldText(field, buffer, maxLength);
    const std::string text = f->cancelled ? f->editor.originalText() : readBackText(f->editor.text());
    return copyTextForField(text, buffer, maxLength) ? 1 : 0;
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

void XcbWindowLayer::nsViewWarpPointer(void* view, double x, double y)
{
    if (XcbView* v = asView(view)) {
        xcb_warp_pointer(v->connection, XCB_NONE, v->screen->root, 0, 0, 0, 0,
                         static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        xcb_flush(v->connection);
    }
}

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
    xcb_send_event(v->connection, 0, v->window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(v->connection);
}

unsigned long XcbWindowLayer::nativeWindow(void* view)
{
    XcbView* v = asView(view);
    return v ? v->window : 0;
}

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
