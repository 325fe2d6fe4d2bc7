// The envelope editor: node places from the background's size, drags with
// their clamps and reports, host values placed and read back, hover, the
// drawn curve and its fill, and the envelopes that used to divide by zero or
// reach freed nodes.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CGUIEnvelopeControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace kivtest;
using Node = CGUIEnvelopeControl::CEnvelopeNode;

// Node ids in curve order: attack, decay, sustain, release. 64 is left out, and a later test uses
// it as an id the envelope does not know.
constexpr int kIds[] = {63, 65, 66, 67};

// Records what the envelope tells its listener. The map is keyed by the update id given to
// SetUpdateIDForNode, not by the node id, and holds the latest value for each; count grows with
// every call, so a repeated report of the same value still shows.
struct Reports : public CControlListener
{
    void valueChanged(CControl*) override {}
    void OnEnvelopeUpdate(long id, float value) override
    {
        last[id] = value;
        ++count;
    }
    std::map<long, float> last;
    int count = 0;
};

// A 173 x 83 background of one colour: node step (173 - 7) / 4 = 41,
// height range 80.
CBitmap* makeBackground(long w = 173, long h = 83)
{
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t* cr = cairo_create(s);
    // Opaque 20, 30, 60 is 0xFF141E3C in ARGB, the value the drawing test compares bare background
    // pixels with. Change both together.
    cairo_set_source_rgb(cr, 20 / 255.0, 30 / 255.0, 60 / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto* bitmap = new CBitmap(s);
    // Drops this function's own reference to the surface, so the bitmap has to hold one itself to
    // stay usable after the return.
    cairo_surface_destroy(s);
    return bitmap;
}

// Puts a four-node envelope in a frame, so that tests can send mouse events through the frame as a
// window would. The frame owns the envelope once it is added; the envelope pointer here is
// borrowed and must be replaced after frame->removeAll().
class Envelope : public WindowLayerTest
{
protected:
    // The view at L = 20, T = 30, B = 113.
    Envelope() : frame(new CFrame(CRect(0, 0, 300, 200), &parentWindow, nullptr))
    {
        // The background has to exist before build() runs, because build() hands it to the
        // envelope and the step and height range come from its size.
        background = makeBackground();
        envelope = build(CRect(20, 30, 193, 113));
    }
    ~Envelope() override
    {
        // The frame goes first, taking the envelope with it, while the background and the reports
        // member it was given still exist. The reports member is destroyed after this body has
        // run.
        frame->forget();
        background->forget();
    }
    // Also used by tests that need a fresh envelope, at the same place or another. Update ids 1 to
    // 4 stand for attack time, decay time, sustain level and release time, and are the keys to
    // look up in reports.last.
    CGUIEnvelopeControl* build(const CRect& r)
    {
        auto* e = new CGUIEnvelopeControl(r, &reports, 7, background, kIds, 4);
        e->SetUpdateIDForNode(63, 1);
        e->SetUpdateIDForNode(65, 2);
        e->SetUpdateIDForNode(66, 3);
        e->SetUpdateIDForNode(67, 4);
        frame->addView(e);
        // The nodes become children of the frame next to the envelope, not children of the
        // envelope.
        e->AddNodesToView(frame);
        return e;
    }
    CPoint at(long id) const
    {
        const Node* n = envelope->getNode(id);
        return CPoint(n->x, n->y);
    }
    // A whole gesture through the frame: press, one move, release. The values are reported by the
    // move, so a press and release alone would not test the clamps.
    void drag(CPoint from, CPoint to)
    {
        frame->onMouseDown(from, kLButton);
        frame->onMouseMoved(to, kLButton);
        frame->onMouseUp(to, kLButton);
    }

    CFrame* frame;
    CBitmap* background;
    CGUIEnvelopeControl* envelope;
    Reports reports;
};

TEST_F(Envelope, NodesStartAtTheStepsOfThe173PixelBackground)
{
    EXPECT_EQ(envelope->getNodeStep(), 41);
    EXPECT_EQ(envelope->getHeightRange(), 80);
    // Handle centres sit at L + 3 + 41 * n: 20 + 3 + 41 = 64 for the attack, then 105, 146 and
    // 187. Decay and sustain share the height 103, ten pixels above the bottom, which reads as a
    // level of 10 / 80.
    EXPECT_EQ(at(63), CPoint(20 + 44, 33));
    EXPECT_EQ(at(65), CPoint(20 + 85, 103));
    EXPECT_EQ(at(66), CPoint(20 + 126, 103));
    EXPECT_EQ(at(67), CPoint(20 + 167, 113));
    // The handle reaches three pixels to each side of its centre at 64, 33.
    EXPECT_EQ(envelope->getNode(63)->nodeRect, CRect(61, 30, 67, 36));
    EXPECT_TRUE(envelope->getNode(66)->nodeRect.isEmpty()) << "the sustain has no handle";
    // The sustain's update id is kept on the decay node as its vertical id, because dragging the
    // decay up or down is what sets the sustain level.
    EXPECT_EQ(envelope->getNode(65)->updateIDVertical, 3);
    for (int id : kIds) {
        SCOPED_TRACE(id);
        const Node* n = envelope->getNode(id);
        EXPECT_EQ(n->getTag(), id);
        // The nodes take no mouse input themselves; the envelope does the hit testing and the
        // dragging.
        EXPECT_FALSE(n->getMouseEnabled());
        EXPECT_TRUE(frame->isChild(const_cast<Node*>(n)));
        EXPECT_EQ(n->segmentWidth, 41);
    }
    EXPECT_TRUE(envelope->isTypeOf("CGUIEnvelopeControl"));
    EXPECT_TRUE(envelope->getNode(63)->isTypeOf("CEnvelopeNode"));
}

TEST_F(Envelope, DraggingAHandleStopsAtItsBoundsAndReportsItsValue)
{
    struct Case
    {
        const char* what;
        long id;
        CPoint to;
        CPoint expected;
        float reported;
    };
    // Attack between L and L + 41; decay between the attack and 41 after it,
    // its height between T + 3 and B; release between the sustain's end and
    // 41 after it, always at the bottom.
    const Case cases[] = {
        {"attack far right", 63, CPoint(900, 500), CPoint(20 + 41, 33), 1.f},
        {"attack far left", 63, CPoint(-900, 0), CPoint(20, 33), 0.f},
        {"attack inside", 63, CPoint(30, 90), CPoint(30, 33), 10.f / 41},
        {"decay above the top", 65, CPoint(80, -50), CPoint(80, 33), 16.f / 41},
        {"decay below the bottom", 65, CPoint(2000, 900), CPoint(64 + 41, 113), 1.f},
        {"release left of the sustain", 67, CPoint(0, 0), CPoint(20 + 126, 113), 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from the initial places, so that one case's clamped drag cannot shift
        // the bounds of the next.
        frame->removeAll();
        envelope = build(CRect(20, 30, 193, 113));
        reports.last.clear();
        // The attack starts at 64, three pixels past its drag limit of 61, so even the far right
        // case moves it left. For the inside case the pointer ends at 30, and (30 - 20) / 41 is
        // the value reported; its height stays at 33 whatever the pointer does.
        drag(at(c.id), c.to);
        EXPECT_EQ(at(c.id), c.expected);
        const std::map<long, long> updateIds{{63, 1}, {65, 2}, {67, 4}};
        EXPECT_NEAR(reports.last[updateIds.at(c.id)], c.reported, 1e-6);
        EXPECT_FALSE(envelope->isDragging());
        EXPECT_FALSE(envelope->getNode(c.id)->bSelected);
    }
}

TEST_F(Envelope, TheDecayCarriesTheTailAndSetsTheSustainLevel)
{
    // The decay starts at 105, 103. Moved to 85, 60, it lies 21 pixels after the attack at 64,
    // hence 21 / 41. The sustain follows to 85 + 41 = 126 and the release to 167.
    CPoint decay = at(65);
    frame->onMouseDown(decay, kLButton);
    EXPECT_TRUE(envelope->isDragging());
    EXPECT_EQ(envelope->getNode(65)->color, kCustomGreyCColor);
    CPoint to(decay.h - 20, 60);
    frame->onMouseMoved(to, kLButton);
    EXPECT_EQ(at(65), CPoint(20 + 65, 60));
    EXPECT_EQ(at(66), CPoint(20 + 106, 60)) << "the sustain keeps one step and the level";
    EXPECT_EQ(at(67), CPoint(20 + 147, 113)) << "the release keeps its spacing";
    EXPECT_NEAR(reports.last[2], 21.f / 41, 1e-6) << "the decay time";
    EXPECT_NEAR(reports.last[3], (113.f - 60) / 80, 1e-6) << "the sustain level";
    // One move of the decay gives two reports, time and level, and the press before it gives none.
    EXPECT_EQ(reports.count, 2);
    // Each move reports, even when the clamped place does not change.
    frame->onMouseMoved(to, kLButton);
    EXPECT_EQ(reports.count, 4);
    frame->onMouseUp(to, kLButton);
    EXPECT_EQ(envelope->getNode(65)->color, kCustomRedCColor);
}

TEST_F(Envelope, TheSustainNodeCannotBeGrabbed)
{
    // The sustain's handle rectangle is empty, so a press exactly on its centre hits nothing and
    // starts no drag.
    CPoint sustain = at(66);
    frame->onMouseDown(sustain, kLButton);
    EXPECT_FALSE(envelope->isDragging());
    CPoint elsewhere(sustain.h + 10, 40);
    frame->onMouseMoved(elsewhere, kLButton);
    frame->onMouseUp(elsewhere, kLButton);
    EXPECT_EQ(at(66), sustain);
    EXPECT_EQ(reports.count, 0);
}

TEST_F(Envelope, HostValuesPlaceTheNodesAndReadBackWhereverTheViewLies)
{
    const float values[] = {0.f, 0.1f, 0.25f, 0.5f, 0.731f, 1.f};
    // Three origins, one of them 0, 0, show that values are measured from the view's own edges and
    // not from the frame's.
    for (const CRect& r : {CRect(20, 30, 193, 113), CRect(0, 0, 173, 83), CRect(57, 91, 230, 174)}) {
        frame->removeAll();
        envelope = build(r);
        for (int id : kIds)
            for (float v : values) {
                SCOPED_TRACE(testing::Message() << r.left << "," << r.top << " id " << id << " v " << v);
                envelope->UpdateEnvelopeNodeValue(id, v);
                // Starts out of range, so a call that leaves it unwritten fails the lower bound
                // below.
                float back = -1.f;
                envelope->GetNodeValueFromCoord(id, back);
                // Places are whole pixels and the fraction is cut off, so a value reads back at
                // most one pixel low and not high. For 0.731 on a 41 pixel step, 29.97 becomes 29
                // and reads back as 0.707. The sustain is measured over the 80 pixel height
                // instead.
                const float pixel = 1.f / (id == 66 ? 80 : 41);
                EXPECT_LE(back, v + 1e-6f);
                EXPECT_GT(back, v - pixel);
            }
    }
    // Sustain 1.0 lifts decay and sustain to the top line.
    envelope->UpdateEnvelopeNodeValue(66, 1.f);
    EXPECT_EQ(at(65).v, 91 + 3);
    EXPECT_EQ(at(66).v, 91 + 3);
    // The decay placed by the host joins the sustain level.
    envelope->UpdateEnvelopeNodeValue(66, 0.5f);
    envelope->UpdateEnvelopeNodeValue(65, 0.5f);
    // The envelope is now the last one built, with T = 91 and B = 174. Half a step is 20.5, cut to
    // 20, and half the height is 40 above the bottom.
    EXPECT_EQ(at(65), CPoint(at(63).h + 20, 174 - 40));
    EXPECT_EQ(reports.count, 0) << "host values are not reported back";
}

TEST_F(Envelope, HoveringAHandleOutlinesItUntilThePointerLeaves)
{
    // Enters the view away from the handles first, so the next move is a move within the view and
    // not the entry itself.
    CPoint enter(25, 40);
    frame->onMouseMoved(enter, 0);
    CPoint over = at(67);
    frame->onMouseMoved(over, 0);
    EXPECT_TRUE(envelope->getNode(67)->bHover);
    EXPECT_FALSE(envelope->getNode(63)->bHover);
    // Twenty pixels up and left is off the handle but still inside the view, so the outline has to
    // go without the pointer leaving the envelope.
    CPoint away(over.h - 20, over.v - 20);
    frame->onMouseMoved(away, 0);
    EXPECT_FALSE(envelope->getNode(67)->bHover);
}

// Without a background, or without nodes, the step and the range are 0:
// every value used to come out infinite or NaN.
TEST(EnvelopeWithoutGeometry, AnswersZeroAndNeverDivides)
{
    struct Case
    {
        const char* what;
        bool background;
        const int* ids;
        int count;
    };
    const Case cases[] = {
        {"no background", false, kIds, 4},
        {"no nodes", true, kIds, 0},
        {"negative count", true, kIds, -3},
        {"no ids", true, nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBitmap* bg = c.background ? makeBackground() : nullptr;
        Reports reports;
        auto* e = new CGUIEnvelopeControl(CRect(0, 0, 173, 83), &reports, 1, bg, c.ids, c.count);
        for (int id : kIds) {
            e->UpdateEnvelopeNodeValue(id, 0.7f);
            // Starting from -1 proves that the call writes 0 and does not just leave the argument
            // alone.
            float v = -1.f;
            e->GetNodeValueFromCoord(id, v);
            EXPECT_EQ(v, 0.f);
        }
        CPoint p(10, 10);
        // Called on the envelope directly, because it is not added to a frame here. The calls have
        // to return without a crash, and whatever they report must be finite.
        e->onMouseDown(p, kLButton);
        e->onMouseMoved(p, kLButton);
        e->onMouseUp(p, kLButton);
        for (const auto& [id, value] : reports.last)
            EXPECT_TRUE(std::isfinite(value));
        Surface s(173, 83);
        auto* context = new CDrawContext(nullptr, s.get());
        e->draw(context);
        context->forget();
        // The envelope is released while the listener and the bitmap it was given are still there.
        e->forget();
        if (bg)
            bg->forget();
    }
}

TEST_F(Envelope, IdsItWasNotBuiltWithAreIgnored)
{
    const CPoint before[] = {at(63), at(65), at(66), at(67)};
    for (long id : {0L, 64L, 68L, -1L}) {
        envelope->UpdateEnvelopeNodeValue(id, 0.5f);
        // Differs from the call above in the case of its first letter: this one takes a point, the
        // other a value from 0 to 1. Both have to ignore an unknown id.
        envelope->updateEnvelopeNodeValue(id, CPoint(0, 0));
        envelope->SetUpdateIDForNode(id, 99);
        float v = -1.f;
        envelope->GetNodeValueFromCoord(id, v);
        EXPECT_EQ(v, 0.f);
    }
    EXPECT_EQ(at(63), before[0]);
    EXPECT_EQ(at(65), before[1]);
    EXPECT_EQ(at(66), before[2]);
    EXPECT_EQ(at(67), before[3]);
    // The sustain needs the decay: an envelope without one ignores it.
    const int attackOnly[] = {63, 66};
    auto* e = new CGUIEnvelopeControl(CRect(0, 0, 173, 83), &reports, 1, background, attackOnly, 2);
    e->UpdateEnvelopeNodeValue(66, 0.5f);
    e->SetUpdateIDForNode(66, 5);
    float v = -1.f;
    e->GetNodeValueFromCoord(66, v);
    EXPECT_EQ(v, 0.f);
    // This envelope was not added to a container, so the reference from its creation is dropped
    // here.
    e->forget();
    // Not a number from the host places nothing far away.
    envelope->UpdateEnvelopeNodeValue(67, std::nanf(""));
    // The release lands on the sustain, the same place a value of 0 gives.
    EXPECT_EQ(at(67).h, at(66).h);
}

// The container that holds the nodes may let them go before the envelope.
TEST_F(Envelope, OutlivesTheNodesItsContainerReleased)
{
    CViewContainer* box = new CViewContainer(CRect(0, 0, 300, 200), frame);
    auto* e = new CGUIEnvelopeControl(CRect(0, 0, 173, 83), &reports, 1, background, kIds, 4);
    e->SetUpdateIDForNode(63, 1);
    box->addView(e);
    e->AddNodesToView(box);
    // The second reference keeps the envelope alive when the box drops the first; the forget() at
    // the end of the test gives it back.
    e->remember();
    box->forget(); // releases the envelope's reference and the nodes
    e->UpdateEnvelopeNodeValue(63, 0.5f);
    // Reads the node after the box has let it go, so the envelope must hold its own reference to
    // each node. The value 0.5 put the handle at 20, 3, and the drag to 5 then reports 5 / 41.
    CPoint handle(e->getNode(63)->x, e->getNode(63)->y);
    e->onMouseDown(handle, kLButton);
    CPoint to(5, 5);
    e->onMouseMoved(to, kLButton);
    e->onMouseUp(to, kLButton);
    EXPECT_EQ(reports.last[1], 5.f / 41);
    Surface s(173, 83);
    auto* context = new CDrawContext(nullptr, s.get());
    e->draw(context);
    context->forget();
    e->forget();
}

TEST_F(Envelope, DrawsTheCurveItsFillAndTheHandles)
{
    Surface before(300, 200);
    auto* context = new CDrawContext(frame, before.get());
    // Has to be drawn before the attack changes, as both pictures come from the same envelope.
    frame->drawRect(context, CRect(0, 0, 300, 200));
    // Attack at 0: its handle moves to the left edge.
    envelope->UpdateEnvelopeNodeValue(63, 0.f);
    Surface after(300, 200);
    auto* context2 = new CDrawContext(frame, after.get());
    frame->drawRect(context2, CRect(0, 0, 300, 200));
    context->forget();
    context2->forget();

    const std::uint32_t red = argb(kCustomRedCColor);
    const std::uint32_t bg = 0xFF141E3Cu;
    EXPECT_EQ(before.at(64, 33), red) << "the attack handle";
    // With the attack at 0 the handle is centred on x = 20, so x = 21 lies within it.
    EXPECT_EQ(after.at(21, 33), red);
    EXPECT_NE(after.at(64, 33), red);
    EXPECT_EQ(before.at(21, 60), bg) << "left of the rising attack";
    // Under the sustain plateau: the translucent red fill over the background.
    const std::uint32_t fill = before.at(125, 108);
    EXPECT_NE(fill, bg);
    EXPECT_GT((fill >> 16) & 0xFF, 100u);
    EXPECT_LT(fill & 0xFF, 60u);
    // Above the plateau, the background only.
    EXPECT_EQ(before.at(125, 80), bg);
    // The curve's pixels moved with the handle.
    int changed = 0;
    for (int y = 30; y < 113; ++y)
        for (int x = 20; x < 70; ++x)
            changed += before.at(x, y) != after.at(x, y);
    EXPECT_GT(changed, 100);
}

} // namespace

namespace {

TEST_F(Envelope, ColoursItIsGivenDrawTheCurveTheFillAndTheHandles)
{
    const CColor amber{255, 122, 26, 255}, amberFill{255, 122, 26, 110};
    // Set after the nodes were built, so it has to reach the existing handles as well as the
    // curve.
    envelope->setColors(amber, amberFill);
    Surface shot(300, 200);
    auto* context = new CDrawContext(frame, shot.get());
    frame->drawRect(context, CRect(0, 0, 300, 200));
    context->forget();
    EXPECT_EQ(shot.at(64, 33), argb(amber)) << "the attack handle";
    // Blending the amber at alpha 110 over 20, 30, 60 gives roughly 121, 70, 45, which leaves room
    // on each of the three bounds.
    const std::uint32_t fill = shot.at(125, 108);
    EXPECT_GT((fill >> 16) & 0xFF, 100u);
    EXPECT_GT((fill >> 8) & 0xFF, 40u) << "amber, not red";
    EXPECT_LT(fill & 0xFF, 60u);
    // A handle let go takes the envelope's colour again, not the red.
    CPoint decay = at(65);
    frame->onMouseDown(decay, kLButton);
    EXPECT_EQ(envelope->getNode(65)->color, kCustomGreyCColor);
    // Released without a move, so the colour has to come back from the release itself.
    frame->onMouseUp(decay, kLButton);
    EXPECT_EQ(envelope->getNode(65)->color, amber);
}

} // namespace
