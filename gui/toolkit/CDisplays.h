// The display controls: the level meter (lit and unlit LED strips, the bar
// falling by a step per redraw), the film-strip frame chosen by the value,
// the auto animation opened by a click and stepped frame by frame, the
// number drawn digit by digit from a strip, and the splash screen that a
// click shows as the frame's modal view.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"

namespace KIVGUI {

class COffscreenContext;

class CVuMeter : public CControl
{
public:
    enum : long { kHorizontal = 1, kVertical = 2 };

    CVuMeter(const CRect& size, CBitmap* litBitmap, CBitmap* unlitBitmap, long ledCount,
             long style = kVertical);
    CVuMeter(const CVuMeter& other);
    ~CVuMeter() override;

    void draw(CDrawContext* context) override;
    // The view's flag only: the level shown (kept as the old value) stays.
    void setDirty(bool val = true) override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CVuMeter(*this); }

    void setDecreaseStepValue(float val) { decreaseStep = val; }
    float getDecreaseStepValue() const { return decreaseStep; }
    void setUseOffscreen(bool val) { useOffscreen = val; }
    // The level shown by the last draw.
    float getShownLevel() const { return oldValue; }
    // Where the lit part ends along the strip, in pixels of the lit bitmap,
    // for a level (horizontal: from the left; vertical: from the top).
    long splitFor(float level) const;

protected:
    void resetRects();

    CBitmap* litBitmap = nullptr;
    CBitmap* unlitBitmap = nullptr;
    COffscreenContext* offscreen = nullptr;
    long ledCount = 0;
    long style = kVertical;
    float decreaseStep = 0.1f;
    bool useOffscreen = false;
    CRect litRect;
    CRect unlitRect;
};

class CMovieBitmap : public CControl, public IMultiBitmapControl
{
public:
    CMovieBitmap(const CRect& size, CControlListener* listener, long tag, long frameCount,
                 long heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CMovieBitmap(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                 const CPoint& offset = CPoint(0, 0));
    CMovieBitmap(const CMovieBitmap& other) = default;

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CMovieBitmap(*this); }
    void autoComputeHeightOfOneImage() override;
    long getFrameCount() const { return frameCount; }

protected:
    CPoint offset;
    long frameCount = 1;
};

class CAutoAnimation : public CControl, public IMultiBitmapControl
{
public:
    CAutoAnimation(const CRect& size, CControlListener* listener, long tag, long frameCount,
                   long heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CAutoAnimation(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                   const CPoint& offset = CPoint(0, 0));
    CAutoAnimation(const CAutoAnimation& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CAutoAnimation(*this); }
    void autoComputeHeightOfOneImage() override;

    virtual void openWindow() { opened = true; }
    virtual void closeWindow() { opened = false; }
    virtual void nextPixmap();
    virtual void previousPixmap();
    bool isWindowOpened() const { return opened; }

protected:
    CPoint offset;
    long frameCount = 1;
    long totalHeight = 0;
    bool opened = false;
};

class CSpecialDigit : public CControl
{
public:
    // At most this many digits are drawn.
    static constexpr long kMaxDigits = 7;

    // xpos and ypos (each of at least numbers entries) place the digits;
    // without them the digits stand side by side from the view's corner.
    CSpecialDigit(const CRect& size, CControlListener* listener, long tag, long value,
                  long numbers, long* xpos, long* ypos, long digitWidth, long digitHeight,
                  CBitmap* background);
    CSpecialDigit(const CSpecialDigit& other) = default;

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CSpecialDigit(*this); }

    float getNormValue() const;
    long getDigits() const { return digits; }

protected:
    long digits = 0;
    bool positioned = false;
    long xpos[kMaxDigits] = {};
    long ypos[kMaxDigits] = {};
    long digitWidth = 0;
    long digitHeight = 0;
};

class CSplashScreen : public CControl, public CControlListener
{
public:
    // Shows the splash bitmap over displayArea in a view of its own.
    CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                  CRect& displayArea, const CPoint& offset = CPoint(0, 0));
    // Shows the given view (the splash screen keeps a reference on it).
    CSplashScreen(const CRect& size, CControlListener* listener, long tag, CView* splashView);
    // A copy shows the same view.
    CSplashScreen(const CSplashScreen& other);
    CSplashScreen& operator=(const CSplashScreen&) = delete;
    ~CSplashScreen() override;

    void draw(CDrawContext* context) override;
    bool hitTest(const CPoint& where, long buttons = -1) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CSplashScreen(*this); }

    // The modal view's click.
    void valueChanged(CControl* control) override;

    virtual void setDisplayArea(const CRect& rect) { displayArea = rect; }
    virtual CRect& getDisplayArea(CRect& rect) const
    {
        rect = displayArea;
        return rect;
    }
    virtual void unSplash();
    CView* getModalView() const { return modalView; }

protected:
    CRect displayArea;
    CRect keepSize;
    CPoint offset;
    CView* modalView = nullptr;
};

class CDefaultSplashScreenView : public CControl
{
public:
    CDefaultSplashScreenView(const CRect& size, CControlListener* listener, CBitmap* background,
                             const CPoint& offset);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CDefaultSplashScreenView(*this); }

protected:
    CPoint offset;
};

} // namespace KIVGUI
