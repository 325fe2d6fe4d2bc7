// Switches and buttons driven through the frame: the position under the
// pointer, the frame drawn for a value, the notifications of each button
// kind, and switches of too few positions.
#include "control_fixtures.h"

#include "gui/toolkit/CSwitches.h"

namespace {

using namespace kivtest;

// Each test puts controls into the fixture's frame, or calls their handlers directly, then checks
// three things: the value, the frame painted into a Surface, and where it matters the order of
// entries in the log. The value and the painted frame are checked separately because a control can
// hold the right value and still pick the wrong part of its strip.
class Switches : public ControlTest
{
};

TEST_F(Switches, VerticalSwitchPicksThePositionUnderThePointer)
{
    // 5 positions in frames 100 pixels high: zones of 20 pixels.
    CBitmap* strip = makeStrip(30, 100, 5);
    auto* sw = new CVerticalSwitch(CRect(10, 10, 40, 110), &listener, 1, strip);
    frame->addView(sw);
    EXPECT_EQ(sw->getPositions(), 5);
    // The y values are in frame coordinates and the view starts at 10, so 10 + 61 is 61 pixels
    // down: 61 / 20 gives zone 3, and 3 of 4 steps is 0.75. At 15 pixels the nearest of the five
    // values would be 0.25, yet the press is in zone 0.
    struct Case
    {
        long y;
        float value;
        int frame;
    } cases[] = {
        {10 + 45, 0.5f, 2}, {10, 0.f, 0}, {10 + 99, 1.f, 4}, {10 + 61, 0.75f, 3},
        {10 + 15, 0.f, 0}, {10 + 35, 0.25f, 1},  // the zone the press falls in, not the nearest
    };
    for (const Case& c : cases) {
        drag(CPoint(20, c.y), {});
        // Exact comparison works here because quarters have exact float forms; the thirds of the
        // horizontal switch need a tolerance.
        EXPECT_EQ(sw->getValue(), c.value) << c.y;
        Surface s(50, 120);
        drawInto(sw, s);
        EXPECT_EQ(frameAt(s, 20, 50), c.frame);
    }
    // Dragged above the top or below the bottom the value stays in 0..1.
    drag(CPoint(20, 50), {CPoint(20, -40)});
    EXPECT_EQ(sw->getValue(), 0.f);
    // The press alone gives 0.5 (40 pixels down, zone 2), so reaching an end value shows that
    // moves still arrive once the pointer has left the view.
    drag(CPoint(20, 50), {CPoint(20, 400)});
    EXPECT_EQ(sw->getValue(), 1.f);
    // The test gives up its own reference to the strip; the switch in the frame keeps the one it
    // holds.
    strip->forget();
}

TEST_F(Switches, HorizontalSwitchOnAVerticalStrip)
{
    // The bank selector's form: 4 positions across a 120-pixel view, frames
    // stacked vertically.
    CBitmap* strip = makeStrip(120, 20, 4);
    auto* sw = new CHorizontalSwitch(CRect(0, 0, 120, 20), &listener, 2, 4, 20, 4, strip,
                                     CPoint(0, 0), false, true);
    frame->addView(sw);
    // Four positions over 120 pixels make zones of 30, so x = 65 falls in zone 2 and the value is
    // 2 / 3.
    drag(CPoint(65, 5), {});
    EXPECT_EQ(sw->positionIndex(), 2);
    EXPECT_NEAR(sw->getValue(), 2.f / 3.f, 1e-6f);
    Surface s(120, 20);
    drawInto(sw, s);
    EXPECT_EQ(frameAt(s, 5, 5), 2);
    strip->forget();

    // A horizontal strip, one frame as wide as the view.
    CBitmap* across = makeStrip(40, 20, 3, true);
    auto* h = new CHorizontalSwitch(CRect(0, 100, 40, 120), &listener, 3, across);
    frame->addView(h);
    EXPECT_EQ(h->getPositions(), 3);
    // The last pixel column must still belong to the last zone: 39 x 3 / 40 truncates to 2, the
    // highest index.
    drag(CPoint(39, 110), {});
    EXPECT_EQ(h->getValue(), 1.f);
    Surface t(40, 120);
    drawInto(h, t);
    EXPECT_EQ(frameAt(t, 0, 110), 2);
    across->forget();
}

// With one position there are no steps between the ends, so a value computed as index / (positions
// - 1) would divide by zero. These cases pin the answer to 0 instead.
TEST_F(Switches, FewerThanTwoPositionsAnswerValueZero)
{
    CBitmap* strip = makeStrip(20, 20, 1);
    struct Case
    {
        const char* what;
        CControl* control;
    } cases[] = {
        {"vertical, 0 positions", new CVerticalSwitch(CRect(0, 0, 20, 20), &listener, 1, 1, 20, 0, strip)},
        {"vertical, 1 position", new CVerticalSwitch(CRect(0, 0, 20, 20), &listener, 1, 1, 20, 1, strip)},
        {"vertical, flat view", new CVerticalSwitch(CRect(0, 0, 20, 0), &listener, 1, strip)},
        {"horizontal, 0 positions", new CHorizontalSwitch(CRect(0, 0, 20, 20), &listener, 1, 1, 20, 0, strip)},
        {"horizontal, 1 position", new CHorizontalSwitch(CRect(0, 0, 20, 20), &listener, 1, 1, 20, 1, strip)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame->addView(c.control);
        // Starting from 0.6 shows that the 0 read below comes from the mouse handling and not from
        // the initial value.
        c.control->setValue(0.6f);
        CPoint press(10, 10), move(15, 15);
        // The handlers are called directly because a view of no height contains no point, so the
        // frame could not find it under the pointer.
        EXPECT_EQ(c.control->onMouseDown(press, kLButton), kMouseEventHandled);
        c.control->onMouseMoved(move, kLButton);
        c.control->onMouseUp(move, kLButton);
        EXPECT_EQ(c.control->getValue(), 0.f);
        if (!c.control->getViewSize().isEmpty()) {
            // At the top value a strip of a single frame must still draw frame 0 rather than run
            // past its end.
            c.control->setValue(1.f);
            Surface s(20, 20);
            drawInto(c.control, s);
            EXPECT_EQ(frameAt(s, 10, 10), 0) << "the one frame there is";
        }
        frame->removeView(c.control);
    }
    strip->forget();
}

TEST_F(Switches, KickButtonReportsOneThenZeroOnlyWhenReleasedInside)
{
    CBitmap* strip = makeStrip(20, 20, 2);
    auto* kick = new CKickButton(CRect(50, 50, 70, 70), &listener, 4, strip);
    frame->addView(kick);
    CPoint inside(60, 60), outside(90, 60);
    // Press and release are sent separately so that the value, log and drawing can be checked
    // while the button is held.
    frame->onMouseDown(inside, kLButton);
    EXPECT_EQ(kick->getValue(), 1.f);
    EXPECT_EQ(log.joined(), "begin") << "no notification while pressed";
    Surface s(80, 80);
    drawInto(kick, s);
    EXPECT_EQ(frameAt(s, 60, 60), 1);
    frame->onMouseUp(inside, kLButton);
    EXPECT_EQ(log.joined(), "begin changed 1 changed 0 end");
    EXPECT_EQ(kick->getValue(), 0.f);

    log.clear();
    // Released outside, the press counts as cancelled: the listener hears the 0 but never the 1.
    drag(inside, {outside});
    EXPECT_EQ(log.joined(), "begin changed 0 end");
    strip->forget();
}

TEST_F(Switches, MovieButtonTogglesAndIsTakenBackByDraggingOut)
{
    CBitmap* strip = makeStrip(20, 20, 2);
    auto* movie = new CMovieButton(CRect(0, 0, 20, 20), &listener, 5, strip);
    frame->addView(movie);
    drag(CPoint(10, 10), {});
    EXPECT_EQ(movie->getValue(), 1.f);
    EXPECT_EQ(log.joined(), "begin changed 1 end");
    Surface s(20, 20);
    drawInto(movie, s);
    EXPECT_EQ(frameAt(s, 10, 10), 1);
    log.clear();
    // The value is 1 from the click before, so this press toggles it to 0 and leaving the button
    // restores 1; the listener hears both.
    drag(CPoint(10, 10), {CPoint(40, 40)});
    EXPECT_EQ(movie->getValue(), 1.f) << "back to its value before the press";
    EXPECT_EQ(log.joined(), "begin changed 0 changed 1 end");
    strip->forget();
}

TEST_F(Switches, RockerShowsTheMiddleAfterTheReleaseWhileTheListenerHeardASide)
{
    CBitmap* strip = makeStrip(40, 20, 3);
    auto* rocker = new CRockerSwitch(CRect(0, 0, 40, 20), &listener, 6, strip);
    frame->addView(rocker);
    drag(CPoint(5, 10), {});
    // The listener hears only the side. The return to 0 on release is silent, so code that needs
    // the side must take it from the notification, not read the value later.
    EXPECT_EQ(log.joined(), "begin changed -1 end");
    EXPECT_EQ(rocker->getValue(), 0.f);
    Surface s(40, 20);
    drawInto(rocker, s);
    // Value 0 is the middle of the three frames, index 1.
    EXPECT_EQ(frameAt(s, 5, 5), 1);
    log.clear();
    drag(CPoint(35, 10), {});
    EXPECT_EQ(log.joined(), "begin changed 1 end");
    log.clear();
    // A wheel step has no release to end it, so here the return to 0 is reported as well.
    EXPECT_TRUE(rocker->onWheel(CPoint(5, 5), 1.f, 0));
    EXPECT_EQ(log.joined(), "begin changed -1 changed 0 end");
    strip->forget();
}

TEST_F(Switches, OnOffButtonFlipsOnTheIntegerPart)
{
    CBitmap* strip = makeStrip(20, 20, 2);
    auto* button = new COnOffButton(CRect(0, 0, 20, 20), &listener, 7, strip);
    frame->addView(button);
    // 0.7 has integer part 0 and counts as off, so it turns to 1; 1.5 has integer part 1 and
    // counts as on, so it turns to 0. Keep a case that ends at 1 last, since the drawing after the
    // loop expects the button on.
    struct Case
    {
        float before;
        float after;
    } cases[] = {{0.7f, 1.f}, {1.5f, 0.f}, {1.f, 0.f}, {0.f, 1.f}};
    for (const Case& c : cases) {
        button->setValue(c.before);
        CPoint p(10, 10);
        EXPECT_EQ(frame->onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
        EXPECT_EQ(button->getValue(), c.after) << c.before;
    }
    Surface s(20, 20);
    drawInto(button, s);
    EXPECT_EQ(frameAt(s, 10, 10), 1) << "on: the lower half";
    CPoint right(10, 10);
    EXPECT_EQ(button->onMouseDown(right, kRButton), kMouseEventNotHandled);
    strip->forget();
}

TEST_F(Switches, TypeNamesAndCopies)
{
    CBitmap* strip = makeStrip(20, 20, 2);
    CControl* controls[] = {
        new CVerticalSwitch(CRect(0, 0, 20, 20), nullptr, 1, strip),
        new CHorizontalSwitch(CRect(0, 0, 20, 20), nullptr, 1, strip),
        new CRockerSwitch(CRect(0, 0, 20, 20), nullptr, 1, strip),
        new COnOffButton(CRect(0, 0, 20, 20), nullptr, 1, strip),
        new CMovieButton(CRect(0, 0, 20, 20), nullptr, 1, strip),
        new CKickButton(CRect(0, 0, 20, 20), nullptr, 1, strip),
    };
    // The names must stay in the same order as the controls above: the loop pairs them by index
    // and uses the next name, wrapping from 5 to 0, as the type that must not match.
    const char* names[] = {"CVerticalSwitch", "CHorizontalSwitch", "CRockerSwitch",
                           "COnOffButton",    "CMovieButton",      "CKickButton"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(controls[i]->isTypeOf(names[i]));
        EXPECT_TRUE(controls[i]->isTypeOf("CControl"));
        EXPECT_FALSE(controls[i]->isTypeOf(names[(i + 1) % 6]));
        CView* copy = controls[i]->newCopy();
        EXPECT_TRUE(copy->isTypeOf(names[i]));
        copy->forget();
        controls[i]->forget();
    }
    // A count of 1 is the test's own reference, so every control and every copy has given back
    // what it held on the strip.
    EXPECT_EQ(strip->getNbReference(), 1);
    strip->forget();
}

} // namespace
