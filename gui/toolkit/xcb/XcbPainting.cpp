#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/XcbViewState.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace KIVGUI {
namespace xcblayer {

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

namespace {

void copyToWindow(XcbView& v, const CRect& r)
{
    xcb_copy_area(v.connection, v.back, v.window, v.gc, static_cast<std::int16_t>(r.left),
                  static_cast<std::int16_t>(r.top), static_cast<std::int16_t>(r.left),
                  static_cast<std::int16_t>(r.top), static_cast<std::uint16_t>(r.width()),
                  static_cast<std::uint16_t>(r.height()));
}

} // namespace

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

} // namespace xcblayer

using namespace xcblayer;

void XcbWindowLayer::invalidNSViewRect(void* view, const CRect& rect)
{
    if (XcbView* v = asView(view))
        addDamage(*v, rect);
}

void XcbWindowLayer::nsViewScrollRect(void* view, const CRect& rect, const CPoint&)
{
    // Redrawn whole: the area's pixels are painted again at the next paint.
    if (XcbView* v = asView(view))
        addDamage(*v, rect);
}

void XcbWindowLayer::paintNSView(void* view)
{
    if (XcbView* v = asView(view))
        paint(*v);
}

} // namespace KIVGUI
