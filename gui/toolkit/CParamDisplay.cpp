/*
 * Draws text controls and lets one of them be edited in place. The base class turns a float value
 * into text through optional converter callbacks, and paints background, border and clipped text
 * in one routine that the label and the edit control reuse with their own strings. Taking the
 * focus opens a field in the window layer, and while that field is open the control paints nothing
 * itself. Losing the focus or leaving the tree copies the typed text back and removes the field,
 * but only the focus path tells the listener, and only if the text changed.
 */
#include "gui/toolkit/CParamDisplay.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/ControlHelpers.h"
#include "gui/toolkit/IWindowLayer.h"
#include "gui/toolkit/Utf8Text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace KIVGUI {

namespace {

// The selection tint of highlighted rows.
constexpr CColor kHighlightColor{187, 160, 107, 90};

bool named(const char* name, const char* own)
{
    return name && std::strcmp(name, own) == 0;
}

} // namespace

// --- CParamDisplay -----------------------------------------------------------

CParamDisplay::CParamDisplay(const CRect& rect, CBitmap* background, long st)
    : CControl(rect, nullptr, 0, background), style(st), font(gNormalFont)
{
    // The control holds one reference to its font, given back in the destructor or when setFont
    // replaces it.
    if (font)
        font->remember();
    if (style & kNoDrawStyle)
        setDirty(false);
}

// The copy shares convertData and the converter functions with its source, so the data must stay
// valid for both controls. The font gets a reference of its own, since each destructor drops one.
CParamDisplay::CParamDisplay(const CParamDisplay& other)
    : CControl(other),
      offset(other.offset),
      stringConvert(other.stringConvert),
      stringConvertWithData(other.stringConvertWithData),
      string2FloatConvert(other.string2FloatConvert),
      convertData(other.convertData),
      horiAlign(other.horiAlign),
      style(other.style),
      font(other.font),
      fontColor(other.fontColor),
      backColor(other.backColor),
      frameColor(other.frameColor),
      shadowColor(other.shadowColor),
      textTransparency(other.textTransparency),
      antialias(other.antialias)
{
    if (font)
        font->remember();
}

CParamDisplay::~CParamDisplay()
{
    if (font)
        font->forget();
}

bool CParamDisplay::isTypeOf(const char* name) const
{
    return named(name, "CParamDisplay") || CControl::isTypeOf(name);
}

void CParamDisplay::setFont(CFontDesc* newFont)
{
    setDirty();
    // The new font is retained before the old one is released: setting the font already in use
    // could otherwise drop its last reference and leave a dead pointer.
    if (newFont)
        newFont->remember();
    if (font)
        font->forget();
    font = newFont;
}

void CParamDisplay::setFontColor(CColor color)
{
    if (!(color == fontColor))
        setDirty();
    fontColor = color;
}

void CParamDisplay::setBackColor(CColor color)
{
    if (!(color == backColor))
        setDirty();
    backColor = color;
}

void CParamDisplay::setFrameColor(CColor color)
{
    if (!(color == frameColor))
        setDirty();
    frameColor = color;
}

void CParamDisplay::setShadowColor(CColor color)
{
    if (!(color == shadowColor))
        setDirty();
    shadowColor = color;
}

void CParamDisplay::setStringConvert(StringConvert convert)
{
    stringConvert = convert;
}

void CParamDisplay::setStringConvert(StringConvertWithData convert, void* data)
{
    stringConvertWithData = convert;
    convertData = data;
}

void CParamDisplay::setString2FloatConvert(String2FloatConvert convert)
{
    string2FloatConvert = convert;
}

void CParamDisplay::setStyle(long val)
{
    if (style != val) {
        style = val;
        setDirty();
    }
}

// The caller's buffer must hold 256 bytes. The first byte is cleared so that a converter which
// writes nothing yields an empty text, and the last so that the result ends inside the buffer.
// Without a converter 0.5 becomes "0.50".
void CParamDisplay::valueText(char* buffer) const
{
    buffer[0] = 0;
    if (stringConvertWithData)
        stringConvertWithData(value, buffer, convertData);
    else if (stringConvert)
        stringConvert(value, buffer);
    else
        std::snprintf(buffer, 256, "%2.2f", static_cast<double>(value));
    buffer[255] = 0;
}

void CParamDisplay::draw(CDrawContext* context)
{
    char text[256];
    valueText(text);
    drawText(context, text);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text, CBitmap* background)
{
    setDirty(false);
    if ((style & kNoDrawStyle) || !context)
        return;
    // A bitmap passed in takes the place of the control's own. With neither, an opaque control is
    // filled with backColor, and the plain frame is left out when a 3D edge is drawn instead.
    if (CBitmap* back = background ? background : pBackground) {
        drawBitmapAt(back, context, size, offset, bTransparencyEnabled);
    } else if (!bTransparencyEnabled) {
        context->setFillColor(backColor);
        context->drawRect(size, kDrawFilled);
        if (!(style & (k3DIn | k3DOut | kNoFrame))) {
            context->setLineWidth(1);
            context->setFrameColor(frameColor);
            context->drawRect(size, kDrawStroked);
        }
    }
    if (style & (k3DIn | k3DOut)) {
        // k3DIn decides when both bits are set. A sunken edge has backColor on the left and top
        // and frameColor on the right and bottom; a raised edge swaps the two.
        const bool sunken = (style & k3DIn) != 0;
        context->setLineWidth(1);
        context->setFrameColor(sunken ? backColor : frameColor);
        context->moveTo(CPoint(size.left, size.bottom - 1));
        context->lineTo(CPoint(size.left, size.top + 1));
        context->lineTo(CPoint(size.right - 1, size.top + 1));
        context->setFrameColor(sunken ? frameColor : backColor);
        context->moveTo(CPoint(size.right - 1, size.top + 2));
        context->lineTo(CPoint(size.right - 1, size.bottom - 1));
        context->lineTo(CPoint(size.left, size.bottom - 1));
    }
    if ((style & kNoTextStyle) || !text || !*text)
        return;
    CRect oldClip;
    context->getClipRect(oldClip);
    // Text and shadow stay inside both the control and the clip already in force. The old clip is
    // put back at the end so that later drawing is not cut to this control.
    CRect clip = size;
    clip.bound(oldClip);
    context->setClipRect(clip);
    context->setFont(font);
    if (style & kShadowText) {
        CRect shadow = size;
        shadow.offset(1, 1);
        context->setFontColor(shadowColor);
        context->drawStringUTF8(text, shadow, horiAlign, antialias);
    }
    context->setFontColor(fontColor);
    context->drawStringUTF8(text, size, horiAlign, antialias);
    context->setClipRect(oldClip);
}

// --- CTextLabel --------------------------------------------------------------

CTextLabel::CTextLabel(const CRect& rect, const char* txt, CBitmap* background, long st)
    : CParamDisplay(rect, background, st)
{
    setText(txt);
}

CTextLabel::CTextLabel(const CTextLabel& other) : CParamDisplay(other)
{
    // text is still null here, so setText allocates a separate copy; sharing the pointer would
    // make both destructors delete it.
    setText(other.text);
}

CTextLabel::~CTextLabel()
{
    delete[] text;
}

bool CTextLabel::isTypeOf(const char* name) const
{
    return named(name, "CTextLabel") || CParamDisplay::isTypeOf(name);
}

// Null and the empty string count as the same and are both stored as null, so getText can return
// null. An equal text returns before the delete, which also covers a caller passing back the
// pointer from getText.
void CTextLabel::setText(const char* txt)
{
    const bool emptyNow = !text || !*text;
    const bool emptyNext = !txt || !*txt;
    if ((emptyNow && emptyNext) || (text && txt && std::strcmp(text, txt) == 0))
        return;
    delete[] text;
    text = nullptr;
    if (!emptyNext) {
        const std::size_t n = std::strlen(txt);
        text = new char[n + 1];
        std::memcpy(text, txt, n + 1);
    }
    setDirty();
}

void CTextLabel::draw(CDrawContext* context)
{
    drawText(context, text);
    setDirty(false);
}

// --- CTextEdit ---------------------------------------------------------------

CTextEdit::CTextEdit(const CRect& rect, CControlListener* l, long t, const char* txt,
                     CBitmap* background, long st)
    : CParamDisplay(rect, background, st)
{
    listener = l;
    tag = t;
    copyUtf8Cut(text, sizeof text, txt);
    setWantsFocus(true);
}

// An open field is not carried over: platformControl starts null in the copy, so only the source
// closes its field.
CTextEdit::CTextEdit(const CTextEdit& other)
    : CParamDisplay(other),
      highlightSelected(other.highlightSelected),
      editConvert(other.editConvert),
      editConvertWithData(other.editConvertWithData)
{
    std::memcpy(text, other.text, sizeof text);
}

CTextEdit::~CTextEdit()
{
    // Normally closed by looseFocus or on removal; the layer ignores a
    // handle it no longer knows.
    if (platformControl)
        removeNSTextField(platformControl);
}

bool CTextEdit::isTypeOf(const char* name) const
{
    return named(name, "CTextEdit") || CParamDisplay::isTypeOf(name);
}

void CTextEdit::setText(const char* txt)
{
    // The new text is cut to size before the comparison, so a long text that cuts to what is
    // already stored causes no redraw. The listener is not called.
    char next[sizeof text];
    copyUtf8Cut(next, sizeof next, txt);
    if (std::strcmp(next, text) == 0)
        return;
    std::memcpy(text, next, sizeof text);
    setDirty();
}

// The caller's buffer needs room for kMaxTextBytes and the terminator, 256 bytes in all.
void CTextEdit::getText(char* out) const
{
    if (out)
        std::memcpy(out, text, std::strlen(text) + 1);
}

void CTextEdit::setTextEditConvert(EditConvert convert)
{
    editConvert = convert;
}

// The data lands in the same convertData that valueText passes on, so the latest setter call
// decides what both kinds of converter receive.
void CTextEdit::setTextEditConvert(EditConvertWithData convert, void* data)
{
    editConvertWithData = convert;
    convertData = data;
}

void CTextEdit::draw(CDrawContext* context)
{
    if (platformControl) {
        setDirty(false);
        return;
    }
    char shown[256] = {};
    if (editConvertWithData) {
        editConvertWithData(text, shown, convertData);
    } else if (editConvert) {
        editConvert(text, shown);
    } else if (stringConvertWithData || stringConvert) {
        // With only a value converter set, the value is the source: its text replaces the stored
        // one, so getText and a field opened later see what was drawn.
        valueText(shown);
        copyUtf8Cut(text, sizeof text, shown);
    } else {
        std::memcpy(shown, text, sizeof text);
    }
    shown[255] = 0;
    drawText(context, shown);
    if (highlightSelected && value >= 1.f && context) {
        context->setFillColor(kHighlightColor);
        context->drawRect(size, kDrawFilled);
    }
    setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    if (pParentFrame && pParentFrame->getFocusView() == this)
        return kMouseEventNotHandled; // the open field has the click
    if (style & kDoubleClickStyle) {
        if (!(buttons & kDoubleClick))
            return kMouseEventNotHandled;
        // beginEdit comes before the field opens. Its matching endEdit runs below if no field
        // opened, otherwise in looseFocus or removed.
        beginEdit();
        takeFocus();
        // No field opened: no edit goes on.
        if (!platformControl)
            endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (listener)
        listener->valueChanged(this);
    return kMouseEventHandled;
}

void CTextEdit::takeFocus()
{
    if (platformControl)
        return;
    returnPressed = false;
    if (!pParentFrame || !pParentFrame->getPlatformView())
        return;
    opening = true;
    platformControl = addNSTextField(pParentFrame, this);
    opening = false;
}

bool CTextEdit::closeField()
{
    if (!platformControl)
        return false;
    // The handle is cleared before the field is touched, so a call that comes back in during
    // removal finds nothing left to close. The text must be read before the field goes; if reading
    // fails, the stored text stays.
    void* field = platformControl;
    platformControl = nullptr;
    char typed[4096];
    if (getNSTextFieldText(field, typed, sizeof typed))
        copyUtf8Cut(text, sizeof text, typed);
    removeNSTextField(field);
    setDirty();
    return true;
}

void CTextEdit::announceFocusLost()
{
    for (CView* receiver = pParentView ? pParentView : pParentFrame; receiver;
         receiver = receiver->getParentView())
        if (receiver->notify(this, kMsgLooseFocus) == kMessageNotified)
            break;
    if (pParentFrame)
        pParentFrame->invalidateDirtyViews();
}

void CTextEdit::looseFocus()
{
    // The listener and the parents called below may release this control, so it is kept alive
    // until the end.
    KeepAlive keep(this);
    if (pParentFrame && pParentFrame->getFocusView() == this)
        pParentFrame->setFocusView(nullptr);
    if (platformControl) {
        endEdit();
        returnPressed = false;
        // closeField overwrites text in place, so the old text is copied first to tell whether the
        // listener needs a call.
        const std::string old = text;
        closeField();
        if (old != text && listener)
            listener->valueChanged(this);
    }
    announceFocusLost();
}

bool CTextEdit::removed(CView* parent)
{
    // The typed text is kept, but neither the listener nor the parents are told, unlike in
    // looseFocus.
    if (platformControl) {
        closeField();
        endEdit();
    }
    return CParamDisplay::removed(parent);
}

void CTextEdit::setViewSize(CRect& rect, bool invalidate)
{
    CParamDisplay::setViewSize(rect, invalidate);
    if (platformControl)
        moveNSTextField(platformControl, this);
}

void CTextEdit::parentSizeChanged()
{
    CParamDisplay::parentSizeChanged();
    if (platformControl)
        moveNSTextField(platformControl, this);
}

} // namespace KIVGUI
