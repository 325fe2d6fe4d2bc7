/*
 * Shows a tooltip as a small X window of its own and connects the toolkit's tooltip calls to it.
 * show measures the text, places and maps the window and calls draw, which paints it with cairo.
 * The first show creates the window, later ones move it and hide destroys it, so a nonzero window
 * id is the sign that there is something to draw on or fade. The X11WindowLayer functions reach
 * the surface through the frame's CocoaTooltipWindow.
 */
#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/x11/X11ViewState.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CairoText.h"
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

namespace {

constexpr CColor kTooltipBackground{255, 245, 194, 255};

} // namespace

X11TooltipSurface::X11TooltipSurface(X11View* v)
    : view(v)
{
}

// The view is a borrowed pointer and hide goes through its display, so the view must outlive a
// surface whose window still exists.
X11TooltipSurface::~X11TooltipSurface()
{
    hide();
}

void X11TooltipSurface::show(const std::string& t, long x, long y)
{
    text = t;
    X11View& v = *view;
    // The window's size depends on the text, so the text is measured on a throwaway 1x1 image
    // before there is a window.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(probe);
    cairo_text_extents_t e;
    {
        const CairoTextScope scope(cr);
        applyFont(cr);
        cairo_text_extents(cr, text.c_str(), &e);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
    // The 10 leaves 5 pixels on either side, matching the x of 5 where draw starts the text. An
    // advance of 61.7 gives 71.
    width = static_cast<int>(e.x_advance) + 10;
    height = 18;
    int rx = 0, ry = 0;
    Window child = 0;
    // The tooltip is a child of the root, so the point is converted from the view's window to root
    // coordinates. It marks the tooltip's middle: rx 400 with width 71 becomes 365.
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
    // With override_redirect set the window manager does not intercept the map, so draw can follow
    // at once without waiting for an Expose event.
    XMapRaised(v.display, window);
    draw();
}

void X11TooltipSurface::setAlpha(double a)
{
    alpha = a;
    if (!window)
        return;
    // Honoured by a compositing window manager; without one the tooltip
    // stays opaque until it goes.
    const unsigned long opacity = static_cast<unsigned long>(a * 4294967295.0);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The alpha must
    // lie within 0 to 1; 0.5 is sent as 2147483647.
    XChangeProperty(view->display, window,
                    XInternAtom(view->display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
    XFlush(view->display);
}

void X11TooltipSurface::hide()
{
    // Clearing the id makes a second hide harmless, lets the next show create a new window and
    // keeps gLiveResources balanced.
    if (window) {
        XDestroyWindow(view->display, window);
        XFlush(view->display);
        window = 0;
        --gLiveResources;
    }
}

void X11TooltipSurface::draw()
{
    if (!window)
        return;
    X11View& v = *view;
    cairo_surface_t* s = cairo_xlib_surface_create(v.display, window, v.visual, width, height);
    cairo_t* cr = cairo_create(s);
    setColor(cr, kTooltipBackground);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    // The half-pixel offset centres the line on the outermost pixels, so it stays sharp.
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    {
        const CairoTextScope scope(cr);
        applyFont(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 5, 13);
        cairo_show_text(cr, text.c_str());
    }
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    XFlush(v.display);
}

// show and draw both set the font here, so the measured width fits the drawn text. Without a
// platform font cairo's current face is kept.
void X11TooltipSurface::applyFont(cairo_t* cr)
{
    if (gNormalFontSmall && gNormalFontSmall->getPlatformFont())
        cairo_set_font_face(cr, gNormalFontSmall->getPlatformFont());
    cairo_set_font_size(cr, 11);
}

} // namespace x11layer

using namespace x11layer;

void X11WindowLayer::nsViewSetTooltip(CView* view, const char* text)
{
    CFrame* frame = view ? view->getFrame() : nullptr;
    X11View* v = frame ? asView(frame->getPlatformView()) : nullptr;
    if (!v || v->windowGone)
        return;
    ErrorTrap trap(v->display);
    CocoaTooltipWindow* tooltip = CocoaTooltipWindow::of(frame);
    // The first tooltip of a frame creates its CocoaTooltipWindow, which takes over the surface;
    // later calls look it up by frame.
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

unsigned long X11WindowLayer::tooltipWindow(CFrame* frame)
{
    CocoaTooltipWindow* tooltip = CocoaTooltipWindow::of(frame);
    auto* surface = tooltip ? dynamic_cast<X11TooltipSurface*>(tooltip->getSurface()) : nullptr;
    return surface ? surface->id() : 0;
}

} // namespace KIVGUI
