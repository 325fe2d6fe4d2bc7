// The control base: dirty rules, the default-value reset and the order of
// the begin/end edit notifications through listener, frame and editor.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/KIVGUIEditorInterface.h"

#include <gtest/gtest.h>

namespace {

using namespace kivtest;

// The smallest concrete control: drawing just clears the dirty state and newCopy goes through the
// copy constructor, so the tests below see CControl's own rules with no painting mixed in.
class TestControl : public CControl
{
public:
    using CControl::CControl;
    void draw(CDrawContext*) override { setDirty(false); }
    CView* newCopy() const override { return new TestControl(*this); }
};

// Writes into the same EventLog as OrderEditor, so the joined text shows how calls to the two
// interleave. The log is borrowed and has to outlive the listener.
class OrderListener : public CControlListener
{
public:
    explicit OrderListener(EventLog* l) : log(l) {}
    // std::to_string prints a float with six decimals, so 0.5 is logged as "valueChanged
    // 0.500000"; the expected strings rely on that form.
    void valueChanged(CControl* c) override { log->add("valueChanged " + std::to_string(c->getValue())); }
    void controlBeginEdit(CControl*) override { log->add("listener:begin"); }
    void controlEndEdit(CControl*) override { log->add("listener:end"); }
    EventLog* log;
};

class OrderEditor : public KIVGUIEditorInterface
{
public:
    explicit OrderEditor(EventLog* l) : log(l) {}
    void beginEdit(long i) override { log->add("editor:begin " + std::to_string(i)); }
    void endEdit(long i) override { log->add("editor:end " + std::to_string(i)); }
    void doIdleStuff() override { log->add("editor:idle"); }
    EventLog* log;
};

TEST(CControl, StartsWithTheDesignedFields)
{
    TestControl c(CRect(1, 2, 3, 4), nullptr, 9);
    EXPECT_EQ(c.getTag(), 9);
    EXPECT_EQ(c.getValue(), 0.f);
    EXPECT_EQ(c.getOldValue(), 1.f);
    EXPECT_EQ(c.getDefaultValue(), 0.5f);
    EXPECT_EQ(c.getMin(), 0.f);
    EXPECT_EQ(c.getMax(), 1.f);
    EXPECT_FLOAT_EQ(c.getWheelInc(), 0.1f);
    EXPECT_TRUE(c.getMouseEnabled());
    EXPECT_FALSE(c.getTransparency());
    EXPECT_TRUE(c.isDirty()) << "old value 1 differs from value 0";
    EXPECT_TRUE(c.isTypeOf("CControl"));
    EXPECT_TRUE(c.isTypeOf("CView"));
    EXPECT_FALSE(c.isTypeOf("CViewContainer"));
    // The back offset becomes the view's top left corner, (1, 2) here. It is set before the copy
    // is made, so the zero offset checked on the copy shows that newCopy drops it while the tag
    // goes along.
    c.copyBackOffset();
    EXPECT_EQ(c.getBackOffset(), CPoint(1, 2));
    CView* copy = c.newCopy();
    EXPECT_EQ(static_cast<CControl*>(copy)->getBackOffset(), CPoint(0, 0));
    EXPECT_EQ(static_cast<CControl*>(copy)->getTag(), 9);
    copy->forget();
}

TEST(CControl, SetDirtyMakesTheOldValueDiffer)
{
    TestControl c(CRect(0, 0, 1, 1));
    // -1 is in the list because setDirty(true) stores it as the old value to force a difference. A
    // value that is itself -1 would then look unchanged, so 0 is stored in that case.
    for (float v : {0.f, 0.25f, 1.f, -1.f}) {
        SCOPED_TRACE(v);
        c.setValue(v);
        c.setDirty(true);
        EXPECT_EQ(c.getOldValue(), v == -1.f ? 0.f : -1.f);
        EXPECT_TRUE(c.isDirty());
        c.setDirty(false);
        EXPECT_EQ(c.getOldValue(), v);
        EXPECT_FALSE(c.isDirty());
    }
}

TEST(CControl, SetValueDoesNotClampUntilBounce)
{
    TestControl c(CRect(0, 0, 1, 1));
    c.setValue(2.f);
    EXPECT_EQ(c.getValue(), 2.f);
    c.bounceValue();
    EXPECT_EQ(c.getValue(), 1.f);
    c.setValue(-3.f);
    c.bounceValue();
    EXPECT_EQ(c.getValue(), 0.f);
}

TEST(CControl, CheckDefaultValueOnlyForControlClickOrDoubleClick)
{
    struct Case
    {
        long buttons;
        bool resets;
    };
    // Two routes reset the value: the left button with kControl and no kShift, or a double click
    // with either button. The last rows take one part of a route away and must be refused.
    const Case cases[] = {
        {kLButton | kControl, true},
        {kLButton | kControl | kShift, false},
        {kLButton | kDoubleClick, true},
        {kRButton | kDoubleClick, true},
        {kLButton, false},
        {kControl, false},
        {kRButton | kControl, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        EventLog log;
        OrderListener listener(&log);
        TestControl control(CRect(0, 0, 1, 1), &listener, 3);
        control.setValue(0.9f);
        // Makes the old value 0.9 as well, so the control does not enter the check already dirty
        // from the setValue above.
        control.setDirty(false);
        EXPECT_EQ(control.checkDefaultValue(c.buttons), c.resets);
        EXPECT_EQ(control.getValue(), c.resets ? 0.5f : 0.9f);
        // A refused click has to leave the log empty: not even the begin/end bracket may be
        // opened.
        EXPECT_EQ(log.joined(), c.resets ? "listener:begin valueChanged 0.500000 listener:end" : "");
    }
}

TEST(CControl, EditBracketOrderThroughFrameAndEditor)
{
    setWindowLayer(nullptr);
    EventLog log;
    OrderListener listener(&log);
    OrderEditor editor(&log);
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, &editor);
    auto* control = new TestControl(CRect(0, 0, 10, 10), &listener, 12);
    // The control is handed over to the frame here. The test later forgets the frame alone, so
    // control must not be used after that.
    frame->addView(control);
    control->setValue(0.2f);
    control->setDirty(false);

    EXPECT_TRUE(control->checkDefaultValue(kLButton | kControl));
    // The calls nest: the listener hears the begin first and the end last, the editor gets both
    // with the tag 12, and the change lies inside.
    EXPECT_EQ(log.joined(),
              "listener:begin editor:begin 12 valueChanged 0.500000 editor:end 12 listener:end");
    EXPECT_EQ(frame->getFocusView(), control) << "beginEdit takes the focus";

    // Already at the default: no valueChanged, the bracket stays.
    control->setDirty(false);
    log.clear();
    EXPECT_TRUE(control->checkDefaultValue(kLButton | kDoubleClick));
    EXPECT_EQ(log.joined(), "listener:begin editor:begin 12 editor:end 12 listener:end");

    log.clear();
    control->doIdleStuff();
    EXPECT_EQ(log.joined(), "editor:idle");
    frame->forget();

    // Without a frame only the listener hears of it.
    log.clear();
    TestControl loose(CRect(0, 0, 1, 1), &listener, 1);
    loose.beginEdit();
    loose.endEdit();
    loose.doIdleStuff();
    EXPECT_EQ(log.joined(), "listener:begin listener:end");
    // With neither listener nor frame there is nobody to tell; getting through both calls is the
    // whole test.
    TestControl silent(CRect(0, 0, 1, 1));
    silent.beginEdit();
    silent.endEdit();
}

class Strip : public IMultiBitmapControl
{
public:
    // 7 differs from the 20 set by hand, so the last check can tell the two sources apart.
    void autoComputeHeightOfOneImage() override { heightOfOneImage = 7; }
};

TEST(IMultiBitmapControl, HoldsTheHeightOfOneImage)
{
    Strip s;
    EXPECT_EQ(s.getHeightOfOneImage(), 0);
    s.setHeightOfOneImage(20);
    EXPECT_EQ(s.getHeightOfOneImage(), 20);
    s.autoComputeHeightOfOneImage();
    EXPECT_EQ(s.getHeightOfOneImage(), 7);
}

TEST(CControlListener, DefaultsDoNothing)
{
    EventLog log;
    OrderListener listener(&log);
    TestControl c(CRect(0, 0, 1, 1), &listener);
    // OrderListener overrides just the value and begin/end calls, so these reach the defaults of
    // the base class. The empty log shows that the defaults do not forward to the overridden ones.
    EXPECT_EQ(listener.controlModifierClicked(&c, kRButton), 0);
    listener.OnTimerNotify("timer fired", 1);
    listener.OnEnvelopeUpdate(1, 0.5f);
    listener.DoHandleDragDrop(&c);
    listener.DoHandleDragDrop(nullptr, nullptr, 0);
    listener.update(CPoint(1, 1), CPoint(2, 2));
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
