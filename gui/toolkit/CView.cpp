/*
 * Implements the base view, the list node that holds a child, and the container that lays out,
 * draws and routes events to its children. A view's rectangle is in its parent's coordinates, so a
 * container subtracts its own left and top before it passes a point down and adds them when a
 * rectangle goes up. Children are drawn from first to last and searched from last to first, so the
 * last one is on top. Repaint requests climb through invalidRect to the frame, and drawing comes
 * back down through drawRect. Handlers may remove views while an event is running, which is why
 * many methods hold a KeepAlive.
 */
#include "gui/toolkit/CView.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CControl.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"

#include <algorithm>
#include <cstring>

namespace KIVGUI {

namespace {

// All four edges count as inside: a view from 0 to 10 contains both 0 and 10. Two neighbours that
// share an edge both match there, and the search order decides between them.
bool insideInclusive(const CRect& r, const CPoint& p)
{
    return r.left <= p.h && p.h <= r.right && r.top <= p.v && p.v <= r.bottom;
}

// Gives null for a null view as well as for one that is not a container.
CViewContainer* asContainer(CView* view)
{
    return dynamic_cast<CViewContainer*>(view);
}

} // namespace

// ---------------------------------------------------------------------------
// CView

CView::CView(const CRect& rect) : size(rect), mouseableArea(rect) {}

// Parent, frame and attached state are left out on purpose in this list: the copy belongs to no
// container until it is added to one.
CView::CView(const CView& other)
    : CBaseObject(other),
      size(other.size),
      mouseableArea(other.mouseableArea),
      mouseEnabled(other.mouseEnabled),
      bTransparencyEnabled(other.bTransparencyEnabled),
      bWantsFocus(other.bWantsFocus),
      autosizeFlags(other.autosizeFlags),
      pBackground(other.pBackground),
      attributes(other.attributes)
{
    // Both views now point at the same bitmap and each destructor will forget it once, so the copy
    // needs a reference of its own.
    if (pBackground)
        pBackground->remember();
}

CView::~CView()
{
    // Gives back the one reference taken by the constructor's copy, by setBackground or by the
    // container's constructor.
    if (pBackground)
        pBackground->forget();
    pBackground = nullptr;
}

void CView::draw(CDrawContext* context)
{
    if (pBackground) {
        // The bitmap is drawn over the whole view from its own top left corner, in the parent's
        // coordinates that the context is set to.
        CRect r = size;
        if (bTransparencyEnabled)
            pBackground->drawTransparent(context, r, CPoint(0, 0));
        else
            pBackground->draw(context, r, CPoint(0, 0));
    }
    setDirty(false);
}

// The update rectangle is ignored and the whole view drawn; CViewContainer::drawRect has already
// set the clip that limits what reaches the screen.
void CView::drawRect(CDrawContext* context, const CRect&)
{
    draw(context);
}

// Rectangles that merely touch count as overlapping, so the container still checks the common area
// before it draws.
bool CView::checkUpdate(const CRect& rect) const
{
    return !(rect.right < size.left || rect.left > size.right || rect.bottom < size.top ||
             rect.top > size.bottom);
}

// Expects a rectangle in the parent's coordinates, the same as size. The parent view is preferred
// because each container on the way shifts and clips it; the frame is the way out only when there
// is no parent view.
void CView::invalidRect(CRect rect)
{
    if (!bIsAttached || !visible)
        return;
    if (pParentView)
        pParentView->invalidRect(rect);
    else if (pParentFrame)
        pParentFrame->invalidRect(rect);
}

void CView::invalid()
{
    // Cleared even when the request below goes nowhere because the view is hidden or not attached.
    setDirty(false);
    invalidRect(size);
}

void CView::setVisible(bool state)
{
    // Setting the same state again does not mark the view, so repeated calls cost no repaint.
    if (visible != state) {
        visible = state;
        setDirty(true);
    }
}

// The defaults claim nothing. As the answer is not kMouseEventHandled, a container does not make
// such a view its mouse-down view.
CMouseEventResult CView::onMouseDown(CPoint&, const long&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseUp(CPoint&, const long&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseMoved(CPoint&, const long&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseEntered(CPoint&, const long&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseExited(CPoint&, const long&) { return kMouseEventNotImplemented; }

// Tests the mouseable area and not size, so a view can react to an area larger or smaller than
// what it draws. The point is in the parent's coordinates.
bool CView::hitTest(const CPoint& where, long)
{
    return insideInclusive(mouseableArea, where);
}

bool CView::onWheel(const CPoint&, const float&, const long&)
{
    return false;
}

bool CView::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                    const long& buttons)
{
    // Views that know only one wheel direction get horizontal movement folded into it with the
    // sign turned, so a distance of 1 along x arrives as -1. With Shift held it is passed on
    // unturned.
    if (axis == kMouseWheelAxisX && !(buttons & kShift)) {
        const float flipped = -distance;
        return onWheel(where, flipped, buttons);
    }
    return onWheel(where, distance, buttons);
}

CRect& CView::getMouseableArea(CRect& rect) const
{
    rect = mouseableArea;
    return rect;
}

bool CView::onDrop(CDragContainer*, const CPoint&) { return false; }
void CView::onDragEnter(CDragContainer*, const CPoint&) {}
void CView::onDragLeave(CDragContainer*, const CPoint&) {}
void CView::onDragMove(CDragContainer*, const CPoint&) {}
long CView::onKeyDown(VstKeyCode&) { return -1; }
long CView::onKeyUp(VstKeyCode&) { return -1; }

void CView::setViewSize(CRect& rect, bool invalidate)
{
    size = rect;
    if (invalidate)
        setDirty(true);
}

// Fills the caller's rectangle and returns that same object, so the result can be used in an
// expression.
CRect& CView::getViewSize(CRect& rect) const
{
    rect = size;
    return rect;
}

CRect CView::getVisibleSize() const
{
    // The parent cuts size down to what is visible through it and its own parents. A view with
    // neither parent nor frame shows nothing, hence the empty rectangle at the end.
    if (auto* parent = dynamic_cast<const CViewContainer*>(pParentView))
        return parent->getVisibleSize(size);
    if (pParentFrame)
        return static_cast<const CViewContainer*>(pParentFrame)->getVisibleSize(size);
    return CRect(0, 0, 0, 0);
}

// A plain view has no coordinate system of its own, so its local coordinates are those of the
// containers above it.
CPoint& CView::frameToLocal(CPoint& point) const
{
    if (auto* parent = dynamic_cast<const CViewContainer*>(pParentView))
        return parent->frameToLocal(point);
    return point;
}

CPoint& CView::localToFrame(CPoint& point) const
{
    if (auto* parent = dynamic_cast<const CViewContainer*>(pParentView))
        return parent->localToFrame(point);
    return point;
}

void CView::setBackground(CBitmap* background)
{
    if (pBackground)
        pBackground->forget();
    // The view takes its own reference to the new bitmap and does not use up the caller's. Null
    // leaves the view without a background.
    pBackground = background;
    if (pBackground)
        pBackground->remember();
    setDirty(true);
}

bool CView::removed(CView*)
{
    // Makes a second call harmless and tells the caller that nothing was detached.
    if (!bIsAttached)
        return false;
    pParentView = nullptr;
    pParentFrame = nullptr;
    bIsAttached = false;
    return true;
}

bool CView::attached(CView* parent)
{
    // A view has one parent at a time; it has to be removed before it can be attached elsewhere.
    if (bIsAttached)
        return false;
    pParentView = parent;
    pParentFrame = parent ? parent->getFrame() : nullptr;
    bIsAttached = true;
    return true;
}

KIVGUIEditorInterface* CView::getEditor() const
{
    return pParentFrame ? pParentFrame->getEditor() : nullptr;
}

bool CView::isTypeOf(const char* name) const
{
    return name && std::strcmp(name, "CView") == 0;
}

long CView::OnDragDrop(CPoint&, long) { return 0; }
void CView::HandleDrop(CPoint&, long) {}

// A view counts as its own descendant, as the walk starts with the view itself.
bool CView::isDescendantOf(const CView* view) const
{
    for (const CView* v = this; v; v = v->pParentView) {
        if (v == view)
            return true;
        // A view that is its own parent would otherwise keep this loop running for ever.
        if (v->pParentView == v)
            break;
    }
    return false;
}

// Stores a copy of the bytes, so the caller's buffer can go away. After 8 bytes have been stored,
// writing 4 replaces the first 4, and the size reported is still 8; writing 12 replaces the entry
// and reports 12.
bool CView::setAttribute(CViewAttributeID id, long bytes, const void* data)
{
    // Null data is allowed only for an empty attribute.
    if (bytes < 0 || (bytes > 0 && !data))
        return false;
    const auto* src = static_cast<const unsigned char*>(data);
    for (auto& a : attributes) {
        if (a.id != id)
            continue;
        if (static_cast<long>(a.data.size()) >= bytes) {
            // Keeps the recorded size, as stored entries always have.
            std::copy(src, src + bytes, a.data.begin());
        } else {
            // The buffer and the recorded size change together, because getAttribute copies a.size
            // bytes out of it.
            a.data.assign(src, src + bytes);
            a.size = bytes;
        }
        return true;
    }
    attributes.push_back(Attribute{id, std::vector<unsigned char>(src, src + bytes), bytes});
    return true;
}

bool CView::getAttributeSize(CViewAttributeID id, long& out) const
{
    for (const auto& a : attributes)
        if (a.id == id) {
            out = a.size;
            return true;
        }
    return false;
}

// Nothing is written when the attribute is missing, the buffer is null or too small, so outSize is
// valid only after true. getAttributeSize gives the size needed.
bool CView::getAttribute(CViewAttributeID id, long bufferSize, void* buffer, long& outSize) const
{
    for (const auto& a : attributes) {
        if (a.id != id)
            continue;
        if (a.size > bufferSize || !buffer)
            return false;
        std::memcpy(buffer, a.data.data(), static_cast<std::size_t>(a.size));
        outSize = a.size;
        return true;
    }
    return false;
}

bool CView::removeAttribute(CViewAttributeID id)
{
    auto it = std::find_if(attributes.begin(), attributes.end(),
                           [id](const Attribute& a) { return a.id == id; });
    if (it == attributes.end())
        return false;
    attributes.erase(it);
    return true;
}

// ---------------------------------------------------------------------------
// CCView

CCView::CCView(CView* view) : pView(view)
{
    // The node holds a reference of its own for as long as it is in the list. The one that came
    // with addView is separate and is dropped only when a removal is asked to forget.
    if (pView)
        pView->remember();
}

CCView::~CCView()
{
    if (pView)
        pView->forget();
}

// ---------------------------------------------------------------------------
// CViewContainer

CViewContainer::CViewContainer(const CRect& rect, CFrame* frame, CBitmap* background)
    : CView(rect)
{
    // The frame is known from the start here, before any call to attached().
    pParentFrame = frame;
    pBackground = background;
    if (pBackground)
        pBackground->remember();
    setDirty(true);
}

// Neither the children nor the offscreen context is copied; a caller that wants a full copy has to
// add the children itself.
CViewContainer::CViewContainer(const CViewContainer& other)
    : CView(other),
      backgroundColor(other.backgroundColor),
      backgroundOffset(other.backgroundOffset),
      bDrawInOffscreen(other.bDrawInOffscreen)
{
}

CViewContainer::~CViewContainer()
{
    // Must come first, while the list still exists, and gives up both the nodes' references and
    // those handed over by addView.
    removeAll(true);
    if (pOffscreenContext)
        pOffscreenContext->forget();
    pOffscreenContext = nullptr;
}

// Compares pointers among the direct children only and does not look into nested containers.
CCView* CViewContainer::findNode(CView* view) const
{
    for (CCView* n = pFirstView; n; n = n->pNext)
        if (n->pView == view)
            return n;
    return nullptr;
}

// On success the caller's reference passes to the container, which returns it when it removes the
// view with forget. On false the caller still owns the view.
bool CViewContainer::addView(CView* view)
{
    if (!view || view->isAttached() || findNode(view))
        return false;
    auto* node = new CCView(view);
    node->pPrevious = pLastView;
    if (pLastView)
        pLastView->pNext = node;
    else
        pFirstView = node;
    pLastView = node;
    // In a container that is not yet attached the child just waits in the list, and
    // CViewContainer::attached connects it later.
    if (bIsAttached) {
        view->attached(this);
        view->invalid();
    }
    return true;
}

bool CViewContainer::addView(CView* view, CRect& area, bool enabled)
{
    if (!addView(view))
        return false;
    // Done after the insertion, so a rejected view keeps its settings.
    view->setMouseEnabled(enabled);
    view->setMouseableArea(area);
    return true;
}

bool CViewContainer::addView(CView* view, CView* before)
{
    if (!view || view->isAttached() || findNode(view))
        return false;
    CCView* next = findNode(before);
    if (!next)
        next = pLastView; // an unknown 'before' goes before the last child
    if (!next)
        return addView(view); // nothing to insert before: append
    // With children A and B, inserting before B gives A, new, B. The new node copies B's back link
    // before that link is overwritten below; the other order would lose A.
    auto* node = new CCView(view);
    node->pNext = next;
    node->pPrevious = next->pPrevious;
    if (next->pPrevious)
        next->pPrevious->pNext = node;
    else
        pFirstView = node;
    next->pPrevious = node;
    if (bIsAttached) {
        view->attached(this);
        view->invalid();
    }
    return true;
}

// These pointers hold no reference, so one left behind would send the next event to a view that
// may already be gone.
void CViewContainer::forgetRoutingTo(CView* view)
{
    if (pMouseDownView == view)
        pMouseDownView = nullptr;
    if (pCurrentDragView == view)
        pCurrentDragView = nullptr;
    if (pDropView == view)
        pDropView = nullptr;
}

bool CViewContainer::removeView(CView* view, const bool& withForget)
{
    CCView* node = findNode(view);
    if (!node)
        return false;
    // Dropping the container's references may drop the last ones, yet view is still used after
    // that.
    KeepAlive keep(view);
    // Has to happen while the view is attached, as a detached view can no longer reach its parent
    // to ask for a repaint.
    view->invalid();
    if (pParentFrame)
        pParentFrame->onViewRemoved(view);
    forgetRoutingTo(view);
    // The handlers above may have changed the list; look the node up again.
    node = findNode(view);
    // Already taken out by one of the handlers, which is what the caller wanted, so the answer is
    // true.
    if (!node)
        return true;
    if (bIsAttached)
        view->removed(this);
    if (withForget)
        view->forget();
    // At either end of the list the head or tail pointer takes the place of the missing neighbour;
    // removing an only child sets both to null.
    if (node->pPrevious)
        node->pPrevious->pNext = node->pNext;
    else
        pFirstView = node->pNext;
    if (node->pNext)
        node->pNext->pPrevious = node->pPrevious;
    else
        pLastView = node->pPrevious;
    delete node;
    return true;
}

bool CViewContainer::removeAll(const bool& withForget)
{
    CCView* node = pFirstView;
    // The list is emptied before any handler runs, so code called from the loop sees a container
    // without children and cannot remove a node twice.
    pFirstView = pLastView = nullptr;
    pMouseDownView = pCurrentDragView = pDropView = nullptr;
    while (node) {
        // Read first, because the node is deleted before the loop moves on. The node's own
        // reference keeps the view valid through removed() and forget().
        CCView* next = node->pNext;
        CView* view = node->pView;
        if (pParentFrame && pParentFrame != view)
            pParentFrame->onViewRemoved(view);
        if (bIsAttached)
            view->removed(this);
        if (withForget)
            view->forget();
        delete node;
        node = next;
    }
    return true;
}

bool CViewContainer::isChild(CView* view) const
{
    return view && findNode(view) != nullptr;
}

long CViewContainer::getNbViews() const
{
    long n = 0;
    for (CCView* c = pFirstView; c; c = c->pNext)
        ++n;
    return n;
}

CView* CViewContainer::getView(long index) const
{
    if (index < 0)
        return nullptr;
    // Index 0 is the first child, the one drawn at the bottom. An index past the end runs off the
    // list and gives null.
    for (CCView* c = pFirstView; c; c = c->pNext, --index)
        if (index == 0)
            return c->pView;
    return nullptr;
}

// Takes a point in the parent's coordinates. In a container at left 100, where.h 130 becomes 30
// for the children, and a nested container at left 20 turns that into 10.
CView* CViewContainer::getViewAt(const CPoint& where, bool deep) const
{
    if (!pParentFrame || !visible)
        return nullptr;
    const CPoint local(where.h - size.left, where.v - size.top);
    for (CCView* c = pLastView; c; c = c->pPrevious) {
        CView* v = c->pView;
        if (!v->isVisible() || !insideInclusive(v->getMouseableArea(), local))
            continue;
        // The nested result is returned even when it is null, so a container hit in an empty spot
        // is not reported itself and views underneath it are not tried.
        if (deep)
            if (auto* container = asContainer(v))
                return container->getViewAt(local, deep);
        return v;
    }
    return nullptr;
}

CViewContainer* CViewContainer::getContainerAt(const CPoint& where, bool deep) const
{
    if (!pParentFrame)
        return nullptr;
    auto* self = const_cast<CViewContainer*>(this);
    const CPoint local(where.h - size.left, where.v - size.top);
    for (CCView* c = pLastView; c; c = c->pPrevious) {
        CView* v = c->pView;
        if (!v->isVisible() || !insideInclusive(v->getMouseableArea(), local))
            continue;
        auto* container = asContainer(v);
        // Without deep the answer is this container whatever the point hits. With deep the search
        // goes down until the topmost child hit is not a container.
        if (!deep || !container)
            return self;
        return container->getContainerAt(local, deep);
    }
    return self;
}

void CViewContainer::setBackgroundColor(CColor color)
{
    backgroundColor = color;
    setDirty(true);
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, CRect& rect)
{
    if (pBackground) {
        CRect oldClip;
        context->getClipRect(oldClip);
        // Cutting the clip with the existing one keeps the background from painting outside the
        // area the caller allowed.
        CRect clip = rect;
        clip.bound(oldClip);
        context->setClipRect(clip);
        // The bitmap keeps its own size and is not fitted to the container; backgroundOffset
        // selects the part of it that is shown.
        CRect r(0, 0, pBackground->getWidth(), pBackground->getHeight());
        if (bTransparencyEnabled)
            pBackground->drawTransparent(context, r, backgroundOffset);
        else
            pBackground->draw(context, r, backgroundOffset);
        context->setClipRect(oldClip);
    } else if (!(backgroundColor.alpha == 255 && bTransparencyEnabled)) {
        // Without a bitmap the area is filled with the colour, except when the colour is opaque
        // and transparency is on: then nothing is painted here.
        context->setFillColor(backgroundColor);
        context->setFrameColor(backgroundColor);
        context->setLineWidth(1);
        CRect r(0, 0, size.width(), size.height());
        context->drawRect(r, kDrawFilledAndStroked);
    }
}

void CViewContainer::useOffscreen(bool b)
{
    bDrawInOffscreen = b;
    // Turning the mode off frees the buffer at once. Turning it on creates none; that is left to
    // attached() or the first drawRect.
    if (!b && pOffscreenContext) {
        pOffscreenContext->forget();
        pOffscreenContext = nullptr;
    }
}

bool CViewContainer::advanceNextFocusView(CView* oldFocus, bool reverse)
{
    if (!pFirstView || !pParentFrame)
        return false;
    CCView* node = reverse ? pLastView : pFirstView;
    if (oldFocus) {
        // The starting point must be a direct child. The search begins with its neighbour and does
        // not wrap, so at the end of the list it returns false.
        CCView* old = findNode(oldFocus);
        if (!old)
            return false;
        node = reverse ? old->pPrevious : old->pNext;
    }
    for (; node; node = reverse ? node->pPrevious : node->pNext) {
        CView* candidate = node->pView;
        // A child is asked first whether it wants the focus itself, and only if not are its own
        // children searched, from their first or last depending on the direction.
        if (candidate->wantsFocus()) {
            // setFocusView may run code that removes the candidate, and takeFocus is still to be
            // called on it.
            KeepAlive keep(candidate);
            pParentFrame->setFocusView(candidate);
            candidate->takeFocus();
            return true;
        }
        if (auto* container = asContainer(candidate))
            if (container->advanceNextFocusView(nullptr, reverse))
                return true;
    }
    return false;
}

bool CViewContainer::invalidateDirtyViews()
{
    if (!visible)
        return true;
    // When the container itself is marked, one request for its full area covers the children, so
    // they are not visited. The flag stays set until drawRect clears it.
    if (dirty) {
        if (pParentView)
            pParentView->invalidRect(size);
        else if (pParentFrame)
            pParentFrame->invalidRect(size);
        return true;
    }
    KeepAlive keep(this);
    for (CCView* c = pFirstView; c; c = c->pNext) {
        CView* v = c->pView;
        if (!v->isDirty() || !v->isVisible())
            continue;
        // A nested container asks only for the parts that changed, while a plain view asks for its
        // whole rectangle.
        if (auto* container = asContainer(v))
            container->invalidateDirtyViews();
        else
            v->invalid();
    }
    return true;
}

// Works in this container's coordinates. With the container at left 50 and 100 wide in a frame 120
// wide, a child from 60 to 90 becomes 110 to 140, is cut to 110 to 120 and returns as 60 to 70.
CRect CViewContainer::getVisibleSize(CRect rect) const
{
    rect.bound(CRect(0, 0, size.width(), size.height()));
    // The outermost container is its own parent frame; going on from there would never end.
    if (pParentFrame == this)
        return rect;
    const CViewContainer* parent = dynamic_cast<const CViewContainer*>(pParentView);
    if (!parent)
        parent = pParentFrame;
    if (!parent)
        return rect;
    rect.offset(size.left, size.top);
    rect = parent->getVisibleSize(rect);
    rect.offset(-size.left, -size.top);
    return rect;
}

bool CViewContainer::checkUpdateRect(CView* view, const CRect& rect)
{
    return view->checkUpdate(rect) && view->isVisible();
}

// Looks for a child that is mouse-enabled and hit, with no regard to whether it is visible.
bool CViewContainer::hitTestSubViews(const CPoint& where, long buttons)
{
    const CPoint local(where.h - size.left, where.v - size.top);
    for (CCView* c = pLastView; c; c = c->pPrevious)
        if (c->pView->getMouseEnabled() && c->pView->hitTest(local, buttons))
            return true;
    return false;
}

void CViewContainer::modifyDrawContext(long save[4], CDrawContext* context)
{
    const CPoint o = context->getOffset();
    save[0] = o.h;
    save[1] = o.v;
    save[2] = 0;
    save[3] = 0;
    // The new offset adds to the old one, so nesting works: a container at left 10 inside one at
    // left 100 draws from 110. The old offset lies in save for restoreDrawContext.
    context->setOffset(CPoint(o.h + size.left, o.v + size.top));
}

void CViewContainer::restoreDrawContext(CDrawContext* context, long save[4])
{
    context->setOffset(CPoint(save[0], save[1]));
}

void CViewContainer::draw(CDrawContext* context)
{
    drawRect(context, size);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    if (!context)
        return;
    CDrawContext* target = context;
    // The offscreen picture is a buffer of the container's own size, created on first use if
    // attached() has not made it.
    if (bDrawInOffscreen) {
        if (!pOffscreenContext)
            pOffscreenContext =
                new COffscreenContext(pParentFrame, size.width(), size.height(), kBlackCColor);
        target = pOffscreenContext;
    }
    long save[4] = {0, 0, 0, 0};
    // Only direct drawing needs the origin moved. The offscreen context already starts at the
    // container's top left corner.
    if (!bDrawInOffscreen)
        modifyDrawContext(save, context);

    CRect oldClip;
    target->getClipRect(oldClip);

    // Turns the update area into the children's coordinates. For a container from 50 to 150, an
    // update from 100 to 200 is cut to 100 to 150 and becomes 50 to 100.
    CRect local = updateRect;
    local.bound(size);
    local.offset(-size.left, -size.top);
    target->setClipRect(local);

    // Has to come before the children, which are painted over it.
    drawBackgroundRect(target, local);

    KeepAlive keep(this);
    for (CCView* c = pFirstView; c; c = c->pNext) {
        CView* v = c->pView;
        if (!checkUpdateRect(v, local))
            continue;
        // The test above also lets through views that only touch the update area, so the common
        // part is worked out and an empty one skipped.
        CRect area = v->getViewSize();
        area.bound(local);
        if (area.isEmpty())
            continue;
        target->setClipRect(area);
        v->drawRect(target, area);
        // The next child must start from the full update area and not from this child's clip.
        target->setClipRect(local);
    }
    target->setClipRect(oldClip);

    if (bDrawInOffscreen) {
        CRect dest = updateRect;
        dest.bound(size);
        // The target rectangle is in the parent's coordinates, while the source point is the same
        // corner in the buffer's own coordinates.
        pOffscreenContext->copyFrom(context, dest, CPoint(local.left, local.top));
    } else {
        restoreDrawContext(context, save);
    }
    setDirty(false);
}

// A dirty child that lies wholly outside the container does not count, because repainting it would
// show nothing.
bool CViewContainer::isDirty() const
{
    if (dirty)
        return true;
    const CRect bounds(0, 0, size.width(), size.height());
    for (CCView* c = pFirstView; c; c = c->pNext) {
        if (!c->pView->isDirty())
            continue;
        CRect r = c->pView->getViewSize();
        r.bound(bounds);
        if (r.width() > 0 && r.height() > 0)
            return true;
    }
    return false;
}

void CViewContainer::invalidRect(CRect rect)
{
    if (!visible)
        return;
    // Comes in the children's coordinates and leaves in the parent's: in a container from 100 to
    // 200, a child's 20 to 40 is passed on as 120 to 140. What falls outside the container is
    // dropped.
    rect.offset(size.left, size.top);
    rect.bound(size);
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    if (pParentView)
        pParentView->invalidRect(rect);
    else if (pParentFrame && pParentFrame != this)
        pParentFrame->invalidRect(rect);
}

// Unlike the plain view's version, this one leaves the dirty flag set; drawRect clears it once the
// area has been painted.
void CViewContainer::invalid()
{
    if (!visible)
        return;
    if (pParentView)
        pParentView->invalidRect(size);
    else if (pParentFrame && pParentFrame != this)
        pParentFrame->invalidRect(size);
}

// Topmost first, and disabled views are passed over so that a view below them can take the event.
// The point must already be in this container's coordinates.
CView* CViewContainer::findHitChild(const CPoint& local, long buttons, bool needVisible) const
{
    for (CCView* c = pLastView; c; c = c->pPrevious) {
        CView* v = c->pView;
        if (!v || (needVisible && !v->isVisible()) || !v->getMouseEnabled())
            continue;
        if (v->hitTest(local, buttons))
            return v;
    }
    return nullptr;
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const long& buttons)
{
    CPoint local(where.h - size.left, where.v - size.top);
    CView* target = findHitChild(local, buttons, true);
    if (!target)
        return kMouseEventNotHandled;

    // The handlers below may remove the child or this container, and both are still used
    // afterwards.
    KeepAlive keepSelf(this);
    KeepAlive keepTarget(target);
    // A right click or a modifier reaches the control's listener first.
    if ((buttons & 0xF8) && target->isTypeOf("CControl")) {
        if (auto* control = dynamic_cast<CControl*>(target))
            if (CControlListener* listener = control->getListener())
                if (listener->controlModifierClicked(control, buttons) != 0)
                    return kMouseEventHandled;
    }
    // The child's own answer goes back up, so each container on the path makes the same decision
    // about keeping its mouse-down view.
    const CMouseEventResult result = target->onMouseDown(local, buttons);
    // A child removed during its own click does not become the mouse-down view.
    if (result == kMouseEventHandled && isChild(target))
        pMouseDownView = target;
    return result;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const long& buttons)
{
    // No hit test: the view that took the press gets the release even when the pointer is outside
    // it by now.
    CView* view = pMouseDownView;
    if (!view)
        return kMouseEventNotHandled;
    KeepAlive keepSelf(this);
    KeepAlive keepView(view);
    CPoint local(where.h - size.left, where.v - size.top);
    // The child's answer is not used, because the gesture ends here in either case.
    view->onMouseUp(local, buttons);
    pMouseDownView = nullptr;
    return kMouseEventHandled;
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const long& buttons)
{
    CView* view = pMouseDownView;
    if (!view)
        return kMouseEventNotHandled;
    KeepAlive keepSelf(this);
    KeepAlive keepView(view);
    CPoint local(where.h - size.left, where.v - size.top);
    // A child stays the target only as long as it answers kMouseEventHandled; another answer ends
    // the drag for it.
    if (view->onMouseMoved(local, buttons) == kMouseEventHandled)
        return kMouseEventHandled;
    // Checked again because the handler may have removed the view or started another press.
    if (pMouseDownView == view)
        pMouseDownView = nullptr;
    return kMouseEventNotHandled;
}

// A wheel event without an axis is treated as vertical, so both overloads share one path to the
// child.
bool CViewContainer::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    return onWheel(where, kMouseWheelAxisY, distance, buttons);
}

bool CViewContainer::onWheel(const CPoint& where, const CMouseWheelAxis& axis,
                             const float& distance, const long& buttons)
{
    // getViewAt does its own conversion, so it gets the point unchanged and only the child gets
    // the local one. It does not look at the mouse-enabled flag; a control such as CRockerSwitch
    // checks that itself.
    CView* view = getViewAt(where, false);
    if (!view)
        return false;
    KeepAlive keep(view);
    const CPoint local(where.h - size.left, where.v - size.top);
    return view->onWheel(local, axis, distance, buttons);
}

long CViewContainer::onKeyDown(VstKeyCode& key)
{
    KeepAlive keep(this);
    for (CCView* c = pLastView; c; c = c->pPrevious) {
        const long r = c->pView->onKeyDown(key);
        // -1 means not used. The first child, from the top down, that answers otherwise takes the
        // key, and the rest do not see it.
        if (r != -1)
            return r;
    }
    return -1;
}

long CViewContainer::onKeyUp(VstKeyCode& key)
{
    KeepAlive keep(this);
    for (CCView* c = pLastView; c; c = c->pPrevious) {
        const long r = c->pView->onKeyUp(key);
        if (r != -1)
            return r;
    }
    return -1;
}

bool CViewContainer::onDrop(CDragContainer* drag, const CPoint& where)
{
    if (!pParentFrame)
        return false;
    KeepAlive keep(this);
    const CPoint local(where.h - size.left, where.v - size.top);
    CView* view = getViewAt(where, false);
    // The drop may land on another view than the last move did; the earlier one has to hear that
    // the drag has left it.
    if (view != pCurrentDragView) {
        if (pCurrentDragView)
            pCurrentDragView->onDragLeave(drag, local);
        pCurrentDragView = view;
    }
    bool result = false;
    if (view) {
        KeepAlive keepView(view);
        result = view->onDrop(drag, local);
        // Sent after the drop whether or not it was accepted, so the view can end its hover state
        // in one place.
        view->onDragLeave(drag, local);
    }
    pCurrentDragView = nullptr;
    return result;
}

void CViewContainer::onDragEnter(CDragContainer* drag, const CPoint& where)
{
    if (!pParentFrame)
        return;
    const CPoint local(where.h - size.left, where.v - size.top);
    // A view still recorded from before is told to leave first, so enter and leave stay paired.
    if (pCurrentDragView)
        pCurrentDragView->onDragLeave(drag, local);
    pCurrentDragView = getViewAt(where, false);
    if (pCurrentDragView)
        pCurrentDragView->onDragEnter(drag, local);
}

void CViewContainer::onDragLeave(CDragContainer* drag, const CPoint& where)
{
    if (!pParentFrame)
        return;
    const CPoint local(where.h - size.left, where.v - size.top);
    if (pCurrentDragView)
        pCurrentDragView->onDragLeave(drag, local);
    pCurrentDragView = nullptr;
}

void CViewContainer::onDragMove(CDragContainer* drag, const CPoint& where)
{
    if (!pParentFrame)
        return;
    const CPoint local(where.h - size.left, where.v - size.top);
    CView* view = getViewAt(where, false);
    if (view != pCurrentDragView) {
        if (pCurrentDragView)
            pCurrentDragView->onDragLeave(drag, local);
        // On a change of view the new one gets an enter in place of a move; its first onDragMove
        // comes with the next event.
        if (view)
            view->onDragEnter(drag, local);
        pCurrentDragView = view;
    } else if (pCurrentDragView) {
        pCurrentDragView->onDragMove(drag, local);
    }
}

void CViewContainer::setViewSize(CRect& rect, bool invalidate)
{
    if (rect == size)
        return;
    // Kept because the children are adjusted by the difference between the old and new size, not
    // from the new size itself.
    const CRect old = size;
    CView::setViewSize(rect, invalidate);

    const long dw = size.width() - old.width();
    const long dh = size.height() - old.height();
    if (dw != 0 || dh != 0) {
        const long n = getNbViews();
        long i = 0;
        for (CCView* c = pFirstView; c; c = c->pNext, ++i) {
            CView* v = c->pView;
            const long flags = v->getAutosizeFlags();
            CRect vs = v->getViewSize();
            CRect ma = v->getMouseableArea();
            const CRect oldVs = vs;
            const CRect oldMa = ma;
            if (autosizeFlags & kAutosizeColumn) {
                // Spreads the added width evenly: 3 children and 30 more pixels give a step of 10,
                // so the first grows by 10, the second also moves by 10 and the third by 20.
                // Whole-number division leaves a remainder unused, such as 2 pixels out of 32.
                const long step = dw / n;
                vs.offset(i * step, 0);
                vs.right += step;
                ma.offset(i * step, 0);
                ma.right += step;
            } else if (dw != 0 && (flags & kAutosizeRight)) {
                vs.right += dw;
                ma.right += dw;
                // Tied to the right edge alone, a child moves along without changing its width;
                // tied to both sides, it keeps its left edge and stretches.
                if (!(flags & kAutosizeLeft)) {
                    vs.left += dw;
                    ma.left += dw;
                }
            }
            if (autosizeFlags & kAutosizeRow) {
                // The same sharing out for the height: child i moves down by i steps and grows by
                // one.
                const long step = dh / n;
                vs.offset(0, i * step);
                vs.bottom += step;
                ma.offset(0, i * step);
                ma.bottom += step;
            } else if (dh != 0 && (flags & kAutosizeBottom)) {
                vs.bottom += dh;
                ma.bottom += dh;
                if (!(flags & kAutosizeTop)) {
                    vs.top += dh;
                    ma.top += dh;
                }
            }
            if (vs != oldVs || ma != oldMa) {
                // For a nested container this call adjusts its children in turn. The mouseable
                // area has to be set as well, because CView::setViewSize leaves it alone.
                v->setViewSize(vs, true);
                v->setMouseableArea(ma);
            }
        }
    }
    parentSizeChanged();
    if (pOffscreenContext) {
        // The buffer has a fixed size, so it is replaced by one that fits the new rectangle.
        pOffscreenContext->forget();
        pOffscreenContext =
            new COffscreenContext(pParentFrame, size.width(), size.height(), kBlackCColor);
    }
}

void CViewContainer::parentSizeChanged()
{
    for (CCView* c = pFirstView; c; c = c->pNext)
        c->pView->parentSizeChanged();
}

// Each container on the way up takes off its own origin; the order does not matter, as the offsets
// simply add up.
CPoint& CViewContainer::frameToLocal(CPoint& point) const
{
    point.offset(-size.left, -size.top);
    if (auto* parent = dynamic_cast<const CViewContainer*>(pParentView))
        return parent->frameToLocal(point);
    return point;
}

CPoint& CViewContainer::localToFrame(CPoint& point) const
{
    point.offset(size.left, size.top);
    if (auto* parent = dynamic_cast<const CViewContainer*>(pParentView))
        return parent->localToFrame(point);
    return point;
}

void CViewContainer::looseFocus()
{
    for (CCView* c = pFirstView; c; c = c->pNext)
        c->pView->looseFocus();
}

void CViewContainer::takeFocus()
{
    for (CCView* c = pFirstView; c; c = c->pNext)
        c->pView->takeFocus();
}

bool CViewContainer::removed(CView* parent)
{
    if (pOffscreenContext) {
        pOffscreenContext->forget();
        pOffscreenContext = nullptr;
    }
    // Cleared before the children are detached, and even when this container was not attached
    // itself; the base call then reports false.
    pParentFrame = nullptr;
    for (CCView* c = pFirstView; c; c = c->pNext)
        c->pView->removed(this);
    return CView::removed(parent);
}

bool CViewContainer::attached(CView* parent)
{
    CFrame* frame = parent ? parent->getFrame() : nullptr;
    if (bDrawInOffscreen && !pOffscreenContext)
        pOffscreenContext = new COffscreenContext(frame, size.width(), size.height(), kBlackCColor);
    // Must be set before the loop, since a child being attached asks its parent for the frame.
    pParentFrame = frame;
    for (CCView* c = pFirstView; c; c = c->pNext)
        c->pView->attached(this);
    // Checked only now, so a repeated call still refreshes the frame and attaches children that
    // are not attached yet, but reports false.
    if (bIsAttached)
        return false;
    pParentView = parent;
    bIsAttached = true;
    return true;
}

bool CViewContainer::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CViewContainer") == 0) || CView::isTypeOf(name);
}

CMessageResult CViewContainer::notify(CBaseObject*, const char* message)
{
    // Compares the pointers and not the text, so the sender has to pass the constant itself.
    return message == kMsgCheckIfViewContainer ? kMessageNotified : kMessageUnknown;
}

// Does nothing when the drag is still over the same child, so a child is told to leave only on a
// real change.
void CViewContainer::leaveDropView(const CPoint& local, const CView* next)
{
    if (!pDropView || pDropView == next)
        return;
    CView* left = pDropView;
    // Cleared before the call, so a handler that comes back into this container does not send the
    // same leave twice.
    pDropView = nullptr;
    KeepAlive keep(left);
    CPoint p = local;
    left->OnDragDrop(p, 0);
}

long CViewContainer::OnDragDrop(CPoint& where, long state)
{
    CPoint local(where.h - size.left, where.v - size.top);
    KeepAlive keep(this);
    // State 0: the drag has gone on from this container, so it has from the
    // child under it too.
    CView* found = state != 0 ? findHitChild(local, state, false) : nullptr;
    leaveDropView(local, found);
    // Returns 2 when no child lies under the drag and 1 when one does. The child's own answer is
    // not passed up.
    if (!found)
        return 2;
    CPoint p = local;
    found->OnDragDrop(p, 2);
    // The child may have been removed in its handler and must then not be remembered.
    if (isChild(found))
        pDropView = found;
    return 1;
}

void CViewContainer::HandleDrop(CPoint& where, long data)
{
    CPoint local(where.h - size.left, where.v - size.top);
    KeepAlive keep(this);
    CView* found = findHitChild(local, data, false);
    // The drag ends here: a child it hovered that does not take the drop
    // hears that it left, and none stays the drop view.
    leaveDropView(local, found);
    pDropView = nullptr;
    // The child that takes the drop gets HandleDrop instead of a leave, since leaveDropView passes
    // over it.
    if (found) {
        KeepAlive keepFound(found);
        found->HandleDrop(local, data);
    }
}

} // namespace KIVGUI
