/*
 * Keeps a view's pixels in an off-screen pixmap and copies finished areas to its window.
 * Invalidated areas gather in the view's damage until paint runs the shared x11 back-buffer code,
 * which reaches XCB through XcbBackBufferCalls. answerRedraw instead draws one requested area at
 * once, on the same buffer.
 */
#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/XcbViewState.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/x11/BackBuffer.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace KIVGUI {
namespace xcblayer {

void addDamage(XcbView& v, CRect r)
{
    x11::addDamage(v.damage, r, v.width, v.height);
}

namespace {

// The buffer has the view's size, so source and target positions are the same. X takes 16-bit
// positions and sizes, so the rectangle should already lie within the view: a negative width would
// wrap to a huge one.
void copyToWindow(XcbView& v, const CRect& r)
{
    xcb_copy_area(v.connection, v.back, v.window, v.gc, static_cast<std::int16_t>(r.left),
                  static_cast<std::int16_t>(r.top), static_cast<std::int16_t>(r.left),
                  static_cast<std::int16_t>(r.top), static_cast<std::uint16_t>(r.width()),
                  static_cast<std::uint16_t>(r.height()));
}

// The back buffer's calls on the view's connection.
struct XcbBackBufferCalls
{
    static bool canHold(const XcbView& v) { return !v.windowGone && v.visual; }
    static xcb_pixmap_t makePixmap(XcbView& v)
    {
        // The id is made on the client side, so no reply is waited for. The pixmap takes the
        // view's depth because xcb_copy_area needs equal depths on both sides.
        const xcb_pixmap_t p = xcb_generate_id(v.connection);
        xcb_create_pixmap(v.connection, v.depth, p, v.window, static_cast<std::uint16_t>(v.width),
                          static_cast<std::uint16_t>(v.height));
        return p;
    }
    static cairo_surface_t* makeSurface(XcbView& v)
    {
        // Draws on v.back, so the pixmap must be stored there before this is called.
        return cairo_xcb_surface_create(v.connection, v.back, v.visual, static_cast<int>(v.width),
                                        static_cast<int>(v.height));
    }
    static void freePixmap(XcbView& v) { xcb_free_pixmap(v.connection, v.back); }
    // The text field lies over the frame.
    static CRect drawOver(XcbView& v)
    {
        // The empty rectangle says that nothing was drawn over the frame.
        if (!v.field)
            return CRect();
        drawField(v, *v.field);
        return v.field->visible;
    }
    static void copy(XcbView& v, const CRect& r) { copyToWindow(v, r); }
    static void flush(XcbView& v) { xcb_flush(v.connection); }
};

} // namespace

void freeBackBuffer(XcbView& v)
{
    x11::freeBackBuffer<XcbBackBufferCalls>(v);
}

void paint(XcbView& v)
{
    x11::paint<XcbBackBufferCalls>(v);
}

// A redraw request arrived: the area is drawn now, through the frame's draw
// context on the back buffer, and shown.
void answerRedraw(XcbView& v, const CRect& area)
{
    if (v.windowGone || !v.frame || !x11::ensureBackBuffer<XcbBackBufferCalls>(v))
        return;
    CDrawContext* context = x11::backBufferContext(v);
    // The frame has this context only while the request is handled. It is taken back before the
    // result is looked at, so a request that was not handled leaves none behind either.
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
    // Drawn after the frame, or the frame's new pixels would cover the field.
    if (v.field)
        drawField(v, *v.field);
    // Cairo may still hold drawing back; without this flush the server could copy old pixels.
    cairo_surface_flush(v.backSurface);
    // Clipped to the view, so a request wholly outside it copies nothing.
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
