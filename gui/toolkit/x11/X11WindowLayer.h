// The X11 window layer: each frame's view is a child window of the window id
// the host gives (CFrame::getSystemWindow), on a Display connection of its
// own (never XInitThreads: the host owns the process). The frame's idle
// drains the connection without waiting and paints what was invalidated,
// double-buffered through cairo-xlib; the frame's events go through
// FrameEventHandler, as the XCB layer's do. Files and text dropped from
// other programs arrive through XDND. Option menus pop up as menus drawn with
// cairo, text edits get a one-line text field window, and the tooltip is a
// small window of its own.
//
// UI thread only: every X call happens on the thread that runs the frames.
#pragma once

#include "gui/toolkit/IWindowLayer.h"

#include <string>

namespace KIVGUI {

namespace x11 {
struct LayerRules;
}

class X11WindowLayer : public IWindowLayer
{
public:
    // displayName null: $DISPLAY.
    explicit X11WindowLayer(const char* displayName = nullptr);
    ~X11WindowLayer() override;
    X11WindowLayer(const X11WindowLayer&) = delete;
    X11WindowLayer& operator=(const X11WindowLayer&) = delete;

    void* createNSView(CFrame* frame, const CRect& size) override;
    void destroyNSView(void* view) override;
    void invalidNSViewRect(void* view, const CRect& rect) override;
    void resizeNSView(void* view, const CRect& rect) override;
    void getSizeOfNSView(void* view, CRect* rect) override;
    bool nsViewGetCurrentMouseLocation(void* view, CPoint& point) override;
    void nsViewSetMouseCursor(CCursorType type) override;
    void nsViewScrollRect(void* view, const CRect& rect, const CPoint& distance) override;
    int currentMouseButton() override;
    int currentModifiers() override;
    void pumpNSViewEvents(void* view) override;
    void waitForNSViewEvents(void* view, long timeoutMs) override;
    void paintNSView(void* view) override;
    void modalIdle() override;
    long showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu) override;
    void* addNSTextField(CFrame* frame, ITextEditModel* edit) override;
    void removeNSTextField(void* field) override;
    void moveNSTextField(void* field, ITextEditModel* edit) override;
    long getNSTextFieldText(void* field, char* buffer, long maxLength) override;
    void nsViewSetTooltip(CView* view, const char* text) override;
    void nsViewRemoveTooltip(CView* view, bool immediately) override;
    bool GetMouseCocoa(double& x, double& y) override;
    void nsViewHidePointer(void* view, bool hide) override;
    void nsViewWarpPointer(void* view, double x, double y) override;

    // For the tests and the host program: the view's X window (0 when the
    // view could not be made) and its Display*.
    static unsigned long nativeWindow(void* view);
    static void* nativeDisplay(void* view);
    // X windows, pixmaps and cursors that the layer's views hold now.
    static long liveResources();
    // The X window of a text field (0 for none), and the frame's tooltip
    // window (0 while none shows).
    static unsigned long textFieldWindow(void* field);
    static unsigned long tooltipWindow(CFrame* frame);
    // Where this layer's rules part from the XCB layer's: the Cocoa view's.
    static const x11::LayerRules kRules;

private:
    std::string displayName;
};

} // namespace KIVGUI
