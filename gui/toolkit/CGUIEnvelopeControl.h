// The filter envelope as a curve with draggable handles. One node per stage,
// keyed by the stage's control kind (63 attack, 65 decay, 66 sustain, 67
// release); dragging a handle reports the stage's value 0..1 through the
// listener's OnEnvelopeUpdate, and the host's values place the nodes through
// UpdateEnvelopeNodeValue.
//
// The nodes are views of their own, added to the envelope's container by
// AddNodesToView so that the handles lie above the curve. The envelope keeps
// a reference on each node, so it never touches a freed node when the
// container lets them go first.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"

#include <map>

namespace KIVGUI {

class CGUIEnvelopeControl : public CControl
{
public:
    enum : long
    {
        kAttackNode = 63,
        kDecayNode = 65,
        kSustainNode = 66,
        kReleaseNode = 67,
    };

    class CEnvelopeNode : public CControl
    {
    public:
        CEnvelopeNode(const CRect& size, CControlListener* listener, long tag,
                      CGUIEnvelopeControl* parent);
        CEnvelopeNode(const CEnvelopeNode& other);

        void draw(CDrawContext* context) override;
        long NodeOnMouseDown(CPoint& where, long buttons);
        long NodeOnMouseMove(CPoint& where, long buttons);
        long NodeOnMouseUp();
        bool isTypeOf(const char* name) const override;
        CView* newCopy() const override { return new CEnvelopeNode(*this); }
        // The pointer never stops on a node: it reaches the envelope beneath.
        const CRect& getMouseableArea() const override;
        CRect& getMouseableArea(CRect& rect) const override;

        int x = 0;
        int y = 0;
        int segmentWidth = 0;
        CRect nodeRect;
        CColor color = kCustomRedCColor;
        bool bSelected = false;
        bool bHover = false;
        CGUIEnvelopeControl* pParent = nullptr;
        long updateID = -1;
        long updateIDVertical = -1;
    };

    // nodeIDs holds count ids; a count below 1, no ids or no background give
    // an envelope whose values all read 0.
    CGUIEnvelopeControl(const CRect& size, CControlListener* listener, long tag,
                        CBitmap* background, const int* nodeIDs, int count);
    CGUIEnvelopeControl(const CGUIEnvelopeControl& other);
    ~CGUIEnvelopeControl() override;

    // The curve's and handles' colour and the fill's under it; the red pair
    // kCustomRedCColor and kCustomRedCColor2 until set. Handles not held
    // take the curve's colour at once.
    void setColors(const CColor& curve, const CColor& fill);
    const CColor& getCurveColor() const { return curveColor; }
    const CColor& getFillColor() const { return fillColor; }

    void AddNodesToView(CViewContainer* container);
    void SetUpdateIDForNode(long nodeID, long updateID);
    // Host side: places a node from a value 0..1 without reporting it.
    void UpdateEnvelopeNodeValue(long nodeID, float value);
    void updateNodeXYCoord(long nodeID, int pixels);
    void updateEnvelopeNodeValue(long nodeID, CPoint where);
    // The node's value 0..1 from its position; 0 for an id the envelope
    // does not have.
    void GetNodeValueFromCoord(long nodeID, float& value);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CGUIEnvelopeControl(*this); }

    int getNodeStep() const { return nodeStep; }
    int getHeightRange() const { return heightRange; }
    bool isDragging() const { return bDragging; }
    // The node of an id, or null.
    CEnvelopeNode* getNode(long nodeID) const;

private:
    using NodeMap = std::map<long, CEnvelopeNode*>;

    // The node before it in id order, or null for the first.
    CEnvelopeNode* previousNode(NodeMap::const_iterator it) const;
    void moveNode(CEnvelopeNode* node);
    // Where a node's span starts: the node before it, or the view's left.
    long segmentStart(NodeMap::const_iterator it) const;
    // Puts the node at x and the nodes after it at their distances again.
    void placeAlong(NodeMap::const_iterator it, long x);
    void setSustainLevel(int y);

    bool bDragging = false;
    CBitmap* pEnvelopeBitmap = nullptr;
    CColor curveColor = kCustomRedCColor;
    CColor fillColor = kCustomRedCColor2;
    CPoint penPoint;
    int nodeStep = 0;
    int heightRange = 0;
    NodeMap nodeMap;
};

} // namespace KIVGUI
