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

void X11WindowLayer::paintNSView(void* view)
{
    if (X11View* v = asView(view)) {
        ErrorTrap trap(v->display);
        paint(*v);
    }
}
} // namespace KIVGUI
