// The display controls: the meter's lit and unlit split and its fall, the
// movie bitmap's frame, the auto animation's steps, the digits, and the
// splash screen opened and closed by clicks.
#include "control_fixtures.h"

#include "gui/toolkit/CDisplays.h"

#include <vector>

namespace {

using namespace kivtest;

// Holds nothing of its own: it gathers these tests in one suite and gives them the frame, listener
// and log of ControlTest.
class Displays : public ControlTest
{
};

TEST_F(Displays, MeterSplitsLitFromUnlitOnWholeLeds)
{
    CBitmap* lit = makeStrip(210, 10, 1);
    CBitmap* unlit = makeStrip(210, 10, 2);
    // 210 pixels for 105 LEDs make 2 pixels an LED, so a split is an even number.
    auto* meter = new CVuMeter(CRect(0, 0, 210, 10), lit, unlit, 105, CVuMeter::kHorizontal);
    struct Case
    {
        // The level is rounded to the nearest LED: 0.5 * 105 = 52.5 gives 53 LEDs, thus 106
        // pixels; 0.004 gives 0.42 and lights none, while 0.005 gives 0.525 and lights one.
        float level;
        long split;
    } cases[] = {{0.5f, 106}, {0.f, 0}, {1.f, 210}, {0.004f, 0}, {0.005f, 2}, {0.3f, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(meter->splitFor(c.level), c.split) << c.level;
    meter->forget();
    lit->forget();
    unlit->forget();
}

TEST_F(Displays, MeterPixelsShowTheSplitBetweenTheTwoBitmaps)
{
    // The lit bitmap is a single frame, so its pixels read as frame 0 everywhere. The unlit one
    // would read as frame 2 at x = 29, so a 0 there can come from the lit bitmap alone.
    CBitmap* lit = makeStrip(100, 10, 1);
    // The unlit bitmap's pixels tell their x: its frame n spans 10n..10n+9.
    CBitmap* unlitStrip = makeStrip(10, 10, 10, true);
    auto* meter = new CVuMeter(CRect(0, 0, 100, 10), lit, unlitStrip, 10, CVuMeter::kHorizontal);
    meter->setOldValue(0.f); // a new meter starts full and falls from there
    meter->setValue(0.34f);  // 3 LEDs of 10
    Surface s(100, 10);
    drawInto(meter, s);
    EXPECT_EQ(frameAt(s, 29, 5), 0);
    EXPECT_EQ(frameAt(s, 30, 5), 3) << "the unlit bitmap from x = 30 on";
    EXPECT_EQ(frameAt(s, 99, 5), 9);
    meter->forget();
    lit->forget();
    unlitStrip->forget();
}

TEST_F(Displays, VerticalMeterLightsFromTheBottom)
{
    CBitmap* lit = makeStrip(10, 100, 1);
    auto* meter = new CVuMeter(CRect(0, 0, 10, 100), lit, nullptr, 10, CVuMeter::kVertical);
    meter->setOldValue(0.f);
    meter->setValue(0.3f);
    Surface s(10, 100);
    drawInto(meter, s);
    // 3 LEDs of 10 pixels light the rows 70 to 99. Row 69 stays untouched, because this meter has
    // no unlit bitmap to fill the rest.
    EXPECT_EQ(s.at(5, 69), 0u);
    EXPECT_EQ(frameAt(s, 5, 70), 0);
    EXPECT_EQ(frameAt(s, 5, 99), 0);
    // The unlit part rounds to whole LEDs: 0.34 leaves 6.6 of 10 unlit, 7.
    EXPECT_EQ(meter->splitFor(0.34f), 70);
    // For a vertical meter the split is the height of the unlit part at the top: 0.36 leaves 6.4
    // LEDs unlit, rounded to 6, thus 60.
    EXPECT_EQ(meter->splitFor(0.36f), 60);
    meter->forget();
    lit->forget();
}

TEST_F(Displays, MeterFallsByItsStepPerRedraw)
{
    CBitmap* lit = makeStrip(100, 10, 1);
    auto* meter = new CVuMeter(CRect(0, 0, 100, 10), lit, nullptr, 100, CVuMeter::kHorizontal);
    meter->setValue(1.f);
    Surface s(100, 10);
    drawInto(meter, s);
    EXPECT_EQ(meter->getShownLevel(), 1.f);
    meter->setValue(0.f);
    std::vector<float> shown;
    // The meter stays dirty as long as the shown level is above the value, which is what makes its
    // owner draw it again. The limit of 20 ends the loop if it should not settle.
    while (meter->isDirty() && shown.size() < 20) {
        drawInto(meter, s);
        shown.push_back(meter->getShownLevel());
    }
    // From 1 down in steps of 0.1 takes ten drawings, showing 0.9 first and 0 last.
    ASSERT_EQ(shown.size(), 10u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_NEAR(shown[i], 0.9f - 0.1f * static_cast<float>(i), 1e-5f);
    // Compared exactly: the fall has to land on the value itself, not on the rounding error left
    // by ten subtractions, or the meter would stay dirty.
    EXPECT_EQ(shown.back(), 0.f);
    // A rise shows at once.
    meter->setValue(0.7f);
    drawInto(meter, s);
    EXPECT_EQ(meter->getShownLevel(), 0.7f);
    meter->forget();
    lit->forget();
}

TEST_F(Displays, MeterWithoutLedsLightsNothing)
{
    CBitmap* lit = makeStrip(100, 100, 1);
    for (long style : {long(CVuMeter::kHorizontal), long(CVuMeter::kVertical)}) {
        auto* meter = new CVuMeter(CRect(0, 0, 100, 100), lit, nullptr, 0, style);
        meter->setValue(0.8f);
        Surface s(100, 100);
        drawInto(meter, s);
        // Level 0.8 has no LED to light, so not one pixel may carry the lit colour in either
        // direction.
        EXPECT_EQ(s.count(frameColour(0)), 0) << style;
        meter->forget();
    }
    lit->forget();
}

TEST_F(Displays, MeterCanDrawThroughAnOffscreen)
{
    CBitmap* lit = makeStrip(100, 10, 1);
    auto* meter = new CVuMeter(CRect(10, 10, 110, 20), lit, nullptr, 10, CVuMeter::kHorizontal);
    // The meter does not sit at the origin, so the buffer has to be copied to its place in the
    // frame: 5 of 10 LEDs reach from x = 10 to x = 59.
    meter->setUseOffscreen(true);
    frame->addView(meter);
    meter->setOldValue(0.f);
    meter->setValue(0.5f);
    Surface s(120, 30);
    drawInto(meter, s);
    EXPECT_EQ(frameAt(s, 10, 15), 0);
    EXPECT_EQ(frameAt(s, 59, 15), 0);
    EXPECT_NE(frameAt(s, 60, 15), 0);
    frame->removeView(meter);
    lit->forget();
}

TEST_F(Displays, MovieBitmapShowsTheFrameOfItsValue)
{
    CBitmap* strip = makeStrip(20, 20, 5);
    auto* movie = new CMovieBitmap(CRect(0, 0, 20, 20), nullptr, 0, strip);
    struct Case
    {
        // Five frames have the numbers 0 to 4, and value * 4 is rounded to the nearest: 0.6 gives
        // 2.4 and frame 2, 0.65 gives 2.6 and frame 3. Values outside 0 to 1 take the end frames.
        float value;
        int frame;
    } cases[] = {{0.f, 0}, {0.5f, 2}, {0.6f, 2}, {0.65f, 3}, {1.f, 4}, {1.5f, 4}, {-1.f, 0}};
    for (const Case& c : cases) {
        movie->setValue(c.value);
        Surface s(20, 20);
        drawInto(movie, s);
        EXPECT_EQ(frameAt(s, 10, 10), c.frame) << c.value;
    }
    movie->setValue(1.5f);
    Surface s(20, 20);
    drawInto(movie, s);
    // setValue alone would keep 1.5; drawing is what brought the value back into the range.
    EXPECT_EQ(movie->getValue(), 1.f);
    movie->forget();
    strip->forget();
}

TEST_F(Displays, AutoAnimationOpensOnAClickAndStepsThroughItsFrames)
{
    CBitmap* strip = makeStrip(20, 20, 4);
    auto* anim = new CAutoAnimation(CRect(0, 0, 20, 20), &listener, 3, strip);
    frame->addView(anim);
    Surface closed(20, 20);
    drawInto(anim, closed);
    EXPECT_EQ(closed.at(10, 10), 0u) << "nothing while closed";
    CPoint p(10, 10);
    // The click acts on the press, and the answer tells the frame not to send the moves and the
    // release.
    EXPECT_EQ(frame->onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_TRUE(anim->isWindowOpened());
    EXPECT_EQ(log.joined(), "changed 0");
    std::vector<int> forward;
    for (int i = 0; i < 4; ++i) {
        // The step is judged by the pixels drawn after it, so the frame number and its place in
        // the strip are both tested.
        anim->nextPixmap();
        Surface s(20, 20);
        drawInto(anim, s);
        forward.push_back(frameAt(s, 10, 10));
    }
    // From frame 0 the four steps give 1, 2, then back to 0 instead of 3, then 1.
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 0, 1})) << "stepping forward skips the last frame";
    std::vector<int> back;
    for (int i = 0; i < 3; ++i) {
        anim->previousPixmap();
        Surface s(20, 20);
        drawInto(anim, s);
        back.push_back(frameAt(s, 10, 10));
        EXPECT_EQ(frameAt(s, 10, 0), back.back()) << "a whole frame, top row included";
    }
    // Going back from frame 1 wraps below 0 to the last frame, 3, so backward steps do reach the
    // frame that forward steps leave out.
    EXPECT_EQ(back, (std::vector<int>{0, 3, 2}));
    frame->onMouseDown(p, kLButton);
    EXPECT_FALSE(anim->isWindowOpened());
    strip->forget();
}

TEST_F(Displays, AutoAnimationWithoutFramesStaysAtZero)
{
    auto* anim = new CAutoAnimation(CRect(0, 0, 20, 20), nullptr, 3, 0, 20, nullptr);
    // The backward step comes first because it is the one that would take the value below 0 when
    // there are no frames to wrap to.
    anim->previousPixmap();
    EXPECT_GE(anim->getValue(), 0.f);
    anim->nextPixmap();
    EXPECT_GE(anim->getValue(), 0.f);
    anim->forget();
}

TEST_F(Displays, DigitsAreDrawnMostSignificantFirst)
{
    // A strip of the ten digits, 8 x 10 each; digit d is frame d.
    CBitmap* strip = makeStrip(8, 10, 10);
    // Without position lists the digits stand side by side, 8 pixels each, so their middles are at
    // x = 4, 12, 20 and 28. The 0 inside 4071 is drawn like the others.
    auto* digits = new CSpecialDigit(CRect(0, 0, 32, 10), nullptr, 0, 4071, 4, nullptr, nullptr, 8,
                                     10, strip);
    Surface s(40, 12);
    drawInto(digits, s);
    EXPECT_EQ(frameAt(s, 4, 5), 4);
    EXPECT_EQ(frameAt(s, 12, 5), 0);
    EXPECT_EQ(frameAt(s, 20, 5), 7);
    EXPECT_EQ(frameAt(s, 28, 5), 1);
    // The normalised value is the share of the largest number that four digits can show, 9999.
    EXPECT_NEAR(digits->getNormValue(), 4071.f / 9999.f, 1e-6f);
    // A value past what four digits hold shows the largest they do.
    digits->setValue(12345.f);
    Surface big(40, 12);
    drawInto(digits, big);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frameAt(big, i * 8 + 4, 5), 9) << i;
    digits->forget();

    // The first entry belongs to the most significant digit: the 9 of 987 goes to x = 30 and the 7
    // to x = 10. The checks add 4 to hit the middle of a digit.
    long xs[3] = {30, 20, 10};
    long ys[3] = {1, 1, 1};
    auto* placed = new CSpecialDigit(CRect(0, 0, 40, 12), nullptr, 0, 987, 3, xs, ys, 8, 10, strip);
    Surface t(40, 12);
    drawInto(placed, t);
    EXPECT_EQ(frameAt(t, 34, 5), 9);
    EXPECT_EQ(frameAt(t, 24, 5), 8);
    EXPECT_EQ(frameAt(t, 14, 5), 7);
    placed->forget();
    strip->forget();
}

TEST_F(Displays, MoreThanSevenDigitsDrawSeven)
{
    CBitmap* strip = makeStrip(8, 10, 10);
    long xs[12], ys[12];
    for (int i = 0; i < 12; ++i) {
        xs[i] = i * 8;
        ys[i] = 0;
    }
    auto* digits = new CSpecialDigit(CRect(0, 0, 96, 10), nullptr, 0, 1234567, 12, xs, ys, 8, 10,
                                     strip);
    EXPECT_EQ(digits->getDigits(), 7);
    // A float holds seven nines exactly, since they are below 2^24 = 16777216.
    EXPECT_EQ(digits->getMax(), 9999999.f);
    Surface s(96, 10);
    drawInto(digits, s);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(frameAt(s, i * 8 + 4, 5), i + 1);
    EXPECT_EQ(s.at(7 * 8 + 4, 5), 0u) << "nothing past the seventh";
    // With no digits there is nothing to draw, and the normalised value has to be 0 rather than a
    // division result.
    auto* none = new CSpecialDigit(CRect(0, 0, 8, 10), nullptr, 0, 5, 0, nullptr, nullptr, 8, 10, strip);
    Surface t(8, 10);
    drawInto(none, t);
    EXPECT_EQ(t.at(4, 5), 0u);
    EXPECT_EQ(none->getNormValue(), 0.f);
    none->forget();
    digits->forget();
    strip->forget();
}

TEST_F(Displays, SplashOpensOnAClickAndClosesOnAClickOnItself)
{
    CBitmap* picture = makeStrip(200, 100, 1);
    // The picture's area is given in the frame's coordinates and is independent of the small
    // rectangle of the control that opens it.
    CRect area(50, 50, 250, 150);
    auto* splash = new CSplashScreen(CRect(0, 0, 40, 20), &listener, 8, picture, area);
    frame->addView(splash);
    CPoint logo(10, 10);
    EXPECT_EQ(frame->onMouseDown(logo, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_NE(frame->getModalView(), nullptr);
    EXPECT_EQ(frame->getModalView(), splash->getModalView());
    EXPECT_EQ(splash->getValue(), 1.f);
    EXPECT_EQ(log.joined(), "changed 1");

    Surface s(300, 200);
    drawInto(frame->getModalView(), s);
    EXPECT_EQ(frameAt(s, 100, 100), 0) << "the splash picture in its area";

    // This point is outside the control's own rectangle, so the click can close the splash just
    // because the modal view receives it.
    CPoint onSplash(100, 100);
    frame->onMouseDown(onSplash, kLButton);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(splash->getValue(), 0.f);
    EXPECT_EQ(log.joined(), "changed 1 changed 0");

    // The right button does not open it.
    EXPECT_FALSE(splash->hitTest(CPoint(10, 10), kRButton));
    EXPECT_TRUE(splash->hitTest(CPoint(40, 20), kLButton)) << "edges included";
    picture->forget();
}

TEST_F(Displays, SplashThatCannotBeShownDoesNotClaimToBe)
{
    // The blocker takes the frame's modal place. A splash that kept the value 1 here would count
    // as open with nothing on the screen to click it away.
    auto* blocker = new CView(CRect(0, 0, 1, 1));
    ASSERT_TRUE(frame->setModalView(blocker));
    CBitmap* picture = makeStrip(20, 20, 1);
    CRect area(0, 0, 20, 20);
    auto* splash = new CSplashScreen(CRect(0, 0, 40, 20), &listener, 8, picture, area);
    CPoint p(10, 10);
    splash->onMouseDown(p, kLButton); // not even in the frame
    EXPECT_EQ(splash->getValue(), 0.f);
    EXPECT_TRUE(log.lines.empty());
    // The frame has to let go of the blocker before the test gives up its reference, or it would
    // be left with a modal view that is gone.
    frame->setModalView(nullptr);
    blocker->forget();
    splash->forget();
    picture->forget();
}

} // namespace
