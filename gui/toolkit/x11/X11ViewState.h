// The X11 window layer's own state, shared by its parts: the window and its
// events (X11WindowLayer.cpp), painting (X11Painting.cpp), drops from other
// programs (X11Dnd.cpp), the pop-up menu (X11PopupMenu.cpp), the text field
// (X11TextFieldWindow.cpp) and the tooltip (X11TooltipSurface.cpp).
//
// UI threads. A view's own thread pumps, paints and looks it up; a host may
// close an editor on another thread, which takes the view out of its
// thread's list (under that list's lock) and destroys it there. Not for use
// outside this folder.
#pragma once

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/x11/ThreadViewLists.h"
#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/FrameEvents.h"
#include "gui/toolkit/x11/TextFieldEditor.h"
#include "gui/toolkit/x11/TooltipWindow.h"
#include "gui/toolkit/x11/X11Translate.h"
#include "gui/toolkit/x11/XdndAtoms.h"

#include <X11/Xlib.h>
#include <cairo.h>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KIVGUI {
namespace x11layer {

// X windows, pixmaps and cursors that the views hold now, in every instance
// (editors of several instances open on several UI threads).
extern std::atomic<long> gLiveResources;

// X errors. Xlib's error handler is one per process and the host relies on
// its own. From the first of our connections opening to the last closing,
// our handler is installed, once: it swallows the errors of our connections
// (a parent the host destroyed first, a drag source that went away) and
// passes every other error to the handler that was there before it, which
// is never our own. When the last connection has closed (and when the
// library is unloaded) the host's handler is put back, whatever cairo's own
// saving and restoring of the handler on several threads left installed.
// Any thread.
void addOurDisplay(Display* d);    // right after opening it
void removeOurDisplay(Display* d); // after XCloseDisplay has returned
// Closes one of our connections, then removes it.
void closeOurDisplay(Display* d);

// Around a group of our requests: their errors have arrived (and were
// swallowed) when it ends.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* d);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* display;
};

// The layer's atoms after the protocol's.
enum AtomIndex {
    kTextUriList = kXdndAtomCount,
    kUtf8String,
    kTextPlainUtf8,
    kIncr,
    kOurDropProperty,
    kAtomCount
};
extern const char* const kOwnAtomNames[kAtomCount - static_cast<int>(kXdndAtomCount)];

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
};

struct X11View;
struct X11TextField;

// The views and text fields of one UI thread.
using ThreadViews = ThreadViewLists<X11View, X11TextField>;

// The calling thread's.
const std::shared_ptr<ThreadViews>& threadViews();
// The calling thread's views as they are now.
std::vector<X11View*> viewsOfThisThread();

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

struct X11View : public x11::IFramePort
{
    std::shared_ptr<ThreadViews> home; // the thread that opened it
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
    bool mapped = false;
    bool pointerInside = false;

    Pixmap back = 0;
    long backWidth = 0;
    long backHeight = 0;
    cairo_surface_t* backSurface = nullptr;
    GC gc = nullptr;
    std::vector<CRect> damage;

    x11::ModifierMasks masks;
    x11::DoubleClickDetector clicks;
    // The server's stamp of the last button press (a menu it opens judges
    // that click's release by it).
    std::uint32_t lastPressTime = 0;
    long extraButtons = 0; // kButton4/kButton5 held (X has no state mask for them)
    Cursor cursors[10] = {};
    Cursor blankCursor = 0;
    Cursor textCursor = 0;
    CCursorType cursor = kCursorDefault;
    bool pointerHidden = false;
    // The frame's event handlers, by the rules both layers share.
    std::unique_ptr<x11::FrameEventHandler> events;
    XdndState dnd;
    Atom atoms[kAtomCount] = {};
    std::vector<X11TextField*> fields;

    bool windowActive() const override { return mapped && !windowGone; }
    bool pointerOverFrame() const override { return pointerInside; }
};

// A host may give the editors of several instances UI threads of their own;
// each pumps, paints and looks up only what it opened (threadViews()).
extern thread_local X11View* gActiveView;

// The view or field behind a handle; null when it is not (or no longer) one
// of the calling thread's.
X11View* asView(void* view);
X11TextField* asField(void* field);

// Window and events.
void readModifierMasks(X11View& v);
Cursor cursorFor(X11View& v, CCursorType type);
void applyCursor(X11View& v);
void setFrameSizeFromWindow(X11View& v, long w, long h);
void takeFocus(X11View& v, Time time);
void handFocusBack(X11View& v, Time time);
void forwardToParent(X11View& v, XEvent event);
VstKeyCode keyFromEvent(X11View& v, XKeyEvent event);
void dispatch(X11View& v, XEvent& e);

// Painting.
void addDamage(X11View& v, CRect r);
void freeBackBuffer(X11View& v);
void paint(X11View& v);

// Drops from other programs.
void endDnd(X11View& v);
void dndEnterFrame(X11View& v);
void dndDrop(X11View& v);
void readDropData(X11View& v, const XSelectionEvent& e);
void handleClientMessage(X11View& v, const XClientMessageEvent& e);

// Text fields.
X11TextField* openField(X11View& v);
void placeField(X11TextField& f);
void drawField(X11TextField& f);
void fieldKey(X11View& v, X11TextField& f, XKeyEvent& event);
// Ends the editing as Return does (the typed text is taken); f is gone after.
void commitField(X11TextField& f);
void fieldMouse(X11TextField& f, XEvent& e);
void destroyField(X11TextField& f);
double textWidth(cairo_t* cr, const std::string& text);
void setColor(cairo_t* cr, CColor c);

// The tooltip: a small override-redirect window of its own.
class X11TooltipSurface : public ITooltipSurface
{
public:
    explicit X11TooltipSurface(X11View* v);
    ~X11TooltipSurface() override;

    void show(const std::string& t, long x, long y) override;
    void setAlpha(double a) override;
    void hide() override;
    void draw();
    Window id() const { return window; }

private:
    static void applyFont(cairo_t* cr);
    X11View* view;
    Window window = 0;
    std::string text;
    int width = 10;
    int height = 10;
    double alpha = 0.95;
};

} // namespace x11layer
} // namespace KIVGUI
