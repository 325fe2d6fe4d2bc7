// Scroll views in a frame on the recording window layer and the manual
// clock: the scroller's length, the wheel, paging on the track, dragging the
// scroller, the content rows' mouse routing, the listener told of every
// scroll, keeping the visible area, and content that fits or is empty.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/CScrollView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kivtest;

struct ScrollLog : public CControlListener
{
    void valueChanged(CControl*) override {}
    void update(CPoint delta, CPoint offset) override
    {
        updates.push_back(pt(delta) + " " + pt(offset));
    }
    std::vector<std::string> updates;
};

// Tells the scroll view of each value change and notes when it came.
struct BarLog : public CControlListener
{
    explicit BarLog(CControlListener* next, const IUiClock& c) : forward(next), clock(c) {}
    void valueChanged(CControl* control) override
    {
        times.push_back(clock.nowMs());
        values.push_back(control->getValue());
        forward->valueChanged(control);
    }
    CControlListener* forward;
    const IUiClock& clock;
    std::vector<std::uint64_t> times;
    std::vector<float> values;
};

// A frame of 400 x 300 holding a scroll view of 100 x 200 at (10, 20) with a
// vertical scrollbar 16 wide: the inner area is (1, 1, 84, 199), 83 x 198,
// and the scrollbar's track (86, 2, 98, 198) is 196 long.
class ScrollView : public WindowLayerTest
{
protected:
    ScrollView() : frame(new CFrame(CRect(0, 0, 400, 300), &parentWindow, nullptr)) {}
    ~ScrollView() override
    {
        frame->forget();
        EXPECT_EQ(UiTimerScheduler::instance().count(), 0u) << "paging timer left running";
    }

    CScrollView* make(long contentHeight, long style = CScrollView::kVerticalScrollbar,
                      long contentWidth = 83)
    {
        view = new CScrollView(CRect(10, 20, 110, 220), CRect(0, 0, contentWidth, contentHeight),
                               &scrolls, frame, style, 16);
        frame->addView(view);
        return view;
    }
    // Twenty rows of 20 pixels, logging what reaches them.
    void addRows()
    {
        for (int i = 0; i < 20; ++i)
            view->addView(new LogView(CRect(0, 20 * i, 83, 20 * i + 20), "row" + std::to_string(i),
                                      &log));
    }
    void service() { UiTimerScheduler::instance().service(); }
    CMouseEventResult down(long x, long y, long buttons = kLButton)
    {
        CPoint p(x, y);
        return frame->onMouseDown(p, buttons);
    }
    CMouseEventResult up(long x, long y)
    {
        CPoint p(x, y);
        return frame->onMouseUp(p, kLButton);
    }
    CMouseEventResult moved(long x, long y)
    {
        CPoint p(x, y);
        return frame->onMouseMoved(p, kLButton);
    }

    CFrame* frame;
    CScrollView* view = nullptr;
    ScrollLog scrolls;
    EventLog log;
};

TEST_F(ScrollView, LaysOutScrollbarsAndInnerAreaByStyle)
{
    struct Case
    {
        long style;
        CRect inner, vertical, horizontal;
    };
    const long V = CScrollView::kVerticalScrollbar, H = CScrollView::kHorizontalScrollbar,
               NF = CScrollView::kDontDrawFrame;
    const Case cases[] = {
        {V, CRect(1, 1, 84, 199), CRect(84, 0, 100, 200), CRect()},
        {H, CRect(1, 1, 99, 184), CRect(), CRect(0, 184, 100, 200)},
        {V | H, CRect(1, 1, 84, 184), CRect(84, 0, 100, 185), CRect(0, 184, 85, 200)},
        {V | NF, CRect(0, 0, 84, 200), CRect(84, 0, 100, 200), CRect()},
        {NF, CRect(0, 0, 100, 200), CRect(), CRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        make(400, c.style);
        EXPECT_EQ(view->getScrollContainer()->getViewSize(), c.inner);
        EXPECT_EQ(view->getScrollContainer()->getAutosizeFlags(), 15);
        if (CScrollbar* v = view->getVerticalScrollbar()) {
            EXPECT_EQ(v->getViewSize(), c.vertical);
            EXPECT_EQ(v->getTag(), 1);
            EXPECT_EQ(v->getAutosizeFlags(), 14);
            EXPECT_EQ(v->getScrollSize(), CRect(0, 0, 83, 400));
        } else {
            EXPECT_TRUE(c.vertical.isEmpty());
        }
        if (CScrollbar* h = view->getHorizontalScrollbar()) {
            EXPECT_EQ(h->getViewSize(), c.horizontal);
            EXPECT_EQ(h->getTag(), 0);
            EXPECT_EQ(h->getAutosizeFlags(), 13);
        } else {
            EXPECT_TRUE(c.horizontal.isEmpty());
        }
        EXPECT_TRUE(view->isTypeOf("CScrollView"));
        EXPECT_TRUE(view->getScrollContainer()->isTypeOf("CScrollContainer"));
        frame->removeView(view);
    }
}

TEST_F(ScrollView, ScrollerLengthFollowsContentAndViewAndIsZeroWhenItFits)
{
    struct Case
    {
        long content;
        long length;
    };
    // (196 / content) x 196, truncated; the track is 196 long.
    const Case cases[] = {{0, 0}, {100, 0}, {196, 0}, {197, 195}, {392, 98}, {400, 96},
                          {2000, 19}, {100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        make(c.content);
        EXPECT_EQ(view->getVerticalScrollbar()->getScrollerLength(), c.length);
        frame->removeView(view);
    }
    // The length follows the scrollbar's size too.
    make(400);
    CScrollbar* bar = view->getVerticalScrollbar();
    CRect taller(84, 0, 100, 300);
    bar->setViewSize(taller);
    EXPECT_EQ(bar->getScrollerArea(), CRect(86, 2, 98, 298));
    EXPECT_EQ(bar->getScrollerLength(), 219); // 296 / 400 x 296
}

TEST_F(ScrollView, ContentThatFitsShowsNoScrollerIgnoresClicksAndResetsTheValue)
{
    make(400);
    addRows();
    CScrollbar* bar = view->getVerticalScrollbar();
    bar->setValue(0.5f);
    view->valueChanged(bar);
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 101));

    view->setContainerSize(CRect(0, 0, 83, 150), true);
    EXPECT_EQ(bar->getScrollerLength(), 0);
    EXPECT_EQ(bar->getValue(), 0.f);
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 0));
    CPoint onTrack(90, 100);
    EXPECT_EQ(bar->onMouseDown(onTrack, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FALSE(bar->isPaging());

    Surface s(100, 200);
    auto* context = new CDrawContext(nullptr, s.get());
    bar->draw(context);
    context->forget();
    const std::uint32_t track = argb(CColor{35, 35, 35, 255});
    const std::uint32_t edge = argb(kBlackCColor);
    for (int y = 0; y < 200; ++y)
        for (int x = 84; x < 100; ++x)
            ASSERT_TRUE(s.at(x, y) == track || s.at(x, y) == edge) << x << "," << y;
}

// Content exactly the visible height, or none at all, used to divide by
// zero when the view kept its visible area.
TEST_F(ScrollView, KeepingTheVisibleAreaOfContentThatExactlyFitsOrIsEmptyGivesZero)
{
    for (long height : {198L, 0L, 10L}) {
        SCOPED_TRACE(height);
        make(400);
        CScrollbar* bar = view->getVerticalScrollbar();
        bar->setValue(0.75f);
        view->valueChanged(bar);
        view->setContainerSize(CRect(0, 0, 83, height), true);
        EXPECT_EQ(bar->getValue(), 0.f);
        EXPECT_EQ(view->getScrollOffset(), CPoint(0, 0));
        view->makeRectVisible(CRect(0, 300, 83, 320));
        EXPECT_EQ(bar->getValue(), 0.f);
        EXPECT_FALSE(std::isnan(bar->getValue()));
        frame->removeView(view);
    }
}

TEST_F(ScrollView, KeepingTheVisibleAreaScalesTheValueSoTheOffsetStays)
{
    make(400);
    CScrollbar* bar = view->getVerticalScrollbar();
    bar->setValue(0.5f);
    view->valueChanged(bar);
    ASSERT_EQ(view->getScrollOffset(), CPoint(0, 101));
    view->setContainerSize(CRect(0, 0, 83, 600), true);
    EXPECT_NEAR(bar->getValue(), 202.f / 402.f * 0.5f, 1e-6);
    // The offset is truncated from the float position: within a pixel.
    EXPECT_NEAR(view->getScrollOffset().v, 101, 1);
    EXPECT_EQ(view->getScrollOffset().h, 0);
    // Without keeping it the value stays and the offset follows the content.
    view->setContainerSize(CRect(0, 0, 83, 800), false);
    EXPECT_EQ(view->getScrollOffset().v, static_cast<long>(602 * bar->getValue()));
}

TEST_F(ScrollView, TheWheelStepsByTheIncrementAndTellsTheListenerOfEachScroll)
{
    make(400);
    CScrollbar* bar = view->getVerticalScrollbar();
    // Over the content: down one notch.
    EXPECT_TRUE(frame->onWheel(CPoint(50, 100), kMouseWheelAxisY, -1.f, 0));
    EXPECT_FLOAT_EQ(bar->getValue(), 0.05f);
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 10)); // 202 x 0.05, truncated
    // With Shift a tenth of it.
    EXPECT_TRUE(frame->onWheel(CPoint(50, 100), kMouseWheelAxisY, -1.f, kShift));
    EXPECT_FLOAT_EQ(bar->getValue(), 0.055f);
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 11));
    // Up past the start stops at 0.
    EXPECT_TRUE(frame->onWheel(CPoint(95, 100), kMouseWheelAxisY, 3.f, 0));
    EXPECT_EQ(bar->getValue(), 0.f);
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 0));
    EXPECT_EQ(scrolls.updates,
              (std::vector<std::string>{"0,-10 0,10", "0,-1 0,11", "0,11 0,0"}));
    // No horizontal scrollbar: a sideways wheel is not taken.
    EXPECT_FALSE(frame->onWheel(CPoint(50, 100), kMouseWheelAxisX, 1.f, 0));
}

TEST_F(ScrollView, AHorizontalScrollbarTakesTheVerticalWheelTurnedRound)
{
    make(150, CScrollView::kHorizontalScrollbar, 500);
    CScrollbar* bar = view->getHorizontalScrollbar();
    const long visible = view->getScrollContainer()->getViewSize().width();
    ASSERT_EQ(visible, 98);
    // Over the content a vertical wheel finds no vertical scrollbar.
    EXPECT_FALSE(frame->onWheel(CPoint(50, 100), kMouseWheelAxisY, 2.f, 0));
    EXPECT_EQ(bar->getValue(), 0.f);
    // Over the horizontal scrollbar it moves the content sideways.
    EXPECT_TRUE(frame->onWheel(CPoint(10 + 50, 20 + 190), kMouseWheelAxisY, 2.f, 0));
    EXPECT_FLOAT_EQ(bar->getValue(), 0.1f);
    // The content moves left: the x offset runs negative.
    EXPECT_EQ(view->getScrollOffset(), CPoint(-40, 0)); // (500 - 98) x 0.1, truncated
    EXPECT_EQ(scrolls.updates, (std::vector<std::string>{"-40,0 -40,0"}));
}

TEST_F(ScrollView, AScrollThatMovesNothingTellsNoOne)
{
    make(400);
    addRows();
    layer.clear();
    view->setScrollOffset(CPoint(0, 0));
    view->setContainerSize(CRect(0, 0, 83, 400), true);
    EXPECT_TRUE(scrolls.updates.empty());
    EXPECT_EQ(std::count_if(layer.calls.begin(), layer.calls.end(),
                            [](const std::string& c) { return c.rfind("nsViewScrollRect", 0) == 0; }),
              0);
    // Clamped to the content: past the bottom stops at its height.
    view->setScrollOffset(CPoint(0, 5000));
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 400));
    view->setScrollOffset(CPoint(0, 6000));
    EXPECT_EQ(scrolls.updates, (std::vector<std::string>{"0,-400 0,400"}));
}

TEST_F(ScrollView, ScrollingMovesTheRowsAndThePixelsOnScreen)
{
    make(400);
    addRows();
    layer.clear();
    view->setScrollOffset(CPoint(0, 30));
    EXPECT_EQ(view->getView(2)->getViewSize(), CRect(0, 10, 83, 30));
    EXPECT_EQ(view->getView(2)->getMouseableArea(), CRect(0, 10, 83, 30));
    ASSERT_FALSE(layer.calls.empty());
    EXPECT_EQ(layer.calls.back(), "nsViewScrollRect 11,21,94,219 by 0,-30");
    // A transparent container is redrawn instead.
    view->setTransparency(true);
    layer.clear();
    view->setScrollOffset(CPoint(0, 10));
    for (const auto& c : layer.calls)
        EXPECT_NE(c.rfind("nsViewScrollRect", 0), 0u) << c;
}

TEST_F(ScrollView, HoldingTheButtonOnTheTrackPagesAtOnceAfter250msThenEvery80ms)
{
    make(2000); // scroller 19 long; a page is 19 / 196 of the range
    CScrollbar* bar = view->getVerticalScrollbar();
    BarLog pages(view, clock);
    bar->setListener(&pages);
    const std::uint64_t start = clock.nowMs();
    // Near the bottom of the track, below the scroller.
    EXPECT_EQ(down(10 + 90, 20 + 190), kMouseEventHandled);
    EXPECT_TRUE(bar->isPaging());
    for (int ms = 0; ms < 2000; ++ms) {
        clock.advance(1);
        service();
    }
    std::vector<std::uint64_t> expected{0, 250};
    for (std::uint64_t t = 330; t <= 890; t += 80)
        expected.push_back(t);
    std::vector<std::uint64_t> got;
    for (auto t : pages.times)
        got.push_back(t - start);
    EXPECT_EQ(got, expected) << "ten pages, the last one bringing the scroller under the pointer";
    EXPECT_TRUE(bar->getScrollerRect().pointInside(CPoint(90, 190)));
    const float step = 19.f / 196.f;
    EXPECT_NEAR(pages.values.front(), step, 1e-6);
    EXPECT_NEAR(pages.values.back(), 10 * step, 1e-5);
    EXPECT_EQ(view->getScrollOffset().v, static_cast<long>(1802 * bar->getValue()));

    EXPECT_EQ(up(10 + 90, 20 + 190), kMouseEventHandled);
    EXPECT_FALSE(bar->isPaging());
    EXPECT_EQ(UiTimerScheduler::instance().count(), 0u);

    // Above the scroller it pages back up.
    pages.times.clear();
    EXPECT_EQ(down(10 + 90, 20 + 10), kMouseEventHandled);
    EXPECT_NEAR(bar->getValue(), 9 * step, 1e-5);
    up(10 + 90, 20 + 10);
    // Any other button, or a modifier, does nothing.
    CPoint onTrack(90, 190);
    EXPECT_EQ(bar->onMouseDown(onTrack, kRButton),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
}

TEST_F(ScrollView, DraggingTheScrollerFollowsThePointerFromWhereItWasGrabbed)
{
    make(400); // scroller 96 long on a 196 track: 100 pixels of travel
    CScrollbar* bar = view->getVerticalScrollbar();
    EXPECT_EQ(bar->getScrollerRect(), CRect(86, 2, 98, 98));
    EXPECT_EQ(down(10 + 90, 20 + 10), kMouseEventHandled); // 8 below the scroller's top
    EXPECT_FALSE(bar->isPaging());
    moved(10 + 90, 20 + 60);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.5f); // (60 - 8 - 2) / 100
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 101));
    moved(10 + 95, 20 + 500);
    EXPECT_EQ(bar->getValue(), 1.f);
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 202));
    moved(10 + 95, 0);
    EXPECT_EQ(bar->getValue(), 0.f);
    up(10 + 95, 0);
    moved(10 + 90, 20 + 60);
    EXPECT_EQ(bar->getValue(), 0.f) << "the drag ended with the button";
}

TEST_F(ScrollView, ClicksReachTheRowUnderThePointerWhereverTheContentIsScrolled)
{
    make(400);
    addRows();
    view->setScrollOffset(CPoint(0, 30));
    // Inner area at (11, 21) in the frame: frame y 66 is inner y 45, content
    // y 75: row 3, now at 30..50.
    EXPECT_EQ(down(11 + 40, 21 + 45), kMouseEventHandled);
    EXPECT_EQ(view->getScrollContainer()->getMouseDownView(), view->getView(3));
    moved(11 + 41, 21 + 46);
    EXPECT_EQ(up(11 + 42, 21 + 47), kMouseEventHandled);
    EXPECT_EQ(log.joined(), "row3:down 40,45 2 row3:moved 41,46 2 row3:up 42,47");
    EXPECT_EQ(view->getScrollContainer()->getMouseDownView(), nullptr);

    // Below the last row nothing is hit.
    log.clear();
    view->setContainerSize(CRect(0, 0, 83, 400));
    view->setScrollOffset(CPoint(0, 300));
    EXPECT_EQ(down(11 + 40, 21 + 150), kMouseEventNotHandled);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ScrollView, MakeRectVisibleScrollsByTheOverhangOnly)
{
    make(400);
    addRows();
    CScrollbar* bar = view->getVerticalScrollbar();
    // Row 10 (200..220) lies 22 below the visible 198.
    view->makeRectVisible(view->getView(10)->getViewSize());
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 22));
    EXPECT_EQ(view->getView(10)->getViewSize(), CRect(0, 178, 83, 198));
    EXPECT_NEAR(bar->getValue(), 22.f / 202.f, 1e-6);
    // Already in view: nothing moves.
    scrolls.updates.clear();
    view->makeRectVisible(view->getView(5)->getViewSize());
    EXPECT_TRUE(scrolls.updates.empty());
    // Row 0, now 22 above: back to the top.
    view->makeRectVisible(view->getView(0)->getViewSize());
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 0));
}

TEST_F(ScrollView, MakeRectVisibleScrollsSideways)
{
    make(150, CScrollView::kHorizontalScrollbar, 500); // visible 98 wide
    view->makeRectVisible(CRect(120, 10, 150, 20));
    EXPECT_EQ(view->getScrollOffset(), CPoint(-52, 0));
    EXPECT_NEAR(view->getHorizontalScrollbar()->getValue(), 52.f / 402.f, 1e-6);
    view->makeRectVisible(CRect(-12, 10, 20, 20));
    EXPECT_EQ(view->getScrollOffset(), CPoint(-40, 0));
    // Content that becomes narrower than the view comes back to the left
    // edge rather than staying shifted with no scrollbar to undo it.
    view->setContainerSize(CRect(0, 0, 90, 150), true);
    EXPECT_EQ(view->getScrollOffset(), CPoint(0, 0));
    EXPECT_EQ(view->getHorizontalScrollbar()->getValue(), 0.f);
}

TEST_F(ScrollView, ARowScrolledOutOfSightIsNoLongerDirty)
{
    make(400);
    addRows();
    frame->idle();
    view->setScrollOffset(CPoint(0, 100));
    CView* gone = view->getView(1);   // now at -80..-60
    CView* shown = view->getView(6);  // now at 20..40
    CScrollContainer* sc = view->getScrollContainer();
    sc->setDirty(false);
    gone->setDirty(true);
    EXPECT_FALSE(sc->isDirty());
    EXPECT_FALSE(gone->isDirty()) << "cleared instead of repainted";
    shown->setDirty(true);
    EXPECT_TRUE(sc->isDirty());
}

TEST_F(ScrollView, ChildrenGoToTheInnerContainer)
{
    make(400);
    auto* row = new LogView(CRect(0, 0, 10, 10), "row", &log);
    EXPECT_TRUE(view->addView(row));
    EXPECT_EQ(view->getNbViews(), 1);
    EXPECT_EQ(view->getView(0), row);
    EXPECT_TRUE(view->isChild(row));
    EXPECT_TRUE(view->getScrollContainer()->isChild(row));
    EXPECT_EQ(row->getParentView(), view->getScrollContainer());
    bool deleted = false;
    row->deleted = &deleted;
    view->removeAll(false); // always released
    EXPECT_TRUE(deleted);
    EXPECT_EQ(view->getNbViews(), 0);
    CPoint p(1, 1);
    EXPECT_EQ(view->OnDragDrop(p, 2), 2);
}

TEST_F(ScrollView, DrawsTheFrameTheTrackAndTheScroller)
{
    make(400);
    Surface s(400, 300);
    auto* context = new CDrawContext(frame, s.get());
    frame->drawRect(context, CRect(0, 0, 400, 300));
    context->forget();
    const std::uint32_t black = argb(kBlackCColor);
    const std::uint32_t track = argb(CColor{35, 35, 35, 255});
    // The outline of the view at (10, 20).
    EXPECT_EQ(s.at(10, 100), black);
    EXPECT_EQ(s.at(50, 20), black);
    // The scrollbar's track below the scroller, and the scroller over it:
    // (120, 120, 120) at 200 of 255 over (35, 35, 35).
    EXPECT_EQ(s.at(10 + 92, 20 + 150), track);
    const std::uint32_t scroller = s.at(10 + 92, 20 + 50);
    const int channel = static_cast<int>(scroller & 0xFF);
    EXPECT_NEAR(channel, 35 + (120 - 35) * 200 / 255, 1);
    EXPECT_EQ(s.at(10 + 92, 20 + 2), black) << "the scroller's outline";
    EXPECT_EQ(s.at(10 + 92, 20 + 97), black);
    EXPECT_EQ(s.at(10 + 92, 20 + 98), track);
}

} // namespace
