// Drawing through cairo in toolkit coordinates (integers, y downwards), with
// an origin offset, a clip rectangle, a pen, colours, line width and style,
// a draw mode and a font. COffscreenContext draws into a private 32-bit
// image and is copied to another context afterwards.
//
// Pixel rules (antialiasing off):
// - a line of odd width through integer points covers the pixels whose
//   top-left corners lie on it, both end pixels included;
// - drawRect outlines exactly the border pixels of [left, right) x
//   [top, bottom), and fills exactly its pixels;
// - text drawn into a rectangle has its baseline at
//   bottom + fontSize / 2 - 1 - height / 2.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CColor.h"
#include "gui/toolkit/CRect.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace KIVGUI {

class CBitmap;
class CFontDesc;
class CFrame;

enum CLineStyle : int
{
    kLineSolid = 0,
    kLineOnOffDash = 1,
};

enum CDrawMode : int
{
    kCopyMode = 0,
    kOrMode = 1,
    kXorMode = 2,
    kAntialias = 3,
};

enum CDrawStyle : int
{
    kDrawStroked = 0,
    kDrawFilled = 1,
    kDrawFilledAndStroked = 2,
};

enum CHoriTxtAlign : int
{
    kLeftText = 0,
    kCenterText = 1,
    kRightText = 2,
};

// The angle of the vector from 'from' to 'to' in 1/64 degree, a full turn
// being 23040: right 0, up 5760, left 11520, down 17280.
long convertPoint2Angle(const CPoint& from, const CPoint& to);

class CDrawContext : public CBaseObject
{
public:
    // Draws on surface (null: a context that draws nothing).
    CDrawContext(CFrame* frame, cairo_surface_t* surface, void* window = nullptr);
    ~CDrawContext() override;

    // Flushes pending output before releasing.
    void forget() override;
    // A new reference to an image of what was drawn; null for a screen context.
    virtual cairo_surface_t* getCGImage() const { return nullptr; }

    void setOffset(const CPoint& p) { offset = p; }
    CPoint getOffset() const { return offset; }

    void moveTo(const CPoint& point);
    CPoint getPenPosition() const { return {penLoc.h - offset.h, penLoc.v - offset.v}; }
    void lineTo(const CPoint& point);
    void drawLines(const CPoint* points, long count);
    void drawPolygon(const CPoint* points, long count, CDrawStyle style = kDrawStroked,
                     bool closePath = false);
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
    // Degrees; 0 is the top of the ellipse, angles grow counter-clockwise.
    void drawArc(const CRect& rect, float startAngle, float endAngle,
                 CDrawStyle style = kDrawStroked);
    void drawPoint(const CPoint& point, CColor color);
    // A quadratic curve from the pen to end.
    void curveTo(const CPoint& end, const CPoint& control);
    void closedCurveTo(const CPoint* points, const CPoint* controls, long count);

    void drawStringUTF8(const char* text, const CPoint& where, bool antialias = true);
    void drawStringUTF8(const char* text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                        bool antialias = true);
    void drawString(const char* text, const CRect& rect, short opaque = 0,
                    CHoriTxtAlign align = kCenterText);
    long getStringWidthUTF8(const char* text);
    long getStringWidth(const char* text);

    void setLineStyle(CLineStyle style) { lineStyle = style; }
    CLineStyle getLineStyle() const { return lineStyle; }
    void setLineWidth(long width);
    long getLineWidth() const { return frameWidth; }
    void setDrawMode(CDrawMode mode) { drawMode = mode; }
    CDrawMode getDrawMode() const { return drawMode; }
    void setFillColor(CColor color) { fillColor = color; }
    CColor getFillColor() const { return fillColor; }
    void setFrameColor(CColor color) { frameColor = color; }
    CColor getFrameColor() const { return frameColor; }
    void setFontColor(CColor color) { fontColor = color; }
    CColor getFontColor() const { return fontColor; }
    // size below 1 keeps the font's size, style -1 its style.
    void setFont(CFontDesc* font, long size = 0, long style = -1);
    CFontDesc* getFont() const { return pFont; }

    // The clip in the caller's coordinates (the offset is added when stored).
    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const;
    void resetClipRect();

    // The low-level pair the bitmaps use: begin saves the state, clips and
    // returns the cairo context (null when there is none); release restores.
    cairo_t* beginCGContext(bool swapYAxis = false);
    void releaseCGContext(cairo_t* context);
    void synchronizeCGContext();
    bool needsSynchronizing() const { return needsSync; }

    CFrame* getFrame() const { return pFrame; }
    void* getWindow() const { return pWindow; }
    cairo_t* getCairo() const { return cr; }

protected:
    // Sets up cr on a surface (used by the offscreen context).
    void attachSurface(cairo_surface_t* surface);
    void detachSurface();
    bool skipClipping() const;
    // Replaces a cairo context that a failed call left in an error state.
    bool usable();
    // Saves the state and applies the clip; false when nothing can be drawn.
    bool beginDraw();
    void endDraw();
    // Draws text in face at where, within beginDraw and endDraw.
    void drawText(cairo_font_face_t* face, const char* text, const CPoint& where, bool antialias);
    virtual void drawn() {}
    void applyColor(CColor c);
    void strokeAndFill(CDrawStyle style);

    CPoint offset;
    cairo_surface_t* surface = nullptr;
    void* pWindow = nullptr;
    CFrame* pFrame = nullptr;
    CFontDesc* pFont = nullptr;
    CColor fontColor = kWhiteCColor;
    CPoint penLoc;
    long frameWidth = 1;
    CColor frameColor = kWhiteCColor;
    CColor fillColor = kBlackCColor;
    CLineStyle lineStyle = kLineSolid;
    CDrawMode drawMode = kCopyMode;
    CRect clipRect;
    cairo_t* cr = nullptr;
    bool needsSync = false;
};

// Where a text of width pixels (as getStringWidth measures it) starts when
// drawn centred in rect; it starts left of rect when it is wider.
long centredTextLeft(const CRect& rect, long width);

class COffscreenContext : public CDrawContext
{
public:
    // A context on a new width x height image filled with background; a width
    // or height of 0 or less gives an empty context that draws nothing.
    COffscreenContext(CFrame* frame, long width, long height,
                      const CColor background = kBlackCColor);
    // A context of the bitmap's size (20 x 20 without one). With drawInBitmap
    // it draws into the bitmap's own pixels; otherwise into a copy of them.
    COffscreenContext(CDrawContext* context, CBitmap* bitmap, bool drawInBitmap = false);
    ~COffscreenContext() override;

    cairo_surface_t* getCGImage() const override;
    // Draws the offscreen pixels into destination at destRect, from srcOffset.
    void copyFrom(CDrawContext* destination, CRect destRect, CPoint srcOffset = CPoint(0, 0));
    void copyTo(CDrawContext*, CRect&, CPoint = CPoint(0, 0)) {}

    long getWidth() const { return width; }
    long getHeight() const { return height; }
    CBitmap* getBitmap() const { return pBitmap; }
    cairo_surface_t* getSurface() const { return surface; }

protected:
    void drawn() override;

private:
    CBitmap* pBitmap = nullptr;
    long height = 0;
    long width = 0;
    bool drawInBitmap = false;
    CColor backgroundColor = kBlackCColor;
};

} // namespace KIVGUI
