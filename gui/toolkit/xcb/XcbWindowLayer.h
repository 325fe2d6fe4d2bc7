// The XCB window layer, the 32-bit bundle's default: each frame's view is a
// child window of the window id the host gives, on an XCB connection of its
// own (XCB needs no process-wide threading setup, so the host's own Xlib
// use is left alone). Painting is double-buffered through cairo-xcb, keys
// are read with xkbcommon-x11, and the frame's events go through
// FrameEventHandler. A redraw request (postRedrawRequest) is a client
// message with a private atom that the layer sends to the view's own window
// and answers, when it arrives, by drawing that area at once. Text edits
// are edited in place over the frame; files and text dropped from other
// programs arrive through XDND.
//
// UI threads: each view's own thread pumps, paints and looks it up; a host
// may close an editor on another thread, which destroys its view there.
#pragma once

#include "gui/toolkit/IWindowLayer.h"

#include <string>

namespace KIVGUI {

namespace x11 {
struct LayerRules;
}

class XcbWindowLayer : public IWindowLayer
{
public:
    // displayName null: $DISPLAY.
    explicit XcbWindowLayer(const char* displayName = nullptr);
    ~XcbWindowLayer() override;
    XcbWindowLayer(const XcbWindowLayer&) = delete;
    XcbWindowLayer& operator=(const XcbWindowLayer&) = delete;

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
    bool GetMouseCocoa(double& x, double& y) override;
    void nsViewHidePointer(void* view, bool hide) override;
    void nsViewWarpPointer(void* view, double x, double y) override;
    void postRedrawRequest(void* view, const CRect& rect) override;

    // For the tests and the host program: the view's X window (0 when the
    // view could not be made), and a round trip on its connection.
    static unsigned long nativeWindow(void* view);
    static void sync(void* view);
    // The private atom's name of the redraw requests.
    static constexpr const char* kRedrawAtomName = "KIVGUI_REDRAW_REQUEST";
    // How many redraw requests the view has answered.
    static long redrawsAnswered(void* view);
    // Where this layer's rules part from the Xlib layer's: the Carbon
    // control's.
    static const x11::LayerRules kRules;

private:
    std::string displayName;
};

} // namespace KIVGUI
