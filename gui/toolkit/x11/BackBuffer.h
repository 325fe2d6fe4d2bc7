// The back buffer both window layers paint a view through: a pixmap of the
// view's size that the frame draws into with cairo, then copied to the
// window where it was damaged, so that nothing half-drawn ever shows.
//
// View holds back (the pixmap, 0 for none), backWidth, backHeight,
// backSurface, damage, width, height, windowGone and frame. Calls gives the
// layer's X calls as static functions:
//   bool canHold(const View&)            the window can have a buffer now
//   auto makePixmap(View&)               a pixmap of the view's size (0: none)
//   cairo_surface_t* makeSurface(View&)  cairo's surface over v.back
//   void freePixmap(View&)               frees v.back
//   CRect drawOver(View&)                draws what lies over the frame into
//                                        the buffer; the area it drew
//   void copy(View&, const CRect&)       shows an area of the buffer
//   void flush(View&)                    sends what waits to the server
//
// UI thread of the view.
#pragma once

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CRect.h"

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace KIVGUI::x11 {

template <class Calls, class View>
void freeBackBuffer(View& v)
{
    if (v.backSurface) {
        cairo_surface_finish(v.backSurface);
        cairo_surface_destroy(v.backSurface);
        v.backSurface = nullptr;
    }
    if (v.back) {
        Calls::freePixmap(v);
        v.back = 0;
    }
    v.backWidth = v.backHeight = 0;
}

// A buffer of the view's size, made anew when the size changed (then all
// of it is damaged: it holds nothing yet); false when there can be none.
template <class Calls, class View>
bool ensureBackBuffer(View& v)
{
    if (v.back && v.backWidth == v.width && v.backHeight == v.height)
        return v.backSurface != nullptr;
    freeBackBuffer<Calls>(v);
    if (v.width <= 0 || v.height <= 0 || !Calls::canHold(v))
        return false;
    v.back = Calls::makePixmap(v);
    if (!v.back)
        return false;
    v.backWidth = v.width;
    v.backHeight = v.height;
    v.backSurface = Calls::makeSurface(v);
    if (cairo_surface_status(v.backSurface) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "KIVGUI: cannot draw into the editor window (cairo: %s)\n",
                     cairo_status_to_string(cairo_surface_status(v.backSurface)));
        freeBackBuffer<Calls>(v);
        return false;
    }
    v.damage.assign(1, CRect(0, 0, v.width, v.height));
    return true;
}

// The frame's draw context on the view's buffer (one reference, the
// caller's).
template <class View>
CDrawContext* backBufferContext(View& v)
{
    return new CDrawContext(v.frame, v.backSurface,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.window)));
}

// Paints the damaged areas: the frame draws them into the buffer, then what
// lies over the frame is drawn, and each area is shown in the window.
template <class Calls, class View>
void paint(View& v)
{
    if (v.damage.empty() || v.windowGone || !v.frame)
        return;
    if (!ensureBackBuffer<Calls>(v))
        return;
    std::vector<CRect> rects;
    rects.swap(v.damage);
    CDrawContext* context = backBufferContext(v);
    for (const CRect& r : rects)
        v.frame->drawRect(context, r);
    context->forget();
    const CRect over = Calls::drawOver(v);
    cairo_surface_flush(v.backSurface);
    for (const CRect& r : rects)
        Calls::copy(v, r);
    if (!over.isEmpty())
        Calls::copy(v, over);
    Calls::flush(v);
}

} // namespace KIVGUI::x11
