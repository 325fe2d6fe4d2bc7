// The view tree: geometry rules, reference counts, event routing, autosizing
// and drag and drop through containers.
#include "gui/toolkit/toolkit_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace kivtest;

// The rectangle owns its left and top edges but not its right and bottom ones, while a view's hit
// test also accepts those two. At (30, 25), on the right edge of 10..30, pointInside says no and
// hitTest says yes; at x = 31 both say no.
TEST(CRect, PointInsideIsHalfOpenWhileHitTestIsInclusive)
{
    const CRect r(10, 20, 30, 40);
    CView view(r);
    struct Case
    {
        CPoint p;
        bool inside;
        bool hit;
    };
    const Case cases[] = {
        {{10, 20}, true, true},   {{29, 39}, true, true},  {{30, 25}, false, true},
        {{15, 40}, false, true},  {{30, 40}, false, true}, {{9, 25}, false, false},
        {{31, 25}, false, false}, {{15, 41}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(pt(c.p));
        EXPECT_EQ(r.pointInside(c.p), c.inside);
        EXPECT_EQ(view.hitTest(c.p, 0), c.hit);
    }
}

TEST(CRect, BoundOfDisjointRectsIsEmptyAtTheLargerCorner)
{
    CRect a(0, 0, 10, 10);
    // The larger left and top (20, 30) win, and the smaller right and bottom (10, 10) would lie
    // before them, so both are pulled up to that corner. Callers get an empty rectangle, not one
    // with negative width.
    a.bound(CRect(20, 30, 40, 50));
    EXPECT_EQ(a, CRect(20, 30, 20, 30));
    EXPECT_TRUE(a.isEmpty());

    CRect b(0, 0, 10, 10);
    // With an overlap, each side is the tighter of the two: left max(0, 5), top max(0, -5), right
    // min(10, 15), bottom min(10, 5).
    b.bound(CRect(5, -5, 15, 5));
    EXPECT_EQ(b, CRect(5, 0, 10, 5));

    // An empty rectangle is no neutral start for unite: its corner (0, 0) still counts, so the
    // result begins there and not at (5, 5).
    CRect c(0, 0, 0, 0);
    c.unite(CRect(5, 5, 8, 9));
    EXPECT_EQ(c, CRect(0, 0, 8, 9));

    CRect d(2, 3, 4, 5);
    // The top left corner stays and the far corner follows: 2 + 10 = 12 and 3 + 20 = 23.
    d.setSize(CPoint(10, 20));
    EXPECT_EQ(d, CRect(2, 3, 12, 23));
    EXPECT_EQ(d.getSize(), CPoint(10, 20));
    d.setBottomRight(CPoint(7, 8));
    EXPECT_EQ(d.getBottomRight(), CPoint(7, 8));
}

// Each test gets a fresh 200 x 100 frame at the origin, so for the frame's direct children frame
// coordinates and local ones are the same. Views that end up in the tree are left to it;
// containers that are never attached, or are removed without forget, must be released by the test
// itself.
class ViewTree : public WindowLayerTest
{
protected:
    ViewTree() : frame(new CFrame(CRect(0, 0, 200, 100), &parentWindow, nullptr)) {}
    // The frame is reference counted and therefore released, not deleted. Members are destroyed
    // only after this body has run, so the log is still there for views that go down with the
    // frame.
    ~ViewTree() override { frame->forget(); }

    EventLog log;
    CFrame* frame;
};

TEST_F(ViewTree, ReferenceCountsThroughAddAndRemove)
{
    auto* view = new LogView(CRect(0, 0, 10, 10), "v", &log);
    bool deleted = false;
    // The flag is a local that the view writes to when it dies, so the view must be gone before
    // the test body returns.
    view->deleted = &deleted;
    EXPECT_EQ(view->getNbReference(), 1);
    ASSERT_TRUE(frame->addView(view));
    // The tree takes a reference of its own on top of the creator's, hence 1 + 1.
    EXPECT_EQ(view->getNbReference(), 2);
    EXPECT_TRUE(view->isAttached());
    EXPECT_EQ(view->getFrame(), frame);
    EXPECT_EQ(view->getParentView(), frame);

    // Without forget the creator's reference survives.
    EXPECT_TRUE(frame->removeView(view, false));
    EXPECT_EQ(view->getNbReference(), 1);
    EXPECT_FALSE(view->isAttached());
    EXPECT_FALSE(frame->removeView(view, false)) << "not a child any more";

    ASSERT_TRUE(frame->addView(view));
    // With forget set, removal drops the creator's reference along with the tree's, taking the
    // count from 2 to 0. The pointer must not be used after this line.
    EXPECT_TRUE(frame->removeView(view, true));
    EXPECT_TRUE(deleted);
}

TEST_F(ViewTree, AddViewRefusesNullAttachedAndDuplicateViews)
{
    auto* view = new CView(CRect(0, 0, 10, 10));
    EXPECT_FALSE(frame->addView(static_cast<CView*>(nullptr)));
    ASSERT_TRUE(frame->addView(view));
    auto* other = new CViewContainer(CRect(0, 0, 50, 50), frame);
    frame->addView(other);
    // The view already hangs in the frame, and a second parent would leave its parent and frame
    // pointers ambiguous, so the add is refused even though this container does not list it.
    EXPECT_FALSE(other->addView(view)) << "already attached elsewhere";

    // This container has no frame above it, so its child does not become attached by the add. The
    // second refusal below therefore comes from the search for duplicates in the list and not from
    // the attached check.
    auto* loose = new CViewContainer(CRect(0, 0, 50, 50), nullptr);
    auto* child = new CView(CRect(0, 0, 5, 5));
    EXPECT_TRUE(loose->addView(child));
    EXPECT_FALSE(loose->addView(child)) << "twice in one list";
    EXPECT_EQ(loose->getNbViews(), 1);
    loose->forget();
}

TEST_F(ViewTree, AddViewBeforeInsertsAndAnUnknownAnchorOnAnEmptyListAppends)
{
    auto* container = new CViewContainer(CRect(0, 0, 100, 100), nullptr);
    // Never a child of the container; only its address serves, as an anchor that cannot be found.
    CView stranger(CRect(0, 0, 1, 1));
    auto* a = new CView(CRect(0, 0, 1, 1));
    auto* b = new CView(CRect(0, 0, 1, 1));
    auto* c = new CView(CRect(0, 0, 1, 1));
    auto* d = new CView(CRect(0, 0, 1, 1));
    EXPECT_TRUE(container->addView(a, &stranger)) << "empty list: appended";
    EXPECT_TRUE(container->addView(c));
    // The list grows as [a], [a, c], [a, b, c] and finally [d, a, b, c], with index 0 at the
    // bottom of the stack.
    EXPECT_TRUE(container->addView(b, c));
    EXPECT_TRUE(container->addView(d, a)) << "before the first";
    ASSERT_EQ(container->getNbViews(), 4);
    EXPECT_EQ(container->getView(0), d);
    EXPECT_EQ(container->getView(1), a);
    EXPECT_EQ(container->getView(2), b);
    EXPECT_EQ(container->getView(3), c);
    // An index past the end or below zero yields null, so callers can walk the children until they
    // meet it.
    EXPECT_EQ(container->getView(4), nullptr);
    EXPECT_EQ(container->getView(-1), nullptr);

    auto* e = new CView(CRect(0, 0, 1, 1));
    // A search that finds no anchor stops at the last child and inserts there: e takes index 3 and
    // c moves from 3 to 4. The result differs from the empty list above, where the view was simply
    // appended.
    EXPECT_TRUE(container->addView(e, &stranger)) << "unknown anchor: before the last child";
    EXPECT_EQ(container->getView(3), e);
    EXPECT_EQ(container->getView(4), c);
    container->forget();
}

// A control whose listener may consume modifier clicks.
class ClickControl : public CControl
{
public:
    ClickControl(const CRect& r, CControlListener* l, EventLog* log) : CControl(r, l, 7), log(log) {}
    void draw(CDrawContext*) override {}
    CView* newCopy() const override { return new ClickControl(*this); }
    // Only logs and never calls the listener, so a listener entry in the log must come from the
    // dispatch that runs before this handler.
    CMouseEventResult onMouseDown(CPoint&, const long& buttons) override
    {
        log->add("control:down " + std::to_string(buttons));
        return kMouseEventHandled;
    }
    EventLog* log;
};

// Logs the modifier clicks it is offered and replies with a preset answer, which decides whether
// the click ends here or goes on to the control.
class ConsumingListener : public CControlListener
{
public:
    explicit ConsumingListener(EventLog* l) : log(l) {}
    void valueChanged(CControl*) override {}
    long controlModifierClicked(CControl*, long button) override
    {
        log->add("listener:modifierClicked " + std::to_string(button));
        return answer;
    }
    EventLog* log;
    // Nonzero means the click is consumed and the control's onMouseDown is not called.
    long answer = 1;
};

TEST_F(ViewTree, ModifierClicksReachTheListenerFirst)
{
    ConsumingListener listener(&log);
    auto* control = new ClickControl(CRect(0, 0, 50, 50), &listener, &log);
    frame->addView(control);
    struct Case
    {
        long buttons;
        bool toListener;
    };
    // Plain presses of the other buttons go straight to the control, double clicks included. The
    // right button counts as a modifier click on its own, and the left one does once shift,
    // control, alt or apple is held.
    const Case cases[] = {
        {kLButton, false},           {kMButton, false},           {kButton4, false},
        {kButton5, false},           {kLButton | kDoubleClick, false},
        {kRButton, true},            {kLButton | kShift, true},   {kLButton | kControl, true},
        {kLButton | kAlt, true},     {kLButton | kApple, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        log.clear();
        // Mouse handlers take the point by non-const reference and may change it, so each call
        // gets a fresh one.
        CPoint where(10, 10);
        EXPECT_EQ(frame->onMouseDown(where, c.buttons), kMouseEventHandled);
        if (c.toListener) {
            EXPECT_EQ(log.joined(), "listener:modifierClicked " + std::to_string(c.buttons));
        } else {
            EXPECT_EQ(log.joined(), "control:down " + std::to_string(c.buttons));
        }
        // Ends the press, so that the next case does not start with the control still held as the
        // mouse-down view.
        CPoint up(10, 10);
        frame->onMouseUp(up, 0);
    }
    // A listener answering 0 lets the click through.
    listener.answer = 0;
    log.clear();
    CPoint where(10, 10);
    frame->onMouseDown(where, kRButton);
    // Both entries appear in this order for the same press: the listener is asked first, then the
    // control gets the unchanged buttons.
    EXPECT_EQ(log.joined(), "listener:modifierClicked 8 control:down 8");
}

TEST_F(ViewTree, MouseDownGoesToTheTopmostHitChildOnly)
{
    auto* container = new CViewContainer(CRect(10, 10, 110, 90), nullptr);
    frame->addView(container);
    auto* below = new LogView(CRect(0, 0, 100, 80), "below", &log);
    auto* above = new LogView(CRect(10, 10, 50, 50), "above", &log);
    container->addView(below);
    container->addView(above);
    struct Case
    {
        CMouseEventResult answer;
        bool becomesMouseDownView;
    };
    // Only kMouseEventHandled makes the child the mouse-down view. The other three answers are
    // still passed up unchanged, but the container keeps no view to send moves and the release to.
    for (const Case c : {Case{kMouseEventHandled, true}, Case{kMouseEventNotHandled, false},
                         Case{kMouseDownEventHandledButDontNeedMovedOrUpEvents, false},
                         Case{kMouseEventNotImplemented, false}}) {
        SCOPED_TRACE(c.answer);
        log.clear();
        above->downResult = c.answer;
        // The container starts at (10, 10), so this arrives as (20, 30). That point lies in both
        // children, and above wins because it was added last.
        CPoint where(30, 40);
        EXPECT_EQ(frame->onMouseDown(where, kLButton), c.answer);
        // In the container's coordinates; the view below sees nothing.
        EXPECT_EQ(log.joined(), "above:down 20,30 2");
        EXPECT_EQ(container->getMouseDownView() == above, c.becomesMouseDownView);
        if (c.becomesMouseDownView) {
            // The held view gets moves and the release directly. The release must also let go of
            // it, since the next case expects the container to hold none.
            CPoint move(31, 41);
            EXPECT_EQ(frame->onMouseMoved(move, kLButton), kMouseEventHandled);
            CPoint up(31, 41);
            EXPECT_EQ(frame->onMouseUp(up, 0), kMouseEventHandled);
            EXPECT_EQ(log.joined(), "above:down 20,30 2 above:moved 21,31 2 above:up 21,31");
        } else {
            CPoint up(31, 41);
            EXPECT_EQ(frame->onMouseUp(up, 0), kMouseEventNotHandled);
        }
    }
    // Nothing hit.
    auto* empty = new CViewContainer(CRect(0, 0, 10, 10), nullptr);
    CPoint where(5, 5);
    EXPECT_EQ(empty->onMouseDown(where, kLButton), kMouseEventNotHandled);
    empty->forget();
}

TEST_F(ViewTree, HiddenAndDisabledChildrenAreSkippedByMouseDown)
{
    auto* below = new LogView(CRect(0, 0, 100, 100), "below", &log);
    auto* above = new LogView(CRect(0, 0, 100, 100), "above", &log);
    frame->addView(below);
    frame->addView(above);
    above->setMouseEnabled(false);
    CPoint where(5, 5);
    frame->onMouseDown(where, kLButton);
    // Mouse handling is switched back on before the view is hidden, so the second press shows that
    // being invisible is enough by itself to be skipped.
    above->setMouseEnabled(true);
    above->setVisible(false);
    CPoint again(6, 6);
    frame->onMouseDown(again, kLButton);
    EXPECT_EQ(log.joined(), "below:down 5,5 2 below:down 6,6 2");
}

TEST_F(ViewTree, AChildRemovedDuringItsOwnClickGetsNoFurtherEvents)
{
    auto* container = new CViewContainer(CRect(10, 10, 110, 90), nullptr);
    frame->addView(container);
    auto* view = new LogView(CRect(0, 0, 50, 50), "v", &log);
    bool deleted = false;
    view->deleted = &deleted;
    container->addView(view);
    // The view drops out of the tree and loses its last owner while its own handler is running.
    // The dispatch must keep it alive until the handler returns, and must check that it is still a
    // child before storing it as the mouse-down view.
    view->onDown = [](LogView* self) {
        static_cast<CViewContainer*>(self->getParentView())->removeView(self, true);
    };
    CPoint where(20, 20);
    // The answer of the removed view still reaches the caller, although the view is deleted by the
    // time the call returns.
    EXPECT_EQ(frame->onMouseDown(where, kLButton), kMouseEventHandled);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(container->getMouseDownView(), nullptr);
    CPoint move(21, 21);
    frame->onMouseMoved(move, kLButton);
    CPoint up(21, 21);
    frame->onMouseUp(up, 0);
    EXPECT_EQ(log.joined(), "v:down 10,10 2");
}

TEST_F(ViewTree, RemovingClearsTheContainersDragAndDropViews)
{
    auto* container = new CViewContainer(CRect(0, 0, 100, 100), nullptr);
    frame->addView(container);
    auto* view = new LogView(CRect(0, 0, 50, 50), "v", &log);
    container->addView(view);
    // The container remembers two hovered views separately: onDragEnter sets the drag view and
    // OnDragDrop the drop view. Removal has to clear both, or later drag events would go to a view
    // that may no longer exist.
    CDragContainer drag;
    container->onDragEnter(&drag, CPoint(10, 10));
    CPoint p(10, 10);
    container->OnDragDrop(p, 2);
    ASSERT_EQ(container->getDragView(), view);
    ASSERT_EQ(container->getDropView(), view);
    container->removeView(view, false);
    EXPECT_EQ(container->getDragView(), nullptr);
    EXPECT_EQ(container->getDropView(), nullptr);
    // Removal without forget left the creator's reference, which is given up here.
    view->forget();
}

TEST_F(ViewTree, HorizontalWheelWithoutShiftFlipsTheDistance)
{
    auto* view = new LogView(CRect(0, 0, 100, 100), "v", &log);
    frame->addView(view);
    struct Case
    {
        CMouseWheelAxis axis;
        long buttons;
        const char* expected;
    };
    // Only the horizontal axis without shift changes the sign, 1.5 to -1.5. Shift on the same axis
    // keeps it, and the vertical axis is passed on as it came in both cases.
    const Case cases[] = {
        {kMouseWheelAxisX, 0, "v:wheel 5,6 -1.5"},
        {kMouseWheelAxisX, kShift, "v:wheel 5,6 1.5"},
        {kMouseWheelAxisY, 0, "v:wheel 5,6 1.5"},
        {kMouseWheelAxisY, kShift, "v:wheel 5,6 1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        log.clear();
        EXPECT_TRUE(frame->onWheel(CPoint(5, 6), c.axis, 1.5f, c.buttons));
        EXPECT_EQ(log.joined(), c.expected);
    }
}

TEST_F(ViewTree, KeysGoTopmostFirstAndUnusedKeysGiveMinusOne)
{
    auto* container = new CViewContainer(CRect(0, 0, 100, 100), nullptr);
    VstKeyCode key{'a', 0, 0};
    // The value -1 means that the key was not used, and an empty container has to report the same.
    EXPECT_EQ(container->onKeyDown(key), -1) << "no children";
    auto* a = new LogView(CRect(0, 0, 1, 1), "a", &log);
    auto* b = new LogView(CRect(0, 0, 1, 1), "b", &log);
    container->addView(a);
    container->addView(b);
    // The later child b is asked first; its -1 sends the key on to a. The 97 in the log is the
    // character code of 'a'.
    EXPECT_EQ(container->onKeyDown(key), -1);
    EXPECT_EQ(log.joined(), "b:key 97 a:key 97");
    // Only the lower child now uses the key, so its 1 becomes the container's result after b has
    // declined.
    a->keyResult = 1;
    log.clear();
    EXPECT_EQ(container->onKeyDown(key), 1);
    EXPECT_EQ(log.joined(), "b:key 97 a:key 97");
    container->forget();
}

TEST_F(ViewTree, OnDragDropMovesFromOneChildToTheNext)
{
    auto* a = new LogView(CRect(0, 0, 50, 50), "a", &log);
    auto* b = new LogView(CRect(50, 0, 100, 50), "b", &log);
    auto* container = new CViewContainer(CRect(10, 10, 110, 60), nullptr);
    frame->addView(container);
    container->addView(a);
    container->addView(b);
    CPoint overA(20, 20);
    // The last number in the log is a state set by the container, 2 for hovering and 0 for left;
    // the 7 given here does not show up in it.
    EXPECT_EQ(container->OnDragDrop(overA, 7), 1);
    // In the container this is (70, 10). The old view hears state 0 with the new position before
    // the new view hears state 2.
    CPoint overB(80, 20);
    EXPECT_EQ(container->OnDragDrop(overB, 7), 1);
    EXPECT_EQ(log.joined(), "a:OnDragDrop 10,10 2 a:OnDragDrop 70,10 0 b:OnDragDrop 70,10 2");

    log.clear();
    // Forgets the hovered view b silently: the log was cleared just before, and the next entry is
    // for a, with no state 0 for b.
    container->ResetDragDropView();
    CPoint backToA(20, 20);
    container->OnDragDrop(backToA, 7);
    EXPECT_EQ(log.joined(), "a:OnDragDrop 10,10 2");

    CPoint outside(200, 200);
    // Over no child the answer is 2, against 1 over a child.
    EXPECT_EQ(container->OnDragDrop(outside, 7), 2);
    log.clear();
    // No view is hovered at this point, so HandleDrop finds its target from the position alone:
    // (90, 30) less (10, 10) gives (80, 20) in b. Here the second argument does reach the view.
    CPoint dropOnB(90, 30);
    container->HandleDrop(dropOnB, 42);
    EXPECT_EQ(log.joined(), "b:HandleDrop 80,20 42");
}

// Whatever way a drag of the drop hooks goes on from a view it hovered (to a
// view of another container, over no view, released elsewhere), that view
// sees state 0; released on the view it hovers, the view only takes the
// drop. No container keeps a drop view after the drag has gone.
TEST_F(ViewTree, AViewTheDragHoveredHearsThatItLeftWhereverItGoes)
{
    // Pads a and b in one container, knob k in another beside it.
    auto* pads = new CViewContainer(CRect(0, 0, 100, 50), nullptr);
    // Starts 20 pixels right of the pads, which leaves a gap from 100 to 120 where only the frame
    // itself is hit.
    auto* knobs = new CViewContainer(CRect(120, 0, 200, 50), nullptr);
    frame->addView(pads);
    frame->addView(knobs);
    pads->addView(new LogView(CRect(0, 0, 50, 50), "a", &log));
    pads->addView(new LogView(CRect(50, 0, 100, 50), "b", &log));
    knobs->addView(new LogView(CRect(0, 0, 50, 50), "k", &log));

    // One way for a drag hovering a to go on: move to a point, or be released there if released is
    // set.
    struct Case
    {
        const char* what;
        CPoint to;
        bool released;
        const char* expected;
    };
    // The pads start at the origin, so a hears its leaving point in frame coordinates, while k
    // sees x = 130 as 130 - 120 = 10. The 2 after OnDragDrop is the hover state, but after
    // HandleDrop it is the kLButton argument.
    const Case cases[] = {
        {"moved onto a view of another container", {130, 20}, false,
         "a:OnDragDrop 20,20 2 a:OnDragDrop 130,20 0 k:OnDragDrop 10,20 2"},
        {"moved where no view is", {20, 80}, false, "a:OnDragDrop 20,20 2 a:OnDragDrop 20,80 0"},
        {"moved between the containers", {110, 20}, false,
         "a:OnDragDrop 20,20 2 a:OnDragDrop 110,20 0"},
        {"released on a view of another container", {130, 20}, true,
         "a:OnDragDrop 20,20 2 a:OnDragDrop 130,20 0 k:HandleDrop 10,20 2"},
        {"released where no view is", {20, 80}, true, "a:OnDragDrop 20,20 2 a:OnDragDrop 20,80 0"},
        {"released on the sibling", {70, 20}, true,
         "a:OnDragDrop 20,20 2 a:OnDragDrop 70,20 0 b:HandleDrop 70,20 2"},
        {"released on the view it hovers", {25, 25}, true, "a:OnDragDrop 20,20 2 a:HandleDrop 25,25 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        CPoint over(20, 20);
        frame->OnDragDrop(over, kLButton);
        CPoint to = c.to;
        if (c.released)
            frame->HandleDrop(to, kLButton);
        else
            frame->OnDragDrop(to, kLButton);
        EXPECT_EQ(log.joined(), c.expected);
        EXPECT_EQ(pads->getDropView(), nullptr) << "the pads' container forgets the view left";
        // A drag that merely moved on may still hover k, so the frame and the knobs may keep a
        // drop view; only a release has to clear them.
        if (c.released) {
            EXPECT_EQ(frame->getDropView(), nullptr) << "the drop ends the drag";
            EXPECT_EQ(knobs->getDropView(), nullptr) << "the drop ends the drag";
        }
        // The next drag starts on a clean tree.
        frame->ResetDragDropView();
        // Reset as well because the first case leaves k hovered. The pads were just checked to
        // hold nothing.
        knobs->ResetDragDropView();
    }
}

TEST_F(ViewTree, PlatformDragStatesFollowThePointer)
{
    auto* a = new LogView(CRect(0, 0, 50, 50), "a", &log);
    auto* b = new LogView(CRect(50, 0, 100, 50), "b", &log);
    frame->addView(a);
    frame->addView(b);
    CDragContainer drag;
    frame->onDragEnter(&drag, CPoint(10, 10));
    frame->onDragMove(&drag, CPoint(11, 10));
    // Crossing from a to b sends the leave first and the enter second, both with the new position.
    frame->onDragMove(&drag, CPoint(60, 10));
    // Unlike the drop hooks above, the platform path follows the drop with a dragLeave to the same
    // view, and then clears the drag view.
    EXPECT_TRUE(frame->onDrop(&drag, CPoint(61, 11)));
    EXPECT_EQ(frame->getDragView(), nullptr);
    EXPECT_EQ(log.joined(),
              "a:dragEnter 10,10 a:dragMove 11,10 a:dragLeave 60,10 b:dragEnter 60,10 "
              "b:drop 61,11 b:dragLeave 61,11");
    log.clear();
    frame->onDragEnter(&drag, CPoint(10, 10));
    // The leaving point lies outside the frame and is handed to the hovered view as it is, with no
    // hit test.
    frame->onDragLeave(&drag, CPoint(-1, -1));
    EXPECT_EQ(log.joined(), "a:dragEnter 10,10 a:dragLeave -1,-1");
    EXPECT_FALSE(frame->onDrop(&drag, CPoint(150, 90))) << "nothing under the point";
}

TEST_F(ViewTree, ColumnAutosizeSharesTheWidthChange)
{
    auto* container = new CViewContainer(CRect(0, 0, 90, 50), nullptr);
    container->setAutosizeFlags(kAutosizeColumn);
    CView* cols[3];
    for (int i = 0; i < 3; ++i) {
        cols[i] = new CView(CRect(i * 30, 0, i * 30 + 30, 50));
        container->addView(cols[i]);
    }
    CRect bigger(0, 0, 120, 50);
    // The 30 extra pixels are split in three. Column i is moved by i * 10 and widened by 10, so
    // the middle one goes from 30..60 to 40..80.
    container->setViewSize(bigger, true);
    EXPECT_EQ(cols[0]->getViewSize(), CRect(0, 0, 40, 50));
    EXPECT_EQ(cols[1]->getViewSize(), CRect(40, 0, 80, 50));
    EXPECT_EQ(cols[2]->getViewSize(), CRect(80, 0, 120, 50));
    // The area that takes the mouse has to follow the new size, or the widened part would ignore
    // clicks.
    EXPECT_EQ(cols[2]->getMouseableArea(), CRect(80, 0, 120, 50));
    container->forget();
}

TEST_F(ViewTree, RightAndBottomAutosizeMoveOrStretchChildren)
{
    auto* container = new CViewContainer(CRect(0, 0, 100, 100), nullptr);
    auto* stretch = new CView(CRect(10, 10, 50, 50));
    stretch->setAutosizeFlags(kAutosizeLeft | kAutosizeRight | kAutosizeTop | kAutosizeBottom);
    auto* move = new CView(CRect(60, 60, 90, 90));
    move->setAutosizeFlags(kAutosizeRight | kAutosizeBottom);
    auto* fixed = new CView(CRect(0, 0, 5, 5));
    container->addView(stretch);
    container->addView(move);
    container->addView(fixed);
    CRect bigger(0, 0, 120, 110);
    // The container grows by 20 across and 10 down. With left and right both set only the right
    // edge moves, 50 to 70; with right alone both edges move, 60 to 80 and 90 to 110. A view with
    // default flags stays put.
    container->setViewSize(bigger, true);
    EXPECT_EQ(stretch->getViewSize(), CRect(10, 10, 70, 60));
    EXPECT_EQ(move->getViewSize(), CRect(80, 70, 110, 100));
    EXPECT_EQ(fixed->getViewSize(), CRect(0, 0, 5, 5));
    EXPECT_TRUE(container->isDirty());
    container->forget();
}

TEST_F(ViewTree, CoordinatesConvertThroughNestedContainers)
{
    auto* outer = new CViewContainer(CRect(10, 20, 190, 90), nullptr);
    auto* inner = new CViewContainer(CRect(5, 5, 100, 60), nullptr);
    auto* view = new CView(CRect(1, 2, 30, 30));
    frame->addView(outer);
    outer->addView(inner);
    inner->addView(view);
    // The containers' origins add up to (15, 25), which gives (35, 25). The view's own origin (1,
    // 2) is not taken off, so local here means the coordinates of the parent container.
    CPoint p(50, 50);
    view->frameToLocal(p);
    EXPECT_EQ(p, CPoint(35, 25));
    view->localToFrame(p);
    EXPECT_EQ(p, CPoint(50, 50));
    // Less (15, 25) this point is (1, 2), the view's top left corner. The deep search goes down to
    // the view; the shallow one stops at the frame's direct child, and for containers at the frame
    // itself.
    EXPECT_EQ(frame->getViewAt(CPoint(16, 27), true), view);
    EXPECT_EQ(frame->getViewAt(CPoint(16, 27), false), outer);
    EXPECT_EQ(frame->getContainerAt(CPoint(16, 27), true), inner);
    EXPECT_EQ(frame->getContainerAt(CPoint(16, 27), false), frame);
    // The view's rectangle clipped by every enclosing container.
    auto* wide = new CView(CRect(-10, -10, 500, 500));
    inner->addView(wide);
    // The inner container, 95 x 55, is the tightest limit; the outer one and the frame leave more
    // room and cut nothing further.
    EXPECT_EQ(wide->getVisibleSize(), CRect(0, 0, 95, 55));
}

TEST_F(ViewTree, ASubtreeAddedLaterIsAttachedThroughout)
{
    auto* outer = new CViewContainer(CRect(0, 0, 100, 100), nullptr);
    auto* inner = new CViewContainer(CRect(0, 0, 50, 50), nullptr);
    auto* leaf = new CView(CRect(0, 0, 5, 5));
    // Set before there is a frame, this is only a wish: the offscreen context appears when the
    // subtree is attached and goes again on removal.
    inner->useOffscreen(true);
    outer->addView(inner);
    inner->addView(leaf);
    EXPECT_FALSE(leaf->isAttached());
    EXPECT_EQ(inner->getOffscreenContext(), nullptr);
    frame->addView(outer);
    EXPECT_TRUE(leaf->isAttached());
    EXPECT_EQ(leaf->getFrame(), frame);
    EXPECT_EQ(leaf->getParentView(), inner);
    EXPECT_NE(inner->getOffscreenContext(), nullptr);
    // Detaching must reach every level just as attaching did, or the leaf would keep a pointer to
    // a frame it no longer belongs to.
    frame->removeView(outer, false);
    EXPECT_FALSE(leaf->isAttached());
    EXPECT_EQ(leaf->getFrame(), nullptr);
    EXPECT_EQ(inner->getOffscreenContext(), nullptr);
    outer->forget();
}

TEST(CViewAttributes, SmallerPayloadKeepsTheRecordedSize)
{
    CView view(CRect(0, 0, 1, 1));
    const char big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const char small[2] = {9, 9};
    EXPECT_TRUE(view.setAttribute(kCocoaTooltipWindowAttribute, 8, big));
    // Writes over the first two bytes only. The recorded size stays 8, so a reader gets 9, 9 and
    // then the old 3 to 8.
    EXPECT_TRUE(view.setAttribute(kCocoaTooltipWindowAttribute, 2, small));
    long size = 0;
    EXPECT_TRUE(view.getAttributeSize(kCocoaTooltipWindowAttribute, size));
    EXPECT_EQ(size, 8);
    char out[8] = {};
    long outSize = 0;
    // The buffer is measured against the recorded size of 8, not against the two bytes written
    // last.
    EXPECT_FALSE(view.getAttribute(kCocoaTooltipWindowAttribute, 4, out, outSize)) << "buffer too small";
    EXPECT_TRUE(view.getAttribute(kCocoaTooltipWindowAttribute, 8, out, outSize));
    EXPECT_EQ(outSize, 8);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[2], 3);
    // An id that was never set is reported as a failure, as is removing one that is already gone.
    EXPECT_FALSE(view.getAttributeSize(makeViewAttributeID("none"), size));
    EXPECT_TRUE(view.removeAttribute(kCocoaTooltipWindowAttribute));
    EXPECT_FALSE(view.removeAttribute(kCocoaTooltipWindowAttribute));

    view.setAttribute(makeViewAttributeID("abcd"), 1, small);
    // A copy takes the attributes along but starts with a count of its own, so it has to be
    // forgotten separately.
    CView* copy = view.newCopy();
    EXPECT_TRUE(copy->getAttributeSize(makeViewAttributeID("abcd"), size));
    EXPECT_FALSE(copy->isAttached());
    EXPECT_EQ(copy->getNbReference(), 1);
    copy->forget();
}

} // namespace
