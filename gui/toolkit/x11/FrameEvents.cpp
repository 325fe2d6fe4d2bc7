/*
 * Turns window events into frame calls and the frame's answers into handled or not handled, taking
 * platform differences from rules and the window's current state from port. A drag from outside
 * runs through dragEnter, dragWithin, then dragLeave or dragReceive; meanwhile the handler holds
 * one reference to the container and the thread's slot another. Button events pass mouseGate
 * first, and a drag started inside the window gets moves and releases before the ordinary handling
 * does.
 */
#include "gui/toolkit/x11/FrameEvents.h"

#include "gui/toolkit/CDrawContext.h"

namespace KIVGUI::x11 {

CRect redrawArea(double x, double y, double width, double height)
{
    // The casts drop fractions, of the origin and the size separately: x 10.6 with width 5.9 gives
    // left 10 and right 15. A width or height below 1 gives an empty area.
    const long left = static_cast<long>(x);
    const long top = static_cast<long>(y);
    return CRect(left, top, left + static_cast<long>(width), top + static_cast<long>(height));
}

FrameEventHandler::FrameEventHandler(CFrame& f, IFramePort& p, const LayerRules& r)
    : frame(f)
    , port(p)
    , rules(r)
{
}

FrameEventHandler::~FrameEventHandler()
{
    // The handler can go while a drag is still over the frame, and its references must go with it.
    if (drag)
        releaseDrag();
}

void FrameEventHandler::releaseDrag()
{
    CDragContainer* gone = drag;
    drag = nullptr;
    // The slot is shared by the frames of this thread, so it is cleared only while it still holds
    // this container. That releases the slot's reference; the forget below releases the handler's
    // own.
    if (gDragContainer == gone)
        setDragContainer(nullptr);
    gone->forget();
}

long FrameEventHandler::keyAnswer(long frameResult) const
{
    // The rules differ at 0, for example: it counts as taken when anything but -1 does, and as not
    // taken when only 1 does.
    const bool taken = rules.keyTakenOnlyAtOne ? frameResult == 1 : frameResult != -1;
    return taken ? kEventHandled : kEventNotHandled;
}

long FrameEventHandler::rawKeyDown(VstKeyCode key)
{
    // Without the focus the frame isn't asked, and the key is reported as not handled.
    if (!focus)
        return kEventNotHandled;
    return keyAnswer(frame.onKeyDown(key));
}

long FrameEventHandler::keyUp(VstKeyCode key)
{
    if (!focus)
        return kEventNotHandled;
    // A key's release is taken only at 1 on both platforms.
    return frame.onKeyUp(key) == 1 ? kEventHandled : kEventNotHandled;
}

long FrameEventHandler::wheel(CPoint where, bool yAxis, float distance, long buttons)
{
    // The frame's result is ignored: a wheel event counts as handled either way.
    frame.onWheel(where, yAxis ? kMouseWheelAxisY : kMouseWheelAxisX, distance, buttons);
    return kEventHandled;
}

long FrameEventHandler::dragEnter(CDragContainer* container, CPoint where, bool& wouldAccept)
{
    wouldAccept = false;
    if (!container)
        return kEventHandled;
    // A drag never ended (its leave or drop never came) is let go here.
    if (drag && drag != container)
        releaseDrag();
    // The handler keeps the caller's reference, which releaseDrag later gives up.
    drag = container;
    // The thread's slot holds a reference of its own while the drag is over
    // the frame.
    container->remember();
    setDragContainer(container);
    frame.setCursor(rules.dragCursor);
    frame.onDragEnter(drag, where);
    // Any non-null container is announced as acceptable, whatever the frame made of the enter.
    wouldAccept = true;
    return kEventHandled;
}

long FrameEventHandler::dragWithin(CPoint where)
{
    if (drag)
        frame.onDragMove(drag, where);
    return kEventHandled;
}

long FrameEventHandler::dragLeave(CPoint where)
{
    return endDrag(where, false, nullptr);
}

long FrameEventHandler::dragReceive(CPoint where, bool* taken)
{
    return endDrag(where, true, taken);
}

long FrameEventHandler::endDrag(CPoint where, bool dropped, bool* taken)
{
    // Set before the early return, so a drop without a drag reports false.
    if (taken)
        *taken = false;
    if (!drag)
        return kEventHandled;
    if (dropped) {
        const bool took = frame.onDrop(drag, where);
        // Where the rules don't ask for the frame's answer, a drop reports true even if the frame
        // refused it.
        if (taken)
            *taken = rules.dropAnswersOnDrop ? took : true;
    } else {
        frame.onDragLeave(drag, where);
    }
    frame.setCursor(kCursorDefault);
    // The drag is over, left or dropped: its container goes.
    releaseDrag();
    return kEventHandled;
}

long FrameEventHandler::trackingExited(bool haveLocation, CPoint where, long buttons)
{
    // Without a location the frame isn't told of the exit, yet the event still counts as handled.
    if (haveLocation)
        frame.onMouseExited(where, buttons);
    return kEventHandled;
}

bool FrameEventHandler::mouseGate(bool upOrDragged) const
{
    if (port.pointerOverFrame())
        return true;
    // Over another window only the end of a click that began in the frame
    // passes.
    return upOrDragged && frame.getMouseDownView() != nullptr;
}

long FrameEventHandler::mouseDown(CPoint where, long buttons)
{
    if (!mouseGate(false))
        return kEventNotHandled;
    programDrag.press(&frame);
    // The next handler runs before the frame sees the press, and its answer is used only if the
    // frame doesn't implement the press.
    const long next = port.callNextHandler();
    return frame.onMouseDown(where, buttons) == kMouseEventNotImplemented ? next : kEventHandled;
}

long FrameEventHandler::mouseUp(CPoint where, long buttons)
{
    if (!mouseGate(true))
        return kEventNotHandled;
    frame.setCursor(kCursorDefault);
    // The program's own drag (a browser row onto a pad) ends with the click.
    if (programDrag.dragging() || frame.isDragPending()) {
        // release sends the frame's onMouseUp itself, so returning here keeps the frame from
        // getting it twice.
        programDrag.release(&frame, where, buttons);
        return kEventHandled;
    }
    return frame.onMouseUp(where, buttons) == kMouseEventNotImplemented ? kEventNotHandled
                                                                         : kEventHandled;
}

long FrameEventHandler::mouseDragged(CPoint where, long buttons)
{
    if (!mouseGate(true))
        return kEventNotHandled;
    // This comes before the windowActive check in mouseMoved, so a pending drag goes on even while
    // the window is inactive.
    if (programDrag.move(&frame, where, buttons))
        return kEventHandled;
    return mouseMoved(where, buttons);
}

long FrameEventHandler::mouseMoved(CPoint where, long buttons)
{
    if (!port.windowActive())
        return kEventNotHandled;
    return frame.onMouseMoved(where, buttons) == kMouseEventNotImplemented ? kEventNotHandled
                                                                           : kEventHandled;
}

long FrameEventHandler::redrawRequest(double x, double y, double width, double height)
{
    const CRect area = redrawArea(x, y, width, height);
    if (area.isEmpty())
        return kEventNotHandled;
    CDrawContext* context = frame.createDrawContext();
    if (!context)
        return kEventNotHandled;
    frame.drawRect(context, area);
    // Gives up the reference that createDrawContext returned, once drawing is done.
    context->forget();
    return kEventHandled;
}

} // namespace KIVGUI::x11
