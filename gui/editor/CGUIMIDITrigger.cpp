/*
 * Draws a drum pad and its name label as two separate views that act as one control. The label
 * forwards presses, releases and drops to its pad, and the pad sets its value, tells the listener
 * and marks itself for redrawing. Drags arrive by two routes, the toolkit's drag container calls
 * and the OnDragDrop and HandleDrop pair; both steer the same hover flag, which draw turns into an
 * outline. The pad holds a counted reference on the label, while the label's pointer back to the
 * pad is a plain one.
 */
#include "gui/editor/CGUIMIDITrigger.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/ControlHelpers.h"

#include <cstring>

namespace kiveditor {

using namespace KIVGUI;

namespace {

// The button bits that ask the listener first: right button, Control, Command.
constexpr long kModifierBits = kRButton | kControl | kApple;
// The drag-hover bit of the program's own drag state.
constexpr long kDragOverBit = 2;

} // namespace

// The label takes the same listener and tag as its pad. The pad is still being constructed when it
// passes itself here, so its pointer may only be stored, not used.
CGUIMIDITriggerLabel::CGUIMIDITriggerLabel(CControlListener* listener, long tag, CGUIMIDITrigger* p,
                                           const CRect& rect)
    : CTextLabel(rect, "Empty", nullptr, 0), pad(p)
{
    setListener(listener);
    setTag(tag);
}

void CGUIMIDITriggerLabel::draw(CDrawContext* context)
{
    if (!context) {
        setDirty(false);
        return;
    }
    drawText(context, fittedText(*context).c_str());
    setDirty(false);
}

std::string CGUIMIDITriggerLabel::fittedText(CDrawContext& context) const
{
    static constexpr const char* kEllipsis = "\xE2\x80\xA6";
    const char* full = getText();
    std::string shown = full ? full : "";
    if (shown.empty() || !getFont())
        return shown;
    // Widths depend on the current font, so the label's own must be set before anything is
    // measured.
    context.setFont(getFont());
    const long room = getViewSize().width();
    if (context.getStringWidthUTF8(shown.c_str()) <= room)
        return shown;
    // Each round drops one whole character and measures again with the ellipsis added. For a name
    // ending in the bytes C3 A9, the inner loop removes A9 and the next step C3, so no half
    // character is drawn.
    while (!shown.empty()) {
        // One character off the end (a UTF-8 lead byte and what follows it).
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
            shown.pop_back();
        if (!shown.empty())
            shown.pop_back();
        if (context.getStringWidthUTF8((shown + kEllipsis).c_str()) <= room)
            return shown + kEllipsis;
    }
    // Reached when even the ellipsis alone is wider than the label.
    return kEllipsis;
}

CMouseEventResult CGUIMIDITriggerLabel::onMouseDown(CPoint& where, const long& buttons)
{
    if (pad)
        pad->onMouseDown(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult CGUIMIDITriggerLabel::onMouseUp(CPoint& where, const long& buttons)
{
    return pad ? pad->onMouseUp(where, buttons) : kMouseEventHandled;
}

CMouseEventResult CGUIMIDITriggerLabel::onMouseMoved(CPoint&, const long&)
{
    return kMouseEventHandled;
}

long CGUIMIDITriggerLabel::OnDragDrop(CPoint& where, long state)
{
    return pad ? pad->OnDragDrop(where, state) : 0;
}

void CGUIMIDITriggerLabel::HandleDrop(CPoint& where, long data)
{
    if (pad)
        pad->HandleDrop(where, data);
}

CGUIMIDITrigger::CGUIMIDITrigger(const CRect& rect, CControlListener* l, long t, long offset, CBitmap* bitmap,
                                 CPadTrigger* padTrigger, int id)
    : CControl(rect, l, t, bitmap),
      nameLabel(nullptr),
      numberText(std::to_string(id)),
      pressedOffset(offset),
      trigger(padTrigger),
      padId(id),
      highlight(rect)
{
    // For a pad at 0, 0, 80, 90 the label covers 2, 69, 78, 90: the strip under the picture, two
    // pixels in from each side.
    const CRect labelRect(rect.left + 2, rect.top + 69, rect.right - 2, rect.bottom);
    nameLabel = new CGUIMIDITriggerLabel(l, t, this, labelRect);
}

CGUIMIDITrigger::CGUIMIDITrigger(const CGUIMIDITrigger& other)
    : CControl(other),
      nameLabel(other.nameLabel),
      numberText(other.numberText),
      pressedOffset(other.pressedOffset),
      trigger(other.trigger),
      padId(other.padId),
      dragHover(other.dragHover),
      highlight(other.highlight)
{
    // Balances the forget in the destructor, which runs once for the original and once for the
    // copy.
    if (nameLabel)
        nameLabel->remember();
}

CGUIMIDITrigger::~CGUIMIDITrigger()
{
    if (nameLabel)
        nameLabel->forget();
}

void CGUIMIDITrigger::draw(CDrawContext* context)
{
    if (!pBackground)
        return;
    // The offset picks the image: 0 shows the raised one, and with a pressedOffset of 90 a held
    // pad is drawn from row 90 of the bitmap.
    drawBitmapAt(pBackground, context, size, CPoint(0, value == 0.0f ? 0 : pressedOffset), bTransparencyEnabled);
    if (dragHover) {
        context->setFrameColor(kDragHoverColor);
        context->drawRect(highlight, kDrawStroked);
    }
    CFontDesc* oldFont = context->getFont();
    const CColor oldColor = context->getFontColor();
    context->setFont(gNormalFontSmaller);
    context->setFontColor(kBlackCColor);
    // The box is placed from the lower right corner: with right 100 and bottom 120 it spans 77 to
    // 90 across and 80 to 90 down.
    const CRect numberBox(size.right - 23, size.bottom - 40, size.right - 10, size.bottom - 30);
    context->drawStringUTF8(numberText.c_str(), numberBox, kCenterText, true);
    // The context is shared with the views drawn after this one, so its font and font colour are
    // put back.
    context->setFont(oldFont);
    context->setFontColor(oldColor);
    setDirty(false);
}

CMouseEventResult CGUIMIDITrigger::onMouseDown(CPoint&, const long& buttons)
{
    // With a modifier held, the listener may claim the click by answering non-zero; the pad then
    // keeps its value and no strike is sent.
    if (listener && (buttons & kModifierBits) && listener->controlModifierClicked(this, buttons) != 0)
        return kMouseEventHandled;
    // The value is set before the listener is called, so it reads 1 for a press, and 0 in
    // onMouseUp for the release.
    value = 1.0f;
    if (listener)
        listener->valueChanged(this);
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult CGUIMIDITrigger::onMouseUp(CPoint&, const long&)
{
    value = 0.0f;
    if (listener)
        listener->valueChanged(this);
    dragHover = false;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult CGUIMIDITrigger::onMouseMoved(CPoint&, const long&)
{
    return kMouseEventHandled;
}

bool CGUIMIDITrigger::onDrop(CDragContainer* drag, const CPoint&)
{
    // Cleared before the checks, so a refused drop loses its outline too.
    dragHover = false;
    setDirty(true);
    if (!drag)
        return false;
    long size = 0;
    long type = CDragContainer::kUnknown;
    void* data = drag->first(size, type);
    // Just the first item of the drag is looked at, and it must be a non-empty file. The listener
    // gets the plug-in's pad here, whereas HandleDrop passes it this view.
    if (type != CDragContainer::kFile || !data || size == 0)
        return false;
    if (listener)
        listener->DoHandleDragDrop(trigger, data, size);
    return true;
}

void CGUIMIDITrigger::onDragEnter(CDragContainer*, const CPoint&)
{
    dragHover = true;
    setDirty(true);
}

void CGUIMIDITrigger::onDragLeave(CDragContainer*, const CPoint&)
{
    dragHover = false;
    setDirty(true);
}

bool CGUIMIDITrigger::isTypeOf(const char* name) const
{
    return name && (std::strcmp(name, "CGUIMIDITrigger") == 0 || CControl::isTypeOf(name));
}

long CGUIMIDITrigger::OnDragDrop(CPoint&, long state)
{
    // Bit 2 decides: a state of 3 shows the outline and makes this pad the frame's drop target, a
    // state of 1 removes the outline. Since the label forwards here, a drag over the name also
    // targets the pad.
    dragHover = (state & kDragOverBit) != 0;
    if (dragHover && pParentFrame)
        pParentFrame->setDropTarget(this);
    setDirty(true);
    return kMouseEventHandled;
}

void CGUIMIDITrigger::HandleDrop(CPoint&, long)
{
    // The drag ends here: the outline goes with it.
    dragHover = false;
    setDirty(true);
    if (listener)
        listener->DoHandleDragDrop(this);
}

void CGUIMIDITrigger::SetPadLabelText(const std::string& text)
{
    if (nameLabel) {
        nameLabel->setText(text.c_str());
        // The label is a view of its own, so it is the one marked for redrawing, not the pad.
        nameLabel->setDirty(true);
    }
}

} // namespace kiveditor
