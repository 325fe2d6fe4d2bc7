// The frame's event handlers of both window layers: each window-system
// event becomes the frame's view operation, answered with what the window
// system is told (handled, not handled, pass to the window). A layer gives
// what the handlers need of its window system through IFramePort and says
// through LayerRules where its platform's rules part from the other
// layer's; the tests give an in-memory port.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/x11/DragContainer.h"

namespace KIVGUI::x11 {

// What an event handler answers the window system.
enum EventResult : long
{
    kEventHandled = 0,
    kEventNotHandled = -9874,
    kEventPassToWindow = -9880,
};

// Where the layers' platforms part. The Xlib layer plays the Cocoa view,
// the XCB layer the Carbon control; each layer's rules say what its
// platform does, one line each, beside the layer's own code.
struct LayerRules
{
    // The cursor while a drag from another program is over the frame.
    CCursorType dragCursor;
    // The frame took a key only when its onKeyDown answered 1 (else
    // whenever it answered anything but -1).
    bool keyTakenOnlyAtOne;
    // The drag's source hears what the frame's onDrop answered (else that
    // the drop was taken whenever a drag was over the frame).
    bool dropAnswersOnDrop;
};

class IFramePort
{
public:
    virtual ~IFramePort() = default;
    // The frame's window is the active one.
    virtual bool windowActive() const = 0;
    // The pointer is over the frame's own window, not over another window.
    virtual bool pointerOverFrame() const = 0;
    // The handler that would have run without ours: what it answers.
    virtual long callNextHandler() { return kEventNotHandled; }
};

// The area of a redraw request {x, y, width, height}, truncated.
CRect redrawArea(double x, double y, double width, double height);

class FrameEventHandler
{
public:
    FrameEventHandler(CFrame& frame, IFramePort& port, const LayerRules& rules);
    ~FrameEventHandler();
    FrameEventHandler(const FrameEventHandler&) = delete;
    FrameEventHandler& operator=(const FrameEventHandler&) = delete;

    // Keys, only while the frame has the focus: handled when the frame took
    // the key. A key the frame does not take goes on to the host (Tab hands
    // the host its keyboard focus).
    long rawKeyDown(VstKeyCode key);
    long keyUp(VstKeyCode key);
    bool hasFocus() const { return focus; }
    // The window system gave the frame's window the keyboard focus, or took it.
    void setHasFocus(bool has) { focus = has; }

    long wheel(CPoint where, bool yAxis, float distance, long buttons);

    // A drag from another program: enter takes over the caller's reference
    // to container; leave and receive release it. taken, when given, is
    // what the drag's source is told of the drop.
    long dragEnter(CDragContainer* container, CPoint where, bool& wouldAccept);
    long dragWithin(CPoint where);
    long dragLeave(CPoint where);
    long dragReceive(CPoint where, bool* taken = nullptr);
    CDragContainer* currentDrag() const { return drag; }

    // The pointer left the frame's window; buttons is the word the frame
    // sees with it.
    long trackingExited(bool haveLocation, CPoint where, long buttons = 0);

    // The window's mouse: positions in frame coordinates, buttons as
    // mouseButtonState gives them.
    long mouseDown(CPoint where, long buttons);
    long mouseUp(CPoint where, long buttons);
    long mouseDragged(CPoint where, long buttons);
    long mouseMoved(CPoint where, long buttons);

    // A request to redraw an area {x, y, width, height} of the frame (only
    // the XCB layer's editor posts them).
    long redrawRequest(double x, double y, double width, double height);

private:
    bool mouseGate(bool upOrDragged) const;
    long keyAnswer(long frameResult) const;
    // The drag left or was dropped: the frame is told, the cursor goes back
    // and the container is released.
    long endDrag(CPoint where, bool dropped, bool* taken);
    // Lets the current drag go: out of the thread's slot, then its reference.
    void releaseDrag();

    CFrame& frame;
    IFramePort& port;
    const LayerRules rules;
    ProgramDragMachine programDrag;
    CDragContainer* drag = nullptr;
    bool focus = false;
};

} // namespace KIVGUI::x11
