#include "gui/toolkit/x11/X11WindowLayer.h"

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

namespace {

long gLiveResources = 0;

// ---------------------------------------------------------------------------
// X errors. Xlib's error handler is one per process and the host may rely on
// its own; around our calls a trap swallows errors of our connections (a
// parent the host destroyed first, a drag source that went away) and passes
// every other error on.

using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler gPreviousHandler = nullptr;
int gTrapDepth = 0;
std::vector<Display*> gOurDisplays;

int trapHandler(Display* display, XErrorEvent* error)
{
    if (std::find(gOurDisplays.begin(), gOurDisplays.end(), display) != gOurDisplays.end())
        return 0;
    return gPreviousHandler ? gPreviousHandler(display, error) : 0;
}

class ErrorTrap
{
public:
    explicit ErrorTrap(Display* d)
        : display(d)
    {
        if (gTrapDepth++ == 0)
            gPreviousHandler = XSetErrorHandler(trapHandler);
    }
    ~ErrorTrap()
    {
        XSync(display, False); // errors of our requests arrive while trapped
        if (--gTrapDepth == 0)
            XSetErrorHandler(gPreviousHandler);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* display;
};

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
    kTextUriList,
    kUtf8String,
    kTextPlainUtf8,
    kIncr,
    kOurDropProperty,
    kAtomCount
};

const char* const kAtomNames[kAtomCount] = {
    "XdndAware",
    "XdndEnter",
    "XdndPosition",
    "XdndStatus",
    "XdndLeave",
    "XdndDrop",
    "XdndFinished",
    "XdndSelection",
    "XdndTypeList",
    "XdndActionCopy",
    "text/uri-list",
    "UTF8_STRING",
    "text/plain;charset=utf-8",
    "INCR",
    "KIVGUI_DROP",
};

constexpr long kXdndVersion = 5;
// Dropped data larger than this is refused.
constexpr unsigned long kMaxDropBytes = 16ul << 20;

// A drag from another program over a view.
struct XdndState
{
    Window source = 0;
    long version = 0;
    Atom chosen = None;
    bool requested = false;
    bool haveData = false;
    bool entered = false;
    bool dropPending = false;
    bool havePosition = false;
    CPoint where;
    MemoryPasteboard pasteboard;
    CocoaDragContainer* container = nullptr; // our reference lives in gDragContainer
};

struct X11View;

// The one-line text field over a text edit: a child window of the frame's
// window at the edit's visible rectangle. Keys reach it through the frame's
// window, which keeps the keyboard focus.
struct X11TextField : public CBaseObject
{
    X11View* view = nullptr;
    ITextEditModel* edit = nullptr;
    Window window = 0;
    TextFieldEditor editor;
    CRect field;   // the edit's rectangle in frame coordinates
    CRect visible; // the part of it that shows, in frame coordinates
    long scroll = 0;
    x11::DoubleClickDetector clicks;
    bool removed = false;
};

struct X11View
{
    CFrame* frame = nullptr;
    Display* display = nullptr;
    Window root = 0;
    Window parent = 0;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    long width = 0;
    long height = 0;
    long parentWidth = 0;
    long parentHeight = 0;
    bool windowGone = false;

    Pixmap back = 0;
    long backWidth = 0;
    long backHeight = 0;
    cairo_surface_t* backSurface = nullptr;
    GC gc = nullptr;
    std::vector<CRect> damage;

    x11::ModifierMasks masks;
    x11::DoubleClickDetector clicks;
    long extraButtons = 0; // kButton4/kButton5 held (X has no state mask for them)
    Cursor cursors[10] = {};
    Cursor blankCursor = 0;
    Cursor textCursor = 0;
    CCursorType cursor = kCursorDefault;
    bool pointerHidden = false;
    ProgramDragMachine drag;
    XdndState dnd;
    Atom atoms[kAtomCount] = {};
    std::vector<X11TextField*> fields;
};

std::vector<X11View*> gViews;
X11View* gActiveView = nullptr;

X11View* asView(void* view)
{
    auto* v = static_cast<X11View*>(view);
    if (!v || std::find(gViews.begin(), gViews.end(), v) == gViews.end())
        return nullptr;
    return v;
}

void addDamage(X11View& v, CRect r)
{
    r.bound(CRect(0, 0, v.width, v.height));
    if (r.isEmpty())
        return;
    for (CRect& d : v.damage) {
        if (d.rectOverlap(r)) {
            d.unite(r);
            return;
        }
    }
    v.damage.push_back(r);
    if (v.damage.size() > 16) {
        CRect all = v.damage.front();
        for (const CRect& d : v.damage)
            all.unite(d);
        v.damage.assign(1, all);
    }
}

void readModifierMasks(X11View& v)
{
    XModifierKeymap* map = XGetModifierMapping(v.display);
    if (!map)
        return;
    const KeyCode altL = XKeysymToKeycode(v.display, XK_Alt_L);
    const KeyCode altR = XKeysymToKeycode(v.display, XK_Alt_R);
    const KeyCode metaL = XKeysymToKeycode(v.display, XK_Meta_L);
    const KeyCode superL = XKeysymToKeycode(v.display, XK_Super_L);
    const KeyCode superR = XKeysymToKeycode(v.display, XK_Super_R);
    unsigned int alt = 0;
    unsigned int super = 0;
    // Rows 3-7 are Mod1-Mod5.
    for (int mod = 3; mod < 8; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
            if (!code)
                continue;
            if (code == altL || code == altR || code == metaL)
                alt |= 1u << mod;
            if (code == superL || code == superR)
                super |= 1u << mod;
        }
    }
    XFreeModifiermap(map);
    if (alt)
        v.masks.alt = alt;
    if (super)
        v.masks.super = super & ~alt;
}

Cursor cursorFor(X11View& v, CCursorType type)
{
    const int i = (type >= 0 && type < 10) ? static_cast<int>(type) : 0;
    if (!v.cursors[i]) {
        v.cursors[i] =
            XCreateFontCursor(v.display, x11::fontCursorShape(static_cast<CCursorType>(i)));
        if (v.cursors[i])
            ++gLiveResources;
    }
    return v.cursors[i];
}

void applyCursor(X11View& v)
{
    if (v.windowGone)
        return;
    if (v.pointerHidden) {
        if (!v.blankCursor) {
            static const char kEmpty[1] = {0};
            Pixmap p = XCreateBitmapFromData(v.display, v.window, kEmpty, 1, 1);
            XColor black{};
            v.blankCursor = XCreatePixmapCursor(v.display, p, p, &black, &black, 0, 0);
            XFreePixmap(v.display, p);
            if (v.blankCursor)
                ++gLiveResources;
        }
        XDefineCursor(v.display, v.window, v.blankCursor);
    } else {
        XDefineCursor(v.display, v.window, cursorFor(v, v.cursor));
    }
}

void freeBackBuffer(X11View& v)
{
    if (v.backSurface) {
        cairo_surface_finish(v.backSurface);
        cairo_surface_destroy(v.backSurface);
        v.backSurface = nullptr;
    }
    if (v.back) {
        XFreePixmap(v.display, v.back);
        v.back = 0;
        --gLiveResources;
    }
    v.backWidth = v.backHeight = 0;
}

bool ensureBackBuffer(X11View& v)
{
    if (v.back && v.backWidth == v.width && v.backHeight == v.height)
        return v.backSurface != nullptr;
    freeBackBuffer(v);
    if (v.width <= 0 || v.height <= 0 || v.windowGone)
        return false;
    v.back = XCreatePixmap(v.display, v.window, static_cast<unsigned>(v.width),
                           static_cast<unsigned>(v.height), static_cast<unsigned>(v.depth));
    if (!v.back)
        return false;
    ++gLiveResources;
    v.backWidth = v.width;
    v.backHeight = v.height;
    v.backSurface = cairo_xlib_surface_create(
        v.display, v.back, v.visual, static_cast<int>(v.width), static_cast<int>(v.height));
    if (cairo_surface_status(v.backSurface) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "KIVGUI: cannot draw into the editor window (cairo: %s)\n",
                     cairo_status_to_string(cairo_surface_status(v.backSurface)));
        freeBackBuffer(v);
        return false;
    }
    // A new buffer holds nothing yet.
    v.damage.assign(1, CRect(0, 0, v.width, v.height));
    return true;
}

void paint(X11View& v)
{
    if (v.damage.empty() || v.windowGone || !v.frame)
        return;
    if (!ensureBackBuffer(v))
        return;
    std::vector<CRect> rects;
    rects.swap(v.damage);
    auto* context = new CDrawContext(v.frame, v.backSurface, reinterpret_cast<void*>(v.window));
    for (const CRect& r : rects)
        v.frame->drawRect(context, r);
    context->forget();
    cairo_surface_flush(v.backSurface);
    for (const CRect& r : rects)
        XCopyArea(v.display, v.back, v.window, v.gc, static_cast<int>(r.left),
                  static_cast<int>(r.top), static_cast<unsigned>(r.width()),
                  static_cast<unsigned>(r.height()), static_cast<int>(r.left),
                  static_cast<int>(r.top));
    XFlush(v.display);
}

void setFrameSizeFromWindow(X11View& v, long w, long h)
{
    if (w <= 0 || h <= 0)
        return;
    if (v.frame)
        v.frame->setSize(w, h); // comes back through resizeNSView
}

// --- keyboard focus -------------------------------------------------------

void takeFocus(X11View& v, Time time)
{
    XWindowAttributes attributes;
    if (v.windowGone || !XGetWindowAttributes(v.display, v.window, &attributes) ||
        attributes.map_state != IsViewable)
        return;
    XSetInputFocus(v.display, v.window, RevertToParent, time);
}

// Tab past the last view: the host's window gets the keyboard back.
void handFocusBack(X11View& v, Time time)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(v.display, &focus, &revert);
    if (focus == v.window)
        XSetInputFocus(v.display, v.parent, RevertToParent, time);
}

void forwardToParent(X11View& v, XEvent event)
{
    // Keys nobody here wants go to the host, as the next responder.
    event.xkey.window = v.parent;
    XSendEvent(v.display, v.parent, True, event.type == KeyPress ? KeyPressMask : KeyReleaseMask,
               &event);
}

VstKeyCode keyFromEvent(X11View& v, XKeyEvent event)
{
    const unsigned int original = event.state;
    // The character ignores every modifier but Shift (and the locks).
    event.state &= ~(ControlMask | v.masks.alt | v.masks.super);
    char buffer[16];
    KeySym keysym = NoSymbol;
    XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
    return x11::vstKeyForKeysym(keysym, x11::vstModifiersForXState(original, v.masks));
}

// --- XDND -----------------------------------------------------------------

void sendClientMessage(X11View& v, Window to, Atom type, long l0, long l1, long l2, long l3,
                       long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = v.display;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(v.display, to, False, NoEventMask, &e);
}

void endDnd(X11View& v)
{
    if (v.dnd.container && gDragContainer == v.dnd.container)
        setDragContainer(nullptr);
    v.dnd = XdndState{};
}

void chooseDndType(X11View& v, const Atom* types, unsigned long n)
{
    const Atom preferred[] = {v.atoms[kTextUriList], v.atoms[kUtf8String], v.atoms[kTextPlainUtf8]};
    for (Atom p : preferred)
        for (unsigned long i = 0; i < n; ++i)
            if (types[i] == p) {
                v.dnd.chosen = p;
                return;
            }
}

void dndEnterFrame(X11View& v)
{
    if (v.dnd.entered || !v.dnd.haveData || !v.dnd.havePosition || !v.frame)
        return;
    v.dnd.container = new CocoaDragContainer(v.dnd.pasteboard);
    setDragContainer(v.dnd.container);
    v.dnd.entered = true;
    v.frame->setCursor(kCursorNotAllowed);
    v.frame->onDragEnter(v.dnd.container, v.dnd.where);
}

void dndDrop(X11View& v)
{
    bool accepted = false;
    dndEnterFrame(v);
    if (v.dnd.entered && v.frame && gDragContainer == v.dnd.container) {
        accepted = v.frame->onDrop(v.dnd.container, v.dnd.where);
        v.frame->setCursor(kCursorDefault);
    }
    if (v.dnd.source)
        sendClientMessage(v, v.dnd.source, v.atoms[kXdndFinished], static_cast<long>(v.window),
                          accepted ? 1 : 0,
                          accepted ? static_cast<long>(v.atoms[kXdndActionCopy]) : 0, 0, 0);
    endDnd(v);
}

void readDropData(X11View& v, const XSelectionEvent& e)
{
    v.dnd.haveData = true;
    if (e.property == None)
        return; // the source refused: an empty pasteboard
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(v.display, v.window, e.property, 0, static_cast<long>(kMaxDropBytes / 4),
                           True, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return;
    std::unique_ptr<unsigned char, int (*)(void*)> hold(data, XFree);
    // Only whole 8-bit data in one piece (no INCR transfer) is read.
    if (!data || format != 8 || type == v.atoms[kIncr] || after != 0 || count > kMaxDropBytes)
        return;
    const std::string text(reinterpret_cast<const char*>(data), count);
    if (v.dnd.chosen == v.atoms[kTextUriList]) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        v.dnd.pasteboard.setFileNames(parseUriList(text, host));
    } else {
        v.dnd.pasteboard.setString(text.substr(0, text.find('\0')));
    }
}

void handleClientMessage(X11View& v, const XClientMessageEvent& e)
{
    if (e.format != 32)
        return;
    const Atom type = e.message_type;
    const Window source = static_cast<Window>(e.data.l[0]);
    if (type == v.atoms[kXdndEnter]) {
        endDnd(v);
        v.dnd.source = source;
        v.dnd.version = (e.data.l[1] >> 24) & 0xff;
        if (e.data.l[1] & 1) {
            Atom actual = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(v.display, source, v.atoms[kXdndTypeList], 0, 256, False,
                                   XA_ATOM, &actual, &format, &n, &after, &data) == Success &&
                data) {
                if (actual == XA_ATOM && format == 32)
                    chooseDndType(v, reinterpret_cast<const Atom*>(data), n);
                XFree(data);
            }
        } else {
            const Atom types[3] = {static_cast<Atom>(e.data.l[2]), static_cast<Atom>(e.data.l[3]),
                                   static_cast<Atom>(e.data.l[4])};
            chooseDndType(v, types, 3);
        }
        if (v.dnd.chosen != None) {
            XConvertSelection(v.display, v.atoms[kXdndSelection], v.dnd.chosen,
                              v.atoms[kOurDropProperty], v.window, CurrentTime);
            v.dnd.requested = true;
        }
        return;
    }
    if (source != v.dnd.source || !v.dnd.source)
        return;
    if (type == v.atoms[kXdndPosition]) {
        const int rootX = static_cast<int>((e.data.l[2] >> 16) & 0xffff);
        const int rootY = static_cast<int>(e.data.l[2] & 0xffff);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(v.display, v.root, v.window, rootX, rootY, &x, &y, &child);
        v.dnd.where = CPoint(x, y);
        v.dnd.havePosition = true;
        if (v.dnd.entered) {
            if (v.frame)
                v.frame->onDragMove(v.dnd.container, v.dnd.where);
        } else {
            dndEnterFrame(v);
        }
        const bool accept = v.dnd.chosen != None;
        sendClientMessage(v, source, v.atoms[kXdndStatus], static_cast<long>(v.window),
                          accept ? 3 : 2, 0, 0,
                          accept ? static_cast<long>(v.atoms[kXdndActionCopy]) : 0);
    } else if (type == v.atoms[kXdndLeave]) {
        if (v.dnd.entered && v.frame) {
            v.frame->onDragLeave(v.dnd.container, v.dnd.where);
            v.frame->setCursor(kCursorDefault);
        }
        endDnd(v);
    } else if (type == v.atoms[kXdndDrop]) {
        if (v.dnd.haveData || !v.dnd.requested)
            dndDrop(v);
        else
            v.dnd.dropPending = true;
    }
}

void dispatch(X11View& v, XEvent& e);

// --- text fields ----------------------------------------------------------

std::vector<X11TextField*> gFields;

X11TextField* asField(void* field)
{
    auto* f = static_cast<X11TextField*>(field);
    if (!f || std::find(gFields.begin(), gFields.end(), f) == gFields.end())
        return nullptr;
    return f;
}

X11TextField* openField(X11View& v)
{
    for (auto it = v.fields.rbegin(); it != v.fields.rend(); ++it)
        if (!(*it)->removed)
            return *it;
    return nullptr;
}

std::string utf8(std::uint32_t cp)
{
    std::string out;
    if (cp == 0)
        return out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The edit's rectangle and visible rectangle in frame coordinates.
void placeField(X11TextField& f)
{
    CView* view = f.edit->getTextEditView();
    const CRect r = view->getViewSize();
    CPoint origin = r.getTopLeft();
    view->localToFrame(origin);
    f.field = CRect(origin, r.getSize());
    const CRect visibleLocal = view->getVisibleSize();
    CPoint vOrigin = visibleLocal.getTopLeft();
    view->localToFrame(vOrigin);
    f.visible = CRect(vOrigin, visibleLocal.getSize());
    if (f.visible.isEmpty())
        f.visible = CRect(f.field.left, f.field.top, f.field.left + 1, f.field.top + 1);
}

void setFont(cairo_t* cr, ITextEditModel* edit)
{
    CFontDesc* font = edit->getTextEditFont();
    if (!font)
        font = gNormalFont;
    cairo_font_face_t* face = font ? font->getPlatformFont() : nullptr;
    if (face)
        cairo_set_font_face(cr, face);
    cairo_set_font_size(cr,
                        font && font->getSize() > 0 ? static_cast<double>(font->getSize()) : 12.0);
}

double textWidth(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

void setColor(cairo_t* cr, CColor c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Where the text starts inside the field, for its alignment and scroll.
double textOrigin(X11TextField& f, cairo_t* cr)
{
    const double width = static_cast<double>(f.field.width());
    const double full = textWidth(cr, f.editor.text());
    double x = 3;
    if (full < width - 6) {
        switch (f.edit->getTextEditAlign()) {
        case kCenterText: x = (width - full) / 2; break;
        case kRightText: x = width - 3 - full; break;
        default: break;
        }
        f.scroll = 0;
    } else {
        // Keep the caret in view.
        const double caretX = 3 + textWidth(cr, f.editor.text().substr(0, f.editor.caret()));
        if (caretX - static_cast<double>(f.scroll) > width - 3)
            f.scroll = static_cast<long>(caretX - (width - 3));
        if (caretX - static_cast<double>(f.scroll) < 3)
            f.scroll = static_cast<long>(caretX - 3);
        if (f.scroll < 0)
            f.scroll = 0;
    }
    return x - static_cast<double>(f.scroll);
}

void drawField(X11TextField& f)
{
    X11View& v = *f.view;
    if (f.removed || !f.window || v.windowGone)
        return;
    const int w = static_cast<int>(f.visible.width());
    const int h = static_cast<int>(f.visible.height());
    cairo_surface_t* surface = cairo_xlib_surface_create(v.display, f.window, v.visual, w, h);
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        // The field lies at (field - visible) inside its window.
        cairo_translate(cr, static_cast<double>(f.field.left - f.visible.left),
                        static_cast<double>(f.field.top - f.visible.top));
        setColor(cr, f.edit->getTextEditBackColor());
        cairo_paint(cr);
        setFont(cr, f.edit);
        const std::string& text = f.editor.text();
        const double x0 = textOrigin(f, cr);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        const double height = static_cast<double>(f.field.height());
        const double baseline = (height - (fe.ascent + fe.descent)) / 2 + fe.ascent;
        if (f.editor.hasSelection()) {
            const double a = x0 + textWidth(cr, text.substr(0, f.editor.selectionStart()));
            const double b = x0 + textWidth(cr, text.substr(0, f.editor.selectionEnd()));
            cairo_set_source_rgb(cr, 0.55, 0.70, 0.95);
            cairo_rectangle(cr, a, 1, b - a, height - 2);
            cairo_fill(cr);
        }
        setColor(cr, f.edit->getTextEditFontColor());
        cairo_move_to(cr, x0, baseline);
        cairo_show_text(cr, text.c_str());
        const double caret = x0 + textWidth(cr, text.substr(0, f.editor.caret()));
        cairo_rectangle(cr, std::floor(caret), 2, 1, height - 4);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    XFlush(v.display);
}

// The caret offset nearest to x (window coordinates).
std::size_t offsetAt(X11TextField& f, long x)
{
    X11View& v = *f.view;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    setFont(cr, f.edit);
    const double x0 = textOrigin(f, cr);
    const double target = static_cast<double>(x + f.visible.left - f.field.left);
    const std::string& text = f.editor.text();
    std::size_t best = 0;
    double bestDistance = 1e30;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        const double d = std::abs(x0 + textWidth(cr, text.substr(0, i)) - target);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    (void)v;
    return best;
}

// A key in the open text field; it may end the editing, which removes the
// field: nothing of it is used after the command runs.
void fieldKey(X11View& v, X11TextField& f, XKeyEvent& event)
{
    char buffer[16];
    KeySym keysym = NoSymbol;
    XKeyEvent plain = event;
    plain.state &= ~(ControlMask | v.masks.alt | v.masks.super);
    XLookupString(&plain, buffer, sizeof buffer, &keysym, nullptr);
    const bool shift = event.state & ShiftMask;
    const bool control = event.state & ControlMask;
    const std::string typed = control ? std::string() : utf8(x11::unicodeForKeysym(keysym));
    const TextFieldEditor::Command command = f.editor.key(keysym, shift, control, typed);
    drawField(f);
    if (command == TextFieldEditor::kNone)
        return;
    CView* editView = f.edit->getTextEditView();
    CFrame* frame = v.frame;
    editView->remember();
    frame->remember();
    switch (command) {
    case TextFieldEditor::kCommit:
        f.edit->setTextEditReturnPressed();
        editView->looseFocus();
        break;
    case TextFieldEditor::kCancel:
        f.editor.cancel();
        editView->looseFocus();
        break;
    case TextFieldEditor::kNext:
    case TextFieldEditor::kPrevious:
        // Past the last view the host's window gets the keyboard back.
        if (!frame->advanceNextFocusView(editView, command == TextFieldEditor::kPrevious))
            handFocusBack(v, event.time);
        break;
    default: break;
    }
    frame->forget();
    editView->forget();
}

void fieldMouse(X11TextField& f, XEvent& e)
{
    if (e.type == ButtonPress && e.xbutton.button == 1) {
        if (f.clicks.press(1, static_cast<std::uint32_t>(e.xbutton.time), e.xbutton.x, e.xbutton.y))
            f.editor.selectAll();
        else
            f.editor.setCaret(offsetAt(f, e.xbutton.x), (e.xbutton.state & ShiftMask) != 0);
        drawField(f);
    } else if (e.type == MotionNotify && (e.xmotion.state & Button1Mask)) {
        f.editor.setCaret(offsetAt(f, e.xmotion.x), true);
        drawField(f);
    }
}

void destroyField(X11TextField& f)
{
    if (f.removed)
        return;
    f.removed = true;
    X11View& v = *f.view;
    if (f.window && !v.windowGone) {
        XDestroyWindow(v.display, f.window);
        --gLiveResources;
    }
    f.window = 0;
    CRect around = f.visible;
    around.inset(-15, -15);
    addDamage(v, around);
    v.fields.erase(std::find(v.fields.begin(), v.fields.end(), &f));
    gFields.erase(std::find(gFields.begin(), gFields.end(), &f));
    f.forget();
}

// --- tooltip --------------------------------------------------------------

constexpr CColor kTooltipBackground{255, 245, 194, 255};

class X11TooltipSurface : public ITooltipSurface
{
public:
    explicit X11TooltipSurface(X11View* v)
        : view(v)
    {
    }
    ~X11TooltipSurface() override { hide(); }

    void show(const std::string& t, long x, long y) override
    {
        text = t;
        X11View& v = *view;
        cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(probe);
        applyFont(cr);
        cairo_text_extents_t e;
        cairo_text_extents(cr, text.c_str(), &e);
        cairo_destroy(cr);
        cairo_surface_destroy(probe);
        width = static_cast<int>(e.x_advance) + 10;
        height = 18;
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(v.display, v.window, v.root, static_cast<int>(x), static_cast<int>(y),
                              &rx, &ry, &child);
        rx -= width / 2;
        if (!window) {
            XSetWindowAttributes a{};
            a.override_redirect = True;
            a.save_under = True;
            a.event_mask = ExposureMask;
            window =
                XCreateWindow(v.display, v.root, rx, ry, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWSaveUnder | CWEventMask, &a);
            ++gLiveResources;
        } else {
            XMoveResizeWindow(v.display, window, rx, ry, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
        }
        XMapRaised(v.display, window);
        draw();
    }
    void setAlpha(double a) override
    {
        alpha = a;
        if (!window)
            return;
        // Honoured by a compositing window manager; without one the tooltip
        // stays opaque until it goes.
        const unsigned long opacity = static_cast<unsigned long>(a * 4294967295.0);
        XChangeProperty(view->display, window,
                        XInternAtom(view->display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
        XFlush(view->display);
    }
    void hide() override
    {
        if (window) {
            XDestroyWindow(view->display, window);
            XFlush(view->display);
            window = 0;
            --gLiveResources;
        }
    }
    void draw()
    {
        if (!window)
            return;
        X11View& v = *view;
        cairo_surface_t* s = cairo_xlib_surface_create(v.display, window, v.visual, width, height);
        cairo_t* cr = cairo_create(s);
        setColor(cr, kTooltipBackground);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        applyFont(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 5, 13);
        cairo_show_text(cr, text.c_str());
        cairo_destroy(cr);
        cairo_surface_finish(s);
        cairo_surface_destroy(s);
        XFlush(v.display);
    }
    Window id() const { return window; }

private:
    static void applyFont(cairo_t* cr)
    {
        if (gNormalFontSmall && gNormalFontSmall->getPlatformFont())
            cairo_set_font_face(cr, gNormalFontSmall->getPlatformFont());
        cairo_set_font_size(cr, 11);
    }
    X11View* view;
    Window window = 0;
    std::string text;
    int width = 10;
    int height = 10;
    double alpha = 0.95;
};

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

// --- event dispatch -------------------------------------------------------

void dispatch(X11View& v, XEvent& e)
{
    CFrame* frame = v.frame;
    if (e.type == MappingNotify) {
        XRefreshKeyboardMapping(&e.xmapping);
        readModifierMasks(v);
        return;
    }
    if (e.xany.window == v.parent) {
        if (e.type == ConfigureNotify) {
            const long w = e.xconfigure.width;
            const long h = e.xconfigure.height;
            if (w != v.parentWidth || h != v.parentHeight) {
                v.parentWidth = w;
                v.parentHeight = h;
                setFrameSizeFromWindow(v, w, h);
            }
        }
        return;
    }
    if (!frame)
        return;
    for (X11TextField* f : v.fields) {
        if (f->removed || e.xany.window != f->window)
            continue;
        if (e.type == Expose && e.xexpose.count == 0)
            drawField(*f);
        else
            fieldMouse(*f, e);
        return;
    }
    if (CocoaTooltipWindow* tooltip = CocoaTooltipWindow::of(frame)) {
        auto* surface = dynamic_cast<X11TooltipSurface*>(tooltip->getSurface());
        if (surface && surface->id() == e.xany.window) {
            if (e.type == Expose && e.xexpose.count == 0)
                surface->draw();
            return;
        }
    }
    if (e.xany.window != v.window)
        return;
    switch (e.type) {
    case Expose:
        addDamage(v, CRect(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                           e.xexpose.y + e.xexpose.height));
        break;
    case ConfigureNotify:
        if (e.xconfigure.width != v.width || e.xconfigure.height != v.height)
            setFrameSizeFromWindow(v, e.xconfigure.width, e.xconfigure.height);
        break;
    case DestroyNotify: v.windowGone = true; break;
    case ButtonPress: {
        CPoint where(e.xbutton.x, e.xbutton.y);
        const long mods = x11::modifierBitsForXState(e.xbutton.state, v.masks);
        CMouseWheelAxis axis = kMouseWheelAxisY;
        float distance = 0;
        if (x11::wheelForXButton(e.xbutton.button, axis, distance)) {
            frame->onWheel(where, axis, distance, mods);
            break;
        }
        const long bit = x11::buttonBitForXButton(e.xbutton.button);
        if (!bit)
            break;
        v.extraButtons |= bit & (kButton4 | kButton5);
        long buttons = bit | mods;
        if (v.clicks.press(e.xbutton.button, static_cast<std::uint32_t>(e.xbutton.time), where.h,
                           where.v))
            buttons |= kDoubleClick;
        takeFocus(v, e.xbutton.time);
        v.drag.press(frame);
        frame->onMouseDown(where, buttons);
        break;
    }
    case ButtonRelease: {
        const long bit = x11::buttonBitForXButton(e.xbutton.button);
        if (!bit)
            break;
        v.extraButtons &= ~bit;
        CPoint where(e.xbutton.x, e.xbutton.y);
        v.drag.release(frame, where, bit | x11::modifierBitsForXState(e.xbutton.state, v.masks));
        break;
    }
    case MotionNotify: {
        // Only the latest position of a burst matters.
        XEvent later;
        while (XCheckTypedWindowEvent(v.display, v.window, MotionNotify, &later))
            e = later;
        CPoint where(e.xmotion.x, e.xmotion.y);
        const long buttons = x11::buttonBitsForXState(e.xmotion.state) | v.extraButtons |
                             x11::modifierBitsForXState(e.xmotion.state, v.masks);
        if (!v.drag.move(frame, where, buttons))
            frame->onMouseMoved(where, buttons);
        break;
    }
    case LeaveNotify:
        if (e.xcrossing.detail != NotifyInferior) {
            CPoint where(e.xcrossing.x, e.xcrossing.y);
            frame->onMouseExited(where, x11::modifierBitsForXState(e.xcrossing.state, v.masks));
        }
        break;
    case KeyPress:
    case KeyRelease: {
        if (X11TextField* field = openField(v)) {
            if (e.type == KeyPress)
                fieldKey(v, *field, e.xkey);
            break;
        }
        VstKeyCode key = keyFromEvent(v, e.xkey);
        const long result = e.type == KeyPress ? frame->onKeyDown(key) : frame->onKeyUp(key);
        if (result == 1)
            break;
        if (key.virt == VKEY_TAB) {
            if (e.type == KeyPress)
                handFocusBack(v, e.xkey.time);
        } else {
            forwardToParent(v, e);
        }
        break;
    }
    case ClientMessage: handleClientMessage(v, e.xclient); break;
    case SelectionNotify:
        if (e.xselection.selection == v.atoms[kXdndSelection] && v.dnd.requested &&
            !v.dnd.haveData) {
            readDropData(v, e.xselection);
            dndEnterFrame(v);
            if (v.dnd.dropPending)
                dndDrop(v);
        }
        break;
    default: break;
    }
}

} // namespace

// ---------------------------------------------------------------------------

X11WindowLayer::X11WindowLayer(const char* name)
    : displayName(name ? name : "")
{
}

X11WindowLayer::~X11WindowLayer() = default;

void* X11WindowLayer::createNSView(CFrame* frame, const CRect& size)
{
    if (!frame)
        return nullptr;
    const auto parent =
        static_cast<Window>(reinterpret_cast<std::uintptr_t>(frame->getSystemWindow()));
    if (!parent)
        return nullptr;
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        std::fprintf(stderr, "KIVGUI: cannot open the X display for the editor\n");
        return nullptr;
    }
    gOurDisplays.push_back(display);
    auto v = std::make_unique<X11View>();
    v->frame = frame;
    v->display = display;
    v->parent = parent;
    v->width = std::max(1L, size.width());
    v->height = std::max(1L, size.height());
    bool ok = false;
    {
        ErrorTrap trap(display);
        XWindowAttributes parentAttributes;
        if (XGetWindowAttributes(display, parent, &parentAttributes)) {
            v->root = parentAttributes.root;
            v->parentWidth = parentAttributes.width;
            v->parentHeight = parentAttributes.height;
            XSetWindowAttributes a{};
            a.background_pixmap = None; // we paint every pixel; no flash of a background
            a.bit_gravity = NorthWestGravity;
            a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                           LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
            v->window =
                XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(v->width),
                              static_cast<unsigned>(v->height), 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask, &a);
        }
        XSync(display, False);
        XWindowAttributes mine;
        if (v->window && XGetWindowAttributes(display, v->window, &mine)) {
            ok = true;
            v->visual = mine.visual;
            v->depth = mine.depth;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "KIVGUI: cannot make the editor window inside window 0x%lx\n",
                     static_cast<unsigned long>(parent));
        gOurDisplays.erase(std::find(gOurDisplays.begin(), gOurDisplays.end(), display));
        XCloseDisplay(display);
        return nullptr;
    }
    ++gLiveResources;
    {
        ErrorTrap trap(display);
        XSelectInput(display, parent, StructureNotifyMask);
        std::vector<char*> names;
        for (const char* n : kAtomNames)
            names.push_back(const_cast<char*>(n));
        XInternAtoms(display, names.data(), kAtomCount, False, v->atoms);
        const long version = kXdndVersion;
        XChangeProperty(display, v->window, v->atoms[kXdndAware], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        v->gc = XCreateGC(display, v->window, 0, nullptr);
        XSetGraphicsExposures(display, v->gc, False);
        readModifierMasks(*v);
        XDefineCursor(display, v->window, cursorFor(*v, kCursorDefault));
        XMapWindow(display, v->window);
        XFlush(display);
    }
    gViews.push_back(v.get());
    return v.release();
}

void X11WindowLayer::destroyNSView(void* view)
{
    X11View* v = asView(view);
    if (!v)
        return;
    gViews.erase(std::find(gViews.begin(), gViews.end(), v));
    if (gActiveView == v)
        gActiveView = nullptr;
    endDnd(*v);
    Display* display = v->display;
    {
        ErrorTrap trap(display);
        // The tooltip and text fields live no longer than the window.
        if (CocoaTooltipWindow* tooltip = CocoaTooltipWindow::of(v->frame))
            tooltip->forget();
        while (!v->fields.empty())
            destroyField(*v->fields.back());
        freeBackBuffer(*v);
        for (Cursor& c : v->cursors)
            if (c) {
                XFreeCursor(display, c);
                c = 0;
                --gLiveResources;
            }
        for (Cursor c : {v->blankCursor, v->textCursor})
            if (c) {
                XFreeCursor(display, c);
                --gLiveResources;
            }
        if (v->gc)
            XFreeGC(display, v->gc);
        XSelectInput(display, v->parent, NoEventMask);
        if (!v->windowGone)
            XDestroyWindow(display, v->window);
        --gLiveResources;
    }
    // cairo keeps per-display state (fonts uploaded to the server among
    // it); finishing its device releases that before the display goes.
    cairo_surface_t* probe = cairo_xlib_surface_create(
        display, DefaultRootWindow(display), DefaultVisual(display, DefaultScreen(display)), 1, 1);
    if (cairo_device_t* device = cairo_surface_get_device(probe)) {
        cairo_device_reference(device);
        cairo_surface_destroy(probe);
        cairo_device_finish(device);
        cairo_device_destroy(device);
    } else {
        cairo_surface_destroy(probe);
    }
    gOurDisplays.erase(std::find(gOurDisplays.begin(), gOurDisplays.end(), display));
    XCloseDisplay(display);
    delete v;
}

void X11WindowLayer::invalidNSViewRect(void* view, const CRect& rect)
{
    if (X11View* v = asView(view))
        addDamage(*v, rect);
}

void X11WindowLayer::resizeNSView(void* view, const CRect& rect)
{
    X11View* v = asView(view);
    if (!v || rect.width() <= 0 || rect.height() <= 0)
        return;
    if (rect.width() == v->width && rect.height() == v->height)
        return;
    v->width = rect.width();
    v->height = rect.height();
    ErrorTrap trap(v->display);
    if (!v->windowGone)
        XResizeWindow(v->display, v->window, static_cast<unsigned>(v->width),
                      static_cast<unsigned>(v->height));
    addDamage(*v, CRect(0, 0, v->width, v->height));
}

void X11WindowLayer::getSizeOfNSView(void* view, CRect* rect)
{
    X11View* v = asView(view);
    if (v && rect)
        *rect = CRect(0, 0, v->width, v->height);
}

bool X11WindowLayer::nsViewGetCurrentMouseLocation(void* view, CPoint& point)
{
    X11View* v = asView(view);
    if (!v || v->windowGone)
        return false;
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(v->display, v->window, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask))
        return false; // the pointer is on another screen
    point = CPoint(x, y);
    return true;
}

void X11WindowLayer::nsViewSetMouseCursor(CCursorType type)
{
    // The cursor belongs to the view whose event is being handled (or was
    // last); without one every view takes it.
    auto apply = [type](X11View& v) {
        v.cursor = type;
        applyCursor(v);
        XFlush(v.display);
    };
    if (gActiveView)
        apply(*gActiveView);
    else
        for (X11View* v : gViews)
            apply(*v);
}

void X11WindowLayer::nsViewScrollRect(void* view, const CRect& rect, const CPoint& distance)
{
    X11View* v = asView(view);
    if (!v)
        return;
    CRect area = rect;
    area.bound(CRect(0, 0, v->width, v->height));
    CRect source;
    CPoint destination;
    if (v->back && v->backWidth == v->width && v->backHeight == v->height &&
        x11::scrollCopy(area, distance, source, destination)) {
        XCopyArea(v->display, v->back, v->back, v->gc, static_cast<int>(source.left),
                  static_cast<int>(source.top), static_cast<unsigned>(source.width()),
                  static_cast<unsigned>(source.height()), static_cast<int>(destination.h),
                  static_cast<int>(destination.v));
        XCopyArea(v->display, v->back, v->window, v->gc, static_cast<int>(destination.h),
                  static_cast<int>(destination.v), static_cast<unsigned>(source.width()),
                  static_cast<unsigned>(source.height()), static_cast<int>(destination.h),
                  static_cast<int>(destination.v));
        // Damage not yet painted inside the area moves with the pixels.
        std::vector<CRect> moved;
        for (const CRect& d : v->damage) {
            CRect inside = d;
            inside.bound(area);
            if (!inside.isEmpty()) {
                inside.offset(distance.h, distance.v);
                moved.push_back(inside);
            }
        }
        for (const CRect& m : moved)
            addDamage(*v, m);
        for (const CRect& strip : x11::scrollUncoveredStrips(area, distance))
            addDamage(*v, strip);
    } else {
        addDamage(*v, area);
    }
}

int X11WindowLayer::currentMouseButton()
{
    X11View* v = gActiveView ? gActiveView : (gViews.empty() ? nullptr : gViews.back());
    if (!v)
        return 0;
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(v->display, v->root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    if (mask & Button1Mask)
        return 1;
    if (mask & Button3Mask)
        return 2;
    if (mask & Button2Mask)
        return 3;
    if (v->extraButtons & kButton4)
        return 4;
    if (v->extraButtons & kButton5)
        return 5;
    return 0;
}

int X11WindowLayer::currentModifiers()
{
    X11View* v = gActiveView ? gActiveView : (gViews.empty() ? nullptr : gViews.back());
    if (!v)
        return 0;
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(v->display, v->root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    return x11::layerModifiersForXState(mask, v->masks);
}

void X11WindowLayer::pumpNSViewEvents(void* view)
{
    X11View* v = asView(view);
    if (!v)
        return;
    X11View* previous = gActiveView;
    gActiveView = v;
    {
        ErrorTrap trap(v->display);
        // Bounded, so that a flood of events cannot hold the host's idle.
        for (int n = 0; n < 1000 && XPending(v->display) > 0; ++n) {
            XEvent e;
            XNextEvent(v->display, &e);
            dispatch(*v, e);
            if (!asView(view))
                break;
        }
    }
    gActiveView = asView(previous) ? previous : nullptr;
}

void X11WindowLayer::paintNSView(void* view)
{
    if (X11View* v = asView(view)) {
        ErrorTrap trap(v->display);
        paint(*v);
    }
}

void X11WindowLayer::modalIdle()
{
    const std::vector<X11View*> views = gViews;
    for (X11View* v : views) {
        if (!asView(v))
            continue;
        ErrorTrap trap(v->display);
        for (int n = 0; n < 1000 && XPending(v->display) > 0; ++n) {
            XEvent e;
            XNextEvent(v->display, &e);
            switch (e.type) {
            case ButtonPress:
            case ButtonRelease:
            case MotionNotify:
            case KeyPress:
            case KeyRelease:
            case LeaveNotify: break; // the alert has the user's attention
            default: dispatch(*v, e);
            }
        }
        if (v->frame && v->frame->isOpen())
            v->frame->invalidateDirtyViews();
        paint(*v);
    }
}

bool X11WindowLayer::GetMouseCocoa(double& x, double& y)
{
    X11View* v = gActiveView ? gActiveView : (gViews.empty() ? nullptr : gViews.back());
    x = y = 0;
    if (!v)
        return false;
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(v->display, v->root, &rootReturn, &child, &rootX, &rootY, &wx, &wy, &mask))
        return false;
    x = rootX;
    y = rootY;
    return true;
}

void X11WindowLayer::nsViewHidePointer(void* view, bool hide)
{
    if (X11View* v = asView(view)) {
        v->pointerHidden = hide;
        applyCursor(*v);
        XFlush(v->display);
    }
}

void X11WindowLayer::nsViewWarpPointer(void* view, double x, double y)
{
    if (X11View* v = asView(view)) {
        XWarpPointer(v->display, None, v->root, 0, 0, 0, 0, static_cast<int>(x),
                     static_cast<int>(y));
        XFlush(v->display);
    }
}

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

void* X11WindowLayer::addNSTextField(CFrame* frame, ITextEditModel* edit)
{
    X11View* v = frame ? asView(frame->getPlatformView()) : nullptr;
    if (!v || !edit || !edit->getTextEditView() || v->windowGone)
        return nullptr;
    ErrorTrap trap(v->display);
    auto* f = new X11TextField;
    f->view = v;
    f->edit = edit;
    const char* text = edit->getTextEditText();
    f->editor = TextFieldEditor(text ? text : "");
    placeField(*f);
    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    f->window = XCreateWindow(
        v->display, v->window, static_cast<int>(f->visible.left), static_cast<int>(f->visible.top),
        static_cast<unsigned>(f->visible.width()), static_cast<unsigned>(f->visible.height()), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &a);
    ++gLiveResources;
    if (!v->textCursor) {
        v->textCursor = XCreateFontCursor(v->display, 152 /* XC_xterm */);
        ++gLiveResources;
    }
    XDefineCursor(v->display, f->window, v->textCursor);
    XMapRaised(v->display, f->window);
    v->fields.push_back(f);
    gFields.push_back(f);
    // The keys come to the frame's window, which routes them to the field.
    takeFocus(*v, CurrentTime);
    drawField(*f);
    return f;
}

void X11WindowLayer::removeNSTextField(void* field)
{
    if (X11TextField* f = asField(field)) {
        ErrorTrap trap(f->view->display);
        destroyField(*f);
    }
}

void X11WindowLayer::moveNSTextField(void* field, ITextEditModel* edit)
{
    X11TextField* f = asField(field);
    if (!f || f->removed || (edit && edit != f->edit))
        return;
    X11View& v = *f->view;
    ErrorTrap trap(v.display);
    CRect before = f->visible;
    placeField(*f);
    XMoveResizeWindow(v.display, f->window, static_cast<int>(f->visible.left),
                      static_cast<int>(f->visible.top), static_cast<unsigned>(f->visible.width()),
                      static_cast<unsigned>(f->visible.height()));
    before.inset(-15, -15);
    addDamage(v, before);
    CRect after = f->visible;
    after.inset(-15, -15);
    addDamage(v, after);
    drawField(*f);
}

long X11WindowLayer::getNSTextFieldText(void* field, char* buffer, long maxLength)
{
    X11TextField* f = asField(field);
    if (!f)
        return IWindowLayer::getNSTextFieldText(field, buffer, maxLength);
    return copyTextForField(f->editor.text(), buffer, maxLength) ? 1 : 0;
}

void X11WindowLayer::nsViewSetTooltip(CView* view, const char* text)
{
    CFrame* frame = view ? view->getFrame() : nullptr;
    X11View* v = frame ? asView(frame->getPlatformView()) : nullptr;
    if (!v || v->windowGone)
        return;
    ErrorTrap trap(v->display);
    CocoaTooltipWindow* tooltip = CocoaTooltipWindow::of(frame);
    if (!tooltip)
        tooltip = new CocoaTooltipWindow(frame, std::make_unique<X11TooltipSurface>(v));
    tooltip->set(view, text);
}

void X11WindowLayer::nsViewRemoveTooltip(CView* view, bool immediately)
{
    CFrame* frame = view ? view->getFrame() : nullptr;
    CocoaTooltipWindow* tooltip = CocoaTooltipWindow::of(frame);
    if (!tooltip)
        return;
    if (immediately)
        tooltip->forget();
    else
        tooltip->startFade();
}

unsigned long X11WindowLayer::textFieldWindow(void* field)
{
    X11TextField* f = asField(field);
    return f && !f->removed ? f->window : 0;
}

unsigned long X11WindowLayer::tooltipWindow(CFrame* frame)
{
    CocoaTooltipWindow* tooltip = CocoaTooltipWindow::of(frame);
    auto* surface = tooltip ? dynamic_cast<X11TooltipSurface*>(tooltip->getSurface()) : nullptr;
    return surface ? surface->id() : 0;
}

unsigned long X11WindowLayer::nativeWindow(void* view)
{
    X11View* v = asView(view);
    return v ? v->window : 0;
}

void* X11WindowLayer::nativeDisplay(void* view)
{
    X11View* v = asView(view);
    return v ? v->display : nullptr;
}

long X11WindowLayer::liveResources()
{
    return gLiveResources;
}

} // namespace KIVGUI
