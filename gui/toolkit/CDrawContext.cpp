/*
 * Turns toolkit calls into cairo calls on one surface. A drawing method runs beginDraw, which
 * saves the cairo state and applies clip and pen, then builds a path in surface coordinates,
 * paints it and ends with endDraw, which restores the state and reports the change through drawn.
 * Clip and pen position are stored with the offset already added, while points and rectangles get
 * it added as they arrive. The offscreen class gives the same machinery an image surface, private
 * or laid over a bitmap's pixels, and copies it elsewhere through the beginCGContext and
 * releaseCGContext pair.
 */
#include "gui/toolkit/CDrawContext.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CairoText.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CFrame.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace KIVGUI {

namespace {

// Images larger than this on either side are refused rather than allocated.
constexpr long kMaxImageSide = 32767;

// Maps 0..255 onto cairo's 0.0..1.0, so 255 gives exactly 1.0 and 0 exactly 0.0.
double component(unsigned char c)
{
    return c / 255.0;
}

// Text reaches us from file names and files; cairo puts its context into a
// lasting error state on invalid UTF-8, so bad sequences become '?'.
std::string validUtf8(const char* text)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char c = *p;
        // Stays 0 for a stray continuation byte or an impossible lead byte, which makes ok false
        // below and keeps kMin from being consulted.
        int len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0;
        // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // text stops here and nothing past the terminator is read. For C3 A9, cp starts as 3 and
        // becomes (3 << 6) | 0x29 = 0xE9.
        for (int i = 1; ok && i < len; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin holds the smallest code point that needs each length. C0 80 decodes to 0, below
        // 0x80, so it is refused and ends up as two '?', one for each byte.
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
            p += len;
        } else {
            out += '?';
            ++p;
        }
    }
    return out;
}

} // namespace

// Handles the axes first, which also keeps the slope from dividing by zero, then corrects the
// quadrant of the arctangent. Two equal points give 0.
long convertPoint2Angle(const CPoint& from, const CPoint& to)
{
    const long dx = to.h - from.h;
    const long dy = to.v - from.v; // positive downwards
    if (dx == 0)
        return dy < 0 ? 5760 : (dy > 0 ? 17280 : 0);
    if (dy == 0)
        return dx < 0 ? 11520 : 0;
    // dy is negated because y grows downwards while angles grow upwards.
    const double slope = static_cast<double>(-dy) / static_cast<double>(dx);
    double angle = std::atan(slope) * 3666.9298;
    // atan only covers the right half plane, so vectors to the left get half a turn added, and
    // those to the lower right a full turn to stay positive. For dx = -10, dy = -10 the slope is
    // -1, about -2880, and the result is 8640, or 135 degrees.
    if (dx < 0)
        angle += 11520;
    else if (dy > 0)
        angle += 23040;
    return static_cast<long>(angle);
}

// ---------------------------------------------------------------------------
// CDrawContext

CDrawContext::CDrawContext(CFrame* frame, cairo_surface_t* drawSurface, void* window)
    : pWindow(window), pFrame(frame)
{
    // Reads pFrame, which the initializer list has already set.
    resetClipRect();
    // The shared system font is held by reference until setFont or the destructor releases it. It
    // may be null, in which case text calls draw nothing and widths come back as -1.
    pFont = gSystemFont;
    if (pFont)
        pFont->remember();
    // Without a surface cr stays null and beginDraw refuses every call. The offscreen constructors
    // pass null and attach their own image later.
    if (drawSurface)
        attachSurface(drawSurface);
}

// Pending output is flushed while the surface is still held. A derived destructor may already have
// detached it; both calls then find null pointers and do nothing.
CDrawContext::~CDrawContext()
{
    if (pFont)
        pFont->forget();
    pFont = nullptr;
    synchronizeCGContext();
    detachSurface();
}

// Takes its own reference to the surface, so the caller keeps its own and must still destroy it.
// On failure surface and cr both end up null, which the rest of the class treats as nothing to
// draw on.
void CDrawContext::attachSurface(cairo_surface_t* s)
{
    detachSurface();
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return;
    surface = cairo_surface_reference(s);
    cr = cairo_create(surface);
    // cairo_create reports failure through an error context rather than null, so the status has to
    // be checked and that context still destroyed.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        detachSurface();
        return;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

// Destroys the cairo context before giving up the surface it draws on, and nulls both pointers so
// that a repeated call is harmless.
void CDrawContext::detachSurface()
{
    if (cr)
        cairo_destroy(cr);
    cr = nullptr;
    if (surface) {
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    surface = nullptr;
}

void CDrawContext::forget()
{
    // Must come first: dropping the reference may destroy this object.
    synchronizeCGContext();
    CBaseObject::forget();
}

bool CDrawContext::skipClipping() const
{
    return pFrame && pFrame->getSkipClipping();
}

// Stores the clip in surface coordinates. With an offset of (10, 20), a clip of (0, 0, 50, 50) is
// kept as (10, 20, 60, 70). A later setOffset does not move it, but changes what getClipRect
// reports.
void CDrawContext::setClipRect(const CRect& clip)
{
    clipRect = clip;
    clipRect.offset(offset.h, offset.v);
}

CRect& CDrawContext::getClipRect(CRect& clip) const
{
    clip = clipRect;
    clip.offset(-offset.h, -offset.v);
    return clip;
}

// The frame's view size is taken as surface coordinates, without the offset. A context without a
// frame gets a fixed 1000 x 1000 area.
void CDrawContext::resetClipRect()
{
    if (pFrame)
        clipRect = pFrame->getViewSize();
    else
        clipRect = CRect(0, 0, 1000, 1000);
}

void CDrawContext::setLineWidth(long width)
{
    frameWidth = width;
}

// Shares the given font when size and style already match, otherwise builds a new description with
// the same name. A 12 point font passed with size 14 and style -1 yields a new 14 point one in the
// font's own style. A null font leaves the current one in place.
void CDrawContext::setFont(CFontDesc* font, long size, long style)
{
    if (!font)
        return;
    CFontDesc* next = nullptr;
    if ((size < 1 || size == font->getSize()) && (style == -1 || style == font->getStyle())) {
        // Remember the new font before forgetting the old: they may be one.
        font->remember();
        next = font;
    } else {
        // No remember is needed here: the context keeps the reference the object is created with.
        next = new CFontDesc(font->getName(), size < 1 ? font->getSize() : size,
                             style == -1 ? font->getStyle() : style);
    }
    if (pFont)
        pFont->forget();
    pFont = next;
}

// Must run before cairo_save, since replacing the context discards its saved states and settings.
// If the surface itself has failed, the new context is in error as well and the result is false.
bool CDrawContext::usable()
{
    if (!cr)
        return false;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        // A failed call leaves a cairo context unusable: start a new one.
        cairo_destroy(cr);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    }
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// endDraw must follow exactly when this returns true; on false nothing has been saved. That is why
// callers test it last in their conditions, after the argument checks that may return early.
bool CDrawContext::beginDraw()
{
    if (!usable())
        return false;
    cairo_save(cr);
    if (!skipClipping()) {
        const CRect c = clipRect;
        // An inverted clip is clamped to zero size and hides everything. A negative width passed
        // to cairo would instead cover the area on the other side of the origin.
        cairo_rectangle(cr, static_cast<double>(c.left), static_cast<double>(c.top),
                        static_cast<double>(std::max(0L, c.width())),
                        static_cast<double>(std::max(0L, c.height())));
        cairo_clip(cr);
    }
    cairo_set_antialias(cr, drawMode == kAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, static_cast<double>(frameWidth));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    if (lineStyle == kLineOnOffDash) {
        // Dashes and gaps are as long as the line is wide, and at least 1 because cairo rejects a
        // pattern of zeros. Butt caps keep the gaps open: at width 3, square caps would add 1.5 at
        // both ends of each dash and close the 3 pixel gap.
        const double dash = static_cast<double>(std::max(1L, frameWidth));
        const double pattern[2] = {dash, dash};
        cairo_set_dash(cr, pattern, 2, 0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    } else {
        // Square caps make a one-pixel line cover both of its end pixels.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    }
    return true;
}

void CDrawContext::endDraw()
{
    // Undoes clip, pen and colour set since beginDraw, so nothing leaks into the next call.
    cairo_restore(cr);
    needsSync = true;
    drawn();
}

void CDrawContext::applyColor(CColor c)
{
    cairo_set_source_rgba(cr, component(c.red), component(c.green), component(c.blue),
                          component(c.alpha));
}

// Paints the current path and consumes it. The fill goes first so that it does not cover the inner
// half of the outline, and cairo_fill_preserve keeps the path for the stroke that follows.
void CDrawContext::strokeAndFill(CDrawStyle style)
{
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        applyColor(fillColor);
        if (style == kDrawFilled)
            cairo_fill(cr);
        else
            cairo_fill_preserve(cr);
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked) {
        applyColor(frameColor);
        cairo_stroke(cr);
    }
}

// The pen is kept in surface coordinates, so changing the offset later does not move it on the
// surface.
void CDrawContext::moveTo(const CPoint& point)
{
    penLoc = CPoint(point.h + offset.h, point.v + offset.v);
}

void CDrawContext::lineTo(const CPoint& point)
{
    const CPoint end(point.h + offset.h, point.v + offset.v);
    if (beginDraw()) {
        // An odd width is centred on pixel middles. A one-pixel line from (2, 3) to (5, 3) runs at
        // y 3.5 from 2.5 to 5.5, and its square caps extend it to 2..6, covering pixels 2 to 5 of
        // row 3.
        const double s = (frameWidth % 2) ? 0.5 : 0.0;
        cairo_move_to(cr, penLoc.h + s, penLoc.v + s);
        cairo_line_to(cr, end.h + s, end.v + s);
        applyColor(frameColor);
        cairo_stroke(cr);
        endDraw();
    }
    // The pen advances even when nothing could be drawn, so a chain of lineTo calls keeps its
    // positions.
    penLoc = end;
}

void CDrawContext::drawLines(const CPoint* points, long count)
{
    if (!points || count < 2 || !beginDraw())
        return;
    const double s = (frameWidth % 2) ? 0.5 : 0.0;
    // Points are taken in pairs as separate segments, not as a connected line. With five points
    // two segments are drawn and the last point is ignored. All of them share one stroke.
    for (long i = 0; i + 1 < count; i += 2) {
        cairo_move_to(cr, points[i].h + offset.h + s, points[i].v + offset.v + s);
        cairo_line_to(cr, points[i + 1].h + offset.h + s, points[i + 1].v + offset.v + s);
    }
    applyColor(frameColor);
    cairo_stroke(cr);
    endDraw();
}

void CDrawContext::drawPolygon(const CPoint* points, long count, CDrawStyle style, bool closePath)
{
    if (!points || count < 1 || !beginDraw())
        return;
    const double s = (frameWidth % 2) ? 0.5 : 0.0;
    cairo_move_to(cr, points[0].h + offset.h + s, points[0].v + offset.v + s);
    for (long i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].h + offset.h + s, points[i].v + offset.v + s);
    // This matters for the outline only; cairo closes an open path by itself when filling.
    if (closePath)
        cairo_close_path(cr);
    strokeAndFill(style);
    endDraw();
}

// Fill and outline need separate paths, since the fill spans the full rectangle while the outline
// runs along the middle of the border pixels.
void CDrawContext::drawRect(const CRect& rect, CDrawStyle style)
{
    if (rect.width() <= 0 || rect.height() <= 0 || !beginDraw())
        return;
    const double l = static_cast<double>(rect.left + offset.h);
    const double t = static_cast<double>(rect.top + offset.v);
    const double r = static_cast<double>(rect.right + offset.h);
    const double b = static_cast<double>(rect.bottom + offset.v);
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        cairo_rectangle(cr, l, t, r - l, b - t);
        applyColor(fillColor);
        cairo_fill(cr);
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked) {
        // The outline runs through (left, top + 1) .. (right - 1, bottom); an
        // odd width moves it by (0.5, -0.5) onto the border pixels.
        const double sx = (frameWidth % 2) ? 0.5 : 0.0;
        const double sy = (frameWidth % 2) ? -0.5 : 0.0;
        // For a rectangle (10, 20, 14, 23) and width 1 the path runs from (10.5, 20.5) to (13.5,
        // 22.5), so the stroke covers columns 10 to 13 and rows 20 to 22.
        cairo_move_to(cr, l + sx, t + 1 + sy);
        cairo_line_to(cr, r - 1 + sx, t + 1 + sy);
        cairo_line_to(cr, r - 1 + sx, b + sy);
        cairo_line_to(cr, l + sx, b + sy);
        cairo_close_path(cr);
        applyColor(frameColor);
        cairo_stroke(cr);
    }
    endDraw();
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style)
{
    const long w = rect.width();
    const long h = rect.height();
    if (w <= 0 || h <= 0 || !beginDraw())
        return;
    const double cx = rect.left + offset.h + w / 2.0;
    const double cy = rect.top + offset.v + h / 2.0;
    if (w == h) {
        // Clears the dash, so a circle has a solid outline in either line style, while other
        // ellipses keep the dash.
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_arc(cr, cx, cy, w / 2.0, 0, 2 * std::numbers::pi);
    } else {
        // Scales a unit circle to the two radii. The scale is undone before stroking because cairo
        // keeps the finished path but would otherwise stretch the pen too: for 40 x 20, a
        // one-pixel line would become 20 wide and 10 high.
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, w / 2.0, h / 2.0);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
    }
    cairo_close_path(cr);
    strokeAndFill(style);
    endDraw();
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style)
{
    // Radii are whole pixels: a rectangle 5 wide gives radius 2, and one only 1 wide gives 0 and
    // draws nothing, which also avoids a zero scale that would put cairo into an error state.
    const long rx = rect.width() / 2;
    const long ry = rect.height() / 2;
    if (rx <= 0 || ry <= 0 || !beginDraw())
        return;
    const double cx = static_cast<double>(rect.left + offset.h + rx);
    const double cy = static_cast<double>(rect.top + offset.v + ry);
    // Toolkit angle a (0 at the top, counter-clockwise on screen) is cairo's
    // -90 - a degrees (0 at the right, clockwise on a y-down surface).
    const double toRad = std::numbers::pi / 180.0;
    const double a0 = (-90.0 - startAngle) * toRad;
    const double a1 = (-90.0 - endAngle) * toRad;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, static_cast<double>(rx), static_cast<double>(ry));
    cairo_new_path(cr);
    // Sweeps counter-clockwise on screen from start to end. Angles 0 to 90 become -90 to -180, the
    // top left quarter. For 90 to 0 cairo lowers the end by a full turn, from -90 to -450, and
    // draws the other three quarters. The arc stays open, so a fill is bounded by its chord.
    cairo_arc_negative(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
    strokeAndFill(style);
    endDraw();
}

void CDrawContext::drawPoint(const CPoint& point, CColor color)
{
    if (!beginDraw())
        return;
    // Filled as a 1 x 1 square rather than stroked, so line width and style have no effect.
    cairo_rectangle(cr, static_cast<double>(point.h + offset.h),
                    static_cast<double>(point.v + offset.v), 1, 1);
    applyColor(color);
    cairo_fill(cr);
    endDraw();
}

// The end and the control point are placed one pixel higher than given, the start is not. The pen
// is stored with the same shift, so a following curve begins exactly where this one ended.
void CDrawContext::curveTo(const CPoint& end, const CPoint& control)
{
    const double x0 = static_cast<double>(penLoc.h);
    const double y0 = static_cast<double>(penLoc.v);
    const double cx = static_cast<double>(control.h + offset.h);
    const double cy = static_cast<double>(control.v + offset.v - 1);
    const double x2 = static_cast<double>(end.h + offset.h);
    const double y2 = static_cast<double>(end.v + offset.v - 1);
    if (beginDraw()) {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, x0, y0);
        // cairo has only cubic curves. Moving two thirds of the way from each end towards the
        // control point gives the same quadratic: with x values 0, 30 and 60 for pen, control and
        // end, the cubic controls lie at 20 and 40.
        cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0),
                       x2 + 2.0 / 3.0 * (cx - x2), y2 + 2.0 / 3.0 * (cy - y2), x2, y2);
        applyColor(frameColor);
        cairo_stroke(cr);
        endDraw();
    }
    penLoc = CPoint(end.h + offset.h, end.v + offset.v - 1);
}

// Chains quadratic curves from the pen, each starting at the previous end, and closes the shape
// with a straight line back to the pen. Unlike curveTo it applies no vertical shift. A count of 0
// draws nothing and leaves the pen alone, so null arrays are accepted then.
void CDrawContext::closedCurveTo(const CPoint* points, const CPoint* controls, long count)
{
    if (count > 0 && (!points || !controls))
        return;
    double x0 = static_cast<double>(penLoc.h);
    double y0 = static_cast<double>(penLoc.v);
    if (beginDraw()) {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, x0, y0);
        for (long i = 0; i < count; ++i) {
            const double cx = static_cast<double>(controls[i].h + offset.h);
            const double cy = static_cast<double>(controls[i].v + offset.v);
            const double x2 = static_cast<double>(points[i].h + offset.h);
            const double y2 = static_cast<double>(points[i].v + offset.v);
            cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0),
                           x2 + 2.0 / 3.0 * (cx - x2), y2 + 2.0 / 3.0 * (cy - y2), x2, y2);
            x0 = x2;
            y0 = y2;
        }
        cairo_close_path(cr);
        if (count > 0)
            strokeAndFill(kDrawFilledAndStroked);
        else
            cairo_new_path(cr);
        endDraw();
    }
    if (count > 0)
        penLoc = CPoint(points[count - 1].h + offset.h, points[count - 1].v + offset.v);
}

void CDrawContext::drawStringUTF8(const char* rawText, const CPoint& where, bool antialias)
{
    if (!rawText || !pFont || !cr || pFont->getSize() <= 0)
        return;
    // Has to stay alive until drawText returns, because text points into it.
    const std::string valid = validUtf8(rawText);
    const char* text = valid.c_str();
    // Borrowed from the font; nothing here destroys it.
    cairo_font_face_t* face = pFont->getPlatformFont();
    if (!face || !beginDraw())
        return;
    drawText(face, text, where, antialias);
    endDraw();
}

void CDrawContext::drawText(cairo_font_face_t* face, const char* text, const CPoint& where,
                            bool antialias)
{
    const CairoTextScope scope(cr);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, static_cast<double>(pFont->getSize()));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options,
                                     antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // getStringWidthUTF8 measures with the same setting. The two must agree, or right-aligned and
    // centred text would not land where its measured width says.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    const double x = static_cast<double>(where.h + offset.h);
    const double y = static_cast<double>(where.v + offset.v);
    applyColor(fontColor);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
    if (pFont->getStyle() & kUnderlineFace) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, text, &ext);
        // cairo_show_text leaves a current point behind, which is cleared before the underline
        // starts. At y + 1.5 and width 1 the line fills the pixel row from y + 1 to y + 2.
        cairo_new_path(cr);
        cairo_set_line_width(cr, 1);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, x, y + 1.5);
        cairo_line_to(cr, x + ext.x_advance, y + 1.5);
        cairo_stroke(cr);
    }
}

void CDrawContext::drawStringUTF8(const char* text, const CRect& rect, CHoriTxtAlign align,
                                  bool antialias)
{
    if (!text || !pFont)
        return;
    // A negative width means the text cannot be measured, so nothing is drawn and the clip is
    // untouched.
    const long width = getStringWidthUTF8(text);
    if (width < 0)
        return;
    long x = rect.left;
    if (align == kRightText)
        x = rect.right - width;
    else if (align == kCenterText)
        x = centredTextLeft(rect, width);
    // For a rectangle from 0 to 20 and font size 12 this gives 20 + 6 - 1 - 10 = 15. Both
    // divisions drop fractions.
    const long y = rect.bottom + pFont->getSize() / 2 - 1 - (rect.bottom - rect.top) / 2;

    // The clip is changed for this one string and then put back. The round trip through
    // getClipRect and setClipRect is exact because the offset does not change in between.
    CRect oldClip;
    getClipRect(oldClip);
    CRect clip = rect;
    clip.bound(oldClip);
    setClipRect(clip);
    drawStringUTF8(text, CPoint(x, y), antialias);
    setClipRect(oldClip);
}

long centredTextLeft(const CRect& rect, long width)
{
    // For a rectangle from 0 to 100 a width of 30 starts at 35. A width of 31 gives 34.5, cut to
    // 34; the cast rounds towards zero.
    return static_cast<long>(rect.left + (rect.right - rect.left) / 2.0 - width / 2.0);
}

void CDrawContext::drawString(const char* text, const CRect& rect, short, CHoriTxtAlign align)
{
    // The short argument is ignored, and the text is antialiased whatever the draw mode.
    drawStringUTF8(text, rect, align, true);
}

// Returns -1 when there is no text, font or usable context, so callers can tell failure from the 0
// of an empty string. It needs an attached surface although nothing is painted, and leaves
// needsSync alone.
long CDrawContext::getStringWidthUTF8(const char* rawText)
{
    if (!rawText || !pFont || !cr || pFont->getSize() <= 0)
        return -1;
    const std::string valid = validUtf8(rawText);
    const char* text = valid.c_str();
    cairo_font_face_t* face = pFont->getPlatformFont();
    if (!face || !usable())
        return -1;
    cairo_text_extents_t ext;
    {
        const CairoTextScope scope(cr);
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, static_cast<double>(pFont->getSize()));
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_text_extents(cr, text, &ext);
    }
    // Rounds to the nearest pixel, so an advance of 41.5 counts as 42.
    return static_cast<long>(std::floor(ext.x_advance + 0.5));
}

long CDrawContext::getStringWidth(const char* text)
{
    return getStringWidthUTF8(text);
}

// The offset is not applied to the returned context, so the caller adds it to its coordinates as
// copyFrom does. Each non-null result must be handed to releaseCGContext once to balance the
// cairo_save. The bool argument is ignored.
cairo_t* CDrawContext::beginCGContext(bool)
{
    if (!usable())
        return nullptr;
    cairo_save(cr);
    if (!skipClipping()) {
        cairo_rectangle(cr, static_cast<double>(clipRect.left), static_cast<double>(clipRect.top),
                        static_cast<double>(std::max(0L, clipRect.width())),
                        static_cast<double>(std::max(0L, clipRect.height())));
        cairo_clip(cr);
    }
    return cr;
}

void CDrawContext::releaseCGContext(cairo_t* context)
{
    // A restore without a matching save would put cairo into an error state, so null or a foreign
    // context is ignored.
    if (!context || context != cr)
        return;
    cairo_restore(cr);
    needsSync = true;
    drawn();
}

void CDrawContext::synchronizeCGContext()
{
    // Flushing makes cairo finish pending drawing, so that the pixels can be read directly
    // afterwards.
    if (needsSync && surface)
        cairo_surface_flush(surface);
    needsSync = false;
}

// ---------------------------------------------------------------------------
// COffscreenContext

COffscreenContext::COffscreenContext(CFrame* frame, long w, long h, const CColor background)
    : CDrawContext(frame, nullptr), backgroundColor(background)
{
    if (w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                                        static_cast<int>(h));
        // attachSurface holds its own reference, so the creating one is released right away. A
        // failed image surface is rejected there and leaves cr null.
        attachSurface(s);
        cairo_surface_destroy(s);
    }
    // The size is recorded only once the image exists; otherwise both stay 0, and the drawRect
    // below returns early.
    if (cr) {
        width = w;
        height = h;
    }
    // Replaces the frame-based clip from the base constructor, which may not match the image. Fill
    // and frame colour both remain set to the background afterwards.
    clipRect = CRect(0, 0, width, height);
    setFillColor(background);
    setFrameColor(background);
    drawRect(CRect(0, 0, width, height), kDrawFilledAndStroked);
}

COffscreenContext::COffscreenContext(CDrawContext* context, CBitmap* bitmap, bool inBitmap)
    : CDrawContext(context ? context->getFrame() : nullptr, nullptr), pBitmap(bitmap)
{
    if (pBitmap)
        pBitmap->remember();
    width = 20;
    height = 20;
    if (pBitmap) {
        width = pBitmap->getWidth();
        height = pBitmap->getHeight();
    }
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        width = height = 0;
    } else if (inBitmap && pBitmap && pBitmap->getHandle()) {
        drawInBitmap = true;
        // cairo does not copy these pixels, so drawing lands directly in the bitmap's memory and
        // the bitmap must outlive the surface. The stride is four bytes per pixel without padding.
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            static_cast<unsigned char*>(pBitmap->getHandle()), CAIRO_FORMAT_ARGB32,
            static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4));
        attachSurface(s);
        cairo_surface_destroy(s);
    } else {
        // Also reached when drawing into the bitmap was asked for but it has no pixel handle; the
        // image then stays fully transparent, as cairo creates it.
        cairo_surface_t* s = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
        attachSurface(s);
        cairo_surface_destroy(s);
        // Needed before the drawing below, which would otherwise be clipped to the frame's view
        // size.
        clipRect = CRect(0, 0, width, height);
        if (pBitmap && !inBitmap) {
            CRect r(0, 0, width, height);
            pBitmap->draw(this, r, CPoint(0, 0));
        } else if (!pBitmap) {
            setFillColor(kBlackCColor);
            drawRect(CRect(0, 0, width, height), kDrawFilled);
        }
    }
    clipRect = CRect(0, 0, width, height);
}

// The surface may lie over the bitmap's pixels, so it is flushed and released before the bitmap
// reference. The base destructor would do this too late.
COffscreenContext::~COffscreenContext()
{
    synchronizeCGContext();
    detachSurface();
    if (pBitmap)
        pBitmap->forget();
    pBitmap = nullptr;
}

// Called after each endDraw and releaseCGContext. Only a context drawing into the bitmap's own
// pixels marks it as changed; a private copy leaves it alone.
void COffscreenContext::drawn()
{
    if (drawInBitmap && pBitmap)
        pBitmap->setBitsDirty();
}

// Returns an independent copy that later drawing does not alter; the caller owns it and must
// destroy it.
cairo_surface_t* COffscreenContext::getCGImage() const
{
    if (!surface)
        return nullptr;
    cairo_surface_flush(surface);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                       static_cast<int>(height));
    cairo_t* c = cairo_create(copy);
    cairo_set_source_surface(c, surface, 0, 0);
    // Copies colour and alpha as they are instead of blending them.
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    return copy;
}

void COffscreenContext::copyFrom(CDrawContext* destination, CRect destRect, CPoint srcOffset)
{
    if (!destination || !surface)
        return;
    cairo_surface_flush(surface);
    cairo_t* dcr = destination->beginCGContext(false);
    if (!dcr)
        return;
    const CPoint off = destination->getOffset();
    destRect.offset(off.h, off.v);
    cairo_rectangle(dcr, static_cast<double>(destRect.left), static_cast<double>(destRect.top),
                    static_cast<double>(std::max(0L, destRect.width())),
                    static_cast<double>(std::max(0L, destRect.height())));
    // Intersects with the clip beginCGContext has set, so the copy stays inside both.
    cairo_clip(dcr);
    // Places the image's origin so that the pixel at srcOffset lands on the corner of destRect.
    // With left 100 and srcOffset.h 30 the origin is at 70, and source column 30 appears at 100.
    // Where destRect reaches past the image, the destination is left unchanged.
    cairo_set_source_surface(dcr, surface, static_cast<double>(destRect.left - srcOffset.h),
                             static_cast<double>(destRect.top - srcOffset.v));
    cairo_pattern_set_filter(cairo_get_source(dcr), CAIRO_FILTER_NEAREST);
    cairo_paint(dcr);
    destination->releaseCGContext(dcr);
}

} // namespace KIVGUI
