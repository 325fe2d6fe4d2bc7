// Sliders: a handle bitmap moved along a track over a background. The
// handle follows the pointer (Shift: ten times finer at the default zoom);
// wheel and arrow keys step by the wheel increment.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"

namespace KIVGUI {

class CSlider : public CControl
{
public:
    // Style bits.
    enum : long {
        kHorizontal = 1,
        kVertical = 2,
        kRight = 8,   // the maximum at the right end
        kLeft = 16,   // the maximum at the left end
        kBottom = 32, // the maximum at the bottom
        kTop = 64,    // the maximum at the top
    };

    // The handle travels from minPos to maxPos (in the parent's
    // coordinates, along the slider's axis).
    CSlider(const CRect& size, CControlListener* listener, long tag, long minPos, long maxPos,
            CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(0, 0),
            long style = kHorizontal | kRight);
    // The handle starts at offsetHandle (in the view) and travels over
    // range pixels less its own size.
    CSlider(const CRect& size, CControlListener* listener, long tag, const CPoint& offsetHandle,
            long range, CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(0, 0),
            long style = kHorizontal | kRight);
    CSlider(const CSlider& other);
    ~CSlider() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using CControl::onWheel;
    long onKeyDown(VstKeyCode& key) override;
    void setViewSize(CRect& rect, bool invalid = true) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CSlider(*this); }

    virtual void setOffsetHandle(CPoint& val);
    virtual CPoint getOffsetHandle() const { return offsetHandle; }
    virtual void setOffset(CPoint& val) { offset = val; }
    virtual CPoint getOffset() const { return offset; }
    virtual long getStyle() const { return style; }
    virtual void setHandle(CBitmap* handle);
    virtual CBitmap* getHandle() const { return handleBitmap; }
    virtual void setZoomFactor(float val) { zoomFactor = val; }
    virtual float getZoomFactor() const { return zoomFactor; }
    virtual void setDrawTransparentHandle(bool val) { drawTransparentHandle = val; }
    virtual void setFreeClick(bool val) { freeClick = val; }
    virtual bool getFreeClick() const { return freeClick; }

    long getTravel() const { return travel; }
    // The handle's rectangle for the current value, in the parent's
    // coordinates.
    CRect handleRect() const;

protected:
    bool horizontal() const { return (style & kHorizontal) != 0; }
    bool reversed() const { return (style & (kLeft | kTop)) != 0; }
    long handleSize() const { return horizontal() ? handleWidth : handleHeight; }
    float normalised() const;
    void computeLimits();

    CPoint offset;
    CPoint offsetHandle;
    CBitmap* handleBitmap = nullptr;
    long style = 0;
    long handleWidth = 1;
    long handleHeight = 1;
    long travel = 0;
    long handleMin = 0;
    long handleMax = 0;
    long trackStart = 0;
    long viewWidth = 0;
    long viewHeight = 0;
    float zoomFactor = 10.f;
    bool drawTransparentHandle = true;
    bool freeClick = true;

    long grabOffset = 0;
    float fineStart = 0;
    bool fineStartSet = false;
    long lastButtons = 0;
};

class CHorizontalSlider : public CSlider
{
public:
    CHorizontalSlider(const CRect& size, CControlListener* listener, long tag, long minPos,
                      long maxPos, CBitmap* handle, CBitmap* background,
                      const CPoint& offset = CPoint(0, 0), long style = kRight);
    CHorizontalSlider(const CRect& size, CControlListener* listener, long tag,
                      const CPoint& offsetHandle, long range, CBitmap* handle, CBitmap* background,
                      const CPoint& offset = CPoint(0, 0), long style = kRight);
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CHorizontalSlider(*this); }
};

class CVerticalSlider : public CSlider
{
public:
    CVerticalSlider(const CRect& size, CControlListener* listener, long tag, long minPos,
                    long maxPos, CBitmap* handle, CBitmap* background,
                    const CPoint& offset = CPoint(0, 0), long style = kTop);
    CVerticalSlider(const CRect& size, CControlListener* listener, long tag,
                    const CPoint& offsetHandle, long range, CBitmap* handle, CBitmap* background,
                    const CPoint& offset = CPoint(0, 0), long style = kTop);
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CVerticalSlider(*this); }
};

} // namespace KIVGUI
