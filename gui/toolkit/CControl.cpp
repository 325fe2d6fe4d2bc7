/*
 * Gives controls their value handling: clamping, change detection, edit brackets and steps from
 * wheel and keys. A change shows as value differing from oldValue, and setDirty moves oldValue to
 * force or clear that difference. Edits run beginEdit, valueChanged, endEdit, with both the
 * listener and the parent frame told of the bracket.
 */
#include "gui/toolkit/CControl.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CFrame.h"

#include <cstring>

namespace KIVGUI {

CControl::CControl(const CRect& rect, CControlListener* l, long t, CBitmap* background)
    : CView(rect), listener(l), tag(t)
{
    setTransparency(false);
    setMouseEnabled(true);
    // CView::setBackground without the virtual setDirty, which would move
    // the old value away from its starting 1.0.
    pBackground = background;
    if (pBackground)
        pBackground->remember();
    dirty = true;
}

CControl::CControl(const CControl& other)
    : CView(other),
      listener(other.listener),
      tag(other.tag),
      oldValue(other.oldValue),
      defaultValue(other.defaultValue),
      value(other.value),
      rangeMin(other.rangeMin),
      rangeMax(other.rangeMax),
      wheelInc(other.wheelInc)
{
}

bool CControl::isDirty() const
{
    if (oldValue != value)
        return true;
    return CView::isDirty();
}

// To mark the control dirty, oldValue gets a number that can't equal value: normally -1, but 0
// when value is itself -1.
void CControl::setDirty(bool val)
{
    CView::setDirty(val);
    if (val)
        oldValue = (value == -1.f) ? 0.f : -1.f;
    else
        oldValue = value;
}

bool CControl::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CControl") == 0) || CView::isTypeOf(name);
}

long CControl::OnDragDrop(CPoint&, long)
{
    return 0;
}

void CControl::doIdleStuff()
{
    if (pParentFrame)
        pParentFrame->doIdleStuff();
}

void CControl::bounceValue()
{
    if (value > rangeMax)
        value = rangeMax;
    else if (value < rangeMin)
        value = rangeMin;
}

bool CControl::checkDefaultValue(long button)
{
    // The first test is exact, so Ctrl+Shift+left doesn't reset; the double-click test accepts
    // other bits alongside.
    if (button != (kLButton | kControl) && !(button & kDoubleClick))
        return false;
    beginEdit();
    value = getDefaultValue();
    if (isDirty() && listener)
        listener->valueChanged(this);
    endEdit();
    return true;
}

void CControl::beginEdit()
{
    if (listener)
        listener->controlBeginEdit(this);
    if (pParentFrame) {
        pParentFrame->setFocusView(this);
        pParentFrame->beginEdit(tag);
    }
}

// Mirrors beginEdit: the listener hears of the start first and of the end last.
void CControl::endEdit()
{
    if (pParentFrame)
        pParentFrame->endEdit(tag);
    if (listener)
        listener->controlEndEdit(this);
}

// At a limit the clamp can restore the old value, and then a clean control sends nothing.
void CControl::stepValue(float delta)
{
    value += delta;
    bounceValue();
    if (isDirty() && listener) {
        beginEdit();
        listener->valueChanged(this);
        endEdit();
    }
}

bool CControl::wheelStep(float distance, long buttons)
{
    if (!getMouseEnabled())
        return false;
    stepValue(distance * wheelInc * ((buttons & kShift) ? 0.1f : 1.f));
    return true;
}

long CControl::arrowKeyStep(const VstKeyCode& key)
{
    float sign = 0;
    switch (key.virt) {
    case VKEY_UP:
    case VKEY_RIGHT: sign = 1; break;
    case VKEY_DOWN:
    case VKEY_LEFT: sign = -1; break;
    default: return -1;
    }
    // With the default increment of 0.1, Up adds 0.1 and Shift+Up 0.01.
    stepValue(sign * wheelInc * ((key.modifier & MODIFIER_SHIFT) ? 0.1f : 1.f));
    return 1;
}

void CControl::copyBackOffset()
{
    backOffset = CPoint(size.left, size.top);
}

} // namespace KIVGUI
