// The frame's event handlers of the XCB window layer: each window-system
// event becomes the frame's view operation, answered with what the window
// system is told (handled, not handled, pass to the window). The layer gives
// what the handlers need of the window system through IFramePort; the tests
// give an in-memory port.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/xcb/FrameLogic.h"


namespace KIVGUI::xcb {

class IFramePort
{
public:
    virtual ~IFramePort() = default;
    // The frame's window is the active one (it has the keyboard focus).
    virtual bool windowActive() const = 0;
    // The pointer is over the frame's own window, not over another window.
    virtual bool pointerOverFrame() const = 0;
    // The handler that would have run without ours: what it answers.
    virtual long callNextHandler() { return kEventNotHandled; }
};

class FrameEventHandler
{
public:
    FrameEventHandler(CFrame& frame, IFramePort& port);
    ~FrameEventHandler();
    FrameEventHandler(const FrameEventHandler&) = delete;
    FrameEventHandler& operator=(const FrameEventHandler&) = delete;

    // Keys, only while the frame has the focus.
    long rawKeyDown(VstKeyCode key);
    bool hasFocus() const { return focus; }
    // The window system gave the frame's window the keyboard focus, or took it.
    void setHasFocus(bool has) { focus = has; }

    long wheel(CPoint where, bool yAxis, float distance, long buttons);

    // A drag from another program: enter takes over the caller's reference
    // to container; leave and receive release it.
    long dragEnter(CDragContainer* container, CPoint where, bool& wouldAccept);
    long dragWithin(CPoint where);
    long dragLeave(CPoint where);
    long dragReceive(CPoint where);
    CDragContainer* currentDrag() const { return drag; }

    long trackingExited(bool haveLocation, CPoint where);

    // The window's mouse: positions in frame coordinates, buttons as
    // mouseButtonState gives them.
    long mouseDown(CPoint where, long buttons);
    long mouseUp(CPoint where, long buttons);
    long mouseDragged(CPoint where, long buttons);
    long mouseMoved(CPoint where, long buttons);

    // A request to redraw an area {x, y, width, height} of the frame.
    long redrawRequest(double x, double y, double width, double height);

private:
    bool mouseGate(bool upOrDragged) const;
    // The drag left or was dropped: the frame is told, the cursor goes back
    // and the container is released.
    long endDrag(CPoint where, bool dropped);

    CFrame& frame;
    IFramePort& port;
    ProgramDragMachine programDrag;
    CDragContainer* drag = nullptr;
    bool focus = false;
};

} // namespace KIVGUI::xcb
