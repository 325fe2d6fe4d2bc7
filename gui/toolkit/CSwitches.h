// The discrete controls, each drawn as one frame of a background strip:
// N-position switches (vertical and horizontal), the three-state rocker,
// the on/off toggle, the movie button (a toggle that can be taken back by
// dragging out before the release) and the kick button (1 while pressed,
// reported as 1 then 0 on a release inside).
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"

namespace KIVGUI {

class CVerticalSwitch : public CControl, public IMultiBitmapControl
{
public:
    // The frame count is raised to at least 1, while positions is kept as given; the conversions
    // treat fewer than two positions as position 0. The last parameter is ignored.
    CVerticalSwitch(const CRect& size, CControlListener* listener, long tag, long frameCount,
                    long heightOfOneImage, long positions, CBitmap* background,
                    const CPoint& offset = CPoint(0, 0), bool unused = false);
    // One position per frame, each frame as high as the view.
    CVerticalSwitch(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                    const CPoint& offset = CPoint(0, 0), bool unused = false);
    // The memberwise copy is enough because this class adds only plain values; CView's copy
    // constructor takes the extra reference on the background.
    CVerticalSwitch(const CVerticalSwitch& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    // Gives back a copy of the same concrete class, so code holding only a CView pointer can
    // duplicate the control. CView's copy constructor does not carry over the parent links.
    CView* newCopy() const override { return new CVerticalSwitch(*this); }
    void autoComputeHeightOfOneImage() override;

    long getPositions() const { return positions; }
    long getFrameCount() const { return frameCount; }
    // Only pointer input is turned round. Drawing still maps the value to a frame in the usual
    // direction, and the value itself stays as it is until the next click or drag.
    void setReverse(bool val) { reverse = val; }
    // The position the value stands for (0 .. positions - 1).
    long positionIndex() const;

protected:
    CPoint offset;
    long frameCount = 1;
    // May be less than 2, in which case the switch stays at value 0 under the pointer.
    long positions = 1;
    bool reverse = false;
    // Height in pixels of one position's zone. It is worked out anew at each press, so it holds a
    // usable number only while a drag is running.
    double zoneSize = 0;
};

// Works like the vertical switch along the x axis, but its strip may run either way. The inherited
// heightOfOneImage holds the width of a frame here, which matters to code that reads or sets it
// from outside.
class CHorizontalSwitch : public CControl, public IMultiBitmapControl
{
public:
    // verticalStrip changes where draw finds the frames and which length onMouseDown divides into
    // zones; the pointer is still read along x.
    CHorizontalSwitch(const CRect& size, CControlListener* listener, long tag, long frameCount,
                      long widthOfOneImage, long positions, CBitmap* background,
                      const CPoint& offset = CPoint(0, 0), bool unused = false,
                      bool verticalStrip = false);
    // One position per frame, each frame as wide as the view.
    CHorizontalSwitch(const CRect& size, CControlListener* listener, long tag,
                      CBitmap* background, const CPoint& offset = CPoint(0, 0),
                      bool unused = false, bool verticalStrip = false);
    CHorizontalSwitch(const CHorizontalSwitch& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CHorizontalSwitch(*this); }
    void autoComputeHeightOfOneImage() override;

    long getPositions() const { return positions; }
    long getFrameCount() const { return frameCount; }
    // Same rounding as in the vertical switch, giving 0 for fewer than two positions.
    long positionIndex() const;

protected:
    CPoint offset;
    long frameCount = 1;
    long positions = 1;
    bool verticalStrip = false;
    // Width in pixels of one position's zone, set by onMouseDown before the first move is handled.
    double zoneSize = 0;
};

// Springs back to 0 on release, so the value is -1 or 1 only while a side is held. The background
// needs three frames, in the order -1, 0, 1.
class CRockerSwitch : public CControl, public IMultiBitmapControl
{
public:
    // Tested as a bit: kHorizontal splits the view into left and right, and without it the split
    // is top and bottom.
    enum : long { kHorizontal = 1, kVertical = 2 };

    CRockerSwitch(const CRect& size, CControlListener* listener, long tag, long heightOfOneImage,
                  CBitmap* background, const CPoint& offset = CPoint(0, 0),
                  long style = kHorizontal);
    // Takes the height of the view as the height of a frame.
    CRockerSwitch(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                  const CPoint& offset = CPoint(0, 0), long style = kHorizontal);
    CRockerSwitch(const CRockerSwitch& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using CControl::onWheel;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CRockerSwitch(*this); }
    void autoComputeHeightOfOneImage() override { heightOfOneImage = size.height(); }

protected:
    CPoint offset;
    long style = kHorizontal;
    // Value at the press, shown again while the pointer is dragged outside the view.
    float entryValue = 0;
};

// Needs no frame height, since draw takes half of the bitmap's height. It has no onMouseUp or
// onMouseMoved, because the press completes the change.
class COnOffButton : public CControl
{
public:
    // When the listener hears of a press: after the frame's idle pass, or
    // before it.
    enum : long { kPostListenerUpdate = 0, kPreListenerUpdate = 1 };

    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                 long style = kPreListenerUpdate);
    COnOffButton(const COnOffButton& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new COnOffButton(*this); }

    long getStyle() const { return style; }
    void setStyle(long val) { style = val; }

protected:
    long style = kPreListenerUpdate;
};

// Changes are reported during the drag, so the listener may hear a new value and then the old one
// again if the pointer leaves the view before the release.
class CMovieButton : public CControl, public IMultiBitmapControl
{
public:
    CMovieButton(const CRect& size, CControlListener* listener, long tag, long heightOfOneImage,
                 CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CMovieButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                 const CPoint& offset = CPoint(0, 0));
    CMovieButton(const CMovieButton& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    // Only stores the flag; drawing and mouse handling in this class do not read it.
    void SetAltMode(bool val) override { altMode = val; }
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CMovieButton(*this); }
    void autoComputeHeightOfOneImage() override { heightOfOneImage = size.height(); }

    bool getAltMode() const { return altMode; }

protected:
    CPoint offset;
    // The value that the last draw showed, written after bounceValue() has run.
    float drawnValue = 0;
    bool altMode = false;
    // Value at the press. Both outcomes of a drag derive from it: the opposite inside, itself
    // outside.
    float entryValue = 0;
};

// Stays silent while the button is held and reports from onMouseUp, so a listener sees the 1 and
// the 0 one after the other within a single event.
class CKickButton : public CControl, public IMultiBitmapControl
{
public:
    CKickButton(const CRect& size, CControlListener* listener, long tag, long heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CKickButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                const CPoint& offset = CPoint(0, 0));
    CKickButton(const CKickButton& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CKickButton(*this); }
    void autoComputeHeightOfOneImage() override { heightOfOneImage = size.height(); }

protected:
    CPoint offset;
    // Value at the press, normally 0 because each release sets value back to 0.
    float entryValue = 0;
};

} // namespace KIVGUI
