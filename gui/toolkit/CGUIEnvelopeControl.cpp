/*
 * Draws an envelope as a curve over a bitmap and turns handle drags into stage values. The nodes
 * sit in a map ordered by id, and a stage's value is its horizontal distance from the node before
 * it, so moving one node carries the later ones along. Host values come in through
 * UpdateEnvelopeNodeValue as pixel distances; pointer moves go through updateEnvelopeNodeValue and
 * are read back by GetNodeValueFromCoord before the listener hears of them. Decay and sustain
 * share one height, which both paths keep equal. AddNodesToView has to run before a container can
 * show the handles.
 */
#include "gui/toolkit/CGUIEnvelopeControl.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace KIVGUI {

namespace {

// Positions stay far from the ends of int, whatever a caller passes.
constexpr long kPositionLimit = 1L << 24;

// Limits a coordinate to 16777216 either way before narrowing it to int, so the later additions of
// a few pixels or of one segment width cannot overflow.
int toPosition(long v)
{
    return static_cast<int>(std::clamp(v, -kPositionLimit, kPositionLimit));
}

// A handle's area: x-3..x+3 by y-3..y+3.
CRect handleAround(int x, int y)
{
    // The centre is the node's x and y; moveNode relies on the same offset of 3 when it shifts
    // nodeRect.
    return CRect(x - 3, y - 3, x + 3, y + 3);
}

// Never inside: the inclusive hit test of the view tree finds no point in it.
constexpr CRect kNowhere{0, 0, -1, -1};

} // namespace

// ---------------------------------------------------------------------------
// CEnvelopeNode

CGUIEnvelopeControl::CEnvelopeNode::CEnvelopeNode(const CRect& rect, CControlListener* l, long t,
                                                  CGUIEnvelopeControl* parent)
    : CControl(rect, l, t, nullptr), pParent(parent)
{
    // The envelope does the hit testing itself against nodeRect and calls the NodeOn... methods,
    // so the node must not take mouse events from the view tree.
    setMouseEnabled(false);
}

// The copy belongs to no envelope, so pParent is null and NodeOnMouseUp falls back to the default
// red.
CGUIEnvelopeControl::CEnvelopeNode::CEnvelopeNode(const CEnvelopeNode& other)
    : CControl(other),
      x(other.x),
      y(other.y),
      segmentWidth(other.segmentWidth),
      color(other.color),
      bSelected(other.bSelected),
      bHover(other.bHover),
      pParent(nullptr),
      updateID(other.updateID),
      updateIDVertical(other.updateIDVertical)
{
}

const CRect& CGUIEnvelopeControl::CEnvelopeNode::getMouseableArea() const
{
    return kNowhere;
}

CRect& CGUIEnvelopeControl::CEnvelopeNode::getMouseableArea(CRect& rect) const
{
    rect = kNowhere;
    return rect;
}

// Fills the handle in its current colour and, under the pointer, strokes a grey outline on top.
// The outline has to come second or the fill would cover it.
void CGUIEnvelopeControl::CEnvelopeNode::draw(CDrawContext* context)
{
    const CColor oldFill = context->getFillColor();
    const CDrawMode oldMode = context->getDrawMode();
    context->setDrawMode(kAntialias);
    context->setFillColor(color);
    context->setFrameColor(color);
    context->drawRect(nodeRect, kDrawFilled);
    if (bHover) {
        context->setFillColor(kCustomGreyCColor);
        context->setFrameColor(kCustomGreyCColor);
        context->drawRect(nodeRect, kDrawStroked);
    }
    context->setFillColor(oldFill);
    context->setFrameColor(oldFill);
    context->setDrawMode(oldMode);
    setDirty(false);
}

// bSelected marks the node as held: onMouseMoved then drags it even when the pointer is outside
// its rectangle, and setColors leaves its grey alone until the release.
long CGUIEnvelopeControl::CEnvelopeNode::NodeOnMouseDown(CPoint&, long)
{
    bSelected = true;
    color = kCustomGreyCColor;
    setDirty(true);
    return 1;
}

long CGUIEnvelopeControl::CEnvelopeNode::NodeOnMouseMove(CPoint&, long)
{
    bHover = true;
    return 1;
}

long CGUIEnvelopeControl::CEnvelopeNode::NodeOnMouseUp()
{
    bSelected = false;
    // The colour is asked for at release time, so a setColors call made during the drag takes
    // effect here.
    color = pParent ? pParent->getCurveColor() : kCustomRedCColor;
    setDirty(true);
    return 1;
}

bool CGUIEnvelopeControl::CEnvelopeNode::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CEnvelopeNode") == 0) || CControl::isTypeOf(name);
}

// ---------------------------------------------------------------------------
// CGUIEnvelopeControl

CGUIEnvelopeControl::CGUIEnvelopeControl(const CRect& rect, CControlListener* l, long t,
                                         CBitmap* background, const int* nodeIDs, int count)
    : CControl(rect, l, t, background), pEnvelopeBitmap(background)
{
    // A count of 0 makes the loop below run no turn, so a null nodeIDs is not read.
    if (!nodeIDs || count < 0)
        count = 0;
    // Without a bitmap or a node the step and the range stay 0, and every
    // value read from a position is 0.
    if (background && count >= 1) {
        // The 7 pixels are the width of a handle, 3 either side of its centre. A bitmap 207 wide
        // with 4 nodes gives a step of 50: the last centre lies at left + 203 and its handle ends
        // at left + 206.
        nodeStep = static_cast<int>(std::max(0L, (background->getWidth() - 7) / count));
        heightRange = static_cast<int>(std::max(0L, background->getHeight() - 3));
    }
    // The loop follows the order of nodeIDs, and y carries over from one id to the next. With
    // attack, decay, sustain, release, the attack starts at the top, decay 10 pixels above the
    // bottom, sustain at that same height because it sets none, and release on the bottom edge.
    const int bottom = toPosition(size.bottom);
    int x = toPosition(size.left + 3 + nodeStep);
    int y = toPosition(size.top + 3);
    for (int i = 0; i < count; ++i) {
        const long id = nodeIDs[i];
        if (id == kReleaseNode)
            y = bottom;
        else if (id == kDecayNode)
            y = bottom - 10;
        // A repeated id keeps its first node, since replacing the map entry would lose the only
        // pointer to it. The repeat still uses up one step of x.
        if (!nodeMap.count(id)) {
            CRect r = handleAround(x, y);
            if (id == kSustainNode)
                r = CRect(x - 3, y - 3, x - 3, y - 3); // no handle of its own
            // The id doubles as the control tag, which onMouseMoved reads back to find the node's
            // stage.
            auto* node = new CEnvelopeNode(r, l, id, this);
            node->x = x;
            node->y = y;
            node->nodeRect = r;
            node->segmentWidth = nodeStep;
            nodeMap[id] = node; // the envelope's own reference
        }
        x += nodeStep;
    }
}

// The nodes are not copied and no drag is carried over. With an empty nodeMap the copy draws the
// bitmap without a curve, and the calls that place a node return without effect.
CGUIEnvelopeControl::CGUIEnvelopeControl(const CGUIEnvelopeControl& other)
    : CControl(other),
      pEnvelopeBitmap(other.pEnvelopeBitmap),
      curveColor(other.curveColor),
      fillColor(other.fillColor),
      nodeStep(other.nodeStep),
      heightRange(other.heightRange)
{
}

void CGUIEnvelopeControl::setColors(const CColor& curve, const CColor& fill)
{
    curveColor = curve;
    fillColor = fill;
    // A held handle is skipped so that it stays grey; NodeOnMouseUp gives it the new curve colour.
    for (auto& [id, node] : nodeMap)
        if (!node->bSelected) {
            node->color = curve;
            node->setDirty(true);
        }
    setDirty(true);
}

CGUIEnvelopeControl::~CGUIEnvelopeControl()
{
    for (auto& [id, node] : nodeMap) {
        // A container may still hold its own reference, so a node can outlive the envelope.
        // Clearing pParent first keeps such a node from calling into a destroyed parent.
        node->pParent = nullptr;
        node->forget();
    }
    nodeMap.clear();
}

CGUIEnvelopeControl::CEnvelopeNode* CGUIEnvelopeControl::getNode(long nodeID) const
{
    const auto it = nodeMap.find(nodeID);
    return it == nodeMap.end() ? nullptr : it->second;
}

// The check for begin() is required, because std::prev on the first iterator is undefined.
CGUIEnvelopeControl::CEnvelopeNode*
CGUIEnvelopeControl::previousNode(NodeMap::const_iterator it) const
{
    return it == nodeMap.begin() ? nullptr : std::prev(it)->second;
}

void CGUIEnvelopeControl::AddNodesToView(CViewContainer* container)
{
    if (!container)
        return;
    // The container lets go of the reference it is handed when it removes
    // the node; the envelope keeps its own until it goes.
    for (auto& [id, node] : nodeMap) {
        // The extra reference is taken before addView, so the container has one to own as soon as
        // it accepts the node. If it refuses, the reference is given back at once.
        node->remember();
        if (!container->addView(node))
            node->forget();
    }
}

void CGUIEnvelopeControl::SetUpdateIDForNode(long nodeID, long updateID)
{
    // Sustain is dragged through the decay handle's vertical movement, so its update id is stored
    // on the decay node, where onMouseMoved looks for it.
    if (nodeID == kSustainNode) {
        if (CEnvelopeNode* decay = getNode(kDecayNode))
            decay->updateIDVertical = updateID;
        return;
    }
    if (CEnvelopeNode* node = getNode(nodeID))
        node->updateID = updateID;
}

// Call this after every change of x or y. nodeRect serves hit testing and drawing, while the view
// size is what the view tree knows, and the two have to move together.
void CGUIEnvelopeControl::moveNode(CEnvelopeNode* node)
{
    node->nodeRect.moveTo(node->x - 3, node->y - 3);
    CRect r = handleAround(node->x, node->y);
    node->setViewSize(r, true);
}

long CGUIEnvelopeControl::segmentStart(NodeMap::const_iterator it) const
{
    const CEnvelopeNode* prev = previousNode(it);
    return prev ? prev->x : size.left;
}

// The distances are measured before anything moves, otherwise they would include the shift itself.
// With nodes at 100, 150, 200 and 250, moving the first to 120 puts the others at 170, 220 and
// 270. The heights are left as they are.
void CGUIEnvelopeControl::placeAlong(NodeMap::const_iterator it, long x)
{
    // Each later node keeps its distance from the one before it; the
    // sustain keeps its own, so the plateau stays one step wide.
    for (auto n = std::next(it); n != nodeMap.end(); ++n)
        if (n->first != kSustainNode)
            n->second->segmentWidth = n->second->x - std::prev(n)->second->x;
    it->second->x = toPosition(x);
    moveNode(it->second);
    for (auto n = std::next(it); n != nodeMap.end(); ++n) {
        // Works from the predecessor's new x, so the nodes must be visited in ascending id order.
        // The sum is made in long and limited afterwards.
        n->second->x = toPosition(long(std::prev(n)->second->x) + n->second->segmentWidth);
        moveNode(n->second);
    }
}

// Both nodes have to exist, otherwise neither moves; this keeps the plateau between decay and
// sustain flat.
void CGUIEnvelopeControl::setSustainLevel(int y)
{
    CEnvelopeNode* sustain = getNode(kSustainNode);
    CEnvelopeNode* decay = getNode(kDecayNode);
    if (!sustain || !decay)
        return;
    sustain->y = y;
    moveNode(sustain);
    decay->y = y;
    moveNode(decay);
}

// Converts a value to pixels: with a nodeStep of 50, a stage value of 0.5 becomes 25 pixels from
// the node before it. For sustain the pixels are a height, scaled by heightRange.
void CGUIEnvelopeControl::UpdateEnvelopeNodeValue(long nodeID, float value)
{
    if (nodeMap.empty())
        return;
    // NaN would pass through std::clamp, and converting it or an out-of-range float to int is
    // undefined, so both are dealt with before the cast.
    if (!std::isfinite(value))
        value = 0.f;
    const float range = static_cast<float>(nodeID == kSustainNode ? heightRange : nodeStep);
    const float pixels = std::clamp(value * range, -float(kPositionLimit), float(kPositionLimit));
    updateNodeXYCoord(nodeID, static_cast<int>(pixels));
}

// pixels is a height above the bottom edge for sustain and a distance from the segment's start for
// the other nodes. The listener is not called, so a host update does not echo back.
void CGUIEnvelopeControl::updateNodeXYCoord(long nodeID, int pixels)
{
    const auto it = nodeMap.find(nodeID);
    if (it == nodeMap.end())
        return;
    const long top = size.top + 3;
    const long bottom = size.bottom;
    if (nodeID == kSustainNode) {
        setSustainLevel(toPosition(std::max(bottom - pixels, top)));
        return;
    }
    CEnvelopeNode* node = it->second;
    // The horizontal move comes first and uses the old height; the branches below then correct y
    // and publish it with a second moveNode.
    placeAlong(it, segmentStart(it) + pixels);
    if (nodeID == kDecayNode) {
        // The decay node joins the sustain level again.
        if (const CEnvelopeNode* sustain = getNode(kSustainNode)) {
            node->y = sustain->y;
            moveNode(node);
        }
    } else if (nodeID == kReleaseNode) {
        node->y = toPosition(bottom);
        moveNode(node);
    }
}

// The pointer side: x is held within one nodeStep of the segment's start, which keeps a dragged
// stage's value within 0..1. With a start of 100 and a step of 50, a pointer at 180 puts the node
// at 150.
void CGUIEnvelopeControl::updateEnvelopeNodeValue(long nodeID, CPoint where)
{
    const auto it = nodeMap.find(nodeID);
    if (it == nodeMap.end())
        return;
    const long top = size.top + 3;
    const long bottom = size.bottom;
    if (nodeID == kSustainNode) {
        // where.v is a height above the bottom edge here.
        setSustainLevel(toPosition(std::max(bottom - where.v, top)));
        return;
    }
    CEnvelopeNode* node = it->second;
    const long low = segmentStart(it);
    long x = where.h;
    if (x > low + nodeStep)
        x = low + nodeStep;
    if (x < low)
        x = low;
    placeAlong(it, x);
    if (nodeID == kDecayNode) {
        // The top limit is applied last, so it wins if the view is too low for both limits to
        // hold.
        long y = where.v;
        if (y > bottom)
            y = bottom;
        if (y < top)
            y = top;
        node->y = toPosition(y);
        moveNode(node);
        // Sustain takes the height but keeps the x that placeAlong gave it. Without this a later
        // host update of decay would pull the node back to the old level.
        if (CEnvelopeNode* sustain = getNode(kSustainNode)) {
            sustain->y = node->y;
            moveNode(sustain);
        }
    } else if (nodeID == kReleaseNode) {
        node->y = toPosition(bottom);
        moveNode(node);
    }
}

// The inverse of UpdateEnvelopeNodeValue, to whole-pixel precision. Sustain is read from the decay
// node's height: with a heightRange of 100 and the decay 75 pixels above the bottom, the result is
// 0.75. A zero range or step leaves value at 0 instead of dividing by it.
void CGUIEnvelopeControl::GetNodeValueFromCoord(long nodeID, float& value)
{
    value = 0.f;
    const auto it = nodeMap.find(nodeID);
    if (it == nodeMap.end())
        return;
    if (nodeID == kSustainNode) {
        const CEnvelopeNode* decay = getNode(kDecayNode);
        if (decay && heightRange > 0)
            value = static_cast<float>(size.bottom - decay->y) / static_cast<float>(heightRange);
        return;
    }
    if (nodeStep <= 0)
        return;
    value = static_cast<float>(it->second->x - segmentStart(it)) / static_cast<float>(nodeStep);
}

CMouseEventResult CGUIEnvelopeControl::onMouseDown(CPoint& where, const long& buttons)
{
    // Overlapping handles are all picked up by one press, so bDragging is tested to open a single
    // edit for them together; onMouseUp closes it once.
    for (auto& [id, node] : nodeMap) {
        if (!node->nodeRect.pointInside(where))
            continue;
        // A handle's drag is one edit, from the press to the release.
        if (!bDragging)
            beginEdit();
        bDragging = true;
        node->NodeOnMouseDown(where, buttons);
    }
    return kMouseEventHandled;
}

CMouseEventResult CGUIEnvelopeControl::onMouseMoved(CPoint& where, const long& buttons)
{
    // The listener called below may release this control, so a reference is held until the loop
    // has finished with the members.
    KeepAlive keepSelf(this);
    for (auto& [id, node] : nodeMap) {
        // A held node keeps following the pointer after it leaves the handle, so it must not take
        // the hover-off path below.
        const bool dragged = bDragging && node->bSelected;
        if (!node->nodeRect.pointInside(where) && !dragged) {
            node->bHover = false;
            node->setDirty(true);
            continue;
        }
        node->NodeOnMouseMove(where, buttons);
        if (dragged) {
            const long tag = node->getTag();
            // Place first, then read back: the listener gets the value of the limited position the
            // handle shows, not of the raw pointer.
            updateEnvelopeNodeValue(tag, where);
            float v = 0.f;
            GetNodeValueFromCoord(tag, v);
            if (listener)
                listener->OnEnvelopeUpdate(node->updateID, v);
            // One decay drag changes two parameters, so a second report follows with the sustain
            // level under the vertical id.
            if (tag == kDecayNode) {
                GetNodeValueFromCoord(kSustainNode, v);
                if (listener)
                    listener->OnEnvelopeUpdate(node->updateIDVertical, v);
            }
        }
        setDirty(true);
    }
    return kMouseEventHandled;
}

CMouseEventResult CGUIEnvelopeControl::onMouseUp(CPoint&, const long&)
{
    KeepAlive keepSelf(this);
    const bool dragged = bDragging;
    // The drag flag and the held nodes are cleared before endEdit, so anything that call triggers
    // finds the drag finished.
    bDragging = false;
    for (auto& [id, node] : nodeMap)
        if (node->bSelected)
            node->NodeOnMouseUp();
    if (dragged)
        endEdit();
    return kMouseEventHandled;
}

void CGUIEnvelopeControl::draw(CDrawContext* context)
{
    const CColor oldFill = context->getFillColor();
    const CDrawMode oldMode = context->getDrawMode();
    context->setFillColor(curveColor);
    context->setFrameColor(curveColor);
    if (pEnvelopeBitmap) {
        CRect r = size;
        pEnvelopeBitmap->drawTransparent(context, r, CPoint(0, 0));
    }
    context->setLineStyle(kLineSolid);
    context->setDrawMode(kAntialias);
    context->setLineWidth(1);

    // The attack rises straight from the bottom-left corner; decay and
    // release bend towards their level first; the sustain is flat.
    const CPoint start(size.left, size.bottom);
    penPoint = start;
    context->moveTo(start);
    // Starts at the previous point. A decay from (100, 3) to (150, 60) gets the control point
    // (100, 60), so it drops first and then flattens out; the attack's control is its own start,
    // which gives a straight line.
    CPoint control = start;
    std::vector<CPoint> points;
    std::vector<CPoint> controls;
    points.reserve(nodeMap.size());
    controls.reserve(nodeMap.size());
    for (const auto& [id, node] : nodeMap) {
        const CPoint p(node->x, node->y);
        if (id == kDecayNode || id == kReleaseNode)
            control.v = p.v;
        context->curveTo(p, control);
        // The points are kept so that the fill below is built from the same ones as the line.
        points.push_back(p);
        controls.push_back(control);
        control = p;
    }
    // The line has left the pen at the last node; the filled shape must begin at the bottom-left
    // corner again.
    context->moveTo(start);
    context->setFillColor(fillColor);
    context->setFrameColor(fillColor);
    if (!points.empty())
        context->closedCurveTo(points.data(), controls.data(), static_cast<long>(points.size()));

    context->setFillColor(oldFill);
    context->setFrameColor(oldFill);
    context->setDrawMode(oldMode);
    setDirty(false);
}

bool CGUIEnvelopeControl::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CGUIEnvelopeControl") == 0) || CControl::isTypeOf(name);
}

} // namespace KIVGUI
