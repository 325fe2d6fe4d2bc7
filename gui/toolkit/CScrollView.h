// Scroll views: a window onto a larger content area. CScrollView is the outer
// container and listens to its scrollbars; CScrollContainer holds the content
// and moves it; CScrollbar is the control on either edge. The inner container
// tells its listener of every scroll (update), and holding the button on a
// scrollbar's track pages at once, after 250 ms and then every 80 ms.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"

namespace KIVGUI {

class CKIVGUITimer;
class CScrollbar;

// Draws a scrollbar instead of its own drawing; none is installed by default.
class IScrollbarDrawer
{
public:
    virtual ~IScrollbarDrawer() = default;
    virtual void drawScrollbarBackground(CDrawContext* context, const CRect& size,
                                         long direction, CScrollbar* bar) = 0;
    virtual void drawScrollbarScroller(CDrawContext* context, const CRect& size,
                                       long direction, CScrollbar* bar) = 0;
};

class CScrollContainer : public CViewContainer
{
public:
    CScrollContainer(const CRect& size, const CRect& containerSize, CFrame* frame,
                     CBitmap* background = nullptr, CControlListener* listener = nullptr);
    CScrollContainer(const CScrollContainer& other);

    // Stores the content area and applies the offset again (clamped to it).
    void setContainerSize(const CRect& cs);
    const CRect& getContainerSize() const { return containerSize; }
    // x lies in [left - width, right] and y in [top, bottom] of the content
    // area. Moves every child by the change, tells the listener (update),
    // then scrolls the pixels on screen.
    void setScrollOffset(CPoint offset, bool redraw = true);
    const CPoint& getScrollOffset() const { return offset; }

    // The topmost mouse-enabled child under where (local to this container)
    // gets the mouse-down and becomes the mouse-down view; false when none.
    bool CheckContent(CPoint& where, const long& buttons);
    void clearMouseDownView() { pMouseDownView = nullptr; }

    void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }

    // CViewContainer
    bool isDirty() const override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CScrollContainer(*this); }

private:
    CControlListener* listener = nullptr;
    CRect containerSize;
    CPoint offset;
};

class CScrollbar : public CControl, public CControlListener
{
public:
    enum ScrollbarDirection : long
    {
        kHorizontal = 0,
        kVertical = 1,
    };

    CScrollbar(const CRect& size, CControlListener* listener, long tag, long direction,
               const CRect& scrollSize);
    CScrollbar(const CScrollbar& other);
    ~CScrollbar() override;

    virtual void setDrawer(IScrollbarDrawer* d) { drawer = d; }
    virtual void setScrollSize(const CRect& ssize);
    virtual void setStep(float step) { stepValue = step; }
    virtual void setFrameColor(const CColor& c) { frameColor = c; }
    virtual void setScrollerColor(const CColor& c) { scrollerColor = c; }
    virtual void setBackgroundColor(const CColor& c) { backgroundColor = c; }

    // CControlListener: the paging timer reports here.
    void valueChanged(CControl*) override {}
    void OnTimerNotify(const char* message, int id) override;

    // CControl / CView
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const long& buttons) override;
    using CView::onWheel;
    void setViewSize(CRect& rect, bool invalid = true) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CScrollbar(*this); }

    long getDirection() const { return direction; }
    const CRect& getScrollSize() const { return scrollSize; }
    const CRect& getScrollerArea() const { return scrollerArea; }
    long getScrollerLength() const { return scrollerLength; }
    // The scroller at the current value.
    CRect getScrollerRect() const;
    bool isPaging() const { return timer != nullptr; }

private:
    void calculateScrollerLength();
    void doStepping();
    void stopPaging();

    long direction;
    CRect scrollSize;
    CRect scrollerArea;
    float stepValue = 0.1f;
    long scrollerLength = 0;
    CColor frameColor{0, 0, 0, 255};
    CColor scrollerColor{120, 120, 120, 200};
    CColor backgroundColor{35, 35, 35, 255};
    IScrollbarDrawer* drawer = nullptr;
    CKIVGUITimer* timer = nullptr;
    CPoint startPoint;
    CRect scrollerRect;
    bool scrolling = false;
};

class CScrollView : public CViewContainer, public CControlListener
{
public:
    enum : long
    {
        kHorizontalScrollbar = 2,
        kVerticalScrollbar = 4,
        kDontDrawFrame = 8,
    };

    CScrollView(const CRect& size, const CRect& containerSize, CControlListener* listener,
                CFrame* frame, long style, long scrollbarWidth = 16,
                CBitmap* background = nullptr);
    ~CScrollView() override;

    // The content area; with keepVisibleArea the part in view stays where it
    // is when the content grows or shrinks.
    virtual void setContainerSize(const CRect& cs, bool keepVisibleArea = false);
    // Scrolls so that rect (relative to the visible area) comes into view.
    virtual void makeRectVisible(const CRect& rect);

    // CControlListener: a scrollbar moved.
    void valueChanged(CControl* control) override;
    virtual void OnNotify(const char* /*message*/) {}
    void OnTimerNotify(const char*, int) override {}

    const CPoint& getScrollOffset() const;
    void setScrollOffset(CPoint offset, bool redraw = true);
    const CRect& getContainerSize() const { return containerSize; }
    long getStyle() const { return style; }
    CScrollContainer* getScrollContainer() const { return sc; }
    CScrollbar* getVerticalScrollbar() const { return vsb; }
    CScrollbar* getHorizontalScrollbar() const { return hsb; }

    // The content's children live in the inner container.
    bool addView(CView* view) override;
    bool addView(CView* view, CRect& mouseableArea, bool mouseEnabled = true) override;
    bool addView(CView* view, CView* before) override;
    bool removeView(CView* view, const bool& withForget = true) override;
    bool removeAll(const bool& withForget = true) override;
    bool isChild(CView* view) const override;
    long getNbViews() const override;
    CView* getView(long index) const override;

    void setBackgroundColor(CColor color) override;
    void setTransparency(bool val) override;
    void drawBackgroundRect(CDrawContext* context, CRect& rect) override;
    void setViewSize(CRect& rect, bool invalid = true) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    // A drag goes to the scrollbar or the content row that took the press.
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const long& buttons) override;
    using CViewContainer::onWheel;
    long OnDragDrop(CPoint& where, long state) override;
    bool isTypeOf(const char* name) const override;

private:
    CScrollContainer* sc = nullptr;
    CScrollbar* vsb = nullptr;
    CScrollbar* hsb = nullptr;
    CRect containerSize;
    long style;
    CControlListener* listener;
};

} // namespace KIVGUI
