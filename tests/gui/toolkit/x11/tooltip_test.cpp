// The tooltip window: placement, the fade in 100 ms ticks, and its release
// from inside its own timer's notification.
#include "gui/toolkit/x11/TooltipWindow.h"

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/RecordingWindowLayer.h"
#include "gui/toolkit/UiClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace KIVGUI;

// Belongs to the fixture rather than the surface, because the tests still read it after the
// tooltip has destroyed its surface.
struct SurfaceLog
{
    std::vector<std::string> calls;
    std::vector<double> alphas;
    int destroyed = 0;
};

// Writes down what the tooltip asks of its surface instead of drawing it. The destructor counts
// itself, which is how the tests see that the tooltip is gone and was destroyed just once.
class FakeSurface : public ITooltipSurface
{
public:
    explicit FakeSurface(SurfaceLog& l)
        : log(l)
    {
    }
    ~FakeSurface() override { ++log.destroyed; }
    void show(const std::string& text, long x, long y) override
    {
        log.calls.push_back("show " + text + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void setAlpha(double a) override { log.alphas.push_back(a); }
    void hide() override { log.calls.push_back("hide"); }
    SurfaceLog& log;
};

class TooltipTest : public testing::Test
{
protected:
    // The clock and the window layer go in before the frame is made. The view sits in a nested
    // container, so a correct placement has to add up both offsets: x 50 + 10 = 60, bottom 40 + 50
    // = 90.
    void SetUp() override
    {
        setUiClock(&clock);
        setWindowLayer(&layer);
        frame = new CFrame(CRect(0, 0, 300, 200), reinterpret_cast<void*>(1), nullptr);
        inner = new CViewContainer(CRect(50, 40, 250, 190), frame);
        frame->addView(inner);
        view = new CView(CRect(10, 20, 70, 50));
        inner->addView(view);
    }
    void TearDown() override
    {
        // A tooltip that has already released itself is no longer found here, which avoids a
        // second forget() on it. One still attached goes before its frame.
        if (CocoaTooltipWindow* t = CocoaTooltipWindow::of(frame))
            t->forget();
        frame->forget();
        setWindowLayer(nullptr);
        setUiClock(nullptr);
    }
    CocoaTooltipWindow* make()
    {
        return new CocoaTooltipWindow(frame, std::make_unique<FakeSurface>(log));
    }
    // One call is one fade step: the manual clock moves by exactly one interval, then the
    // scheduler is serviced by hand, so no test waits for real time.
    void tick()
    {
        clock.advance(CocoaTooltipWindow::kFadeIntervalMs);
        UiTimerScheduler::instance().service();
    }

    ManualUiClock clock{1000};
    RecordingWindowLayer layer;
    CFrame* frame = nullptr;
    CViewContainer* inner = nullptr;
    CView* view = nullptr;
    SurfaceLog log;
};

TEST_F(TooltipTest, ShowsCentredFourPixelsUnderTheView)
{
    CocoaTooltipWindow* t = make();
    EXPECT_EQ(CocoaTooltipWindow::of(frame), t);
    t->set(view, "Cutoff");
    // The view spans x 60..120 and ends at y 90 in the frame.
    ASSERT_EQ(log.calls.size(), 1u);
    // The x is the view's centre, (60 + 120) / 2 = 90, and the y is its bottom plus four, 94.
    EXPECT_EQ(log.calls[0], "show Cutoff 90,94");
    ASSERT_EQ(log.alphas.size(), 1u);
    EXPECT_DOUBLE_EQ(log.alphas[0], 0.95);
}

TEST_F(TooltipTest, FadesIn19TicksThenReleasesItselfInsideItsTimer)
{
    CocoaTooltipWindow* t = make();
    t->set(view, "Cutoff");
    // Counted relative to what is there already, so other timers do not disturb the check.
    const std::size_t timersBefore = UiTimerScheduler::instance().count();
    t->startFade();
    t->startFade(); // a second request does not start a second timer
    EXPECT_EQ(UiTimerScheduler::instance().count(), timersBefore + 1);
    // Drops the 0.95 that set() logged, leaving only the fade's own steps to count.
    log.alphas.clear();
    for (int i = 1; i <= 18; ++i) {
        SCOPED_TRACE(i);
        tick();
        ASSERT_EQ(CocoaTooltipWindow::of(frame), t);
        EXPECT_NEAR(log.alphas.back(), 0.95 - 0.05 * i, 1e-9);
    }
    EXPECT_EQ(log.destroyed, 0);
    tick(); // the 19th tick would reach 0: the tooltip goes instead
    // From here t points to a destroyed object; only the frame, the scheduler and the log may be
    // asked.
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(CocoaTooltipWindow::of(frame), nullptr);
    EXPECT_EQ(UiTimerScheduler::instance().count(), timersBefore);
    EXPECT_EQ(log.alphas.size(), 18u);
    tick(); // nothing left to fire
}

TEST_F(TooltipTest, SettingAgainEndsTheFade)
{
    CocoaTooltipWindow* t = make();
    t->set(view, "A");
    t->startFade();
    tick();
    tick();
    EXPECT_NEAR(t->getAlpha(), 0.85, 1e-9);
    t->set(view, "B");
    EXPECT_FALSE(t->isFading());
    EXPECT_DOUBLE_EQ(t->getAlpha(), 0.95);
    // More ticks than the 19 a whole fade takes, so a timer still running would have released the
    // tooltip by now.
    for (int i = 0; i < 30; ++i)
        tick();
    EXPECT_EQ(CocoaTooltipWindow::of(frame), t);
    EXPECT_EQ(log.destroyed, 0);
}

TEST_F(TooltipTest, ReleasingRemovesTheAttributeAndTheTimer)
{
    const std::size_t timersBefore = UiTimerScheduler::instance().count();
    CocoaTooltipWindow* t = make();
    t->set(view, "A");
    t->startFade();
    t->forget();
    EXPECT_EQ(CocoaTooltipWindow::of(frame), nullptr);
    EXPECT_EQ(UiTimerScheduler::instance().count(), timersBefore);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.calls.back(), "hide");
}

} // namespace
