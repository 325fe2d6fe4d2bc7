// The system's own controls on top of the standard set:
// - CCustomTextLabel, an integer value field, and CCustomTextLabelFloat, a
//   float one shown with two decimals: pressing hides the pointer, dragging
//   up or down steps the value, releasing puts the pointer back where it was
//   pressed; a double-click opens the float field as a text field;
// - CCustomTextEdit, a text cell that starts a drag of its payload (a file
//   path);
// - CFineCoarseKnob, the editor's film-strip knob with a modal coarse and
//   fine tracking and a whole-step mode;
// - CMovieButton2, a two-frame toggle icon whose value reads 3 off, 4 on.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CKnob.h"
#include "gui/toolkit/CParamDisplay.h"

#include <string>

namespace KIVGUI {

// What the two value fields share while they are dragged: the pointer
// hidden at the press and warped back to it, and the warp's own motion
// event told apart from the user's.
struct ValueFieldDrag
{
    bool dragging = false;
    CPoint pressPoint;
    long lastV = 0;
    double cursorX = 0;
    double cursorY = 0;
    bool warped = false;

    // Hides the pointer and notes where it is.
    void press(CFrame* frame, const CPoint& where);
    // A move that only reports the pointer coming back from a warp (the
    // window system announces warps as motion); true swallows it.
    bool isWarpEcho(const CPoint& where);
    // After a move: a pointer more than a pixel away vertically goes back
    // to the press point, so that it never leaves the field.
    void keepPointerHome(CFrame* frame, const CPoint& where);
    // Puts the pointer back and shows it.
    void release(CFrame* frame);
};

class CCustomTextLabel : public CTextLabel
{
public:
    CCustomTextLabel(const CRect& size, CControlListener* listener, long tag, const char* text,
                     CBitmap* background, long style, long min, long max, long step,
                     long extra = 0);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CView* newCopy() const override { return new CTextLabel(*this); }

    // Clamped into the field's range; no redraw, no notification. Signed,
    // so that a value below the range clamps to its minimum.
    void SetValue(long v);
    long GetValue() const { return currentValue; }
    bool isDragging() const { return drag.dragging; }

protected:
    long minValue;
    long maxValue;
    long currentValue = 0;
    long lastValue = 0;
    long step;
    long extra;
    ValueFieldDrag drag;
};

class CCustomTextLabelFloat : public CTextEdit
{
public:
    CCustomTextLabelFloat(const CRect& size, CControlListener* listener, long tag,
                          const char* text, CBitmap* background, long style, float min,
                          float max, float step, long extra = 0);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void looseFocus() override;
    CView* newCopy() const override { return new CTextEdit(*this); }

    // Clamped into the field's range and shown with two decimals; no
    // redraw, no notification.
    void SetValue(float v);
    float GetValue() const { return currentValue; }
    bool isDragging() const { return drag.dragging; }

protected:
    void showValue();

    float minValue;
    float maxValue;
    float currentValue = 0;
    float lastValue = 0;
    float step;
    long extra;
    ValueFieldDrag drag;
};

class CCustomTextEdit : public CTextEdit
{
public:
    CCustomTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text,
                    CBitmap* background = nullptr, long style = 0);

    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CCustomTextEdit(*this); }

    void SetDragDropData(const std::string& data) { dragData = data; }
    const std::string& GetDragDropData() const { return dragData; }
    void setDragEnabled(bool val) { dragEnabled = val; }
    bool isDragEnabled() const { return dragEnabled; }

protected:
    bool pressed = false;
    bool dragEnabled = false;
    std::string dragData;
};

class CFineCoarseKnob : public CAnimKnob
{
public:
    CFineCoarseKnob(const CRect& size, CControlListener* listener, long tag, long frameCount,
                    long heightOfOneImage, CBitmap* background, CPoint& offset);
    CFineCoarseKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                    CPoint& offset);

    CView* newCopy() const override { return new CAnimKnob(*this); }

    // Tracks the pointer until the left button is up, reading the pointer
    // and the buttons from the frame (button -1: the frame's buttons now).
    virtual void mouse(CDrawContext* context, CPoint& where, long button = -1);
};

class CMovieButton2 : public CControl
{
public:
    CMovieButton2(const CRect& size, CControlListener* listener, long tag, long heightOfOneImage,
                  CBitmap* background, CPoint& offset);
    CMovieButton2(const CMovieButton2& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    float getValue() const override { return isOn ? 4.f : 3.f; }
    void SetAltMode(bool) override {}
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CMovieButton2(*this); }

    void setFrameEnabled(int val) { frameEnabled = val; }
    int getFrameEnabled() const { return frameEnabled; }
    void setIsOn(int val) { isOn = val; }
    int getIsOn() const { return isOn; }

protected:
    int frameEnabled = 1;
    int isOn = 0;
    CPoint offset;
    long heightOfOneImage = 0;
    float valueAtStart = 0;
    CBitmap* bitmap = nullptr; // the background again, not referenced a second time
};

} // namespace KIVGUI
