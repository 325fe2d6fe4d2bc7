/*
 * Shows content larger than its window and moves it with two optional scrollbars. The outer view
 * holds the bars and an inner container, and passes added rows on to that container. A bar keeps a
 * position from 0 to 1 and reports changes to the outer view, which turns them into a pixel
 * offset; the container then shifts its rows' rectangles by the difference. Bar values and offset
 * have to stay in step, so a resize, a new content size and bringing a rectangle into view deal
 * with both. Mouse presses try the bars first and then the rows.
 */
#include "gui/toolkit/CScrollView.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CKIVGUITimer.h"

#include <algorithm>
#include <cstring>

namespace KIVGUI {

namespace {

// One unit of wheel distance moves the position by this share of the whole range.
constexpr float kScrollbarWheelInc = 0.05f;
// Holding the button in the track pages once immediately, again after this delay, and then at the
// shorter repeat interval.
constexpr int kFirstPageDelayMs = 250;
constexpr int kPageRepeatMs = 80;

bool insideInclusive(const CRect& r, const CPoint& p)
{
    return r.left <= p.h && p.h <= r.right && r.top <= p.v && p.v <= r.bottom;
}

float clamp01(float v)
{
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}

// The scroll position that puts offset (a scroll amount along one axis) in
// view, for content of length content in a window of length visible; 0 when
// the content fits.
float positionFor(long amount, long content, long visible)
{
    const long travel = content - visible;
    if (travel <= 0)
        return 0.f;
    return clamp01(static_cast<float>(amount) / static_cast<float>(travel));
}

} // namespace

// ---------------------------------------------------------------------------
// CScrollContainer

CScrollContainer::CScrollContainer(const CRect& rect, const CRect& cs, CFrame* frame,
                                   CBitmap* background, CControlListener* l)
    : CViewContainer(rect, frame, background), listener(l), containerSize(cs)
{
}

CScrollContainer::CScrollContainer(const CScrollContainer& other)
    : CViewContainer(other),
      listener(other.listener),
      containerSize(other.containerSize),
      offset(other.offset)
{
}

void CScrollContainer::setContainerSize(const CRect& cs)
{
    containerSize = cs;
    setScrollOffset(offset, false);
}

// The horizontal offset falls as the content moves left, while the vertical one grows as it moves
// up, hence the opposite subtractions: from (0, 0) to (-30, 20) the rows shift by dx -30 and dy
// -20. The second argument has no effect.
void CScrollContainer::setScrollOffset(CPoint p, bool)
{
    // These limits are wider than the visible travel: content from 0 to 300 allows -300 to 300.
    // valueChanged and makeRectVisible in the scroll view work out a tighter range before they
    // call.
    p.h = std::max(containerSize.left - containerSize.width(),
                   std::min(p.h, containerSize.right));
    p.v = std::max(containerSize.top, std::min(p.v, containerSize.bottom));
    const long dx = p.h - offset.h;
    const long dy = offset.v - p.v;
    if (dx == 0 && dy == 0)
        return;

    // Rows carry the scroll in their own rectangles, so the view area and the mouse area must
    // shift by the same amount. No redraw is asked for per row, because the code below updates the
    // container as a whole.
    for (CCView* c = pFirstView; c; c = c->pNext) {
        CView* v = c->pView;
        CRect r = v->getViewSize();
        r.offset(dx, dy);
        v->setViewSize(r, false);
        CRect m = v->getMouseableArea();
        m.offset(dx, dy);
        v->setMouseableArea(m);
    }
    offset = p;
    if (listener)
        listener->update(CPoint(dx, dy), p);

    if (!bIsAttached || !pParentFrame)
        return;
    // A transparent container shows what lies behind it, and that does not move along, so the area
    // is redrawn instead of shifting its pixels.
    if (getTransparency()) {
        invalid();
        return;
    }
    // The pixels on screen move with the content; the window layer repaints
    // the strip that is uncovered.
    CPoint origin(0, 0);
    localToFrame(origin);
    CRect onScreen(origin.h, origin.v, origin.h + size.width(), origin.v + size.height());
    CRect frameSize;
    pParentFrame->getViewSize(frameSize);
    onScreen.bound(CRect(0, 0, frameSize.width(), frameSize.height()));
    if (!onScreen.isEmpty())
        pParentFrame->scrollRect(onScreen, CPoint(dx, dy));
}

bool CScrollContainer::isDirty() const
{
    if (dirty)
        return true;
    const CRect bounds(0, 0, size.width(), size.height());
    // The loop does not stop at the first dirty row, because it also clears the flag of dirty rows
    // outside the bounds. A row from -20 to 0 is cut to height 0 and counts as out of sight.
    bool any = false;
    for (CCView* c = pFirstView; c; c = c->pNext) {
        CView* v = c->pView;
        if (!v->isDirty())
            continue;
        CRect r = v->getViewSize();
        r.bound(bounds);
        if (r.width() > 0 && r.height() > 0)
            any = true;
        else
            v->setDirty(false); // scrolled out of sight: nothing to repaint
    }
    return any;
}

bool CScrollContainer::CheckContent(CPoint& where, const long& buttons)
{
    pMouseDownView = nullptr;
    CView* target = findHitChild(where, buttons, true);
    if (!target)
        return false;
    KeepAlive keepSelf(this);
    KeepAlive keepTarget(target);
    CPoint p = where;
    // The row gets a copy of the point, and its result is ignored: true means that a row was hit,
    // not that it handled the click. Both objects are kept alive because the handler may remove
    // them.
    target->onMouseDown(p, buttons);
    // A row removed during its own click does not keep the mouse.
    if (isChild(target))
        pMouseDownView = target;
    return true;
}

CMouseEventResult CScrollContainer::onMouseUp(CPoint& where, const long& buttons)
{
    // where is already in the rows' coordinates.
    CPoint outside(where.h + size.left, where.v + size.top);
    return CViewContainer::onMouseUp(outside, buttons);
}

bool CScrollContainer::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CScrollContainer") == 0) ||
           CViewContainer::isTypeOf(name);
}

// ---------------------------------------------------------------------------
// CScrollbar

CScrollbar::CScrollbar(const CRect& rect, CControlListener* l, long t, long dir,
                       const CRect& ssize)
    : CControl(rect, l, t), direction(dir), scrollSize(ssize), scrollerArea(rect)
{
    // The scroller moves in a track two pixels inside the bar on each side. Its length depends on
    // that track, so it is worked out last.
    scrollerArea.inset(2, 2);
    setWheelInc(kScrollbarWheelInc);
    calculateScrollerLength();
}

CScrollbar::CScrollbar(const CScrollbar& other)
    : CControl(other),
      CControlListener(other),
      direction(other.direction),
      scrollSize(other.scrollSize),
      scrollerArea(other.scrollerArea),
      stepValue(other.stepValue),
      scrollerLength(other.scrollerLength),
      frameColor(other.frameColor),
      scrollerColor(other.scrollerColor),
      backgroundColor(other.backgroundColor),
      drawer(other.drawer)
{
}

CScrollbar::~CScrollbar()
{
    stopPaging();
}

void CScrollbar::calculateScrollerLength()
{
    const long areaLength =
        direction == kHorizontal ? scrollerArea.width() : scrollerArea.height();
    const long scrollLength =
        direction == kHorizontal ? scrollSize.width() : scrollSize.height();
    // Content that fits (or is empty) has no scroller and nothing to divide.
    long length = 0;
    // The scroller takes the same share of the track as the track has of the content: track 100
    // and content 400 give 100 / 400 * 100 = 25. Length 0 tells the drawing and mouse code that
    // there is nothing to scroll.
    if (areaLength > 0 && scrollLength > areaLength)
        length = static_cast<long>(static_cast<float>(areaLength) /
                                   static_cast<float>(scrollLength) *
                                   static_cast<float>(areaLength));
    if (length != scrollerLength) {
        scrollerLength = length;
        setDirty(true);
    }
}

CRect CScrollbar::getScrollerRect() const
{
    CRect r = scrollerArea;
    if (direction == kHorizontal) {
        // With track 100, scroller 25 and value 0.5 the travel is 75 and the start 37, the
        // fraction being dropped. At value 1 the scroller ends flush with the track.
        const long travel = scrollerArea.width() - scrollerLength;
        r.left += static_cast<long>(static_cast<float>(travel) * value);
        r.right = r.left + scrollerLength;
    } else {
        const long travel = scrollerArea.height() - scrollerLength;
        r.top += static_cast<long>(static_cast<float>(travel) * value);
        r.bottom = r.top + scrollerLength;
    }
    return r;
}

void CScrollbar::setScrollSize(const CRect& ssize)
{
    scrollSize = ssize;
    calculateScrollerLength();
    setDirty(true);
}

void CScrollbar::setViewSize(CRect& rect, bool invalidate)
{
    scrollerArea = rect;
    scrollerArea.inset(2, 2);
    CControl::setViewSize(rect, invalidate);
    calculateScrollerLength();
}

void CScrollbar::draw(CDrawContext* context)
{
    if (drawer) {
        drawer->drawScrollbarBackground(context, size, direction, this);
    } else {
        context->setLineWidth(1);
        context->setFillColor(backgroundColor);
        context->setFrameColor(frameColor);
        context->drawRect(size, kDrawFilledAndStroked);
    }
    if (scrollerLength > 0) {
        const CRect scroller = getScrollerRect();
        if (drawer) {
            drawer->drawScrollbarScroller(context, scroller, direction, this);
        } else {
            context->setFillColor(scrollerColor);
            context->setFrameColor(frameColor);
            context->drawRect(scroller, kDrawFilledAndStroked);
        }
    }
    setDirty(false);
}

void CScrollbar::doStepping()
{
    const long areaLength =
        direction == kHorizontal ? scrollerArea.width() : scrollerArea.height();
    if (scrollerLength <= 0 || areaLength <= 0)
        return;
    const CRect scroller = getScrollerRect();
    if (!size.pointInside(startPoint) || scroller.pointInside(startPoint))
        return;
    const bool forward = direction == kHorizontal ? startPoint.h >= scroller.left
                                                  : startPoint.v > scroller.top;
    // A page is the scroller's share of the track: 25 of 100 moves the value from 0.5 to 0.75. At
    // either end clamping leaves the value unchanged and the listener is not called.
    const float step = static_cast<float>(scrollerLength) / static_cast<float>(areaLength);
    const float next = clamp01(forward ? value + step : value - step);
    if (next == value)
        return;
    value = next;
    if (listener)
        listener->valueChanged(this);
    invalid();
}

void CScrollbar::stopPaging()
{
    if (!timer)
        return;
    // timer is cleared before the reference is dropped; null is also how OnTimerNotify learns that
    // paging has ended.
    CKIVGUITimer* t = timer;
    timer = nullptr;
    t->forget();
}

void CScrollbar::OnTimerNotify(const char* message, int)
{
    // The message is compared by address, so the sender must pass kMsgTimer itself and not an
    // equal string.
    if (message != kMsgTimer || !timer)
        return;
    KeepAlive keep(this);
    doStepping();
    // The listener called by the step may have stopped paging, so timer is tested again.
    if (timer)
        timer->setFireTime(kPageRepeatMs);
}

CMouseEventResult CScrollbar::onMouseDown(CPoint& where, const long& buttons)
{
    // The test is for equality, so a left click with a modifier bit set starts neither a drag nor
    // paging.
    if (buttons != kLButton || scrollerLength <= 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    startPoint = where;
    const CRect scroller = getScrollerRect();
    if (scroller.pointInside(where)) {
        scrolling = true;
        // The scroller's place at the press is kept: together with startPoint it gives the grab
        // distance that stays fixed during the drag.
        scrollerRect = scroller;
        return kMouseEventHandled;
    }
    if (scrollerArea.pointInside(where)) {
        doStepping();
        stopPaging();
        timer = new CKIVGUITimer(this, 0, kFirstPageDelayMs);
        timer->start();
        return kMouseEventHandled;
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CScrollbar::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    if (scrolling) {
        const bool horizontal = direction == kHorizontal;
        const long areaLength = horizontal ? scrollerArea.width() : scrollerArea.height();
        const long travel = areaLength - scrollerLength;
        const long pointer = horizontal ? where.h : where.v;
        const long grab = horizontal ? startPoint.h - scrollerRect.left
                                     : startPoint.v - scrollerRect.top;
        const long areaStart = horizontal ? scrollerArea.left : scrollerArea.top;
        // Taking off the grab distance keeps the pointer on the same spot of the scroller. With
        // the track starting at 2, travel 75, grab 5 and pointer 37 the value is (37 - 5 - 2) / 75
        // = 0.4.
        const float next =
            travel > 0 ? clamp01(static_cast<float>(pointer - grab - areaStart) /
                                 static_cast<float>(travel))
                       : 0.f;
        if (next != value) {
            value = next;
            if (listener)
                listener->valueChanged(this);
            invalid();
        }
        return kMouseEventHandled;
    }
    startPoint = where;
    if (timer && size.pointInside(where) && !getScrollerRect().pointInside(where))
        doStepping();
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseUp(CPoint&, const long&)
{
    stopPaging();
    scrolling = false;
    return kMouseEventHandled;
}

bool CScrollbar::onWheel(const CPoint&, const CMouseWheelAxis& axis, const float& distance,
                         const long& buttons)
{
    if (!getMouseEnabled())
        return false;
    // A positive distance lowers the value. A vertical wheel on a horizontal bar has its sign
    // reversed first.
    float d = distance;
    if (direction == kHorizontal && axis == kMouseWheelAxisY)
        d = -d;
    // Shift makes the step ten times finer: with the increment set in the constructor a distance
    // of 1 takes 0.05 off the value, or 0.005 with Shift.
    if (buttons & kShift)
        value -= d * 0.1f * wheelInc;
    else
        value -= d * wheelInc;
    bounceValue();
    if (isDirty() && listener)
        listener->valueChanged(this);
    invalid();
    return true;
}

bool CScrollbar::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CScrollbar") == 0) || CControl::isTypeOf(name);
}

// ---------------------------------------------------------------------------
// CScrollView

CScrollView::CScrollView(const CRect& rect, const CRect& cs, CControlListener* l, CFrame* frame,
                         long st, long scrollbarWidth, CBitmap* background)
    : CViewContainer(rect, frame, background), containerSize(cs), style(st), listener(l)
{
    const long w = rect.width();
    const long h = rect.height();
    CRect inner(0, 0, w, h);
    if (!(style & kDontDrawFrame))
        inner = CRect(1, 1, w - 1, h - 1);
    if (style & kHorizontalScrollbar) {
        CRect r(0, h - scrollbarWidth, w, h);
        // The two bars overlap by one pixel: at width 200 and bar width 16 the horizontal bar ends
        // at 185 and the vertical one starts at 184.
        if (style & kVerticalScrollbar)
            r.right = w - scrollbarWidth + 1;
        // Tag 0 marks the horizontal bar and tag 1 the vertical one; valueChanged picks the axis
        // by it.
        hsb = new CScrollbar(r, this, 0, CScrollbar::kHorizontal, cs);
        hsb->setAutosizeFlags(kAutosizeLeft | kAutosizeRight | kAutosizeBottom);
        inner.bottom = h - scrollbarWidth;
    }
    if (style & kVerticalScrollbar) {
        CRect r(w - scrollbarWidth, 0, w, h);
        if (style & kHorizontalScrollbar)
            r.bottom = h - scrollbarWidth + 1;
        vsb = new CScrollbar(r, this, 1, CScrollbar::kVertical, cs);
        vsb->setAutosizeFlags(kAutosizeTop | kAutosizeRight | kAutosizeBottom);
        inner.right = w - scrollbarWidth;
    }
    sc = new CScrollContainer(inner, cs, frame, nullptr, listener);
    sc->setAutosizeFlags(kAutosizeLeft | kAutosizeTop | kAutosizeRight | kAutosizeBottom);
    // The base class's addView is named because this class's own version adds to the content
    // container.
    if (hsb)
        CViewContainer::addView(hsb);
    if (vsb)
        CViewContainer::addView(vsb);
    CViewContainer::addView(sc);
}

CScrollView::~CScrollView()
{
    // The children go before the pointers to them are dropped.
    CViewContainer::removeAll(true);
    sc = nullptr;
    vsb = hsb = nullptr;
}

bool CScrollView::addView(CView* view)
{
    return sc->addView(view);
}

bool CScrollView::addView(CView* view, CRect& area, bool enabled)
{
    return sc->addView(view, area, enabled);
}

bool CScrollView::addView(CView* view, CView* before)
{
    return sc->addView(view, before);
}

bool CScrollView::removeView(CView* view, const bool& withForget)
{
    return sc ? sc->removeView(view, withForget) : false;
}

bool CScrollView::removeAll(const bool&)
{
    return sc ? sc->removeAll(true) : false;
}

// The child queries answer for the content rows; the bars and the container itself are not
// reported.
bool CScrollView::isChild(CView* view) const
{
    return sc && sc->isChild(view);
}

long CScrollView::getNbViews() const
{
    return sc ? sc->getNbViews() : 0;
}

CView* CScrollView::getView(long index) const
{
    return sc ? sc->getView(index) : nullptr;
}

const CPoint& CScrollView::getScrollOffset() const
{
    return sc->getScrollOffset();
}

void CScrollView::setScrollOffset(CPoint offset, bool redraw)
{
    // The bars keep their values here; makeRectVisible moves both the content and the bars.
    sc->setScrollOffset(offset, redraw);
}

void CScrollView::setBackgroundColor(CColor color)
{
    CViewContainer::setBackgroundColor(color);
    if (sc)
        sc->setBackgroundColor(color);
}

void CScrollView::setTransparency(bool val)
{
    CViewContainer::setTransparency(val);
    // The container's own setting decides whether setScrollOffset redraws its whole area or shifts
    // pixels, so it has to follow.
    if (sc)
        sc->setTransparency(val);
}

void CScrollView::drawBackgroundRect(CDrawContext* context, CRect& rect)
{
    CViewContainer::drawBackgroundRect(context, rect);
    if (style & kDontDrawFrame)
        return;
    context->setFrameColor(kBlackCColor);
    context->setLineWidth(1);
    context->drawRect(CRect(0, 0, size.width(), size.height()), kDrawStroked);
}

void CScrollView::setViewSize(CRect& rect, bool invalidate)
{
    CViewContainer::setViewSize(rect, invalidate);
    // The content size is unchanged, so a bar whose content still overflows keeps its value and
    // the offset is worked out again: content 300 at value 0.5 goes from offset 100 to 50 when the
    // window grows from 100 to 200.
    setContainerSize(containerSize, true);
}

void CScrollView::setContainerSize(const CRect& cs, bool keepVisibleArea)
{
    const CRect old = containerSize;
    containerSize = cs;
    sc->setContainerSize(cs);
    const CRect inner = sc->getViewSize();
    for (CScrollbar* bar : {hsb, vsb}) {
        if (!bar)
            continue;
        const bool horizontal = bar->getDirection() == CScrollbar::kHorizontal;
        const long oldLength = horizontal ? old.width() : old.height();
        const long newLength = horizontal ? cs.width() : cs.height();
        const long visible = horizontal ? inner.width() : inner.height();
        bar->setScrollSize(cs);
        if (newLength <= visible) {
            bar->setValue(0.f); // the content fits: nothing to divide by
        } else if (keepVisibleArea && newLength != oldLength) {
            // Scaling the value keeps the pixel offset. With window 100, content growing from 300
            // to 500 turns 0.5 into 200 / 400 * 0.5 = 0.25, and both mean 100 pixels.
            const float kept = static_cast<float>(oldLength - visible) /
                               static_cast<float>(newLength - visible) * bar->getValue();
            bar->setValue(clamp01(kept));
        }
        // Called directly so that the content takes up the position even when the bar's value did
        // not change.
        valueChanged(bar);
    }
}

// rect is in the container's coordinates, with the current scroll already in it, so the excess
// past an edge is the distance to move.
void CScrollView::makeRectVisible(const CRect& rect)
{
    const CRect inner = sc->getViewSize();
    const long vw = inner.width();
    const long vh = inner.height();
    CRect visible(0, 0, vw, vh);
    if (!(style & kDontDrawFrame)) {
        visible.left -= 1;
        visible.right += 1;
    }
    if (rect.left >= visible.left && rect.right <= visible.right && rect.top >= visible.top &&
        rect.bottom <= visible.bottom)
        return;

    CPoint offset = sc->getScrollOffset();
    // With height 100 a rectangle from 120 to 140 adds 40 to the offset and ends at 80 to 100. If
    // the top lies above the window, the bottom is not looked at.
    if (rect.top < 0)
        offset.v += rect.top;
    else if (rect.bottom > vh)
        offset.v += rect.bottom - vh;
    // The signs are the reverse of the vertical case. A rectangle that already starts at 0 is not
    // moved left, even if it is too wide.
    if (rect.left < 0)
        offset.h -= rect.left;
    else if (rect.right > vw && rect.left != 0)
        offset.h -= rect.right - vw;

    // The scrollbars show the new position (the x offset runs negative as
    // the content moves left). The content moves by the exact distance: a
    // position read back through a float value can fall a pixel short.
    if (vsb) {
        const long travel = std::max(0L, containerSize.height() - vh);
        const long amount = std::clamp(offset.v - containerSize.top, 0L, travel);
        offset.v = containerSize.top + amount;
        vsb->setValue(positionFor(amount, containerSize.height(), vh));
        vsb->invalid();
    } else {
        offset.v = sc->getScrollOffset().v;
    }
    if (hsb) {
        const long travel = std::max(0L, containerSize.width() - vw);
        const long amount = std::clamp(containerSize.left - offset.h, 0L, travel);
        offset.h = containerSize.left - amount;
        hsb->setValue(positionFor(amount, containerSize.width(), vw));
        hsb->invalid();
    } else {
        offset.h = sc->getScrollOffset().h;
    }
    sc->setScrollOffset(offset, false);
}

void CScrollView::valueChanged(CControl* control)
{
    if (!control || !sc)
        return;
    CPoint offset = sc->getScrollOffset();
    const CRect inner = sc->getViewSize();
    const float value = control->getValue();
    switch (control->getTag()) {
    case 0: {
        const long travel = containerSize.width() - inner.width();
        // For content 300 wide at left 0 in a window of 100, value 0.25 gives offset -50; the
        // vertical case gives +50 for the same numbers.
        if (travel > 0)
            offset.h = static_cast<long>(static_cast<float>(containerSize.left) -
                                         static_cast<float>(travel) * value);
        else
            offset.h = 0;
        break;
    }
    case 1: {
        const long travel = containerSize.height() - inner.height();
        if (travel > 0)
            offset.v = static_cast<long>(static_cast<float>(containerSize.top) +
                                         static_cast<float>(travel) * value);
        else
            offset.v = 0;
        break;
    }
    default: return;
    }
    sc->setScrollOffset(offset, false);
}

CMouseEventResult CScrollView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!getMouseEnabled())
        return kMouseEventHandled;
    pMouseDownView = nullptr;
    KeepAlive keepSelf(this);
    CPoint local(where.h - size.left, where.v - size.top);
    // The scrollbars first, topmost first.
    for (CCView* c = pLastView; c; c = c->pPrevious) {
        CView* v = c->pView;
        if (v == sc || !v->getMouseEnabled() || !v->hitTest(local, buttons))
            continue;
        KeepAlive keep(v);
        CPoint p = local;
        // Only a bar that returns kMouseEventHandled and is still a child gets the later moves and
        // the release, yet the click counts as handled either way.
        if (v->onMouseDown(p, buttons) == kMouseEventHandled && CViewContainer::isChild(v))
            pMouseDownView = v;
        return kMouseEventHandled;
    }
    // Then the content rows.
    const CRect inner = sc->getViewSize();
    // For a view at (100, 50) with the inner area at (1, 1) a click at (111, 71) becomes (11, 21)
    // and then (10, 20).
    CPoint content(local.h - inner.left, local.v - inner.top);
    sc->clearMouseDownView();
    if (!sc->CheckContent(content, buttons))
        return kMouseEventNotHandled;
    return insideInclusive(containerSize, local) ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseEventResult CScrollView::onMouseUp(CPoint& where, const long& buttons)
{
    KeepAlive keepSelf(this);
    CPoint local(where.h - size.left, where.v - size.top);
    // A row pressed earlier gets its release through the container, but the result reports only
    // whether a bar had the mouse.
    if (sc && sc->getMouseDownView()) {
        const CRect inner = sc->getViewSize();
        CPoint content(local.h - inner.left, local.v - inner.top);
        sc->onMouseUp(content, buttons);
    }
    CView* view = pMouseDownView;
    if (!view)
        return kMouseEventNotHandled;
    KeepAlive keepView(view);
    view->onMouseUp(local, buttons);
    pMouseDownView = nullptr;
    return kMouseEventHandled;
}

CMouseEventResult CScrollView::onMouseMoved(CPoint& where, const long& buttons)
{
    if (pMouseDownView)
        return CViewContainer::onMouseMoved(where, buttons);
    // Without a captured bar, moves go to the row pressed in the container, shifted into its
    // coordinates.
    CView* row = sc ? sc->getMouseDownView() : nullptr;
    if (!row)
        return kMouseEventNotHandled;
    KeepAlive keepSelf(this);
    KeepAlive keepRow(row);
    const CRect inner = sc->getViewSize();
    CPoint content(where.h - size.left - inner.left, where.v - size.top - inner.top);
    return row->onMouseMoved(content, buttons);
}

bool CScrollView::onWheel(const CPoint& where, const CMouseWheelAxis& axis,
                          const float& distance, const long& buttons)
{
    // The base class gets the wheel first. What it leaves goes to the bar of the same axis,
    // whether or not the pointer is over that bar.
    if (CViewContainer::onWheel(where, axis, distance, buttons))
        return true;
    const CPoint local(where.h - size.left, where.v - size.top);
    if (axis == kMouseWheelAxisY && vsb)
        return vsb->onWheel(local, axis, distance, buttons);
    if (axis == kMouseWheelAxisX && hsb)
        return hsb->onWheel(local, axis, distance, buttons);
    return false;
}

long CScrollView::OnDragDrop(CPoint&, long)
{
    return 2;
}

bool CScrollView::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CScrollView") == 0) || CViewContainer::isTypeOf(name);
}

} // namespace KIVGUI
