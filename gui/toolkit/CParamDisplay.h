// The text-bearing controls: CParamDisplay draws a value as text (font,
// colours, alignment, frame styles), CTextLabel a fixed text, and CTextEdit
// a text that the window layer's one-line text field edits while the
// control has the focus.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"
#include "gui/toolkit/NativeControls.h"

namespace KIVGUI {

class CFontDesc;

// Style bits of the text controls.
enum : long
{
    kShadowText = 4,
    k3DIn = 0x80,
    k3DOut = 0x100,
    kNoTextStyle = 0x800,
    kNoDrawStyle = 0x1000,
    kDoubleClickStyle = 0x2000,
    kNoFrame = 0x4000,
};

class CParamDisplay : public CControl
{
public:
    using StringConvert = void (*)(float value, char* text);
    using StringConvertWithData = void (*)(float value, char* text, void* data);
    using String2FloatConvert = void (*)(char* text, float& value, void* data);

    CParamDisplay(const CRect& size, CBitmap* background = nullptr, long style = 0);
    CParamDisplay(const CParamDisplay& other);
    ~CParamDisplay() override;

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CParamDisplay(*this); }

    virtual void setFont(CFontDesc* font);
    virtual CFontDesc* getFont() const { return font; }
    virtual void setFontColor(CColor color);
    virtual CColor getFontColor() const { return fontColor; }
    virtual void setBackColor(CColor color);
    virtual CColor getBackColor() const { return backColor; }
    virtual void setFrameColor(CColor color);
    virtual CColor getFrameColor() const { return frameColor; }
    virtual void setShadowColor(CColor color);
    virtual CColor getShadowColor() const { return shadowColor; }
    virtual void setAntialias(bool val) { antialias = val; }
    virtual bool getAntialias() const { return antialias; }
    virtual void setHoriAlign(CHoriTxtAlign align) { horiAlign = align; }
    virtual CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    virtual void setStringConvert(StringConvert convert);
    virtual void setStringConvert(StringConvertWithData convert, void* data);
    virtual void setString2FloatConvert(String2FloatConvert convert);
    virtual void setStyle(long val);
    virtual long getStyle() const { return style; }
    virtual void setTextTransparency(bool val) { textTransparency = val; }
    virtual bool getTextTransparency() const { return textTransparency; }
    virtual void drawText(CDrawContext* context, const char* text, CBitmap* background = nullptr);

    void setOffset(const CPoint& val) { offset = val; }

protected:
    // The value as text by the converters, else "%2.2f"; buffer of 256.
    void valueText(char* buffer) const;

    CPoint offset;
    StringConvert stringConvert = nullptr;
    StringConvertWithData stringConvertWithData = nullptr;
    String2FloatConvert string2FloatConvert = nullptr;
    void* convertData = nullptr;
    CHoriTxtAlign horiAlign = kCenterText;
    long style = 0;
    CFontDesc* font = nullptr;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CColor shadowColor = kRedCColor;
    bool textTransparency = true;
    bool antialias = true;
};

class CTextLabel : public CParamDisplay
{
public:
    CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr,
               long style = 0);
    CTextLabel(const CTextLabel& other);
    ~CTextLabel() override;

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CTextLabel(*this); }

    virtual void setText(const char* text);
    virtual const char* getText() const { return text; }

protected:
    char* text = nullptr;
};

class CTextEdit : public CParamDisplay, public ITextEditModel
{
public:
    using EditConvert = void (*)(char* input, char* shown);
    using EditConvertWithData = void (*)(char* input, char* shown, void* data);
    // Bytes of text kept, the terminator not counted.
    static constexpr std::size_t kMaxTextBytes = 255;

    CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = nullptr,
              CBitmap* background = nullptr, long style = 0);
    CTextEdit(const CTextEdit& other);
    ~CTextEdit() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void takeFocus() override;
    void looseFocus() override;
    void setViewSize(CRect& rect, bool invalid = true) override;
    void parentSizeChanged() override;
    // Closes an open text field: the frame and the window layer can no
    // longer be reached once the control is off the tree.
    bool removed(CView* parent) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CTextEdit(*this); }

    virtual void setText(const char* text);
    virtual const char* getText() const { return text; }
    virtual void getText(char* out) const;
    virtual void setTextEditConvert(EditConvert convert);
    virtual void setTextEditConvert(EditConvertWithData convert, void* data);

    void setHighlightSelected(bool val) { highlightSelected = val; }
    bool isEditing() const { return platformControl != nullptr; }
    bool wasReturnPressed() const { return returnPressed; }

    // ITextEditModel
    CView* getTextEditView() override { return this; }
    const char* getTextEditText() const override { return text; }
    CFontDesc* getTextEditFont() const override { return font; }
    CColor getTextEditBackColor() const override { return backColor; }
    CColor getTextEditFontColor() const override { return fontColor; }
    CHoriTxtAlign getTextEditAlign() const override { return horiAlign; }
    void setTextEditReturnPressed() override { returnPressed = true; }

protected:
    // Reads the open field's text into text and removes the field; true
    // when one was open.
    bool closeField();
    // Sends the focus-loss notice up the parents (or to the frame) until
    // one handles it, and lets the frame redraw what changed.
    void announceFocusLost();

    void* platformFont = nullptr;
    void* platformControl = nullptr;
    bool returnPressed = false;
    bool opening = false;
    bool highlightSelected = false;
    char text[kMaxTextBytes + 1] = {};
    EditConvert editConvert = nullptr;
    EditConvertWithData editConvertWithData = nullptr;
};

} // namespace KIVGUI
