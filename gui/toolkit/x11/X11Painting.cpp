/*
 * Paints a view through an off-screen pixmap and copies the result to its window. Invalidation
 * only adds rectangles to the view's damage; paint() hands the view to the shared x11::paint
 * template, which reaches Xlib through X11BackBufferCalls. Scrolling shifts pixels that are
 * already in the pixmap and adds damage just for what the shift can't supply.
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
#include "gui/toolkit/x11/BackBuffer.h"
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

void addDamage(X11View& v, CRect r)
{
    x11::addDamage(v.damage, r, v.width, v.height);
}

namespace {

// The back buffer's calls on the view's display.
struct X11BackBufferCalls
{
    // The pixmap is created for v.window, so none can be made once that window is gone.
    static bool canHold(const X11View& v) { return !v.windowGone; }
    static Pixmap makePixmap(X11View& v)
    {
        const Pixmap p = XCreatePixmap(v.display, v.window, static_cast<unsigned>(v.width),
                                       static_cast<unsigned>(v.height),
                                       static_cast<unsigned>(v.depth));
        // The count goes up here and down in freePixmap(); the two must stay paired.
        if (p)
            ++gLiveResources;
        return p;
    }
    static cairo_surface_t* makeSurface(X11View& v)
    {
        // Wraps v.back, so the new pixmap has to be stored there before this is called.
        return cairo_xlib_surface_create(v.display, v.back, v.visual, static_cast<int>(v.width),
                                         static_cast<int>(v.height));
    }
    static void freePixmap(X11View& v)
    {
        XFreePixmap(v.display, v.back);
        --gLiveResources;
    }
    // The text fields and the tooltip are windows of their own.
    static CRect drawOver(X11View&) { return CRect(); }
    static void copy(X11View& v, const CRect& r)
    {
        // Pixmap and window share one coordinate system, so the source and destination corners are
        // the same.
        XCopyArea(v.display, v.back, v.window, v.gc, static_cast<int>(r.left),
                  static_cast<int>(r.top), static_cast<unsigned>(r.width()),
                  static_cast<unsigned>(r.height()), static_cast<int>(r.left),
                  static_cast<int>(r.top));
    }
    static void flush(X11View& v) { XFlush(v.display); }
};

} // namespace

void freeBackBuffer(X11View& v)
{
    x11::freeBackBuffer<X11BackBufferCalls>(v);
}

void paint(X11View& v)
{
    x11::paint<X11BackBufferCalls>(v);
}

} // namespace x11layer

using namespace x11layer;

void X11WindowLayer::invalidNSViewRect(void* view, const CRect& rect)
{
    if (X11View* v = asView(view))
        addDamage(*v, rect);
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
    // Pixels can be reused only while the pixmap has the view's present size. Otherwise, or when
    // scrollCopy() finds nothing to copy, the whole area is damaged instead.
    if (v->back && v->backWidth == v->width && v->backHeight == v->height &&
        x11::scrollCopy(area, distance, source, destination)) {
        XCopyArea(v->display, v->back, v->back, v->gc, static_cast<int>(source.left),
                  static_cast<int>(source.top), static_cast<unsigned>(source.width()),
                  static_cast<unsigned>(source.height()), static_cast<int>(destination.h),
                  static_cast<int>(destination.v));
        // The window is filled from the pixmap, not from itself: parts of a window covered by
        // others have no pixels to copy, while the pixmap has them all.
        XCopyArea(v->display, v->back, v->window, v->gc, static_cast<int>(destination.h),
                  static_cast<int>(destination.v), static_cast<unsigned>(source.width()),
                  static_cast<unsigned>(source.height()), static_cast<int>(destination.h),
                  static_cast<int>(destination.v));
        // Damage not yet painted inside the area moves with the pixels.
        std::vector<CRect> moved;
        // With a scroll by (0, -10), unpainted damage at 40 to 50 now shows its stale pixels at 30
        // to 40, so that place is damaged as well. The results are gathered in moved first because
        // addDamage() changes the list this loop walks.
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
        // The shift leaves strips with no valid source: an area 100 high scrolled up by 10 has
        // nothing to show at 90 to 100.
        for (const CRect& strip : x11::scrollUncoveredStrips(area, distance))
            addDamage(*v, strip);
    } else {
        addDamage(*v, area);
    }
}

void X11WindowLayer::paintNSView(void* view)
{
    if (X11View* v = asView(view)) {
        ErrorTrap trap(v->display);
        paint(*v);
    }
}
} // namespace KIVGUI
