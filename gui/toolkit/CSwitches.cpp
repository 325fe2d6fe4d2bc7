/*
 * Turns clicks, drags and wheel turns into control values, and values into one frame of a
 * background strip. In the dragging controls onMouseDown accepts the left button, opens an edit
 * with beginEdit and hands over to onMouseMoved, which sets value; onMouseUp then closes the edit.
 * The on/off button does the whole exchange on the press. The N-position switches share the
 * helpers below, which convert between a pointer offset, a value from 0 to 1 and a position index.
 * The drawing methods pick the frame from the current value, so code that changes value also has
 * to cause a repaint.
 */
#include "gui/toolkit/CSwitches.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/ControlHelpers.h"

#include <cstring>

namespace KIVGUI {

namespace {

// strcmp must not be given a null pointer, so a null name matches nothing here.
bool named(const char* name, const char* own)
{
    return name && std::strcmp(name, own) == 0;
}

// The position a switch value stands for. A switch of fewer than two
// positions has only position 0.
long indexOfValue(float value, long positions)
{
    // With one position the factor below would be 0, and with none it would be negative.
    if (positions < 2)
        return 0;
    // Adding 0.5 before the cast rounds to the nearest position. With 4 positions, value 0.5 gives
    // 3 * 0.5 + 0.5 = 2, so index 2, while 0.4 gives 1.7, so index 1.
    const long index = static_cast<long>(static_cast<float>(positions - 1) * value + 0.5f);
    // A value outside 0 to 1 is held at the first or last position, so the frame offset made from
    // the index cannot run past the positions.
    if (index < 0)
        return 0;
    return index >= positions ? positions - 1 : index;
}

// The value of the position under a pointer offset along the switch; value
// 0 for a switch of fewer than two positions or without zones.
float valueAtOffset(long offsetAlong, double zoneSize, long positions, bool reverse)
{
    // Keeps both divisions below away from zero: the one by zoneSize and the one by positions - 1.
    if (positions < 2 || zoneSize <= 0)
        return 0.f;
    // The cast drops the fraction, so a whole zone maps to one index. With zones of 20 pixels and
    // 4 positions, offset 45 gives 2.25, index 2 and value 2/3, or 1/3 when reversed.
    const long index = static_cast<long>(static_cast<double>(offsetAlong) / zoneSize);
    float v = static_cast<float>(index) / static_cast<float>(positions - 1);
    if (reverse)
        v = 1.f - v;
    // A drag may leave the switch on either side, so the value is limited after the reversal. With
    // the same 4 positions, offset 100 gives index 5 and 5/3, which becomes 1; reversed it is
    // -2/3, which becomes 0.
    if (v > 1.f)
        v = 1.f;
    if (v < 0.f)
        v = 0.f;
    return v;
}

// The result stays a double because zones need not be whole pixels: 50 pixels over 4 positions
// give 12.5. Without positions the zone is 0, which valueAtOffset turns into value 0.
double zoneOf(long length, long positions)
{
    return positions > 0 ? static_cast<double>(length) / static_cast<double>(positions) : 0.0;
}

} // namespace

// --- CVerticalSwitch ---------------------------------------------------------

CVerticalSwitch::CVerticalSwitch(const CRect& rect, CControlListener* l, long t, long frames,
                                 long frameHeight, long positionCount, CBitmap* background,
                                 const CPoint& off, bool)
    : CControl(rect, l, t, background),
      offset(off),
      frameCount(frames < 1 ? 1 : frames),
      positions(positionCount)
{
    // Assigned in the body because the member is inherited and cannot stand in this class's
    // initializer list.
    heightOfOneImage = frameHeight;
}

CVerticalSwitch::CVerticalSwitch(const CRect& rect, CControlListener* l, long t,
                                 CBitmap* background, const CPoint& off, bool)
    : CControl(rect, l, t, background), offset(off)
{
    // In a constructor this call runs the version of this class, even if a derived class overrides
    // it. The base part is already built, so size and pBackground can be read.
    autoComputeHeightOfOneImage();
}

void CVerticalSwitch::autoComputeHeightOfOneImage()
{
    heightOfOneImage = size.height();
    // Sets both counts to the same number, so a position count given to the longer constructor is
    // lost when this is called later. Without a background the strip length passed on is 0.
    frameCount = positions =
        filmStripFrames(pBackground ? pBackground->getHeight() : 0, heightOfOneImage);
}

bool CVerticalSwitch::isTypeOf(const char* name) const
{
    return named(name, "CVerticalSwitch") || CControl::isTypeOf(name);
}

// Finds the same index again that onMouseMoved stored: zone 2 of 4 is kept as 2/3, and 3 * 2/3 +
// 0.5 is cut down to 2.
long CVerticalSwitch::positionIndex() const
{
    return indexOfValue(value, positions);
}

void CVerticalSwitch::draw(CDrawContext* context)
{
    // The frames lie below one another, so index 2 with frames 40 high starts at row 80 of the
    // strip.
    drawBitmapAt(pBackground, context, size, CPoint(0, positionIndex() * heightOfOneImage),
                 bTransparencyEnabled);
    setDirty(false);
}

CMouseEventResult CVerticalSwitch::onMouseDown(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    // The zones divide the height of one frame, not of the whole strip: a frame of 80 pixels with
    // 4 positions has zones of 20. This must be set before onMouseMoved runs, which divides by it.
    zoneSize = zoneOf(heightOfOneImage, positions);
    beginEdit();
    // CViewContainer sends later moves and the release only to a view that answered
    // kMouseEventHandled. This path answers otherwise, so no onMouseUp will follow and the edit
    // has to be closed here.
    if (checkDefaultValue(buttons)) {
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // The press itself already selects the zone under the pointer. The kMouseEventHandled that
    // comes back makes the container send the rest of the drag here.
    return onMouseMoved(where, buttons);
}

CMouseEventResult CVerticalSwitch::onMouseUp(CPoint&, const long&)
{
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CVerticalSwitch::onMouseMoved(CPoint& where, const long& buttons)
{
    // A move without the left button leaves value alone but still counts as handled, so the
    // container keeps this view as its drag target.
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    value = valueAtOffset(where.v - size.top, zoneSize, positions, reverse);
    // The listener is told before the repaint is asked for, because CView::invalid() clears the
    // dirty flag and the change could then no longer be seen.
    if (isDirty() && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

// --- CHorizontalSwitch -------------------------------------------------------

CHorizontalSwitch::CHorizontalSwitch(const CRect& rect, CControlListener* l, long t, long frames,
                                     long frameWidth, long positionCount, CBitmap* background,
                                     const CPoint& off, bool, bool vertical)
    : CControl(rect, l, t, background),
      offset(off),
      frameCount(frames < 1 ? 1 : frames),
      positions(positionCount),
      verticalStrip(vertical)
{
    heightOfOneImage = frameWidth;
}

CHorizontalSwitch::CHorizontalSwitch(const CRect& rect, CControlListener* l, long t,
                                     CBitmap* background, const CPoint& off, bool, bool vertical)
    : CControl(rect, l, t, background), offset(off), verticalStrip(vertical)
{
    // Resolves to this class's version during construction and reads the size and background that
    // the base constructor stored.
    autoComputeHeightOfOneImage();
}

void CHorizontalSwitch::autoComputeHeightOfOneImage()
{
    // Despite the member's name, this class keeps the width of a frame in it.
    heightOfOneImage = size.width();
    frameCount = positions =
        filmStripFrames(pBackground ? pBackground->getWidth() : 0, heightOfOneImage);
}

bool CHorizontalSwitch::isTypeOf(const char* name) const
{
    return named(name, "CHorizontalSwitch") || CControl::isTypeOf(name);
}

long CHorizontalSwitch::positionIndex() const
{
    return indexOfValue(value, positions);
}

void CHorizontalSwitch::draw(CDrawContext* context)
{
    // One step along the strip is one frame width, and it is applied downwards for a vertical
    // strip and to the right otherwise. Index 2 with a step of 30 gives (0, 60) or (60, 0).
    const long at = positionIndex() * heightOfOneImage;
    drawBitmapAt(pBackground, context, size, verticalStrip ? CPoint(0, at) : CPoint(at, 0),
                 bTransparencyEnabled);
    setDirty(false);
}

CMouseEventResult CHorizontalSwitch::onMouseDown(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    // A horizontal strip takes one frame's width as the length to divide, while a vertical strip
    // takes the full bitmap width, since its frames are stacked and not side by side. No bitmap
    // gives length 0 and so value 0.
    const long length =
        verticalStrip ? (pBackground ? pBackground->getWidth() : 0) : heightOfOneImage;
    zoneSize = zoneOf(length, positions);
    beginEdit();
    // As in the vertical switch, the answer returned here brings no release event, so the edit is
    // closed at once.
    if (checkDefaultValue(buttons)) {
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return onMouseMoved(where, buttons);
}

CMouseEventResult CHorizontalSwitch::onMouseUp(CPoint&, const long&)
{
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CHorizontalSwitch::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    // Horizontal switches have no reverse setting, so the leftmost zone is value 0.
    value = valueAtOffset(where.h - size.left, zoneSize, positions, false);
    if (isDirty() && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

// --- CRockerSwitch -----------------------------------------------------------

CRockerSwitch::CRockerSwitch(const CRect& rect, CControlListener* l, long t, long frameHeight,
                             CBitmap* background, const CPoint& off, long st)
    : CControl(rect, l, t, background), offset(off), style(st)
{
    heightOfOneImage = frameHeight;
    // Replaces the range set up by the base, because the rocker's values run from -1 through 0 to
    // 1.
    rangeMin = -1.f;
    rangeMax = 1.f;
}

CRockerSwitch::CRockerSwitch(const CRect& rect, CControlListener* l, long t, CBitmap* background,
                             const CPoint& off, long st)
    : CRockerSwitch(rect, l, t, rect.height(), background, off, st)
{
}

bool CRockerSwitch::isTypeOf(const char* name) const
{
    return named(name, "CRockerSwitch") || CControl::isTypeOf(name);
}

void CRockerSwitch::draw(CDrawContext* context)
{
    // The sign alone picks the frame: negative is the first, zero the middle one, positive the
    // third. With frames 30 high and no offset they start at rows 0, 30 and 60.
    const long frame = value < 0.f ? 0 : (value > 0.f ? 2 : 1);
    drawBitmapAt(pBackground, context, size,
                 CPoint(offset.h, offset.v + frame * heightOfOneImage), bTransparencyEnabled);
    setDirty(false);
}

CMouseEventResult CRockerSwitch::onMouseDown(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    // Kept so that dragging out of the view can put back the value from before the press.
    entryValue = value;
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseEventResult CRockerSwitch::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    if (size.pointInside(where)) {
        // The middle pixel belongs to the first half. With left 10 and width 40 the border is 30,
        // so h = 30 gives -1 and h = 31 gives 1. A style without the kHorizontal bit divides the
        // height instead.
        if (style & kHorizontal)
            value = where.h <= size.left + size.width() / 2 ? -1.f : 1.f;
        else
            value = where.v <= size.top + size.height() / 2 ? -1.f : 1.f;
    } else {
        value = entryValue;
    }
    if (isDirty() && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

CMouseEventResult CRockerSwitch::onMouseUp(CPoint&, const long&)
{
    // Back to the middle; the listener keeps the last side it heard.
    value = 0.f;
    if (isDirty())
        invalid();
    endEdit();
    return kMouseEventHandled;
}

bool CRockerSwitch::onWheel(const CPoint&, const float& distance, const long&)
{
    if (!getMouseEnabled())
        return false;
    // A wheel turn plays a whole press in one call: a side, then the middle. A positive distance
    // stands for the left or upper side, and a distance of 0 falls to the other one.
    value = distance > 0.f ? -1.f : 1.f;
    beginEdit();
    if (isDirty() && listener)
        listener->valueChanged(this);
    value = 0.f;
    // Unlike a mouse release, the wheel also reports the return to 0, whatever isDirty() says.
    if (listener)
        listener->valueChanged(this);
    endEdit();
    return true;
}

// --- COnOffButton ------------------------------------------------------------

COnOffButton::COnOffButton(const CRect& rect, CControlListener* l, long t, CBitmap* background,
                           long st)
    : CControl(rect, l, t, background), style(st)
{
}

bool COnOffButton::isTypeOf(const char* name) const
{
    return named(name, "COnOffButton") || CControl::isTypeOf(name);
}

void COnOffButton::draw(CDrawContext* context)
{
    // The cast cuts off the fraction, so 0.9 still draws as off and 1.0 as on. onMouseDown uses
    // the same test, so a click reverses the state that is shown.
    const bool on = static_cast<long>(value) != 0;
    // The bitmap holds two frames of equal height, off above on: in one 60 high the on frame
    // starts at row 30.
    const long half = pBackground ? pBackground->getHeight() / 2 : 0;
    drawBitmapAt(pBackground, context, size, CPoint(0, on ? half : 0), bTransparencyEnabled);
    setDirty(false);
}

CMouseEventResult COnOffButton::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    value = static_cast<long>(value) != 0 ? 0.f : 1.f;
    invalid();
    // Does not check listener itself, so both callers below test it first.
    auto tell = [this] {
        beginEdit();
        listener->valueChanged(this);
        endEdit();
    };
    // The style decides on which side of doIdleStuff() the listener is called. A style other than
    // the two constants matches neither test, and the listener then hears nothing.
    if (style == kPreListenerUpdate && listener)
        tell();
    doIdleStuff();
    if (style == kPostListenerUpdate && listener)
        tell();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

// --- CMovieButton ------------------------------------------------------------

CMovieButton::CMovieButton(const CRect& rect, CControlListener* l, long t, long frameHeight,
                           CBitmap* background, const CPoint& off)
    : CControl(rect, l, t, background), offset(off)
{
    heightOfOneImage = frameHeight;
}

CMovieButton::CMovieButton(const CRect& rect, CControlListener* l, long t, CBitmap* background,
                           const CPoint& off)
    : CMovieButton(rect, l, t, rect.height(), background, off)
{
}

bool CMovieButton::isTypeOf(const char* name) const
{
    return named(name, "CMovieButton") || CControl::isTypeOf(name);
}

void CMovieButton::draw(CDrawContext* context)
{
    // Has to run before the frame is chosen, as it may adjust value.
    bounceValue();
    const bool on = value >= 0.5f;
    drawBitmapAt(pBackground, context, size, CPoint(0, on ? heightOfOneImage : 0),
                 bTransparencyEnabled);
    drawnValue = value;
    setDirty(false);
}

CMouseEventResult CMovieButton::onMouseDown(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    entryValue = value;
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseEventResult CMovieButton::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    // The new value is worked out from the one at the press, not from the current one, so repeated
    // moves inside do not flip it back and forth. From 1 it becomes 0 inside and 1 again outside.
    if (size.pointInside(where))
        value = entryValue == 0.f ? 1.f : 0.f;
    else
        value = entryValue;
    if (isDirty() && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

CMouseEventResult CMovieButton::onMouseUp(CPoint&, const long&)
{
    // The value was already reported while moving, so the release only closes the edit and
    // repaints.
    endEdit();
    invalid();
    return kMouseEventHandled;
}

// --- CKickButton -------------------------------------------------------------

CKickButton::CKickButton(const CRect& rect, CControlListener* l, long t, long frameHeight,
                         CBitmap* background, const CPoint& off)
    : CControl(rect, l, t, background), offset(off)
{
    heightOfOneImage = frameHeight;
}

CKickButton::CKickButton(const CRect& rect, CControlListener* l, long t, CBitmap* background,
                         const CPoint& off)
    : CKickButton(rect, l, t, rect.height(), background, off)
{
}

bool CKickButton::isTypeOf(const char* name) const
{
    return named(name, "CKickButton") || CControl::isTypeOf(name);
}

void CKickButton::draw(CDrawContext* context)
{
    bounceValue();
    // Every value other than 0 shows the pressed frame, which lies one frame height below the
    // released one.
    const long down = value != 0.f ? heightOfOneImage : 0;
    drawBitmapAt(pBackground, context, size, CPoint(offset.h, offset.v + down),
                 bTransparencyEnabled);
    setDirty(false);
}

CMouseEventResult CKickButton::onMouseDown(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    entryValue = value;
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    // The listener is not told here, unlike in the movie button; the report waits for onMouseUp.
    if (size.pointInside(where))
        value = entryValue == 0.f ? 1.f : 0.f;
    else
        value = entryValue;
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CPoint&, const long&)
{
    KeepAlive keep(this); // the listener may remove the button
    // Set only when the pointer was released inside, for a button that rested at 0. A release
    // outside skips this report, and the listener hears just the 0 below.
    if (value != 0.f && listener)
        listener->valueChanged(this);
    value = 0.f;
    if (listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    endEdit();
    return kMouseEventHandled;
}

} // namespace KIVGUI
