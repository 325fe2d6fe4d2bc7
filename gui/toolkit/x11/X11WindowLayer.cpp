#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/x11/X11ViewState.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/UiClock.h"
#include "gui/toolkit/x11/CairoDevice.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/LayerViewSteps.h"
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
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace KIVGUI {
namespace x11layer {

std::atomic<long> gLiveResources{0};

using ErrorHandler = int (*)(Display*, XErrorEvent*);

namespace {

int trapHandler(Display* display, XErrorEvent* error);

// A handler of cairo's own: cairo swaps in a handler that ignores every
// error around some of its calls and puts back what it found, on whichever
// thread draws, with nothing to order the swaps of several threads; such a
// handler left installed is not the host's.
bool isCairos(ErrorHandler handler)
{
    Dl_info info{};
    if (!handler || !dladdr(reinterpret_cast<void*>(handler), &info) || !info.dli_fname)
        return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    return std::strncmp(slash ? slash + 1 : info.dli_fname, "libcairo", 8) == 0;
}

// Xlib has one error handler per process. Ours is installed while any of
// our connections is open (editors of several instances, on several UI
// threads), so the bookkeeping is shared under a lock, held only for the
// bookkeeping itself: the handler runs with the display unlocked and the
// host's handler is called outside it. Installing when the first connection
// opens and giving back when the last has closed (after XCloseDisplay, in
// which cairo swaps the handler too) keeps every swap of cairo's on our
// connections inside that span.
struct ErrorTraps
{
    std::mutex lock;
    ErrorHandler host = nullptr; // what ours replaced; never ours
    bool installed = false;
    std::vector<Display*> displays;

    // Lock held. Puts the host's handler back where ours (or a handler of
    // cairo's) is installed; a handler someone else installed since stays.
    void giveBack()
    {
        const ErrorHandler now = XSetErrorHandler(host);
        if (now != trapHandler && now != host && !isCairos(now))
            XSetErrorHandler(now);
        installed = false;
    }

    // The library is being unloaded (or the process ends): no handler
    // pointing into it may stay installed.
    ~ErrorTraps()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (host)
            giveBack();
    }
};

ErrorTraps& errorTraps()
{
    static ErrorTraps traps;
    return traps;
}

int trapHandler(Display* display, XErrorEvent* error)
{
    ErrorHandler host = nullptr;
    {
        ErrorTraps& t = errorTraps();
        std::lock_guard<std::mutex> hold(t.lock);
        if (std::find(t.displays.begin(), t.displays.end(), display) != t.displays.end())
            return 0;
        host = t.host;
    }
    return host ? host(display, error) : 0;
}

std::mutex& connectionsLock()
{
    // libXext keeps a record of each extension's displays and frees it,
    // through a pointer it reads unlocked, when the last display using the
    // extension closes: two connections closing (or one opening) on two
    // threads at once can make it read the record freed. Our connections
    // open and close one at a time.
    static std::mutex lock;
    return lock;
}

} // namespace

void addOurDisplay(Display* d)
{
    ErrorTraps& t = errorTraps();
    std::lock_guard<std::mutex> hold(t.lock);
    if (!t.installed) {
        const ErrorHandler before = XSetErrorHandler(trapHandler);
        // Ours left installed (cairo put it back after we had given the
        // host's back) is not what we replace: the host's stays recorded.
        if (before != trapHandler && !(t.host && isCairos(before)))
            t.host = before;
        t.installed = true;
    }
    t.displays.push_back(d);
}

void closeOurDisplay(Display* d)
{
    {
        std::lock_guard<std::mutex> hold(connectionsLock());
        XCloseDisplay(d);
    }
    removeOurDisplay(d);
}

void removeOurDisplay(Display* d)
{
    ErrorTraps& t = errorTraps();
    std::lock_guard<std::mutex> hold(t.lock);
    // One entry: a connection opened since may have the same address.
    const auto it = std::find(t.displays.begin(), t.displays.end(), d);
    if (it != t.displays.end())
        t.displays.erase(it);
    if (t.displays.empty() && t.installed)
        t.giveBack();
}

ErrorTrap::ErrorTrap(Display* d)
    : display(d)
{
}

ErrorTrap::~ErrorTrap()
{
    XSync(display, False); // errors of our requests arrive while trapped
}

const char* const kOwnAtomNames[kAtomCount - static_cast<int>(kXdndAtomCount)] = {
    "text/uri-list", "UTF8_STRING", "text/plain;charset=utf-8", "INCR", "KIVGUI_DROP",
};

thread_local X11View* gActiveView = nullptr;

const std::shared_ptr<ThreadViews>& threadViews()
{
    return ThreadViews::ofThisThread();
}

std::vector<X11View*> viewsOfThisThread()
{
    return threadViews()->viewsNow();
}

X11View* asView(void* view)
{
    auto* v = static_cast<X11View*>(view);
    return v && threadViews()->holds(v) ? v : nullptr;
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
    const x11::Modifiers mods = x11::modifiersForXState(event.state, v.masks);
    // The character ignores every modifier but Shift (and the locks).
    event.state &= ~(ControlMask | v.masks.alt | v.masks.super);
    char buffer[16];
    KeySym keysym = NoSymbol;
    XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
    return x11::translateKey(keysym, x11::unicodeForKeysym(keysym), mods);
}

namespace {

bool insideView(const X11View& v, CPoint where)
{
    return where.h >= 0 && where.v >= 0 && where.h < v.width && where.v < v.height;
}

void onButtonPress(X11View& v, const XButtonEvent& e)
{
    const CPoint where(e.x, e.y);
    v.pointerInside = insideView(v, where);
    const x11::Modifiers mods = x11::modifiersForXState(e.state, v.masks);
    CMouseWheelAxis axis = kMouseWheelAxisY;
    float distance = 0;
    if (x11::wheelForXButton(e.button, axis, distance)) {
        v.events->wheel(where, axis == kMouseWheelAxisY, distance, x11::wheelButtonState(mods));
        return;
    }
    const long bit = x11::buttonBitForXButton(e.button);
    if (!bit)
        return;
    v.extraButtons |= bit & (kButton4 | kButton5);
    const auto time = static_cast<std::uint32_t>(e.time);
    const bool isDouble = v.clicks.press(e.button, time, where.h, where.v);
    v.lastPressTime = time;
    takeFocus(v, e.time);
    v.events->mouseDown(where, x11::mouseButtonState(bit, mods, isDouble ? 2 : 1));
}

void onButtonRelease(X11View& v, const XButtonEvent& e)
{
    const long bit = x11::buttonBitForXButton(e.button);
    if (!bit)
        return;
    v.extraButtons &= ~bit;
    const CPoint where(e.x, e.y);
    v.pointerInside = insideView(v, where);
    v.events->mouseUp(where,
                      x11::mouseButtonState(bit, x11::modifiersForXState(e.state, v.masks), 1));
}

void onMotion(X11View& v, XEvent& e)
{
    // Only the latest position of a burst matters.
    XEvent later;
    while (XCheckTypedWindowEvent(v.display, v.window, MotionNotify, &later))
        e = later;
    const CPoint where(e.xmotion.x, e.xmotion.y);
    v.pointerInside = insideView(v, where);
    const long held = x11::buttonBitsForXState(e.xmotion.state) | v.extraButtons;
    const long buttons =
        x11::mouseButtonState(held, x11::modifiersForXState(e.xmotion.state, v.masks), 1);
    if (held)
        v.events->mouseDragged(where, buttons);
    else
        v.events->mouseMoved(where, buttons);
}

void onLeave(X11View& v, const XCrossingEvent& e)
{
    if (e.detail == NotifyInferior)
        return;
    v.pointerInside = false;
    // The exit carries the modifiers held, as the Cocoa view's mouseExited:.
    v.events->trackingExited(true, CPoint(e.x, e.y), x11::modifierBitsForXState(e.state, v.masks));
}

void onFocusOut(X11View& v, const XFocusChangeEvent& e)
{
    v.events->setHasFocus(false);
    // The keyboard went to another window (the window deactivated, or the
    // host took it back): an open field ends as Return ends it. A grab (a
    // menu, the window manager's switcher) leaves it open.
    if (e.detail != NotifyInferior && e.detail != NotifyPointer && e.mode != NotifyGrab &&
        e.mode != NotifyUngrab)
        if (X11TextField* field = openField(v))
            commitField(*field);
}

// A key goes to the open text field, else to the frame; what the frame
// does not take goes on to the host (Tab hands it the keyboard).
void onKey(X11View& v, XEvent& e)
{
    const bool press = e.type == KeyPress;
    if (X11TextField* field = openField(v)) {
        if (press)
            fieldKey(v, *field, e.xkey);
        return;
    }
    const VstKeyCode key = keyFromEvent(v, e.xkey);
    const long result = press ? v.events->rawKeyDown(key) : v.events->keyUp(key);
    if (result == x11::kEventHandled)
        return;
    if (key.virt != VKEY_TAB)
        forwardToParent(v, e);
    else if (press)
        handFocusBack(v, e.xkey.time);
}

} // namespace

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
    case MapNotify: v.mapped = true; break;
    case UnmapNotify: v.mapped = false; break;
    case ButtonPress: onButtonPress(v, e.xbutton); break;
    case ButtonRelease: onButtonRelease(v, e.xbutton); break;
    case MotionNotify: onMotion(v, e); break;
    case LeaveNotify: onLeave(v, e.xcrossing); break;
    case FocusIn: v.events->setHasFocus(true); break;
    case FocusOut: onFocusOut(v, e.xfocus); break;
    case KeyPress:
    case KeyRelease: onKey(v, e); break;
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

} // namespace x11layer

using namespace x11layer;

namespace {

X11View* currentView()
{
    return threadViews()->activeOrLast(gActiveView);
}

// The pointer's button and modifier mask and its place on the screen; false
// when it is on another screen than the view's (the mask holds all the same).
bool queryPointer(X11View& v, unsigned int& mask, CPoint& root)
{
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    mask = 0;
    const bool same =
        XQueryPointer(v.display, v.root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    root = CPoint(rootX, rootY);
    return same;
}

unsigned int pointerMask(X11View& v)
{
    unsigned int mask = 0;
    CPoint root;
    queryPointer(v, mask, root);
    return mask;
}

} // namespace

// ---------------------------------------------------------------------------

const x11::LayerRules X11WindowLayer::kRules = {
    kCursorNotAllowed, // draggingEntered: shows the not-allowed cursor
    true,              // keyDown: ends only when the frame answers 1
    true,              // performDragOperation: answers what onDrop answered
};

X11WindowLayer::X11WindowLayer(const char* name)
    : displayName(name ? name : "")
{
}

X11WindowLayer::~X11WindowLayer() = default;

void* X11WindowLayer::createNSView(CFrame* frame, const CRect& size)
{
    const auto parent = static_cast<Window>(x11::hostWindowOf(frame));
    if (!parent)
        return nullptr;
    Display* display = nullptr;
    {
        std::lock_guard<std::mutex> hold(connectionsLock());
        display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    }
    if (!display) {
        std::fprintf(stderr, "KIVGUI: cannot open the X display for the editor\n");
        return nullptr;
    }
    addOurDisplay(display);
    auto v = std::make_unique<X11View>();
    v->home = threadViews();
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
                           LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask |
                           FocusChangeMask;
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
        closeOurDisplay(display);
        return nullptr;
    }
    ++gLiveResources;
    {
        ErrorTrap trap(display);
        XSelectInput(display, parent, StructureNotifyMask);
        std::vector<char*> names;
        for (const char* n : atomTableNames(kOwnAtomNames))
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
    v->events = std::make_unique<x11::FrameEventHandler>(*frame, *v, kRules);
    v->home->add(v.get());
    return v.release();
}

void X11WindowLayer::destroyNSView(void* view)
{
    auto* v = static_cast<X11View*>(view);
    if (!x11::closeOnAnyThread(v, gActiveView))
        return;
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
        v->events.reset();
        XSelectInput(display, v->parent, NoEventMask);
        if (!v->windowGone)
            XDestroyWindow(display, v->window);
        --gLiveResources;
    }
    // cairo's state for the display goes before the display.
    x11::finishCairoDevice(cairo_xlib_surface_create(
        display, DefaultRootWindow(display), DefaultVisual(display, DefaultScreen(display)), 1, 1));
    closeOurDisplay(display);
    delete v;
}

void X11WindowLayer::resizeNSView(void* view, const CRect& rect)
{
    X11View* v = asView(view);
    if (!x11::takeNewSize(v, rect))
        return;
    ErrorTrap trap(v->display);
    if (!v->windowGone)
        XResizeWindow(v->display, v->window, static_cast<unsigned>(v->width),
                      static_cast<unsigned>(v->height));
    addDamage(*v, CRect(0, 0, v->width, v->height));
}

void X11WindowLayer::getSizeOfNSView(void* view, CRect* rect)
{
    x11::viewSize(asView(view), rect);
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
    threadViews()->forActiveOrEach(gActiveView, apply);
}

int X11WindowLayer::currentMouseButton()
{
    X11View* v = currentView();
    return v ? x11::layerButtonForXState(pointerMask(*v), v->extraButtons) : 0;
}

int X11WindowLayer::currentModifiers()
{
    X11View* v = currentView();
    return v ? x11::layerModifiersForXState(pointerMask(*v), v->masks) : 0;
}

void X11WindowLayer::pumpNSViewEvents(void* view)
{
    X11View* v = asView(view);
    if (!v)
        return;
    threadViews()->whileActive(gActiveView, v, [v, view] {
        ErrorTrap trap(v->display);
        // Bounded, so that a flood of events cannot hold the host's idle.
        for (int n = 0; n < 1000 && XPending(v->display) > 0; ++n) {
            XEvent e;
            XNextEvent(v->display, &e);
            dispatch(*v, e);
            if (!asView(view))
                break;
        }
    });
}

void X11WindowLayer::waitForNSViewEvents(void* view, long timeoutMs)
{
    X11View* v = asView(view);
    if (!v) {
        IWindowLayer::waitForNSViewEvents(view, timeoutMs);
        return;
    }
    ErrorTrap trap(v->display);
    // XPending also sends what waits in the output buffer, and counts the
    // events Xlib has already read.
    if (XPending(v->display) > 0)
        return;
    pollfd p{ConnectionNumber(v->display), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::clamp(timeoutMs, 0L, 2147483647L)));
}

void X11WindowLayer::modalIdle()
{
    for (X11View* v : viewsOfThisThread()) {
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
    X11View* v = currentView();
    x = y = 0;
    if (!v)
        return false;
    unsigned int mask = 0;
    CPoint root;
    if (!queryPointer(*v, mask, root))
        return false;
    x = static_cast<double>(root.h);
    y = static_cast<double>(root.v);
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
    return gLiveResources.load();
}

} // namespace KIVGUI
