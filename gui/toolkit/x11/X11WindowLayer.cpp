#include "gui/toolkit/x11/X11WindowLayer.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/X11Translate.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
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
    explicit ErrorTrap(Display* d) : display(d)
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

enum AtomIndex
{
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
    "XdndAware",     "XdndEnter",  "XdndPosition",   "XdndStatus",       "XdndLeave",
    "XdndDrop",      "XdndFinished", "XdndSelection", "XdndTypeList",    "XdndActionCopy",
    "text/uri-list", "UTF8_STRING", "text/plain;charset=utf-8", "INCR", "KIVGUI_DROP",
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
    CCursorType cursor = kCursorDefault;
    bool pointerHidden = false;
    ProgramDragMachine drag;
    XdndState dnd;
    Atom atoms[kAtomCount] = {};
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
        v.cursors[i] = XCreateFontCursor(v.display, x11::fontCursorShape(static_cast<CCursorType>(i)));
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
    v.backSurface = cairo_xlib_surface_create(v.display, v.back, v.visual,
                                              static_cast<int>(v.width), static_cast<int>(v.height));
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
    XSendEvent(v.display, v.parent, True,
               event.type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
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
    if (e.xany.window != v.window || !frame)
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
    case DestroyNotify:
        v.windowGone = true;
        break;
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
    case ClientMessage:
        handleClientMessage(v, e.xclient);
        break;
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

X11WindowLayer::X11WindowLayer(const char* name) : displayName(name ? name : "") {}

X11WindowLayer::~X11WindowLayer() = default;

void* X11WindowLayer::createNSView(CFrame* frame, const CRect& size)
{
    if (!frame)
        return nullptr;
    const auto parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(frame->getSystemWindow()));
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
            v->window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(v->width),
                                      static_cast<unsigned>(v->height), 0, CopyFromParent,
                                      InputOutput, CopyFromParent,
                                      CWBackPixmap | CWBitGravity | CWEventMask, &a);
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
        freeBackBuffer(*v);
        for (Cursor& c : v->cursors)
            if (c) {
                XFreeCursor(display, c);
                c = 0;
                --gLiveResources;
            }
        if (v->blankCursor) {
            XFreeCursor(display, v->blankCursor);
            --gLiveResources;
        }
        if (v->gc)
            XFreeGC(display, v->gc);
        XSelectInput(display, v->parent, NoEventMask);
        if (!v->windowGone)
            XDestroyWindow(display, v->window);
        --gLiveResources;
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
