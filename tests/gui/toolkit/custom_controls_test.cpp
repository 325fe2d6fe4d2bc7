// The system's own controls: the value fields stepped by dragging with the
// pointer hidden and put back, the float field's text editing, the text
// cell's drag of its payload, the fine/coarse knob's modal tracking and the
// two-state icon.
#include "control_fixtures.h"

#include "gui/toolkit/CCustomControls.h"

#include <deque>
#include <string>

namespace {

using namespace kivtest;

// Adds a known screen position and a view of the pointer calls to ControlTest, for the fields that
// hide the pointer during a drag, warp it back and show it again on release.
class ValueFields : public ControlTest
{
protected:
    ValueFields()
    {
        // Screen coordinates far from the event points such as (30, 20), so a field that mixed up
        // the two systems would warp to a visibly wrong place.
        layer.screenX = 500;
        layer.screenY = 600;
    }
    // The pointer calls the layer saw, in order.
    std::string pointerCalls() const
    {
        std::string out;
        // rfind with position 0 is a prefix test: it accepts "warpPointer 500,600" whatever the
        // coordinates are. Other calls that the layer recorded are left out.
        for (const std::string& c : layer.calls)
            if (c == "hidePointer" || c == "showPointer" || c.rfind("warpPointer", 0) == 0)
                out += (out.empty() ? "" : " ") + c;
        return out;
    }
};

TEST_F(ValueFields, IntegerFieldStepsByDraggingAndPutsThePointerBack)
{
    auto* field = new CCustomTextLabel(CRect(10, 10, 60, 30), &listener, 35, "", nullptr, 0, 1,
                                       16, 1, 25);
    frame->addView(field);
    field->SetValue(5);
    // Drops the calls recorded while the field was being added, so the pointer calls checked below
    // start with the press.
    layer.clear();
    // echo equals the press point because that is where the pointer stands after a warp. level
    // changes x alone, and down lies one pixel below the press.
    CPoint press(30, 20), up1(30, 19), up2(30, 17), echo(30, 20), level(40, 20), down(30, 21);
    frame->onMouseDown(press, kLButton);
    EXPECT_TRUE(layer.pointerHidden);
    frame->onMouseMoved(up1, kLButton); // one pixel up: +1, stays put
    EXPECT_EQ(field->GetValue(), 6);
    EXPECT_EQ(pointerCalls(), "hidePointer");
    frame->onMouseMoved(up2, kLButton); // three pixels from the press: back home
    // The move from y 19 to y 17 is two pixels long but still adds one: a move is one step
    // whatever its length, so 6 becomes 7.
    EXPECT_EQ(field->GetValue(), 7);
    EXPECT_EQ(pointerCalls(), "hidePointer warpPointer 500,600");
    frame->onMouseMoved(echo, kLButton); // the warp reported as motion
    // Moves are now measured from the press point, so an event at that very point is no movement.
    // Without this rule the field's own warp would change the value.
    EXPECT_EQ(field->GetValue(), 7);
    frame->onMouseMoved(level, kLButton); // sideways: one step down
    EXPECT_EQ(field->GetValue(), 6);
    frame->onMouseMoved(down, kLButton);
    EXPECT_EQ(field->GetValue(), 5);
    EXPECT_STREQ(field->getText(), "5");
    // Pretends that the pointer has wandered off, so finding 500,600 after the release proves that
    // the field put it back.
    layer.screenX = layer.screenY = 0;
    frame->onMouseUp(down, kLButton);
    EXPECT_FALSE(layer.pointerHidden);
    EXPECT_EQ(layer.screenX, 500);
    EXPECT_EQ(layer.screenY, 600);
    // The four changes are the steps to 6, 7, 6 and 5; the echo adds none. The logged value stays
    // 0 throughout, so a listener has to ask GetValue for the number.
    EXPECT_EQ(log.joined(), "begin changed 0 changed 0 changed 0 changed 0 end");
    EXPECT_FALSE(field->isDragging());
}

TEST_F(ValueFields, IntegerFieldAtItsTopStaysAndSaysNothing)
{
    auto* field = new CCustomTextLabel(CRect(10, 10, 60, 30), &listener, 35, "", nullptr, 0, 1,
                                       16, 1);
    frame->addView(field);
    field->SetValue(16);
    // Two upward moves from 16 would pass the upper limit, so both are dropped without a change.
    // The press and the release still open and close the bracket.
    drag(CPoint(30, 20), {CPoint(30, 19), CPoint(30, 18)});
    EXPECT_EQ(field->GetValue(), 16);
    EXPECT_EQ(log.joined(), "begin end");
}

TEST_F(ValueFields, IntegerFieldClampsSignedValues)
{
    // The range starts at -4, so -1 is a legal value that must survive. The field has no frame,
    // which leaves the test to forget it.
    auto* field = new CCustomTextLabel(CRect(0, 0, 10, 10), nullptr, 0, "", nullptr, 0, -4, 16, 1);
    struct Case
    {
        // The last input lies next to the lowest 32-bit number, where a clamp that subtracts
        // before it compares could wrap round.
        long in;
        long out;
    } cases[] = {{-5, -4}, {-1, -1}, {0, 0}, {17, 16}, {-2147483647L, -4}};
    for (const Case& c : cases) {
        field->SetValue(c.in);
        EXPECT_EQ(field->GetValue(), c.out) << c.in;
    }
    field->forget();
}

TEST_F(ValueFields, FloatFieldStepsFinerWithShiftAndShowsTwoDecimals)
{
    auto* field = new CCustomTextLabelFloat(CRect(10, 10, 60, 30), &listener, 63, "", nullptr, 0,
                                            0.f, 1.f, 0.1f, 25);
    frame->addView(field);
    field->SetValue(0.5f);
    EXPECT_STREQ(field->getText(), "0.50");
    // The move two pixels up puts the pointer back at the press point.
    CPoint press(30, 20), up(30, 19), shiftUp(30, 18), level(45, 20);
    frame->onMouseDown(press, kLButton);
    frame->onMouseMoved(up, kLButton);
    EXPECT_NEAR(field->GetValue(), 0.6f, 1e-6f);
    // Shift divides the step by ten, from 0.1 to 0.01, so 0.6 becomes 0.61. It is read from the
    // buttons of the move, so it can be pressed in the middle of a drag.
    frame->onMouseMoved(shiftUp, kLButton | kShift);
    EXPECT_NEAR(field->GetValue(), 0.61f, 1e-6f);
    EXPECT_STREQ(field->getText(), "0.61");
    // The same kind of sideways move takes the integer field one step down; the float field
    // ignores it, and the log below shows just two changes.
    frame->onMouseMoved(level, kLButton);
    EXPECT_NEAR(field->GetValue(), 0.61f, 1e-6f) << "a level move keeps the value";
    frame->onMouseUp(level, kLButton);
    EXPECT_EQ(log.joined(), "begin changed 0 changed 0 end");
}

// Opens the field's text editor as a user would and types into the layer's text field, so the
// tests cover the way from the double click to the stored value.
class FloatFieldEditing : public ValueFields
{
protected:
    FloatFieldEditing()
    {
        // The lower limit is -1 rather than 0, so text that is no number (giving 0) can be told
        // from a number clamped at the bottom.
        field = new CCustomTextLabelFloat(CRect(10, 10, 60, 30), &listener, 63, "", nullptr, 0,
                                          -1.f, 1.f, 0.1f);
        frame->addView(field);
    }
    // Double-clicks the field, types into the layer's text field and
    // presses Return.
    void type(const char* typed)
    {
        CPoint p(30, 20);
        frame->onMouseDown(p, kLButton);
        frame->onMouseUp(p, kLButton);
        // The double click follows a full single click, as a window system would send it, and has
        // to open exactly one text field in the layer.
        frame->onMouseDown(p, kLButton | kDoubleClick);
        // A failed ASSERT leaves just this helper, not the test that called it, and it needs a
        // function returning void.
        ASSERT_EQ(layer.fields.size(), 1u);
        frame->onMouseUp(p, kLButton);
        // Null leaves the text that the field offered, which is different from "", which replaces
        // it with nothing.
        if (typed)
            layer.fields[0]->text = typed;
        // Return is reported first and then the focus goes, which ends the editing; the caller
        // finds the layer without text fields afterwards.
        field->setTextEditReturnPressed();
        field->looseFocus();
    }
    CCustomTextLabelFloat* field;
};

TEST_F(FloatFieldEditing, TypedTextSetsTheClampedValue)
{
    // The leading number counts and what follows it is ignored: " +0.5x" gives 0.5. Text without a
    // number gives 0, and 7 and -3.5 are clamped to 1 and -1.
    struct Case
    {
        const char* typed;
        float value;
        const char* shown;
    } cases[] = {
        {"0.25", 0.25f, "0.25"}, {"7", 1.f, "1.00"},    {"-3.5", -1.f, "-1.00"},
        {"abc", 0.f, "0.00"},    {" +0.5x", 0.5f, "0.50"}, {"", 0.f, "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // 0.75 is none of the expected results, so each typed text has to change the value and
        // must be reported.
        field->SetValue(0.75f);
        log.clear();
        type(c.typed);
        EXPECT_TRUE(layer.fields.empty());
        EXPECT_FLOAT_EQ(field->GetValue(), c.value);
        EXPECT_STREQ(field->getText(), c.shown);
        // The clicks log brackets of their own, so the check searches for the change instead of
        // comparing the whole log.
        EXPECT_NE(log.joined().find("changed"), std::string::npos);
    }
}

TEST_F(FloatFieldEditing, UnchangedTextTakesTheShownValueWithoutANotification)
{
    field->SetValue(0.123f);
    EXPECT_STREQ(field->getText(), "0.12");
    log.clear();
    type(nullptr);
    // The text is read back on Return, so 0.123 shown as "0.12" becomes 0.12. The shown text did
    // not change, so the listener is not told.
    EXPECT_FLOAT_EQ(field->GetValue(), 0.12f);
    EXPECT_EQ(log.joined().find("changed"), std::string::npos) << log.joined();
}

TEST_F(FloatFieldEditing, TheDoubleClickThatOpensTheFieldLeavesThePointerAlone)
{
    CPoint p(30, 20);
    frame->onMouseDown(p, kLButton);
    frame->onMouseUp(p, kLButton);
    // Forgets the hide and show of the first click, so that what remains can come from the double
    // click alone.
    layer.clear();
    frame->onMouseDown(p, kLButton | kDoubleClick);
    // If the release treated the double click as a drag, it would put the pointer back to 500 and
    // this 42 would be lost.
    layer.screenX = 42;
    frame->onMouseUp(p, kLButton);
    EXPECT_EQ(pointerCalls(), "");
    EXPECT_EQ(layer.screenX, 42);
    EXPECT_TRUE(field->isEditing());
    field->looseFocus();
    EXPECT_EQ(log.joined(), "begin end begin end");
}

TEST_F(FloatFieldEditing, RemovedWhileOpenClosesTheField)
{
    CPoint p(30, 20);
    frame->onMouseDown(p, kLButton | kDoubleClick);
    ASSERT_EQ(layer.fields.size(), 1u);
    // The mouse button has not been released and the editor is still open. Removal must close the
    // layer's text field, which would otherwise outlast its control, and must also close the open
    // edit.
    frame->removeView(field);
    EXPECT_TRUE(layer.fields.empty());
    EXPECT_EQ(log.joined(), "begin end");
}

TEST_F(ValueFields, TextCellDragsItsPayloadOnlyWhenEnabled)
{
    auto* cell = new CCustomTextEdit(CRect(0, 0, 100, 16), &listener, 1, "Kick.wav");
    frame->addView(cell);
    cell->SetDragDropData("/samples/Kick.wav");
    CPoint press(10, 8), move(30, 8);
    EXPECT_EQ(frame->onMouseDown(press, kLButton), kMouseEventHandled);
    EXPECT_EQ(log.joined(), "changed 0") << "a click selects the row";
    // Moves go to the cell directly, not through the frame, so the answer checked is the cell's
    // own.
    EXPECT_EQ(cell->onMouseMoved(move, kLButton), kMouseEventNotHandled);
    EXPECT_FALSE(frame->isDragPending());
    cell->setDragEnabled(true);
    EXPECT_EQ(cell->onMouseMoved(move, 0), kMouseEventHandled);
    EXPECT_FALSE(frame->isDragPending()) << "no button, no drag";
    // The press was made before dragging was enabled and it still counts: the cell remembers it
    // either way and needs the left button held during the move.
    EXPECT_EQ(cell->onMouseMoved(move, kLButton), kMouseEventHandled);
    EXPECT_TRUE(frame->isDragPending());
    EXPECT_EQ(frame->getDragText(), "/samples/Kick.wav");
    // Clears the pending drag, so a later one could come just from the move made after the
    // release.
    frame->clearPendingDrag();
    cell->onMouseUp(move, kLButton);
    cell->onMouseMoved(move, kLButton);
    EXPECT_FALSE(frame->isDragPending()) << "after the release";

    EXPECT_TRUE(cell->isTypeOf("CCustomTextEdit"));
    EXPECT_TRUE(cell->isTypeOf("CTextEdit"));
    EXPECT_TRUE(cell->isTypeOf("CParamDisplay"));
    // The copy carries the payload as well as the text, and belongs to the test until it is
    // forgotten.
    auto* copy = static_cast<CCustomTextEdit*>(cell->newCopy());
    EXPECT_EQ(copy->GetDragDropData(), "/samples/Kick.wav");
    EXPECT_STREQ(copy->getText(), "Kick.wav");
    copy->forget();
}

// The knob tracks inside one call of mouse(), which reads the pointer from the layer and idles the
// editor between readings. The fixture therefore feeds the pointer path from the editor's idle
// callback.
class FineCoarse : public ControlTest
{
protected:
    FineCoarse()
    {
        strip = makeStrip(40, 40, 31);
        CPoint origin(0, 0);
        knob = new CFineCoarseKnob(CRect(100, 100, 140, 140), &listener, 5, 31, 40, strip, origin);
        frame->addView(knob);
        Surface s(160, 160);
        drawInto(knob, s); // drawn once: clean
        // Each idle pass moves the pointer to the next point; the pass
        // after the last one holds it there, then the button goes up.
        editor.onIdle = [this] {
            if (path.empty()) {
                // With two points, passes one and two move the pointer, pass three holds it and
                // pass four lets the button go. The holding pass gives the knob time to read the
                // last point; the release is what ends the tracking.
                if (++held == 2)
                    layer.mouseButton = 0;
                return;
            }
            layer.mouseLocation = path.front();
            path.pop_front();
        };
    }
    ~FineCoarse() override { strip->forget(); }
    void track(CPoint press, std::initializer_list<CPoint> points, long button = kLButton)
    {
        // Path, counter and layer have to be ready before mouse(), since the whole track runs
        // before it returns. The button passed in belongs to the event and is separate from the
        // layer's button state.
        path.assign(points);
        held = 0;
        layer.mouseButton = 1;
        layer.mouseLocation = press;
        knob->mouse(nullptr, press, button);
    }
    CBitmap* strip;
    CFineCoarseKnob* knob;
    std::deque<CPoint> path;
    int held = 0;
};

TEST_F(FineCoarse, LinearTrackingMovesTheCoarseAndTheFineValue)
{
    EXPECT_EQ(knob->getFrameCount(), 31);
    // Without whole steps, 200 pixels cover the full range: 20 pixels up give 20 / 200 = 0.1 and
    // 50 pixels give 0.25, the two values in the log.
    track(CPoint(120, 120), {CPoint(120, 100), CPoint(120, 70)});
    EXPECT_NEAR(knob->getCoarseValue(), 0.25f, 1e-6f);
    EXPECT_NEAR(knob->getFineValue(), 0.25f, 1e-6f);
    EXPECT_NEAR(knob->getValue(), 0.25f, 1e-6f);
    EXPECT_EQ(knob->getOldValue(), knob->getValue());
    // Taking the focus at the start marks the knob dirty, so the first
    // pass reports the unchanged value too.
    EXPECT_EQ(log.joined(), "begin changed 0 changed 0.1 changed 0.25 end");
    // Circular when the frame's mode says so: straight up is the middle.
    editor.mode = kCircularMode;
    // The knob's centre is (120, 120), so this goes from straight up to the right, a quarter turn.
    // Of a sweep of 270 degrees that is 1/3, and 1/2 + 1/3 = 5/6.
    track(CPoint(120, 102), {CPoint(139, 120)});
    EXPECT_NEAR(knob->getValue(), 5.f / 6.f, 1e-4f);
}

TEST_F(FineCoarse, WholeStepsCountOnTheFineScale)
{
    knob->setWholeSteps(true, 0.f, 10.f);
    // 111 pixels: fine 111 / 300 = 0.37 (3.7 steps), coarse on the whole step 3.
    track(CPoint(120, 120), {CPoint(120, 9)});
    EXPECT_NEAR(knob->getFineValue(), 0.37f, 1e-6f);
    // The knob's value follows the fine reading, not the coarse one. The coarse step is cut down,
    // not rounded: 3.7 steps give 3, thus 0.3.
    EXPECT_NEAR(knob->getValue(), 0.37f, 1e-6f);
    EXPECT_NEAR(knob->getCoarseValue(), 0.3f, 1e-6f);

    // A scale of no steps answers step 0 instead of dividing by zero.
    knob->setWholeSteps(true, 4.f, 4.f);
    // Tracking adds to the values it starts from, so those left by the first track are cleared. 60
    // pixels then give a fine value of 60 / 300 = 0.2.
    knob->setFineValue(0.f);
    knob->setCoarseValue(0.f);
    track(CPoint(120, 120), {CPoint(120, 60)});
    EXPECT_EQ(knob->getCoarseValue(), 0.f);
    EXPECT_NEAR(knob->getValue(), 0.2f, 1e-6f);
}

TEST_F(FineCoarse, AModifierClickGoesToTheListenerFirst)
{
    listener.consumeModifierClicks = true;
    track(CPoint(120, 120), {CPoint(120, 20)}, kLButton | kApple);
    // The listener took the click, so the log holds nothing else: no begin, no change. The button
    // word reaches it whole, modifier included.
    EXPECT_EQ(log.joined(), "modifier " + std::to_string(kLButton | kApple));
    EXPECT_EQ(knob->getValue(), 0.f);
    log.clear();
    track(CPoint(120, 120), {CPoint(120, 20)}, kRButton);
    EXPECT_EQ(knob->getValue(), 0.f) << "no left button, no tracking";
}

TEST(MovieButton2, ReadsThreeOffAndFourOnAndDrawsItsFrame)
{
    CBitmap* strip = makeStrip(16, 16, 2);
    CPoint origin(0, 0);
    EventLog log;
    LogListener listener(&log);
    auto* icon = new CMovieButton2(CRect(0, 0, 16, 16), &listener, 2, 16, strip, origin);
    EXPECT_EQ(icon->getValue(), 3.f);
    CPoint p(8, 8);
    // The press does the switching, 3 to 4 and back. The releases leave the value alone, which is
    // why the log below holds two changes for two full clicks.
    icon->onMouseDown(p, kLButton);
    EXPECT_EQ(icon->getValue(), 4.f);
    icon->onMouseUp(p, kLButton);
    icon->onMouseDown(p, kLButton);
    icon->onMouseUp(p, kLButton);
    EXPECT_EQ(icon->getValue(), 3.f);
    EXPECT_EQ(log.joined(), "changed 4 changed 3");
    icon->onMouseDown(p, kRButton);
    EXPECT_EQ(icon->getValue(), 3.f);

    icon->setIsOn(1);
    Surface on(16, 16);
    drawInto(icon, on);
    EXPECT_EQ(frameAt(on, 8, 8), 1);
    // The icon is still on, yet it draws frame 0: switching the frames off affects the drawing and
    // not the state.
    icon->setFrameEnabled(0);
    Surface first(16, 16);
    drawInto(icon, first);
    EXPECT_EQ(frameAt(first, 8, 8), 0) << "a file row's icon keeps its first frame";
    EXPECT_TRUE(icon->isTypeOf("CMovieButton2"));
    // Code that looks for CMovieButton by its type name will not find this class.
    EXPECT_FALSE(icon->isTypeOf("CMovieButton"));
    icon->forget();
    strip->forget();
}

} // namespace
