// The window layer under the frame: the platform view made for a frame, its
// invalidation, size, pointer and cursor. The X11 layer implements it for
// real windows; RecordingWindowLayer.h keeps everything in memory for tests.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CRect.h"

namespace KIVGUI {

class CFrame;

class IWindowLayer
{
public:
    // Modifier keys as the platform reports them.
    enum : int
    {
        kModCommand = 1,
        kModShift = 2,
        kModOption = 4,
        kModControl = 8,
    };

    virtual ~IWindowLayer() = default;

    // A platform view of the given size inside the frame's system window,
    // bound to the frame (it forwards the platform's events to it).
    virtual void* createNSView(CFrame* frame, const CRect& size) = 0;
    virtual void destroyNSView(void* view) = 0;
    // Requests a repaint of a frame rectangle; the paint later calls the
    // frame's drawRect.
    virtual void invalidNSViewRect(void* view, const CRect& rect) = 0;
    virtual void resizeNSView(void* view, const CRect& rect) = 0;
    virtual void getSizeOfNSView(void* view, CRect* rect) = 0;
    // The pointer in frame coordinates; false when the view cannot tell.
    virtual bool nsViewGetCurrentMouseLocation(void* view, CPoint& point) = 0;
    virtual void nsViewSetMouseCursor(CCursorType type) = 0;
    // Moves pixels and invalidates what is uncovered.
    virtual void nsViewScrollRect(void* view, const CRect& rect, const CPoint& distance) = 0;
    // The button held now: 1 left, 2 right, 3 middle, 4 and 5 extra, 0 none.
    virtual int currentMouseButton() = 0;
    // The modifier keys held now (kMod... bits).
    virtual int currentModifiers() = 0;
};

// The layer in use for the process. Null selects a layer that makes no
// platform views. The caller keeps the layer alive while it is installed.
void setWindowLayer(IWindowLayer* layer);
IWindowLayer& windowLayer();

// The window layer's operations under their designed names.
void* createNSView(CFrame* frame, const CRect& size);
void destroyNSView(void* view);
void invalidNSViewRect(void* view, const CRect& rect);
void resizeNSView(void* view, const CRect& rect);
void getSizeOfNSView(void* view, CRect* rect);
bool nsViewGetCurrentMouseLocation(void* view, CPoint& point);
void nsViewSetMouseCursor(CCursorType type);
void nsViewScrollRect(void* view, const CRect& rect, const CPoint& distance);

} // namespace KIVGUI
