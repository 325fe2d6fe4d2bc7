/*
 * Implements draggable number fields, a text field that can start a drag, a knob with coarse and
 * fine values, and a two-state picture button. The number fields share ValueFieldDrag, which hides
 * the pointer and keeps returning it to the press point, so a drag isn't stopped by the screen
 * edge. They keep their number in currentValue, apart from CControl's value, and compare it with
 * lastValue to decide whether the listener hears of a move. The knob instead tracks the mouse in a
 * loop of its own until the button is released. An edit opened on a press has to be closed on each
 * way out.
 */
#include "gui/toolkit/CCustomControls.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/ControlHelpers.h"
#include "gui/toolkit/IWindowLayer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace KIVGUI {

namespace {

// Numbers are written and read the same way whatever locale the host set.
void formatTwoDecimals(float v, char* buffer, std::size_t capacity)
{
    // to_chars writes no terminator, so one byte is held back for it. A number that doesn't fit
    // gives an empty text.
    auto [end, error] = std::to_chars(buffer, buffer + capacity - 1, v, std::chars_format::fixed, 2);
    *(error == std::errc() ? end : buffer) = 0;
}

void formatInteger(long v, char* buffer, std::size_t capacity)
{
    auto [end, error] = std::to_chars(buffer, buffer + capacity - 1, v);
    *(error == std::errc() ? end : buffer) = 0;
}

// The number a typed text starts with; 0 for a text that is no number.
float parseNumber(const char* text)
{
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped here: " +3.5
    // dB" reads as 3.5.
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+')
        ++text;
    float v = 0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, v).ec != std::errc() || std::isnan(v))
        return 0.f;
    return v;
}

template <typename T>
T clampTo(T v, T lo, T hi)
{
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    return v;
}

void* platformViewOf(CFrame* frame)
{
    return frame ? frame->getPlatformView() : nullptr;
}

} // namespace

// --- the value fields' drag --------------------------------------------------

void ValueFieldDrag::press(CFrame* frame, const CPoint& where)
{
    dragging = true;
    warped = false;
    if (void* view = platformViewOf(frame))
        nsViewHidePointer(view, true);
    // This position is where the pointer is put back during the drag and at its end.
    GetMouseCocoa(cursorX, cursorY);
    pressPoint = where;
    lastV = where.v;
}

bool ValueFieldDrag::isWarpEcho(const CPoint& where)
{
    if (!warped)
        return false;
    // The flag covers a single move. If that move isn't at the press point it is a real one and
    // must be handled.
    warped = false;
    return where == pressPoint;
}

// Call this after lastV has taken the new height, because it may overwrite it. Pressed at 100 and
// moved to 98, the pointer goes home and lastV becomes 100 again, so the next real move to 99
// still counts as up. One pixel either way is left alone, which spares a warp on the smallest
// moves.
void ValueFieldDrag::keepPointerHome(CFrame* frame, const CPoint& where)
{
    const long away = where.v - pressPoint.v;
    if (away >= -1 && away <= 1)
        return;
    if (void* view = platformViewOf(frame))
        nsViewWarpPointer(view, cursorX, cursorY);
    warped = true;
    lastV = pressPoint.v;
}

void ValueFieldDrag::release(CFrame* frame)
{
    if (void* view = platformViewOf(frame)) {
        // The pointer goes home while still hidden, so it reappears where the drag began.
        nsViewWarpPointer(view, cursorX, cursorY);
        nsViewHidePointer(view, false);
    }
    dragging = false;
    warped = false;
}

// --- CCustomTextLabel --------------------------------------------------------

CCustomTextLabel::CCustomTextLabel(const CRect& rect, CControlListener* l, long t,
                                   const char* txt, CBitmap* background, long st, long min,
                                   long max, long stp, long ext)
    : CTextLabel(rect, txt, background, st), minValue(min), maxValue(max), step(stp), extra(ext)
{
    rangeMin = static_cast<float>(min);
    rangeMax = static_cast<float>(max);
    listener = l;
    tag = t;
}

// Clamps and stores without telling the listener or asking for a redraw.
void CCustomTextLabel::SetValue(long v)
{
    currentValue = clampTo(v, minValue, maxValue);
}

CMouseEventResult CCustomTextLabel::onMouseDown(CPoint& where, const long&)
{
    drag.press(pParentFrame, where);
    beginEdit();
    // The baseline for the first move; without it that move would be compared with a value from an
    // earlier drag.
    lastValue = currentValue;
    return kMouseEventHandled;
}

CMouseEventResult CCustomTextLabel::onMouseMoved(CPoint& where, const long&)
{
    if (!drag.dragging || drag.isWarpEcho(where))
        return kMouseEventHandled;
    // Up adds a step; down, and a move that keeps the height, take one.
    if (drag.lastV > where.v)
        currentValue += step;
    else
        currentValue -= step;
    drag.lastV = where.v;
    currentValue = clampTo(currentValue, minValue, maxValue);
    drag.keepPointerHome(pParentFrame, where);
    char buffer[32];
    formatInteger(currentValue, buffer, sizeof buffer);
    setText(buffer);
    setDirty(true);
    // setDirty(true) has just made isDirty true, so the comparison with lastValue decides:
    // dragging on past a limit repaints but reports nothing.
    if (isDirty() && listener && lastValue != currentValue)
        listener->valueChanged(this);
    lastValue = currentValue;
    return kMouseEventHandled;
}

CMouseEventResult CCustomTextLabel::onMouseUp(CPoint&, const long&)
{
    drag.release(pParentFrame);
    endEdit();
    return kMouseEventHandled;
}

void CCustomTextLabel::draw(CDrawContext* context)
{
    char buffer[32];
    formatInteger(currentValue, buffer, sizeof buffer);
    drawText(context, buffer);
    setDirty(false);
}

// --- CCustomTextLabelFloat ---------------------------------------------------

CCustomTextLabelFloat::CCustomTextLabelFloat(const CRect& rect, CControlListener* l, long t,
                                             const char* txt, CBitmap* background, long st,
                                             float min, float max, float stp, long ext)
    : CTextEdit(rect, l, t, txt, background, st), minValue(min), maxValue(max), step(stp), extra(ext)
{
    rangeMin = min;
    rangeMax = max;
}

void CCustomTextLabelFloat::showValue()
{
    formatTwoDecimals(currentValue, text, sizeof text);
}

void CCustomTextLabelFloat::SetValue(float v)
{
    currentValue = clampTo(v, minValue, maxValue);
    showValue();
}

CMouseEventResult CCustomTextLabelFloat::onMouseDown(CPoint& where, const long& buttons)
{
    // A double-click opens the text field, unless this view already has the focus. The edit begun
    // here then stays open until looseFocus ends it.
    if ((buttons & kLButton) && (buttons & kDoubleClick) &&
        !(pParentFrame && pParentFrame->getFocusView() == this)) {
        beginEdit();
        takeFocus();
        // No field opened: no edit goes on.
        if (!platformControl)
            endEdit();
        return kMouseEventHandled;
    }
    drag.press(pParentFrame, where);
    beginEdit();
    lastValue = currentValue;
    return kMouseEventHandled;
}

CMouseEventResult CCustomTextLabelFloat::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!drag.dragging || drag.isWarpEcho(where))
        return kMouseEventHandled;
    // Shift replaces the step with a fixed 0.01, whatever the step is.
    const float by = (buttons & kShift) ? 0.01f : step;
    if (where.v < drag.lastV)
        currentValue += by;
    else if (where.v > drag.lastV)
        currentValue -= by;
    else
        return kMouseEventHandled;
    drag.lastV = where.v;
    // Clamped before the text is written and the listener called, so neither gets a number out of
    // range.
    currentValue = clampTo(currentValue, minValue, maxValue);
    drag.keepPointerHome(pParentFrame, where);
    showValue();
    if (listener && lastValue != currentValue)
        listener->valueChanged(this);
    setDirty(true);
    lastValue = currentValue;
    return kMouseEventHandled;
}

CMouseEventResult CCustomTextLabelFloat::onMouseUp(CPoint&, const long&)
{
    // The release of the double-click that opened the text field ends no
    // drag: the pointer stays and the edit goes on in the field.
    if (!drag.dragging)
        return kMouseEventHandled;
    drag.release(pParentFrame);
    endEdit();
    return kMouseEventHandled;
}

void CCustomTextLabelFloat::draw(CDrawContext* context)
{
    // While the text field is open it shows the text itself, so nothing is painted beneath it.
    if (!platformControl) {
        char buffer[32];
        formatTwoDecimals(currentValue, buffer, sizeof buffer);
        drawText(context, buffer);
    }
    setDirty(false);
}

// Ends typing. The object is kept alive throughout, since the focus change or the listener may
// drop the last other reference to it.
void CCustomTextLabelFloat::looseFocus()
{
    KeepAlive keep(this);
    if (pParentFrame && pParentFrame->getFocusView() == this)
        pParentFrame->setFocusView(nullptr);
    if (platformControl) {
        endEdit();
        returnPressed = false;
        // The text is saved so that a changed entry can be told from an untouched one after the
        // field closes. A changed entry is parsed, clamped and rewritten in two decimals: with a
        // maximum of 1, "7" becomes 1.00. Text that is no number counts as 0 before clamping.
        const std::string old = text;
        closeField();
        currentValue = parseNumber(text);
        if (old != text) {
            currentValue = clampTo(currentValue, minValue, maxValue);
            showValue();
            if (listener)
                listener->valueChanged(this);
        }
    }
    announceFocusLost();
}

// --- CCustomTextEdit ---------------------------------------------------------

CCustomTextEdit::CCustomTextEdit(const CRect& rect, CControlListener* l, long t, const char* txt,
                                 CBitmap* background, long st)
    : CTextEdit(rect, l, t, txt, background, st)
{
}

bool CCustomTextEdit::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CCustomTextEdit") == 0) || CTextEdit::isTypeOf(name);
}

CMouseEventResult CCustomTextEdit::onMouseDown(CPoint&, const long& buttons)
{
    pressed = false;
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    pressed = true;
    if (pParentFrame && pParentFrame->getFocusView() == this)
        return kMouseEventNotHandled;
    // Without the double-click style the field acts as a button: a left click reports valueChanged
    // and opens nothing.
    if (!(style & kDoubleClickStyle)) {
        if (listener)
            listener->valueChanged(this);
        return kMouseEventHandled;
    }
    if (!(buttons & kDoubleClick))
        return kMouseEventNotHandled;
    beginEdit();
    takeFocus();
    // No field opened: no edit goes on.
    if (!platformControl)
        endEdit();
    // From here the text field takes the input, so this press needs no moves or release.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CCustomTextEdit::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!dragEnabled)
        return kMouseEventNotHandled;
    // A drag needs a left press that began on this field; a button already held when the pointer
    // arrives starts none.
    if (!(buttons & kLButton) || !pressed)
        return kMouseEventHandled;
    if (pParentFrame)
        pParentFrame->StartDrag(where, dragData);
    return kMouseEventHandled;
}

CMouseEventResult CCustomTextEdit::onMouseUp(CPoint&, const long&)
{
    pressed = false;
    return kMouseEventHandled;
}

// --- CFineCoarseKnob ---------------------------------------------------------

CFineCoarseKnob::CFineCoarseKnob(const CRect& rect, CControlListener* l, long t, long frames,
                                 long frameHeight, CBitmap* background, CPoint& off)
    : CAnimKnob(rect, l, t, frames, frameHeight, background, off)
{
}

CFineCoarseKnob::CFineCoarseKnob(const CRect& rect, CControlListener* l, long t,
                                 CBitmap* background, CPoint& off)
    : CAnimKnob(rect, l, t, background, off)
{
    // Pixels for a full turn of the range: 200 coarse, and 200 * 10 = 2000 fine. For a range of 1
    // that is 0.005 and 0.0005 a pixel.
    zoomFactor = 10.f;
    pixelRange = 200.f;
}

// Handles the whole gesture in one call and returns when the button is up. Listener and idle work
// run inside it and may close the window, so both the knob and its frame are held alive and the
// loop checks them on each pass.
void CFineCoarseKnob::mouse(CDrawContext*, CPoint& where, long button)
{
    if (!getMouseEnabled() || !pParentFrame)
        return;
    KeepAlive keep(this);
    CFrame* frame = pParentFrame;
    KeepAlive keepFrame(frame);
    if (button == -1)
        button = frame->getCurrentMouseButtons();
    // The listener gets modified clicks first; a non-zero answer ends the gesture before a reset
    // or a drag can start.
    if (listener && (button & (kRButton | kControl | kAlt | kApple)))
        if (listener->controlModifierClicked(this, button) != 0)
            return;
    if (!(button & kLButton))
        return;
    if (checkDefaultValue(button))
        return;

    float startValue = oldValue;
    CPoint first(0, 0);
    const float coarseStart = coarseValue;
    const float fineStart = fineValue;
    const float range = rangeMax - rangeMin;
    const float middle = range * 0.5f;
    const long mode = frame->getKnobMode();
    const bool alt = (button & kAlt) != 0;
    // Alt switches to the other mode for this one gesture, unless forceLinear fixes it.
    const bool linear =
        forceLinear || (mode == kLinearMode && !alt) || (mode != kLinearMode && alt);
    float coarseCoef = range / pixelRange;
    float fineCoef = coarseCoef;
    if (linear) {
        fineCoef = range / (pixelRange * zoomFactor);
        first = where;
    } else {
        CPoint p(where.h - size.left, where.v - size.top);
        startValue = valueFromPoint(p);
    }
    // A start value unlike a usual press point, so the first pass handles the press itself.
    CPoint last(-1, -1);
    CPoint current = where;
    beginEdit();
    auto fetch = [&] {
        CPoint p;
        if (frame->getCurrentMouseLocation(p)) {
            frameToLocal(p);
            current = p;
        }
        doIdleStuff();
    };
    // The loop runs until the button is up, or the frame closes under it.
    while ((frame->getCurrentMouseButtons() & kLButton) && frame->isOpen() && pParentFrame) {
        // A resting pointer only fetches and runs idle work, without repeated reports.
        if (current == last) {
            fetch();
            continue;
        }
        last = current;
        if (!linear) {
            CPoint p(current.h - size.left, current.v - size.top);
            value = valueFromPoint(p);
            // A jump of more than half the range means the pointer crossed the gap between the two
            // ends. From 0.95 to 0.05 in a range of 0 to 1 the value is held at 1, and startValue
            // stays at 0.95, so it remains there until the pointer comes back round.
            if (startValue - value > middle)
                value = rangeMax;
            else if (value - startValue > middle)
                value = rangeMin;
            else
                startValue = value;
        } else {
            // Up and right both add: 10 pixels up and 5 right make 15. Distances count from the
            // press, so rounding doesn't build up from move to move.
            const float d = static_cast<float>((first.v - current.v) + (current.h - first.h));
            coarseValue = coarseStart + d * coarseCoef;
            fineValue = fineStart + d * fineCoef;
            if (wholeSteps) {
                // The value follows the fine movement, and coarseValue is that value cut to a
                // whole step. With steps 0 to 10, 0.37 gives 3.7, then step 3, so 0.3.
                value = fineValue;
                const float span = stepMax - stepMin;
                if (span != 0.f) {
                    // These limits keep the cast to 32 bits defined; 2147483520 is the largest
                    // float below 2^31.
                    const float steps = clampTo(fineValue * span + stepMin, -2147483648.f, 2147483520.f);
                    coarseValue = (static_cast<float>(static_cast<std::int32_t>(steps)) - stepMin) / span;
                } else {
                    coarseValue = 0.f; // a scale of no steps has only step 0
                }
            } else {
                value = coarseValue;
                fineValue = coarseValue;
            }
            coarseValue = clampTo(coarseValue, rangeMin, rangeMax);
            fineValue = clampTo(fineValue, rangeMin, rangeMax);
            bounceValue();
        }
        if (isDirty() && listener)
            listener->valueChanged(this);
        fetch();
    }
    // The value reached becomes the clean state, so isDirty no longer sees a difference from this
    // drag.
    oldValue = value;
    endEdit();
}

// --- CMovieButton2 -----------------------------------------------------------

CMovieButton2::CMovieButton2(const CRect& rect, CControlListener* l, long t, long frameHeight,
                             CBitmap* background, CPoint& off)
    : CControl(rect, l, t, background),
      offset(off),
      heightOfOneImage(frameHeight),
      valueAtStart(value),
      bitmap(background)
{
}

bool CMovieButton2::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CMovieButton2") == 0) || CControl::isTypeOf(name);
}

// The value is only 1 while the button is held; isOn is the lasting state and flips on each left
// press. The listener is called after both are set, so it can read either.
CMouseEventResult CMovieButton2::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    KeepAlive keep(this);
    value = 1.f;
    isOn = !isOn;
    if (listener)
        listener->valueChanged(this);
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult CMovieButton2::onMouseUp(CPoint&, const long&)
{
    // The release puts the value back without a call to the listener, so one click gives one
    // report.
    value = 0.f;
    invalid();
    return kMouseEventHandled;
}

void CMovieButton2::draw(CDrawContext* context)
{
    bounceValue();
    // The product picks the image in the strip: with a height of 20 it is 20, the second image,
    // when frameEnabled and isOn are both 1, and 0 when either is 0.
    drawBitmapAt(pBackground, context, size, CPoint(0, frameEnabled * isOn * heightOfOneImage),
                 bTransparencyEnabled);
    setDirty(false);
}

} // namespace KIVGUI
