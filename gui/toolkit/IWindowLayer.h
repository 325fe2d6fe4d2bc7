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
class CView;
class IOptionMenuModel;
class ITextEditModel;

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

    // The frame's idle: handles the platform's pending events without
    // waiting (input goes to the frame), then, after the timers and the
    // dirty views, paints what was invalidated.
    virtual void pumpNSViewEvents(void* /*view*/) {}
    virtual void paintNSView(void* /*view*/) {}
    // Sleeps until the view's window system has something for it to handle,
    // or timeoutMs (>= 0) have passed; the pump then handles it. Without a
    // view, or on a layer without a window system, only the time passes.
    virtual void waitForNSViewEvents(void* view, long timeoutMs);
    // A modal loop's turn (an alert is up): every view keeps painting and
    // following its window, and the input meant for the views is dropped.
    virtual void modalIdle() {}
    // Asks for an area of the view to be drawn soon, from the window
    // system's event queue (the XCB layer's redraw request); layers without
    // one invalidate the area for the next paint.
    virtual void postRedrawRequest(void* view, const CRect& rect) { invalidNSViewRect(view, rect); }

    // Pops up an option menu and runs it until the user chooses or cancels;
    // the chosen entry's index, with the (sub-)menu that holds it stored
    // through chosenMenu, or -1 (and null) when nothing was chosen.
    virtual long showNSContextMenu(IOptionMenuModel* /*menu*/, IOptionMenuModel** chosenMenu)
    {
        if (chosenMenu)
            *chosenMenu = nullptr;
        return -1;
    }

    // A one-line text field over a text edit while it has the focus.
    virtual void* addNSTextField(CFrame* /*frame*/, ITextEditModel* /*edit*/) { return nullptr; }
    virtual void removeNSTextField(void* /*field*/) {}
    virtual void moveNSTextField(void* /*field*/, ITextEditModel* /*edit*/) {}
    // Copies the field's text as UTF-8, at most maxLength bytes with the
    // terminator; 1 when it did, 0 without a field or buffer.
    virtual long getNSTextFieldText(void* /*field*/, char* buffer, long maxLength)
    {
        if (buffer && maxLength > 0)
            buffer[0] = 0;
        return 0;
    }

    // The frame's tooltip under a view; removing fades it out unless
    // immediately is set.
    virtual void nsViewSetTooltip(CView* /*view*/, const char* /*text*/) {}
    virtual void nsViewRemoveTooltip(CView* /*view*/, bool /*immediately*/) {}

    // The pointer on the screen (x right, y down); false when unknown.
    virtual bool GetMouseCocoa(double& x, double& y)
    {
        x = y = 0;
        return false;
    }
    // Hides or shows the pointer over the frame's view, and moves it to a
    // screen position (the value fields that are dragged by the mouse).
    virtual void nsViewHidePointer(void* /*view*/, bool /*hide*/) {}
    virtual void nsViewWarpPointer(void* /*view*/, double /*x*/, double /*y*/) {}
};

// The layer in use for the process. Null selects a layer that makes no
// platform views. The caller keeps the layer alive while it is installed.
void setWindowLayer(IWindowLayer* layer);
IWindowLayer& windowLayer();
// The layer installed with setWindowLayer, or null while none is.
IWindowLayer* installedWindowLayer();

// The window layer's operations under their designed names.
void* createNSView(CFrame* frame, const CRect& size);
void destroyNSView(void* view);
void invalidNSViewRect(void* view, const CRect& rect);
void resizeNSView(void* view, const CRect& rect);
void getSizeOfNSView(void* view, CRect* rect);
bool nsViewGetCurrentMouseLocation(void* view, CPoint& point);
void nsViewSetMouseCursor(CCursorType type);
void nsViewScrollRect(void* view, const CRect& rect, const CPoint& distance);
void postRedrawRequest(void* view, const CRect& rect);
long showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu);
void* addNSTextField(CFrame* frame, ITextEditModel* edit);
void removeNSTextField(void* field);
void moveNSTextField(void* field, ITextEditModel* edit);
long getNSTextFieldText(void* field, char* buffer, long maxLength);
void nsViewSetTooltip(CView* view, const char* text);
void nsViewRemoveTooltip(CView* view, bool immediately);
bool GetMouseCocoa(double& x, double& y);
void nsViewHidePointer(void* view, bool hide);
void nsViewWarpPointer(void* view, double x, double y);

} // namespace KIVGUI
