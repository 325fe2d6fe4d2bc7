// The frame driven through the recording window layer and the manual clock:
// focus and Tab order, the modal view, mouse-over tracking, idle redraw,
// ticks, buttons, size and the references it clears when views go away.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/KIVGUIEditorInterface.h"

#include <gtest/gtest.h>

namespace {

using namespace kivtest;

// Fixture for the tests below. It holds one reference to a frame that has a platform view from the
// recording layer, and the views of a test write into one shared log, so a joined log shows the
// order of calls across views.
class Frame : public WindowLayerTest
{
protected:
    // The rectangle starts at 30,40 instead of 0,0, so a test can tell the place asked of the
    // window layer from the frame's own coordinates, which run from 0,0 to 200,100.
    Frame() : frame(new CFrame(CRect(30, 40, 230, 140), &parentWindow, nullptr)) {}
    ~Frame() override
    {
        // A test that forgets the frame itself must set the pointer to null, or the reference
        // would be released twice. The log member outlives this release, so views may still write
        // to it while they go.
        if (frame)
            frame->forget();
    }

    // Adds a view that takes part in the Tab order, to the frame when no parent is given. The
    // rectangle is in the parent's coordinates. The returned pointer is borrowed: the container
    // holds the reference, so tests don't forget it.
    LogView* focusable(const CRect& r, const char* name, CViewContainer* parent = nullptr)
    {
        auto* v = new LogView(r, name, &log);
        v->setWantsFocus(true);
        (parent ? parent : frame)->addView(v);
        return v;
    }

    EventLog log;
    CFrame* frame;
};

TEST_F(Frame, MakesItsPlatformViewAndMovesToTheOrigin)
{
    ASSERT_EQ(layer.views.size(), 1u);
    // The layer gets the rectangle as it was passed in; only afterwards does the frame's own size
    // start at 0,0.
    EXPECT_EQ(layer.calls.front(), "createNSView 30,40,230,140");
    EXPECT_EQ(frame->getViewSize(), CRect(0, 0, 200, 100));
    EXPECT_TRUE(frame->isDropActive());
    EXPECT_TRUE(frame->isOpen());
    EXPECT_EQ(frame->getFrame(), frame);
    EXPECT_TRUE(frame->isAttached());
    EXPECT_TRUE(frame->isTypeOf("CFrame"));
    EXPECT_TRUE(frame->isTypeOf("CViewContainer"));
    EXPECT_TRUE(frame->isTypeOf("CView"));

    auto* v = new CView(CRect(0, 0, 1, 1));
    frame->addView(v);
    frame->setCursor(kCursorHand);
    frame->forget();
    // The fixture's destructor must not release this frame again.
    frame = nullptr;
    EXPECT_TRUE(layer.views[0]->destroyed);
    // Two entries: the hand set above, then the one the frame sets as it goes.
    ASSERT_EQ(layer.cursors.size(), 2u);
    EXPECT_EQ(layer.cursors.back(), kCursorDefault) << "the default cursor is restored";

    // Without a parent window there is no platform view, so the mouse location has no source and
    // the call fails, while the position can still be read.
    CFrame headless(CRect(5, 5, 50, 50), nullptr, nullptr);
    EXPECT_EQ(headless.getPlatformView(), nullptr);
    EXPECT_FALSE(headless.initFrame(nullptr));
    CPoint p;
    EXPECT_FALSE(headless.getCurrentMouseLocation(p));
    long x = 0, y = 0;
    EXPECT_TRUE(headless.getPosition(x, y));
}

TEST_F(Frame, TabWalksTheFocusForwardsAndShiftTabBackwards)
{
    // The focus order follows the order of adding, depth first, not the place on screen: c lies
    // left of b but comes after it. The plain view is passed over because it never asked for
    // focus.
    auto* a = focusable(CRect(0, 0, 10, 10), "a");
    auto* plain = new LogView(CRect(0, 0, 10, 10), "plain", &log);
    frame->addView(plain);
    auto* group = new LogContainer(CRect(20, 0, 80, 50), "group", &log);
    frame->addView(group);
    auto* b = focusable(CRect(0, 0, 10, 10), "b", group);
    auto* c = focusable(CRect(0, 0, 10, 10), "c");

    VstKeyCode tab{0, VKEY_TAB, 0};
    VstKeyCode backTab{0, VKEY_TAB, MODIFIER_SHIFT};
    std::vector<CView*> order;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frame->onKeyDown(tab), 1);
        order.push_back(frame->getFocusView());
    }
    EXPECT_EQ(order, (std::vector<CView*>{a, b, c}));
    // Tab on the last focusable child leaves no focus.
    EXPECT_EQ(frame->onKeyDown(tab), -1);
    EXPECT_EQ(frame->getFocusView(), nullptr);

    // The last Tab left no focus, so the backward walk needs a starting point. From c it steps
    // into the group to reach b, then out again to a.
    frame->setFocusView(c);
    EXPECT_EQ(frame->onKeyDown(backTab), 1);
    EXPECT_EQ(frame->getFocusView(), b);
    EXPECT_EQ(frame->onKeyDown(backTab), 1);
    EXPECT_EQ(frame->getFocusView(), a);
}

TEST_F(Frame, FocusChangeNotifiesAncestorsAndTheOldView)
{
    auto* group = new LogContainer(CRect(0, 0, 100, 100), "group", &log);
    frame->addView(group);
    auto* a = focusable(CRect(0, 0, 10, 10), "a", group);
    auto* b = focusable(CRect(0, 0, 10, 10), "b", group);
    frame->setFocusView(a);
    EXPECT_EQ(log.joined(), "group:kMsgNewFocusView a");
    EXPECT_TRUE(a->isDirty());
    log.clear();
    frame->setFocusView(b);
    // The ancestor hears of the new view first and of the old one second; only then does the old
    // view itself lose the focus.
    EXPECT_EQ(log.joined(), "group:kMsgNewFocusView b group:kMsgOldFocusView a a:looseFocus");

    // A click anywhere takes the focus away before it is routed.
    log.clear();
    // This point lies outside the group, which ends at 100,100, so the log holds the loss of focus
    // and no click.
    CPoint where(150, 90);
    frame->onMouseDown(where, kLButton);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_EQ(log.joined(), "group:kMsgOldFocusView b b:looseFocus");
}

// Sets the focus again from inside looseFocus.
class Refocuser : public LogView
{
public:
    using LogView::LogView;
    // Runs while the frame is still in the middle of its own focus change, which makes the call
    // below a nested one.
    void looseFocus() override
    {
        LogView::looseFocus();
        if (getFrame() && target)
            getFrame()->setFocusView(target);
    }
    CView* target = nullptr;
};

TEST_F(Frame, SetFocusViewInsideAFocusChangeIsIgnored)
{
    auto* a = new Refocuser(CRect(0, 0, 10, 10), "a", &log);
    a->setWantsFocus(true);
    frame->addView(a);
    auto* b = focusable(CRect(0, 0, 10, 10), "b");
    auto* c = focusable(CRect(0, 0, 10, 10), "c");
    // Moving the focus from a to b makes a ask for c. Were the nested call obeyed, c would end up
    // with the focus instead of b.
    a->target = c;
    frame->setFocusView(a);
    frame->setFocusView(b);
    EXPECT_EQ(frame->getFocusView(), b);
    // b does not ask for anything when it loses the focus, so this is a plain call from outside a
    // change and must take effect.
    frame->setFocusView(c);
    EXPECT_EQ(frame->getFocusView(), c) << "the guard is released after the change";
}

TEST_F(Frame, KeysGoToTheFocusViewThenTheModalView)
{
    auto* focus = focusable(CRect(0, 0, 10, 10), "focus");
    auto* modal = new LogView(CRect(50, 50, 100, 100), "modal", &log);
    ASSERT_TRUE(frame->setModalView(modal));
    frame->setFocusView(focus);
    VstKeyCode key{'x', 0, 0};
    // A result of -1 means the key was not used, so the frame asks the next view. The key 'x' is
    // logged as its character code, 120.
    EXPECT_EQ(frame->onKeyDown(key), -1);
    EXPECT_EQ(log.joined(), "focus:key 120 modal:key 120");
    modal->keyResult = 5;
    EXPECT_EQ(frame->onKeyDown(key), 5);
    focus->keyResult = 3;
    log.clear();
    // The first result other than -1 ends the search: the focus view answers 3, and the modal
    // view, which would have answered 5, is not asked.
    EXPECT_EQ(frame->onKeyDown(key), 3);
    EXPECT_EQ(log.joined(), "focus:key 120");
    frame->setModalView(nullptr);
    // Clearing the modal view leaves the caller's reference in place, so the test has to release
    // it.
    modal->forget();
}

TEST_F(Frame, ModalViewRefusalsAndRouting)
{
    auto* other = new LogView(CRect(0, 0, 200, 100), "other", &log);
    frame->addView(other);
    EXPECT_FALSE(frame->setModalView(other)) << "already attached";
    EXPECT_TRUE(frame->setModalView(nullptr)) << "clearing with none set";

    auto* modal = new LogView(CRect(50, 50, 100, 100), "modal", &log);
    ASSERT_TRUE(frame->setModalView(modal));
    EXPECT_EQ(frame->getModalView(), modal);
    auto* second = new LogView(CRect(0, 0, 5, 5), "second", &log);
    EXPECT_FALSE(frame->setModalView(second)) << "one modal view at a time";
    // A refused view was not taken over, so its reference still belongs to the test.
    second->forget();

    // The point lies inside the other view, which covers the whole frame, but outside the modal
    // one.
    CPoint outside(10, 10);
    EXPECT_EQ(frame->onMouseDown(outside, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(log.joined(), "") << "no other view gets the click";
    CPoint inside(60, 60);
    EXPECT_EQ(frame->onMouseDown(inside, kLButton), kMouseEventHandled);
    EXPECT_EQ(frame->getMouseDownView(), modal);
    // The click above made the modal view the mouse-down view; until the button is released the
    // wheel is refused, even over that view.
    EXPECT_FALSE(frame->onWheel(CPoint(60, 60), kMouseWheelAxisY, 1.f, 0)) << "during a drag";
    CPoint up(60, 60);
    frame->onMouseUp(up, 0);
    // The point is outside the modal view's rectangle, yet the view gets the wheel, with the
    // frame's coordinates unchanged.
    EXPECT_TRUE(frame->onWheel(CPoint(10, 10), kMouseWheelAxisY, 1.f, 0));
    EXPECT_EQ(log.lines.back(), "modal:wheel 10,10 1") << "the modal view takes the wheel";

    modal->downResult = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    CPoint again(60, 60);
    // The view took the click but wants no moves or release, and the frame reports such a click as
    // not handled.
    EXPECT_EQ(frame->onMouseDown(again, kLButton), kMouseEventNotHandled);

    // Tab inside a modal plain view focuses it, then has nowhere to go.
    VstKeyCode tab{0, VKEY_TAB, 0};
    // The modal view never called setWantsFocus, which would keep an ordinary child out of the Tab
    // order.
    EXPECT_EQ(frame->onKeyDown(tab), 1);
    EXPECT_EQ(frame->getFocusView(), modal);
    EXPECT_EQ(frame->onKeyDown(tab), -1);

    EXPECT_TRUE(frame->setModalView(nullptr));
    EXPECT_EQ(modal->getNbReference(), 1) << "removed without forget";
    EXPECT_FALSE(modal->isAttached());
    modal->forget();
}

// Writes into the same log as the views, so the order between a view's own call and the observer's
// can be checked. Moves are left out to keep the expected text short.
class RecordingObserver : public IMouseObserver
{
public:
    explicit RecordingObserver(EventLog* l) : log(l) {}
    void onMouseEntered(CView* v, CFrame*) override { log->add("obs:entered " + name(v)); }
    void onMouseExited(CView* v, CFrame*) override { log->add("obs:exited " + name(v)); }
    void onMouseMoved(CFrame*, const CPoint&) override {}
    void onMouseDown(CFrame*, const CPoint& p) override { log->add("obs:down " + pt(p)); }
    static std::string name(CView* v)
    {
        // The cast gives null for a view that is not a LogView, and such a view is logged as "?".
        auto* l = dynamic_cast<LogView*>(v);
        return l ? l->name : "?";
    }
    EventLog* log;
};

TEST_F(Frame, MovingBetweenViewsExitsTheFirstThenEntersTheSecond)
{
    RecordingObserver observer(&log);
    frame->setMouseObserver(&observer);
    auto* container = new CViewContainer(CRect(100, 0, 200, 100), nullptr);
    frame->addView(container);
    auto* a = new LogView(CRect(0, 0, 50, 50), "a", &log);
    // Its container starts at 100,0, so in the frame this view covers 110,10 to 160,60. The
    // frame's point 120,20 reaches it as 20,20.
    auto* b = new LogView(CRect(10, 10, 60, 60), "b", &log);
    frame->addView(a);
    container->addView(b);

    CPoint p1(5, 5);
    EXPECT_EQ(frame->onMouseMoved(p1, 0), kMouseEventHandled);
    CPoint p2(6, 7);
    EXPECT_EQ(frame->onMouseMoved(p2, kLButton), kMouseEventHandled);
    CPoint p3(120, 20);
    EXPECT_EQ(frame->onMouseMoved(p3, 0), kMouseEventHandled);
    EXPECT_EQ(log.joined(),
              "a:entered 5,5 obs:entered a "
              "a:moved 6,7 0 " // hover moves carry no buttons
              "a:exited 120,20 obs:exited a b:entered 20,20 obs:entered b");
    log.clear();
    CPoint nowhere(60, 90);
    EXPECT_EQ(frame->onMouseMoved(nowhere, 0), kMouseEventHandled);
    // The exit point is in the container's coordinates and may be negative: 60 - 100 = -40.
    EXPECT_EQ(log.joined(), "b:exited -40,90 obs:exited b");
    CPoint stillNowhere(61, 90);
    // There is no view to leave and none to enter, so the move counts as not handled.
    EXPECT_EQ(frame->onMouseMoved(stillNowhere, 0), kMouseEventNotHandled);

    // Leaving the frame and clicking both end the hover.
    CPoint back(120, 20);
    frame->onMouseMoved(back, 0);
    log.clear();
    CPoint out(-1, -1);
    EXPECT_EQ(frame->onMouseExited(out, 0), kMouseEventHandled);
    EXPECT_EQ(log.joined(), "b:exited -101,-1 obs:exited b");
    frame->onMouseMoved(back, 0);
    log.clear();
    CPoint click(120, 20);
    frame->onMouseDown(click, kLButton);
    // The hover ends before the click is passed on: exit first, then the observer's note in frame
    // coordinates, then the view's click in its container's.
    EXPECT_EQ(log.joined(), "b:exited 20,20 obs:exited b obs:down 120,20 b:down 20,20 2");
    // The observer is a local variable and the frame outlives it, so the frame must let go of it
    // here.
    frame->setMouseObserver(nullptr);
}

TEST_F(Frame, ControlClickReadsAsARightClick)
{
    struct Case
    {
        int button;
        int mods;
        long expected;
    };
    // Control turns a left click into a right one and is used up by that, so kApple is absent.
    // With the right button, or with none, Control is reported as kApple. Command is reported as
    // kControl. A button number outside 1 to 5 gives no button flag.
    const Case cases[] = {
        {1, 0, kLButton},
        {2, 0, kRButton},
        {3, 0, kMButton},
        {4, 0, kButton4},
        {5, 0, kButton5},
        {6, 0, 0},
        {1, IWindowLayer::kModControl, kRButton},
        {2, IWindowLayer::kModControl, kRButton | kApple},
        {1, IWindowLayer::kModCommand | IWindowLayer::kModShift | IWindowLayer::kModOption,
         kLButton | kControl | kShift | kAlt},
        {0, IWindowLayer::kModControl, kApple},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + "/" + std::to_string(c.mods));
        layer.mouseButton = c.button;
        layer.modifiers = c.mods;
        EXPECT_EQ(frame->getCurrentMouseButtons(), c.expected);
    }
}

TEST_F(Frame, SetSizeResizesThePlatformViewOnlyWhenTheSizeChanges)
{
    auto* child = new CView(CRect(0, 0, 200, 100));
    child->setAutosizeFlags(kAutosizeLeft | kAutosizeRight);
    frame->addView(child);
    layer.clear();
    EXPECT_FALSE(frame->setSize(200, 100));
    EXPECT_TRUE(layer.calls.empty());
    EXPECT_TRUE(frame->setSize(300, 120));
    ASSERT_EQ(layer.calls.size(), 1u);
    EXPECT_EQ(layer.calls[0], "resizeNSView 0,0,300,120");
    // Fixed to both sides, the child grows by the frame's 100 extra units of width; its height
    // stays 100 although the frame is now 120 high.
    EXPECT_EQ(child->getViewSize(), CRect(0, 0, 300, 100));
    CRect r;
    EXPECT_TRUE(frame->getSize(r));
    EXPECT_EQ(r, CRect(0, 0, 300, 120));
    long x = 0, y = 0;
    EXPECT_FALSE(frame->setPosition(1, 1));
    EXPECT_FALSE(frame->getPosition(x, y)) << "with a platform view";
    frame->setOpenFlag(false);
    EXPECT_FALSE(frame->setSize(10, 10));
    EXPECT_FALSE(frame->getSize(r));
}

TEST_F(Frame, IdleTurnsDirtyViewsIntoInvalidations)
{
    auto* container = new CViewContainer(CRect(100, 10, 200, 90), nullptr);
    frame->addView(container);
    auto* inner = new CView(CRect(5, 5, 25, 15));
    container->addView(inner);
    auto* top = new CView(CRect(0, 0, 10, 10));
    frame->addView(top);
    // The window layer's paint draws the tree and clears the dirty flags.
    Surface surface(200, 100);
    auto paint = [&] {
        auto* context = new CDrawContext(frame, surface.get());
        frame->drawRect(context, frame->getViewSize());
        context->forget();
    };
    // Paint once first, so that the idle below starts from a tree with no dirty views.
    paint();
    layer.clear();
    frame->idle();
    EXPECT_TRUE(layer.invalidated.empty()) << "nothing dirty";

    inner->setDirty(true);
    top->setDirty(true);
    frame->idle();
    // The inner rectangle is moved by its container's origin: 5,5,25,15 plus 100,10 gives
    // 105,15,125,25. The requests follow the order in which the views were added.
    EXPECT_EQ(layer.invalidated, (std::vector<CRect>{CRect(105, 15, 125, 25), CRect(0, 0, 10, 10)}));
    EXPECT_FALSE(inner->isDirty());
    layer.clear();
    paint();
    frame->idle();
    EXPECT_TRUE(layer.invalidated.empty()) << "many changes, one repaint";

    // A child partly outside its container is clipped to it.
    auto* spill = new CView(CRect(90, 70, 120, 100));
    container->addView(spill);
    // Adding the view asks for the repaint without waiting for an idle. In the frame it spans
    // 190,80 to 220,110, and the container's edge at 200,90 cuts it.
    EXPECT_EQ(layer.invalidated.back(), CRect(190, 80, 200, 90));

    paint();
    layer.clear();
    // Only marks the children that the rectangle touches. Nothing reaches the window layer until
    // an idle, and the closed frame's idle below sends nothing, though the top view is still
    // dirty.
    frame->invalidate(CRect(0, 0, 5, 5));
    EXPECT_TRUE(top->isDirty());
    EXPECT_FALSE(container->isDirty());
    frame->setOpenFlag(false);
    frame->idle();
    EXPECT_TRUE(layer.invalidated.empty()) << "a closed frame asks for nothing";
}

TEST_F(Frame, DrawContextsComeFromTheWindowLayerOrAreMadeForOnePaint)
{
    CDrawContext* made = frame->createDrawContext();
    EXPECT_EQ(made->getNbReference(), 1);
    EXPECT_EQ(made->getFrame(), frame);
    EXPECT_EQ(made->getCairo(), nullptr) << "no surface: draws nothing";
    CRect clip;
    EXPECT_EQ(made->getClipRect(clip), CRect(0, 0, 200, 100));
    made->forget();

    Surface surface(200, 100);
    auto* kept = new CDrawContext(frame, surface.get());
    frame->setFrameDrawContext(kept);
    CDrawContext* again = frame->createDrawContext();
    EXPECT_EQ(again, kept);
    // The three references are the test's, the frame's and the one createDrawContext handed out.
    // The next two lines give back the first and the last.
    EXPECT_EQ(kept->getNbReference(), 3);
    again->forget();
    kept->forget();
    EXPECT_TRUE(frame->isFirstDraw());
    // With a null context the frame draws on the one it keeps.
    frame->drawRect(nullptr, CRect(0, 0, 200, 100));
    EXPECT_FALSE(frame->isFirstDraw());
    EXPECT_EQ(surface.at(10, 10), argb(kBlackCColor)) << "painted on the kept context";
    // Painting gave back whatever it took. The remaining reference is the frame's, which is what
    // keeps this pointer valid.
    EXPECT_EQ(kept->getNbReference(), 1);
}

TEST_F(Frame, TicksFollowTheMonotonicClockAcrossTheOldWrap)
{
    // 20 hours: where a tick count times 1000 / 60 in 32 bits stopped
    // advancing.
    clock.set(20ull * 3600 * 1000);
    const std::uint32_t t0 = frame->getTicks();
    clock.advance(250);
    EXPECT_EQ(CFrame::ticksBetween(t0, frame->getTicks()), 250u);
    // Across the 32-bit wrap of the millisecond count.
    clock.set(0xFFFFFFFFull - 100);
    const std::uint32_t t1 = frame->getTicks();
    clock.advance(300);
    // The low 32 bits go from 4294967195 to 199, so the later tick is the smaller number.
    // ticksBetween still gives 300, while comparing two ticks directly would put them in the wrong
    // order.
    EXPECT_LT(frame->getTicks(), t1);
    EXPECT_EQ(CFrame::ticksBetween(t1, frame->getTicks()), 300u);
}

TEST_F(Frame, RemovingAnAncestorClearsTheReferencesIntoIt)
{
    auto* outer = new CViewContainer(CRect(0, 0, 200, 100), nullptr);
    frame->addView(outer);
    auto* inner = new CViewContainer(CRect(0, 0, 200, 100), nullptr);
    outer->addView(inner);
    auto* deep = focusable(CRect(10, 10, 50, 50), "deep", inner);
    bool deleted = false;
    deep->deleted = &deleted;
    frame->setFocusView(deep);
    CPoint over(20, 20);
    frame->onMouseMoved(over, 0);
    ASSERT_EQ(frame->getMouseOverView(), deep);
    // Focus, mouse-over and drop target now all point at a view two levels below the one being
    // removed, so clearing them has to look at the whole subtree, not just at the removed view.
    frame->setDropTarget(deep);

    // Passing true also releases the frame's reference, which deletes the whole subtree. From here
    // on the test may use only the flag, not the pointers.
    frame->removeView(outer, true);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_EQ(frame->getMouseOverView(), nullptr);
    EXPECT_EQ(frame->getDropTarget(), nullptr);
    // Nothing dangles: later events find no view.
    CPoint move(21, 21);
    EXPECT_EQ(frame->onMouseMoved(move, 0), kMouseEventNotHandled);
    VstKeyCode key{'a', 0, 0};
    EXPECT_EQ(frame->onKeyDown(key), -1);
}

TEST_F(Frame, RemovingTheMouseDownViewsContainerStopsTheDrag)
{
    auto* container = new CViewContainer(CRect(0, 0, 200, 100), nullptr);
    frame->addView(container);
    auto* view = new LogView(CRect(0, 0, 50, 50), "v", &log);
    container->addView(view);
    CPoint down(10, 10);
    frame->onMouseDown(down, kLButton);
    // The frame remembers its direct child, not the nested view that was hit; the container passes
    // the events on.
    ASSERT_EQ(frame->getMouseDownView(), container);
    frame->removeView(container, true);
    EXPECT_EQ(frame->getMouseDownView(), nullptr);
    CPoint up(10, 10);
    EXPECT_EQ(frame->onMouseUp(up, 0), kMouseEventNotHandled);
    // The view saw the press but gets no release, because it went away with its container.
    EXPECT_EQ(log.joined(), "v:down 10,10 2");
}

class RecordingEditor : public KIVGUIEditorInterface
{
public:
    explicit RecordingEditor(EventLog* l) : log(l) {}
    void doIdleStuff() override { log->add("editor:idle"); }
    long getKnobMode() const override { return 2; }
    void beginEdit(long index) override { log->add("editor:begin " + std::to_string(index)); }
    void endEdit(long index) override { log->add("editor:end " + std::to_string(index)); }
    EventLog* log;
};

TEST_F(Frame, EditNotificationsAndDragsPassThrough)
{
    RecordingEditor editor(&log);
    CFrame* withEditor = new CFrame(CRect(0, 0, 10, 10), &parentWindow, &editor);
    EXPECT_EQ(withEditor->getKnobMode(), 2);
    withEditor->beginEdit(4);
    withEditor->endEdit(4);
    withEditor->doIdleStuff();
    EXPECT_EQ(log.joined(), "editor:begin 4 editor:end 4 editor:idle");
    // The frame goes while the editor, a local variable, still exists.
    withEditor->forget();
    // The fixture's frame was made without an editor, so the mode is 0 instead of the editor's 2.
    EXPECT_EQ(frame->getKnobMode(), 0);
    frame->beginEdit(1); // no editor: nothing happens

    EXPECT_FALSE(frame->isDragPending());
    std::string path = "/samples/kick.wav";
    CPoint where(1, 1);
    // Only records the drag and its text; it stays pending until clearPendingDrag is called.
    frame->StartDrag(where, path);
    EXPECT_TRUE(frame->isDragPending());
    EXPECT_EQ(frame->getDragText(), "/samples/kick.wav");
    frame->clearPendingDrag();
    EXPECT_FALSE(frame->isDragPending());

    layer.clear();
    frame->scrollRect(CRect(0, 0, 10, 20), CPoint(0, 5));
    EXPECT_EQ(layer.calls.back(), "nsViewScrollRect 0,0,10,20 by 0,5");
    layer.mouseLocation = CPoint(7, 8);
    CPoint p;
    EXPECT_TRUE(frame->getCurrentMouseLocation(p));
    EXPECT_EQ(p, CPoint(7, 8));
}

} // namespace
