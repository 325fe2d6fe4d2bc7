/*
 * Maps a control value to an angle and back, and edits it by circular or linear dragging. compute
 * keeps a straight line between angle and value, which valueToPoint and valueFromPoint both use,
 * so the angle setters run it after a change. A press opens the edit and fixes the drag's starting
 * state, moves update the value and tell the listener, and the release closes the edit. CAnimKnob
 * keeps this behaviour but draws one frame of a film strip instead of a handle.
 */
#include "gui/toolkit/CKnob.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/ControlHelpers.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace KIVGUI {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.f * kPi;
// Pixels of linear dragging that cover the whole value range when Shift is up.
constexpr float kDefaultDragRange = 200.f;

} // namespace

// --- CKnob -------------------------------------------------------------------

CKnob::CKnob(const CRect& rect, CControlListener* l, long t, CBitmap* background, CBitmap* handle,
             const CPoint& off)
    : CControl(rect, l, t, background), offset(off), handleBitmap(handle)
{
    if (handleBitmap) {
        handleBitmap->remember();
        // Keeps the bitmap's centre far enough inside the edge: a handle 11 pixels wide gives 5.5
        // + 2.5 = 8.
        insetValue = static_cast<long>(static_cast<float>(handleBitmap->getWidth()) / 2.f + 2.5f);
    }
    radius = static_cast<float>(size.width()) / 2.f;
    // setStartAngle runs compute, which reads rangeAngle, so it needs a value before the real one
    // is set below.
    rangeAngle = 1.f;
    // Angles are in radians, counter-clockwise from the right. The minimum lies at 225 degrees,
    // lower left, and the range of -270 degrees runs clockwise over the top to the lower right.
    setStartAngle(5.f * kPi / 4.f);
    setRangeAngle(-3.f * kPi / 2.f);
    setWantsFocus(true);
}

CKnob::CKnob(const CKnob& other)
    : CControl(other),
      offset(other.offset),
      colorHandle(other.colorHandle),
      colorShadowHandle(other.colorShadowHandle),
      handleBitmap(other.handleBitmap),
      insetValue(other.insetValue),
      startAngle(other.startAngle),
      rangeAngle(other.rangeAngle),
      gapHalfAngle(other.gapHalfAngle),
      slope(other.slope),
      intercept(other.intercept),
      radius(other.radius),
      zoomFactor(other.zoomFactor),
      forceLinear(other.forceLinear),
      pixelRange(other.pixelRange),
      coarseValue(other.coarseValue),
      fineValue(other.fineValue),
      wholeSteps(other.wholeSteps),
      stepMin(other.stepMin),
      stepMax(other.stepMax)
{
    // The copy shares the bitmap and needs a reference of its own, which the destructor gives
    // back.
    if (handleBitmap)
        handleBitmap->remember();
}

CKnob::~CKnob()
{
    if (handleBitmap)
        handleBitmap->forget();
}

bool CKnob::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CKnob") == 0) || CControl::isTypeOf(name);
}

// Solves value = slope * angle + intercept. For values 0..1 and the default angles, slope is about
// -0.212 and intercept about 0.833. gapHalfAngle is half of the unused arc, 45 degrees here.
void CKnob::compute()
{
    // A range angle of 0 or an empty value range has no usable slope; the
    // handle then stays at the start angle instead of dividing by zero.
    slope = rangeAngle != 0.f ? (rangeMax - rangeMin) / rangeAngle : 0.f;
    intercept = rangeMin - slope * startAngle;
    gapHalfAngle = (kTwoPi - std::fabs(rangeAngle)) / 2.f;
    setDirty();
}

void CKnob::setStartAngle(float val)
{
    startAngle = val;
    compute();
}

void CKnob::setRangeAngle(float val)
{
    rangeAngle = val;
    compute();
}

void CKnob::setColorShadowHandle(CColor color)
{
    colorShadowHandle = color;
    setDirty();
}

void CKnob::setColorHandle(CColor color)
{
    colorHandle = color;
    setDirty();
}

void CKnob::setHandleBitmap(CBitmap* bitmap)
{
    if (handleBitmap)
        handleBitmap->forget();
    handleBitmap = bitmap;
    if (handleBitmap) {
        handleBitmap->remember();
        insetValue = static_cast<long>(static_cast<float>(handleBitmap->getWidth()) / 2.f + 2.5f);
    } else {
        insetValue = 3;
    }
    setDirty();
}

// The result is relative to the knob's top-left corner, with v growing downwards, hence the minus
// before the sine. For the default angles, a width of 40 and an inset of 3, the value 0.5 lies at
// 90 degrees and gives (20, 3).
void CKnob::valueToPoint(CPoint& point) const
{
    const float a = slope != 0.f ? (value - intercept) / slope : startAngle;
    const float r = radius - static_cast<float>(insetValue);
    point.h = static_cast<long>(radius + std::cos(a) * r + 0.5f);
    point.v = static_cast<long>(radius - std::sin(a) * r + 0.5f);
}

// Takes a point relative to the knob's corner. The unused arc is split in the middle: a point in
// it gets the value of the nearer end.
float CKnob::valueFromPoint(CPoint& point) const
{
    float a = std::atan2(radius - static_cast<float>(point.v),
                         static_cast<float>(point.h) - radius);
    // atan2 gives -pi..pi; this brings the angle into one turn from 0.
    if (a < 0.f)
        a += kTwoPi;
    float d = a - startAngle;
    const float range = std::fabs(rangeAngle);
    auto wrapped = [](float x) {
        if (x < 0.f)
            return x + kTwoPi;
        if (x > kTwoPi)
            return x - kTwoPi;
        return x;
    };
    auto intoRange = [this](float x, float limit) {
        if (x > limit)
            return x - kTwoPi;
        if (x < -gapHalfAngle)
            return x + kTwoPi;
        return x;
    };
    if (rangeAngle < 0.f) {
        // For a clockwise knob, d now counts from the maximum's end. Pointing straight up with the
        // default angles gives 135 degrees of 270, so the value is halfway. At 300 degrees d is
        // 345, past 315, which gives the maximum; at 240 it is 285, which gives the minimum.
        d -= rangeAngle;
        const float w = wrapped(d);
        if (w > gapHalfAngle + range)
            return rangeMax;
        if (w > range)
            return rangeMin;
        // d may still be a full turn off: a pointer at 350 degrees gives 395, which becomes 35
        // before the slope is applied.
        d = intoRange(d, gapHalfAngle + range);
        return d * slope + rangeMax;
    }
    // The counter-clockwise case counts from the minimum's end, so the two ends swap places in the
    // gap.
    const float w = wrapped(d);
    if (w > rangeAngle + gapHalfAngle)
        return rangeMin;
    if (w > rangeAngle)
        return rangeMax;
    d = intoRange(d, rangeAngle + gapHalfAngle);
    return d * slope + rangeMin;
}

// Alt switches to the other of the two modes while it is held; without a frame the knob counts as
// circular.
bool CKnob::linearFor(long buttons) const
{
    const long mode = pParentFrame ? pParentFrame->getKnobMode() : kCircularMode;
    const bool alt = (buttons & kAlt) != 0;
    return (mode == kLinearMode && !alt) || (mode != kLinearMode && alt);
}

CMouseEventResult CKnob::onMouseDown(CPoint& where, const long& buttons)
{
    beginEdit();
    // The reset is made inside the edit. The returned code asks for no move or release event, so
    // the edit has to be closed here.
    if (checkDefaultValue(buttons)) {
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    dragOrigin = where;
    // A position outside the usual range, so that the onMouseMoved call below does not take a
    // circular press for an unmoved pointer.
    lastPoint = CPoint(-1, -1);
    circularStart = oldValue;
    linearDrag = false;
    linearStart = value;
    dragRange = kDefaultDragRange;
    dragCoef = (rangeMax - rangeMin) / dragRange;
    lastButtons = buttons;
    if (linearFor(buttons) && (buttons & kLButton)) {
        // With a zoomFactor of 10, Shift stretches the full range from 200 to 2000 pixels.
        if (buttons & kShift)
            dragRange *= zoomFactor;
        // Makes the onMouseMoved call below return early: a linear press alone leaves the value as
        // it is.
        lastPoint = where;
        linearDrag = true;
        dragCoef = (rangeMax - rangeMin) / dragRange;
    } else {
        // The press point becomes the reference for the jump test, so the knob may go straight to
        // where it was clicked.
        CPoint p(where.h - size.left, where.v - size.top);
        circularStart = valueFromPoint(p);
    }
    onMouseMoved(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseUp(CPoint&, const long&)
{
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    if (where == lastPoint)
        return kMouseEventHandled;
    lastPoint = where;
    if (linearDrag) {
        // Up and right both raise the value: 50 pixels up and 10 right count as 60, or 0.3 of the
        // range without Shift.
        const float d = static_cast<float>((dragOrigin.v - where.v) + (where.h - dragOrigin.h));
        if (buttons != lastButtons) {
            // Shift went down or up: the rate changes from here on, and the
            // start moves so that the value does not jump.
            dragRange = kDefaultDragRange;
            if (buttons & kShift)
                dragRange *= zoomFactor;
            const float coef = (rangeMax - rangeMin) / dragRange;
            // At d = 100 and a rate falling from 0.005 to 0.0005, the start rises by 0.45; start
            // plus travel then gives the same value as before.
            linearStart += d * (dragCoef - coef);
            dragCoef = coef;
            lastButtons = buttons;
        }
        value = linearStart + d * dragCoef;
        bounceValue();
    } else {
        CPoint p(where.h - size.left, where.v - size.top);
        value = valueFromPoint(p);
        // A jump of more than half the range means the pointer crossed the gap. From 0.95 to 0.05
        // the value is set to the maximum, and circularStart stays at 0.95, so the knob holds that
        // end until the pointer comes back.
        const float half = (rangeMax - rangeMin) / 2.f;
        if (circularStart - value > half)
            value = rangeMax;
        else if (value - circularStart > half)
            value = rangeMin;
        else
            circularStart = value;
    }
    if (value != oldValue && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

bool CKnob::onWheel(const CPoint&, const float& distance, const long& buttons)
{
    return wheelStep(distance, buttons);
}

long CKnob::onKeyDown(VstKeyCode& key)
{
    return arrowKeyStep(key);
}

void CKnob::draw(CDrawContext* context)
{
    drawBitmapAt(pBackground, context, size, offset, bTransparencyEnabled);
    drawHandle(context);
    setDirty(false);
}

void CKnob::drawHandle(CDrawContext* context)
{
    CPoint p;
    valueToPoint(p);
    // valueToPoint works from the knob's own corner; drawing needs the position in the parent's
    // coordinates.
    p.offset(size.left, size.top);
    if (handleBitmap) {
        const long w = handleBitmap->getWidth();
        const long h = handleBitmap->getHeight();
        // Adding w after subtracting w / 2 keeps the full size for odd bitmaps: 11 pixels run from
        // p.h - 5 to p.h + 6.
        CRect r(p.h - w / 2, p.v - h / 2, p.h - w / 2 + w, p.v - h / 2 + h);
        handleBitmap->drawTransparent(context, r);
        return;
    }
    const CPoint centre(size.left + size.width() / 2, size.top + size.height() / 2);
    context->setLineWidth(1);
    // The shadow goes first, so that the handle line, one pixel right and up, lies over it.
    context->setFrameColor(colorShadowHandle);
    context->moveTo(centre);
    context->lineTo(p);
    context->setFrameColor(colorHandle);
    context->moveTo(CPoint(centre.h + 1, centre.v - 1));
    context->lineTo(CPoint(p.h + 1, p.v - 1));
}

// --- CAnimKnob ---------------------------------------------------------------

CAnimKnob::CAnimKnob(const CRect& rect, CControlListener* l, long t, long frames,
                     long frameHeight, CBitmap* background, const CPoint& off)
    : CKnob(rect, l, t, background, nullptr, off), frameCount(frames < 1 ? 1 : frames)
{
    heightOfOneImage = frameHeight;
    // There is no handle to keep inside the edge, so the point runs on the full radius.
    insetValue = 0;
    if (background && frameHeight)
        frameCount = filmStripFrames(background->getHeight(), frameHeight);
}

CAnimKnob::CAnimKnob(const CRect& rect, CControlListener* l, long t, CBitmap* background,
                     const CPoint& off)
    : CKnob(rect, l, t, background, nullptr, off)
{
    // Without a given frame height, one frame is taken to be as tall as the view.
    heightOfOneImage = size.height();
    insetValue = 0;
    frameCount = filmStripFrames(background ? background->getHeight() : 0, heightOfOneImage);
}

bool CAnimKnob::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CAnimKnob") == 0) || CKnob::isTypeOf(name);
}

void CAnimKnob::setHeightOfOneImage(const long& height)
{
    // The frame count depends on the height, so it is worked out again; without a background or
    // with a height of 0 the old count stays.
    IMultiBitmapControl::setHeightOfOneImage(height);
    if (pBackground && heightOfOneImage)
        frameCount = filmStripFrames(pBackground->getHeight(), heightOfOneImage);
}

void CAnimKnob::autoComputeHeightOfOneImage()
{
    heightOfOneImage = size.height();
    frameCount = filmStripFrames(pBackground ? pBackground->getHeight() : 0, heightOfOneImage);
}

long CAnimKnob::frameOffset() const
{
    if (value < 0.f || heightOfOneImage <= 0)
        return 0;
    const long total = (frameCount - 1) * heightOfOneImage;
    const float f = inverseBitmap ? 1.f - value : value;
    long y = static_cast<long>(f * static_cast<float>(total));
    // A value outside 0..1 (set but not yet bounced) shows the end frames.
    if (y < 0)
        y = 0;
    if (y > total)
        y = total;
    return y - y % heightOfOneImage;
}

// Also reports dirty when the value has moved the handle point since the last draw, even if nobody
// called setDirty.
bool CAnimKnob::isDirty() const
{
    if (CKnob::isDirty())
        return true;
    CPoint p;
    valueToPoint(p);
    return p != drawnHandlePoint;
}

void CAnimKnob::draw(CDrawContext* context)
{
    drawBitmapAt(pBackground, context, size, CPoint(0, frameOffset()), bTransparencyEnabled);
    // Remembers the point just drawn; isDirty compares against it.
    valueToPoint(drawnHandlePoint);
    setDirty(false);
}

} // namespace KIVGUI
