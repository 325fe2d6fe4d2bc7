// Knobs and sliders driven through the frame: the drag distances that span
// the range, the rate change under Shift without a jump, circular tracking
// across the dead zone, film-strip frames, wheel and arrow keys, and the
// degenerate sizes and ranges that must not divide by zero.
#include "control_fixtures.h"

#include "gui/toolkit/CKnob.h"
#include "gui/toolkit/CSlider.h"

#include <cmath>

namespace {

using namespace kivtest;

// A 100 x 100 knob whose centre is at (70, 70) in the frame, the point most drags start from. The
// frame takes over the knob, so no test here calls forget() on it.
class Knob : public ControlTest
{
protected:
    Knob()
    {
        knob = new CKnob(CRect(20, 20, 120, 120), &listener, 7, nullptr, nullptr);
        frame->addView(knob);
    }
    CKnob* knob;
};

TEST_F(Knob, LinearDragCoversTheRangeIn200PixelsOr300WithShift)
{
    // The value gained is the pixels moved up plus those moved right, divided by 200, or by 300
    // with Shift: 50 up and 50 right give 100 / 200 = 0.5. y grows downwards, so targets above the
    // knob are negative and lie outside the frame, where the drag goes on.
    struct Case
    {
        long buttons;
        CPoint to;
        float expected;
    } cases[] = {
        {kLButton, CPoint(70, -30), 0.5f},          // 100 up
        {kLButton, CPoint(70, -130), 1.f},          // 200 up
        {kLButton, CPoint(170, 70), 0.5f},          // 100 right
        {kLButton, CPoint(120, 20), 0.5f},          // 50 up and 50 right
        {kLButton | kShift, CPoint(70, -80), 0.5f}, // 150 up, finer
        {kLButton | kShift, CPoint(70, -230), 1.f}, // 300 up
        {kLButton, CPoint(70, 120), 0.f},           // down from 0 stays at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        // Each drag adds to the value it starts from, so all cases begin at 0.
        knob->setValue(0.f);
        drag(CPoint(70, 70), {c.to}, c.buttons);
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-5f) << c.to.h << "," << c.to.v;
    }
}

TEST_F(Knob, ShiftPressedInTheMiddleOfADragChangesTheRateWithoutAJump)
{
    CPoint press(70, 70), halfway(70, -30), shifted(70, -31), further(70, -61), back(70, -91);
    // The events are sent one by one because the buttons change in the middle of the drag.
    frame->onMouseDown(press, kLButton);
    frame->onMouseMoved(halfway, kLButton);
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-5f);
    // Shift goes down one pixel further on: the value is where the old rate
    // puts it, not where the new rate counted from the press would (0.337).
    frame->onMouseMoved(shifted, kLButton | kShift);
    // 101 pixels at 200 for the range are 0.505; 0.337 would be 101 / 300.
    EXPECT_NEAR(knob->getValue(), 0.505f, 1e-5f);
    frame->onMouseMoved(further, kLButton | kShift);
    EXPECT_NEAR(knob->getValue(), 0.605f, 1e-5f) << "30 more pixels at 300 for the range";
    // Shift released: the move that shows it still goes at the old rate,
    // then 200 pixels for the range again.
    frame->onMouseMoved(back, kLButton);
    // From -61 to -91 are 30 pixels, still at 300 for the range: 0.1 more.
    EXPECT_NEAR(knob->getValue(), 0.705f, 1e-5f);
    CPoint last(70, -111);
    frame->onMouseMoved(last, kLButton);
    // 20 pixels at 200 for the range add 0.1.
    EXPECT_NEAR(knob->getValue(), 0.805f, 1e-5f);
    frame->onMouseUp(last, kLButton);
}

TEST_F(Knob, EditBracketAndNotificationsOfADrag)
{
    // 20 pixels are 0.1. The repeated point changes nothing, so it must not notify again, and the
    // press alone only opens the edit.
    drag(CPoint(70, 70), {CPoint(70, 50), CPoint(70, 50), CPoint(70, 30)});
    EXPECT_EQ(log.joined(), "begin changed 0.1 changed 0.2 end");
}

TEST_F(Knob, CircularTrackingFollowsTheAngleAndDoesNotJumpAcrossTheGap)
{
    editor.mode = kCircularMode;
    // Straight up from the centre is the middle of the range.
    CPoint top(70, 25);
    frame->onMouseDown(top, kLButton);
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-4f);
    // Round to the right and down to the end of the range (lower right).
    CPoint right(110, 70);
    frame->onMouseMoved(right, kLButton);
    // The range runs clockwise over 270 degrees from the lower left. The right-hand side is 225
    // degrees along it, and 225 / 270 is 5/6.
    EXPECT_NEAR(knob->getValue(), 5.f / 6.f, 1e-4f);
    CPoint end(100, 100);
    frame->onMouseMoved(end, kLButton);
    EXPECT_NEAR(knob->getValue(), 1.f, 1e-3f);
    // Into the gap at the bottom and out on the far side: it stays at the
    // top of the range instead of jumping to the bottom.
    CPoint gap(80, 110), farSide(60, 110);
    // (80, 110) is 10 right of and 40 below the centre, past the end at 45 degrees. (60, 110) is
    // its mirror image, nearer the low end, so the value there depends on where the drag came from
    // and not on the angle alone.
    frame->onMouseMoved(gap, kLButton);
    EXPECT_EQ(knob->getValue(), 1.f);
    frame->onMouseMoved(farSide, kLButton);
    EXPECT_EQ(knob->getValue(), 1.f);
    frame->onMouseUp(farSide, kLButton);
}

TEST_F(Knob, AltSwapsTheModes)
{
    editor.mode = kCircularMode;
    knob->setValue(0.f);
    drag(CPoint(70, 70), {CPoint(70, -30)}, kLButton | kAlt);
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-5f) << "linear under Alt in circular mode";
    editor.mode = kLinearMode;
    drag(CPoint(70, 25), {CPoint(70, 25)}, kLButton | kAlt);
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-4f) << "circular under Alt in linear mode";
}

TEST_F(Knob, ModifierClickOrDoubleClickResetsToTheDefault)
{
    for (long buttons : {kLButton | kControl, kLButton | kDoubleClick}) {
        // The first pass leaves 0.25 behind; without a new start value the second would have
        // nothing to change.
        knob->setValue(0.9f);
        knob->setDefaultValue(0.25f);
        log.clear();
        CPoint p(70, 70);
        // The return value says that no move or release will follow, so the press itself has to
        // close the edit.
        EXPECT_EQ(knob->onMouseDown(p, buttons), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
        EXPECT_EQ(knob->getValue(), 0.25f);
        // The reset opens its own edit inside that of the press; each begin needs its end for the
        // brackets to balance.
        EXPECT_EQ(log.joined(), "begin begin changed 0.25 end end");
    }
}

TEST_F(Knob, WheelAndArrowKeysStepByTheWheelIncrement)
{
    // A step is 0.1, or 0.01 with Shift. Up and right raise the value, down and left lower it.
    struct Case
    {
        unsigned char key;
        unsigned char modifier;
        float expected;
    } cases[] = {
        {VKEY_UP, 0, 0.6f},    {VKEY_RIGHT, 0, 0.6f},
        {VKEY_DOWN, 0, 0.4f},  {VKEY_LEFT, 0, 0.4f},
        {VKEY_UP, MODIFIER_SHIFT, 0.51f},
    };
    for (const Case& c : cases) {
        knob->setValue(0.5f);
        VstKeyCode key;
        key.virt = c.key;
        key.modifier = c.modifier;
        EXPECT_EQ(knob->onKeyDown(key), 1);
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-6f);
    }
    VstKeyCode other;
    other.virt = VKEY_PAGEUP;
    // -1 marks a key the knob does not use; the arrow keys above answer 1.
    EXPECT_EQ(knob->onKeyDown(other), -1);

    knob->setValue(0.95f);
    log.clear();
    EXPECT_TRUE(knob->onWheel(CPoint(70, 70), 1.f, 0));
    // 0.95 + 0.1 is cut to the maximum, and the listener hears the cut value once.
    EXPECT_EQ(knob->getValue(), 1.f);
    EXPECT_EQ(log.joined(), "begin changed 1 end");
    EXPECT_TRUE(knob->onWheel(CPoint(70, 70), -1.f, kShift));
    // Shift makes the wheel step 0.01, down from 1.
    EXPECT_NEAR(knob->getValue(), 0.99f, 1e-6f);
    knob->setMouseEnabled(false);
    EXPECT_FALSE(knob->onWheel(CPoint(70, 70), -1.f, 0));
}

TEST_F(Knob, HandleLineEndsOnTheAngleOfTheValue)
{
    CPoint p;
    knob->setValue(0.f); // lower left, 225 degrees
    knob->valueToPoint(p);
    // The point is relative to the knob, not the frame: centre 50, radius 47. 47 times the root of
    // 0.5 is about 33.23, so with the rounding the point is (17, 83).
    EXPECT_EQ(p, CPoint(static_cast<long>(50 - 47 * std::sqrt(0.5) + 0.5),
                        static_cast<long>(50 + 47 * std::sqrt(0.5) + 0.5)));
    knob->setValue(0.5f); // straight up
    knob->valueToPoint(p);
    EXPECT_EQ(p, CPoint(50, 3));

    Surface s(140, 140);
    knob->setColorHandle(kRedCColor);
    drawInto(knob, s);
    // The surface uses frame coordinates, where the centre is at x 70 and the line runs up from y
    // 70 to 23; both samples lie on that stretch.
    EXPECT_EQ(s.at(71, 30), argb(kRedCColor)) << "the handle line, one pixel right and up";
    EXPECT_EQ(s.at(70, 40), argb(kGreyCColor)) << "its shadow";
}

TEST_F(Knob, EmptyRangeKeepsTheHandleAtTheStartInsteadOfDividingByZero)
{
    auto* flat = new CKnob(CRect(0, 0, 40, 40), nullptr, 0, nullptr, nullptr);
    flat->setMin(0.5f);
    flat->setMax(0.5f);
    flat->setRangeAngle(flat->getRangeAngle()); // recompute the slope for the new range
    flat->setValue(0.5f);
    CPoint p;
    flat->valueToPoint(p);
    // Centre 20 and radius 17 give (8, 32), the same lower left start as for value 0 on an
    // ordinary range.
    EXPECT_EQ(p, CPoint(static_cast<long>(20 - 17 * std::sqrt(0.5) + 0.5),
                        static_cast<long>(20 + 17 * std::sqrt(0.5) + 0.5)));
    flat->setRangeAngle(0.f);
    flat->valueToPoint(p);
    // With an angle of 0 only the bounds are checked: the x must stay within the 40-pixel view.
    EXPECT_GE(p.h, 0);
    EXPECT_LE(p.h, 40);
    // This knob was never added to the frame, so the test releases it.
    flat->forget();
}

// Adds nothing to ControlTest. Each test builds its own knob, as strips and sizes differ.
class AnimKnob : public ControlTest
{
};

TEST_F(AnimKnob, ShowsTheFrameOfTheValue)
{
    CBitmap* strip = makeStrip(20, 20, 31);
    auto* knob = new CAnimKnob(CRect(0, 0, 20, 20), &listener, 1, strip);
    // The count is not passed in: it follows from the strip's height over the view's, 620 / 20 =
    // 31.
    EXPECT_EQ(knob->getFrameCount(), 31);
    struct Case
    {
        float value;
        int frame;
        bool inverse;
    } cases[] = {
        {0.f, 0, false},  {0.5f, 15, false}, {1.f, 30, false}, {-0.2f, 0, false},
        {0.99f, 29, false}, {0.5f, 15, true}, {0.f, 30, true}, {1.f, 0, true},
    };
    // The frame is the value times 30, rounded down: 0.99 gives 29.7 and so frame 29, and only 1
    // reaches frame 30. Values below the range are held at frame 0. Inverse counts from the other
    // end, 30 minus the frame.
    for (const Case& c : cases) {
        knob->setInverseBitmap(c.inverse);
        knob->setValue(c.value);
        Surface s(20, 20);
        drawInto(knob, s);
        EXPECT_EQ(frameAt(s, 10, 10), c.frame) << c.value << (c.inverse ? " inverse" : "");
    }
    knob->forget();
    strip->forget();
}

TEST_F(AnimKnob, ADragByHalfTheDistanceShowsTheMiddleFrame)
{
    CBitmap* strip = makeStrip(30, 30, 31);
    auto* knob = new CAnimKnob(CRect(10, 10, 40, 40), &listener, 1, strip);
    frame->addView(knob);
    // 100 pixels up are half of the 200 for the range, so the value is 0.5 and the frame 15 of 0
    // to 30.
    drag(CPoint(25, 25), {CPoint(25, -75)});
    Surface s(60, 60);
    drawInto(knob, s);
    EXPECT_EQ(frameAt(s, 25, 25), 15);
    strip->forget();
}

TEST_F(AnimKnob, IsDirtyWhenTheFrameWouldMoveEvenWithTheOldValueEqual)
{
    CBitmap* strip = makeStrip(20, 20, 31);
    auto* knob = new CAnimKnob(CRect(0, 0, 20, 20), nullptr, 1, strip);
    Surface s(20, 20);
    // Drawing records the frame shown, here 0, and leaves the knob clean.
    drawInto(knob, s);
    EXPECT_FALSE(knob->isDirty());
    knob->setValue(0.7f);
    // With old and new value equal, a comparison of values would call the knob clean; only the
    // frame, no longer the one drawn, shows that it must be repainted.
    knob->setOldValue(0.7f);
    EXPECT_TRUE(knob->isDirty());
    knob->forget();
    strip->forget();
}

TEST_F(AnimKnob, NoFramesOrAFlatViewStillShowsOneWholeFrame)
{
    CBitmap* strip = makeStrip(20, 20, 3);
    struct Case
    {
        const char* what;
        CAnimKnob* knob;
        long frames;
    } cases[] = {
        {"view height 0", new CAnimKnob(CRect(0, 0, 20, 0), nullptr, 1, strip), 1},
        {"0 frames, no bitmap", new CAnimKnob(CRect(0, 0, 20, 20), nullptr, 1, 0, 20, nullptr), 1},
        {"frame height 0", new CAnimKnob(CRect(0, 0, 20, 20), nullptr, 1, 3, 0, strip), 3},
        {"strip shorter than a frame", new CAnimKnob(CRect(0, 0, 20, 100), nullptr, 1, strip), 1},
    };
    // A count that cannot be worked out, or comes to 0, is raised to 1: a 60-high strip in a
    // 100-high view holds no whole frame. An explicit count of 3 is kept even when the frame
    // height is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.knob->getFrameCount(), c.frames);
        for (float v : {0.f, 0.5f, 1.f}) {
            c.knob->setValue(v);
            // With a single frame, or frames of height 0, no value may move the offset away from
            // the top of the strip.
            EXPECT_EQ(c.knob->frameOffset(), 0);
        }
        c.knob->setHeightOfOneImage(0);
        EXPECT_EQ(c.knob->frameOffset(), 0);
        c.knob->forget();
    }
    strip->forget();
}

class Slider : public ControlTest
{
protected:
    // A horizontal slider 120 wide with a 20-pixel handle: 100 pixels of travel.
    Slider()
    {
        handle = makeStrip(20, 10, 1);
        slider = new CHorizontalSlider(CRect(10, 10, 130, 20), &listener, 3, CPoint(0, 0), 120,
                                       handle, nullptr);
        frame->addView(slider);
    }
    // Only the handle belongs to the fixture; the slider was handed to the frame.
    ~Slider() override { handle->forget(); }
    CBitmap* handle;
    CSlider* slider;
};

TEST_F(Slider, FollowsThePointerAlongItsTravel)
{
    EXPECT_EQ(slider->getTravel(), 100);
    // The grab point is the handle's middle: x = 10 + 9 is value 0.
    drag(CPoint(19, 15), {CPoint(69, 15)});
    // The press at 19 is value 0, and 50 of the 100 pixels of travel make 0.5.
    EXPECT_NEAR(slider->getValue(), 0.5f, 1e-6f);
    // The press alone already moves the handle there, and a pointer far past the end is held at 1.
    drag(CPoint(129, 15), {CPoint(300, 15)});
    EXPECT_EQ(slider->getValue(), 1.f);
    EXPECT_EQ(slider->handleRect(), CRect(110, 10, 130, 20));
}

TEST_F(Slider, ShiftMovesTenTimesFiner)
{
    // A press without a move: (69 - 19) / 100 = 0.5, the start for the fine drag.
    drag(CPoint(69, 15), {}); // 0.5
    log.clear();
    drag(CPoint(69, 15), {CPoint(79, 15)}, kLButton | kShift);
    // 10 pixels would be 0.1 of the travel; a tenth of that is 0.01.
    EXPECT_NEAR(slider->getValue(), 0.51f, 1e-5f);
}

TEST_F(Slider, WithoutFreeClickOnlyAPressOnTheHandleMovesIt)
{
    slider->setFreeClick(false);
    slider->setValue(0.f);
    CPoint beside(80, 15);
    EXPECT_EQ(slider->onMouseDown(beside, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(slider->getValue(), 0.f);
    // A refused press must not even open an edit.
    EXPECT_TRUE(log.lines.empty());
    // On the handle (10..30) it is grabbed where it was pressed.
    drag(CPoint(15, 15), {CPoint(65, 15)});
    // The handle keeps the offset of the press, 5 from its left edge, so 50 pixels give 0.5. Taken
    // by its middle it would end at (65 - 19) / 100 = 0.46.
    EXPECT_NEAR(slider->getValue(), 0.5f, 1e-6f);
}

TEST_F(Slider, NoTravelAnswersTheLowEndInsteadOfDividingByZero)
{
    // The handle is as wide as the slider, 20, which leaves no travel.
    auto* stuck = new CHorizontalSlider(CRect(0, 50, 20, 60), &listener, 4, CPoint(0, 0), 20,
                                        handle, nullptr);
    frame->addView(stuck);
    EXPECT_EQ(stuck->getTravel(), 0);
    // A start value other than 0 shows that the answer comes from the drag.
    stuck->setValue(0.7f);
    drag(CPoint(15, 55), {CPoint(5, 55)});
    EXPECT_EQ(stuck->getValue(), 0.f);
    EXPECT_FALSE(std::isnan(stuck->getValue()));
}

TEST_F(Slider, VerticalSliderWithTheMaximumAtTheTop)
{
    // The strip's one image is 10 high, so the travel is 110 - 10 = 100.
    auto* v = new CVerticalSlider(CRect(200, 0, 210, 110), &listener, 5, CPoint(0, 0), 110,
                                  handle, nullptr);
    frame->addView(v);
    EXPECT_EQ(v->getTravel(), 100);
    drag(CPoint(205, 4), {}); // the top: grab offset 4
    EXPECT_EQ(v->getValue(), 1.f);
    // Less the grab offset of 4 this is 100, the full travel down, where the minimum lies.
    drag(CPoint(205, 104), {});
    EXPECT_EQ(v->getValue(), 0.f);
    EXPECT_TRUE(v->isTypeOf("CSlider"));
    EXPECT_TRUE(v->isTypeOf("CVerticalSlider"));
}

TEST_F(Slider, DrawsTheHandleAtTheValue)
{
    slider->setValue(0.5f);
    Surface s(140, 30);
    drawInto(slider, s);
    // Half of the 100 pixels from x 10 puts the handle at 60 to 79, so these are its first and
    // last columns.
    EXPECT_EQ(frameAt(s, 60, 15), 0);
    EXPECT_EQ(frameAt(s, 79, 15), 0);
    // One pixel to either side stays blank, as the slider has no background bitmap.
    EXPECT_EQ(s.at(59, 15), 0u);
    EXPECT_EQ(s.at(80, 15), 0u);
}

} // namespace
