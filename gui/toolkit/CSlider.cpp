/*
 * Converts a value into a handle position along one axis, and pointer positions back into values.
 * The constructors and setViewSize work out travel and the limits, from which handleRect places
 * the handle for drawing and hit testing. A press opens an edit and records where the pointer
 * holds the handle, moves set the value, tell the listener and request a redraw, and the release
 * closes the edit.
 */
#include "gui/toolkit/CSlider.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/ControlHelpers.h"

#include <cstring>

namespace KIVGUI {

CSlider::CSlider(const CRect& rect, CControlListener* l, long t, long minPos, long maxPos,
                 CBitmap* handle, CBitmap* background, const CPoint& off, long st)
    : CControl(rect, l, t, background), offset(off), style(st)
{
    setHandle(handle);
    // trackStart is relative to the view. With size.left 10, minPos 14, maxPos 114, offsetHandle 0
    // and a handle 20 wide, trackStart is 4, travel is 100 and the limits become 4 and 124.
    trackStart = minPos - (horizontal() ? size.left : size.top);
    travel = maxPos - minPos;
    viewWidth = size.width();
    viewHeight = size.height();
    computeLimits();
    setWantsFocus(true);
}

CSlider::CSlider(const CRect& rect, CControlListener* l, long t, const CPoint& handleOffset,
                 long range, CBitmap* handle, CBitmap* background, const CPoint& off, long st)
    : CControl(rect, l, t, background), offset(off), offsetHandle(handleOffset), style(st)
{
    // The handle has to be set first because travel depends on its size: a range of 120 with a
    // handle of 20 leaves 100.
    setHandle(handle);
    travel = range - handleSize();
    viewWidth = size.width();
    viewHeight = size.height();
    computeLimits();
    setWantsFocus(true);
}

// The copy shares the handle bitmap under a reference of its own. Grab and fine-drag state stay at
// their defaults, so a drag in progress is not carried over.
CSlider::CSlider(const CSlider& other)
    : CControl(other),
      offset(other.offset),
      offsetHandle(other.offsetHandle),
      handleBitmap(other.handleBitmap),
      style(other.style),
      handleWidth(other.handleWidth),
      handleHeight(other.handleHeight),
      travel(other.travel),
      handleMin(other.handleMin),
      handleMax(other.handleMax),
      trackStart(other.trackStart),
      viewWidth(other.viewWidth),
      viewHeight(other.viewHeight),
      zoomFactor(other.zoomFactor),
      drawTransparentHandle(other.drawTransparentHandle),
      freeClick(other.freeClick)
{
    if (handleBitmap)
        handleBitmap->remember();
}

CSlider::~CSlider()
{
    if (handleBitmap)
        handleBitmap->forget();
}

bool CSlider::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CSlider") == 0) || CControl::isTypeOf(name);
}

// handleMin is the lowest origin of the handle in view coordinates, but handleMax is its far edge
// at the track's end, so handleRect subtracts the handle size again.
void CSlider::computeLimits()
{
    handleMin = (horizontal() ? offsetHandle.h : offsetHandle.v) + trackStart;
    handleMax = handleMin + travel + handleSize();
}

void CSlider::setOffsetHandle(CPoint& val)
{
    offsetHandle = val;
    computeLimits();
}

void CSlider::setHandle(CBitmap* handle)
{
    if (handleBitmap)
        handleBitmap->forget();
    handleBitmap = handle;
    if (handleBitmap) {
        handleBitmap->remember();
        handleWidth = handleBitmap->getWidth();
        handleHeight = handleBitmap->getHeight();
    } else {
        handleWidth = handleHeight = 1;
    }
    setDirty();
}

void CSlider::setViewSize(CRect& rect, bool invalidate)
{
    // The track keeps its place inside the view and grows with it.
    const long growth = horizontal() ? rect.width() - viewWidth : rect.height() - viewHeight;
    // A pure move gives no growth and leaves travel alone. Widening a horizontal slider from 120
    // to 150 turns a travel of 100 into 130.
    travel += growth;
    viewWidth = rect.width();
    viewHeight = rect.height();
    computeLimits();
    CControl::setViewSize(rect, invalidate);
}

float CSlider::normalised() const
{
    const float range = rangeMax - rangeMin;
    return range != 0.f ? (value - rangeMin) / range : 0.f;
}

CRect CSlider::handleRect() const
{
    float n = normalised();
    if (reversed())
        n = 1.f - n;
    long pos = (horizontal() ? offsetHandle.h : offsetHandle.v) +
               static_cast<long>(static_cast<float>(travel) * n);
    if (pos > handleMax - handleSize())
        pos = handleMax - handleSize();
    // The low limit is tested last, so it wins if travel is negative and the limits cross.
    if (pos < handleMin)
        pos = handleMin;
    CRect r;
    if (horizontal())
        r = CRect(pos, offsetHandle.v, pos + handleWidth, offsetHandle.v + handleHeight);
    else
        r = CRect(offsetHandle.h, pos, offsetHandle.h + handleWidth, pos + handleHeight);
    r.offset(size.left, size.top);
    return r;
}

void CSlider::draw(CDrawContext* context)
{
    drawBitmapAt(pBackground, context, size, offset, bTransparencyEnabled);
    if (handleBitmap)
        drawBitmapAt(handleBitmap, context, handleRect(), CPoint(0, 0), drawTransparentHandle);
    setDirty(false);
}

CMouseEventResult CSlider::onMouseDown(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    grabOffset = horizontal() ? size.left + offsetHandle.h : size.top + offsetHandle.v;
    if (freeClick) {
        // Holds the handle just short of its middle. With size.left 100, offsetHandle 0, travel
        // 100 and a handle of 20, grabOffset is 109, so a plain press at 159 gives n = 0.5 and the
        // handle starts at 150.
        grabOffset += handleSize() / 2 - 1;
    } else {
        // Only a press on the handle where it is now moves it.
        const CRect handle = handleRect();
        if (!handle.pointInside(where))
            return kMouseEventNotHandled;
        grabOffset += horizontal() ? where.h - handle.left : where.v - handle.top;
    }
    fineStartSet = false;
    fineStart = rangeMin - 1.f;
    lastButtons = buttons;
    beginEdit();
    // The edit is already open and the result asks for no mouse-up, so endEdit has to be called
    // here.
    if (checkDefaultValue(buttons)) {
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // With Shift held the press leaves the value alone, and the first move takes it as the base of
    // the fine drag.
    if (!(buttons & kShift))
        onMouseMoved(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseUp(CPoint&, const long&)
{
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    const bool shift = (buttons & kShift) != 0;
    // The base stays fixed while Shift is down and the buttons do not change. Without Shift it is
    // renewed on each move, so pressing Shift mid-drag continues from the current value.
    if (!fineStartSet || !shift || buttons != lastButtons) {
        fineStart = normalised();
        fineStartSet = true;
        lastButtons = buttons;
    }
    const long pos = horizontal() ? where.h : where.v;
    // A slider without travel has nowhere to go: it answers its low end.
    float n = travel != 0 ? static_cast<float>(pos - grabOffset) / static_cast<float>(travel) : 0.f;
    // Undoes the flip in handleRect, and comes before the fine step because fineStart is measured
    // along the value, not the track.
    if (reversed())
        n = 1.f - n;
    // With a base of 0.5, a pointer at 0.7 and a zoomFactor of 10, n becomes 0.52. A zoomFactor of
    // 0 turns the fine step off.
    if (shift && zoomFactor != 0.f)
        n = fineStart + (n - fineStart) / zoomFactor;
    // n is not limited to 0..1 here: 120 pixels over a travel of 100 give 1.2. bounceValue
    // therefore runs before the listener sees the value.
    value = rangeMin + n * (rangeMax - rangeMin);
    bounceValue();
    if (isDirty() && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

bool CSlider::onWheel(const CPoint&, const float& distance, const long& buttons)
{
    return wheelStep(distance, buttons);
}

long CSlider::onKeyDown(VstKeyCode& key)
{
    return arrowKeyStep(key);
}

CHorizontalSlider::CHorizontalSlider(const CRect& rect, CControlListener* l, long t, long minPos,
                                     long maxPos, CBitmap* handle, CBitmap* background,
                                     const CPoint& off, long st)
    : CSlider(rect, l, t, minPos, maxPos, handle, background, off, st | kHorizontal)
{
}

CHorizontalSlider::CHorizontalSlider(const CRect& rect, CControlListener* l, long t,
                                     const CPoint& handleOffset, long range, CBitmap* handle,
                                     CBitmap* background, const CPoint& off, long st)
    : CSlider(rect, l, t, handleOffset, range, handle, background, off, st | kHorizontal)
{
}

bool CHorizontalSlider::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CHorizontalSlider") == 0) || CSlider::isTypeOf(name);
}

// horizontal() tests only the kHorizontal bit, so st must not contain it, or the slider would run
// along the wrong axis despite kVertical.
CVerticalSlider::CVerticalSlider(const CRect& rect, CControlListener* l, long t, long minPos,
                                 long maxPos, CBitmap* handle, CBitmap* background,
                                 const CPoint& off, long st)
    : CSlider(rect, l, t, minPos, maxPos, handle, background, off, st | kVertical)
{
}

CVerticalSlider::CVerticalSlider(const CRect& rect, CControlListener* l, long t,
                                 const CPoint& handleOffset, long range, CBitmap* handle,
                                 CBitmap* background, const CPoint& off, long st)
    : CSlider(rect, l, t, handleOffset, range, handle, background, off, st | kVertical)
{
}

bool CVerticalSlider::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CVerticalSlider") == 0) || CSlider::isTypeOf(name);
}

} // namespace KIVGUI
