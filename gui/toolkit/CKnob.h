// The rotary controls: CKnob (a background with a handle line or handle
// bitmap) and CAnimKnob (one frame of a vertical film strip per value).
// Both follow the pointer linearly (up and right increase; 200 pixels span
// the range, 300 with Shift at the default zoom) or circularly around the
// centre, as the frame's knob mode and Alt say; wheel and arrow keys step by
// the wheel increment.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"

namespace KIVGUI {

// The frame's knob mode in which knobs follow the pointer linearly.
inline constexpr long kLinearMode = 2;
inline constexpr long kCircularMode = 0;

class CKnob : public CControl
{
public:
    CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
          CBitmap* handle, const CPoint& offset = CPoint(0, 0));
    CKnob(const CKnob& other);
    ~CKnob() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using CControl::onWheel;
    long onKeyDown(VstKeyCode& key) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CKnob(*this); }

    virtual void setStartAngle(float val);
    virtual float getStartAngle() const { return startAngle; }
    virtual void setRangeAngle(float val);
    virtual float getRangeAngle() const { return rangeAngle; }
    // The handle's end point for the current value, in view coordinates.
    virtual void valueToPoint(CPoint& point) const;
    // The value under a point in view coordinates (circular tracking).
    virtual float valueFromPoint(CPoint& point) const;
    virtual long getInsetValue() const { return insetValue; }
    virtual void setInsetValue(long val) { insetValue = val; }
    virtual CColor getColorShadowHandle() const { return colorShadowHandle; }
    virtual void setColorShadowHandle(CColor color);
    virtual CColor getColorHandle() const { return colorHandle; }
    virtual void setColorHandle(CColor color);
    virtual CBitmap* getHandleBitmap() const { return handleBitmap; }
    virtual void setHandleBitmap(CBitmap* bitmap);
    virtual void setZoomFactor(float val) { zoomFactor = val; }
    virtual float getZoomFactor() const { return zoomFactor; }
    virtual void drawHandle(CDrawContext* context);

    // The fine/coarse state that CFineCoarseKnob drives.
    void setForceLinear(bool val) { forceLinear = val; }
    bool getForceLinear() const { return forceLinear; }
    void setPixelRange(float val) { pixelRange = val; }
    float getPixelRange() const { return pixelRange; }
    float getCoarseValue() const { return coarseValue; }
    float getFineValue() const { return fineValue; }
    void setCoarseValue(float val) { coarseValue = val; }
    void setFineValue(float val) { fineValue = val; }
    void setWholeSteps(bool on, float min, float max)
    {
        wholeSteps = on;
        stepMin = min;
        stepMax = max;
    }
    bool getWholeSteps() const { return wholeSteps; }

protected:
    void compute();
    // Whether a press with these buttons tracks linearly.
    bool linearFor(long buttons) const;

    CPoint offset;
    CColor colorHandle = kWhiteCColor;
    CColor colorShadowHandle = kGreyCColor;
    CBitmap* handleBitmap = nullptr;
    long insetValue = 3;
    float startAngle = 0;
    float rangeAngle = 0;
    float gapHalfAngle = 0;
    float slope = 0;
    float intercept = 0;
    float radius = 0;
    float zoomFactor = 1.5f;

    bool forceLinear = false;
    float pixelRange = 200.f;
    float coarseValue = 0;
    float fineValue = 0;
    bool wholeSteps = false;
    float stepMin = 0;
    float stepMax = 0;

    CPoint dragOrigin;
    CPoint lastPoint;
    float circularStart = 0;
    float linearStart = 0;
    float dragRange = 200.f;
    float dragCoef = 0;
    long lastButtons = 0;
    bool linearDrag = false;
};

class CAnimKnob : public CKnob, public IMultiBitmapControl
{
public:
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, long frameCount,
              long heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
              const CPoint& offset = CPoint(0, 0));
    CAnimKnob(const CAnimKnob& other) = default;

    void draw(CDrawContext* context) override;
    bool isDirty() const override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CAnimKnob(*this); }

    void setHeightOfOneImage(const long& height) override;
    void autoComputeHeightOfOneImage() override;
    long getFrameCount() const { return frameCount; }
    void setInverseBitmap(bool val) { inverseBitmap = val; }
    bool getInverseBitmap() const { return inverseBitmap; }
    // The strip offset drawn for the current value.
    long frameOffset() const;

protected:
    long frameCount = 1;
    bool inverseBitmap = false;
    CPoint drawnHandlePoint;
};

} // namespace KIVGUI
