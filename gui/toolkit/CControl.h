// The base of every view that carries a value, the listener protocol through
// which controls report to their owner, and the film-strip interface.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CView.h"

namespace KIVGUI {

class CControl;

// Every operation does nothing by default (controlModifierClicked answers 0)
// except valueChanged, which every listener implements.
class CControlListener
{
public:
    virtual ~CControlListener() = default;
    // A repeating timer fired: message is kMsgTimer, id the timer's id.
    virtual void OnTimerNotify(const char* /*message*/, int /*id*/) {}
    virtual void OnEnvelopeUpdate(long /*id*/, float /*value*/) {}
    // A drag that started inside the window ended on control.
    virtual void DoHandleDragDrop(CControl* /*control*/) {}
    // Data dragged in from outside the window was dropped.
    virtual void DoHandleDragDrop(void* /*target*/, void* /*data*/, long /*size*/) {}
    // A scroll container's offset changed.
    virtual void update(CPoint /*delta*/, CPoint /*offset*/) {}
    virtual void valueChanged(CControl* control) = 0;
    // A click with the right button or a modifier; non-zero consumes it.
    virtual long controlModifierClicked(CControl* /*control*/, long /*button*/) { return 0; }
    virtual void controlBeginEdit(CControl* /*control*/) {}
    virtual void controlEndEdit(CControl* /*control*/) {}
};

class CControl : public CView
{
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* background = nullptr);
    CControl(const CControl& other);
    ~CControl() override = default;

    void draw(CDrawContext* context) override = 0;
    CView* newCopy() const override = 0;
    bool isDirty() const override;
    void setDirty(bool val = true) override;
    bool isTypeOf(const char* name) const override;
    long OnDragDrop(CPoint& where, long state) override;

    virtual void doIdleStuff();
    virtual void setValue(float val) { value = val; }
    virtual float getValue() const { return value; }
    virtual void setMin(float val) { rangeMin = val; }
    virtual float getMin() const { return rangeMin; }
    virtual void setMax(float val) { rangeMax = val; }
    virtual float getMax() const { return rangeMax; }
    virtual void setOldValue(float val) { oldValue = val; }
    virtual float getOldValue() const { return oldValue; }
    virtual void setDefaultValue(float val) { defaultValue = val; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void bounceValue();
    // Ctrl+left click (exactly) or a double click resets to the default
    // value inside a begin/end edit bracket; true when it did.
    virtual bool checkDefaultValue(long button);
    virtual void setTag(long val) { tag = val; }
    virtual long getTag() const { return tag; }
    virtual void beginEdit();
    virtual void endEdit();
    virtual CControlListener* getListener() const { return listener; }
    virtual void setListener(CControlListener* l) { listener = l; }
    virtual void setBackOffset(CPoint& offset) { backOffset = offset; }
    virtual void copyBackOffset();
    virtual void setWheelInc(float val) { wheelInc = val; }
    virtual float getWheelInc() const { return wheelInc; }
    virtual void SetAltMode(bool /*on*/) {}

    const CPoint& getBackOffset() const { return backOffset; }

protected:
    // One step of the wheel or an arrow key: moves the value by delta,
    // clamps it and, when it changed, tells the listener inside its own
    // begin/end edit bracket.
    void stepValue(float delta);
    // The knobs' and sliders' wheel (by the wheel increment, a tenth of it
    // with Shift; nothing while mouse handling is off) and arrow keys (up
    // and right add, left and down subtract; other keys answer -1).
    bool wheelStep(float distance, long buttons);
    long arrowKeyStep(const VstKeyCode& key);

    CControlListener* listener = nullptr;
    long tag = 0;
    float oldValue = 1.f;
    float defaultValue = 0.5f;
    float value = 0.f;
    float rangeMin = 0.f;
    float rangeMax = 1.f;
    float wheelInc = 0.1f;
    CPoint backOffset;
};

// A vertical film strip of equally tall images.
class IMultiBitmapControl
{
public:
    virtual ~IMultiBitmapControl() = default;
    virtual void setHeightOfOneImage(const long& height) { heightOfOneImage = height; }
    virtual long getHeightOfOneImage() const { return heightOfOneImage; }
    virtual void autoComputeHeightOfOneImage() = 0;

protected:
    long heightOfOneImage = 0;
};

} // namespace KIVGUI
