/*
 * Forms the root of a view tree: it routes mouse, wheel and key input to views, and ties the tree
 * to a platform window. It tracks the focused, hovered, pressed and modal views as plain pointers,
 * which onViewRemoved clears when a view leaves the tree. An open modal view takes precedence for
 * mouse and wheel input, while keys go to the focus view first. idle drives the regular cycle of
 * window events, timers, invalidation and painting. Handlers may remove views or close the editor,
 * so calls into them are mostly wrapped in KeepAlive, and state is read again afterwards.
 */
#include "gui/toolkit/CFrame.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/IWindowLayer.h"
#include "gui/toolkit/KIVGUIEditorInterface.h"
#include "gui/toolkit/UiClock.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace KIVGUI {

namespace {

// One per UI thread (editors of several instances may run on several):
// guards against looseFocus or notify handlers that set the focus again
// while a focus change runs.
thread_local bool gFocusChangeInProgress = false;

} // namespace

namespace {
std::atomic<bool> gCocoaMode{false}; // UI thread; atomic so that no instance races another
}

void CFrame::setCocoaMode(bool cocoa)
{
    gCocoaMode = cocoa;
}

bool CFrame::getCocoaMode()
{
    return gCocoaMode;
}

CFrame::CFrame(const CRect& rect, void* parentView, KIVGUIEditorInterface* editor)
    : CViewContainer(rect, nullptr, nullptr), pEditor(editor)
{
    // The frame is the root, so it is its own parent frame and counts as attached from the start.
    pParentFrame = this;
    bIsAttached = true;
    if (parentView)
        initFrame(parentView);
}

// The copy takes over the settings and the system window pointer, but not the platform view, the
// draw context, the companions, a pending drag or the tracked views. It therefore starts with no
// platform view of its own.
CFrame::CFrame(const CFrame& other)
    : CViewContainer(other),
      bSkipClipping(other.bSkipClipping),
      fYOffset(other.fYOffset),
      fXOffset(other.fXOffset),
      pEditor(other.pEditor),
      pMouseObserver(other.pMouseObserver),
      pSystemWindow(other.pSystemWindow),
      bOpenFlag(other.bOpenFlag),
      bDropActive(other.bDropActive)
{
    pParentFrame = this;
    bIsAttached = true;
}

CFrame::~CFrame()
{
    // What runs beside the window ends first, while the frame is whole.
    while (!companions.empty()) {
        // The companion leaves the list before it is called, so it may call removeCompanion from
        // frameClosing without harm, and the loop still ends.
        IFrameCompanion* companion = companions.back();
        companions.pop_back();
        companion->frameClosing(this);
    }
    // The modal view is taken out without a forget, as setModalView(nullptr) does, so that
    // removeAll(true) below does not release it.
    if (pModalView)
        removeView(pModalView, false);
    clearPendingDrag();
    if (pPlatformView)
        setCursor(kCursorDefault);
    bDropActive = false;
    setFrameDrawContext(nullptr);
    pDropTarget = nullptr;
    pModalView = pFocusView = pMouseOverView = nullptr;
    removeAll(true);
    pParentFrame = nullptr;
    // The platform view goes last, so calls such as invalidRect that arrive while the views are
    // being removed still find a valid one.
    if (pPlatformView)
        destroyNSView(pPlatformView);
    pPlatformView = nullptr;
}

void CFrame::addCompanion(IFrameCompanion* companion)
{
    if (companion && std::find(companions.begin(), companions.end(), companion) == companions.end())
        companions.push_back(companion);
}

void CFrame::removeCompanion(IFrameCompanion* companion)
{
    companions.erase(std::remove(companions.begin(), companions.end(), companion), companions.end());
}

bool CFrame::initFrame(void* parent)
{
    if (!parent)
        return false;
    pSystemWindow = parent;
    pDropTarget = nullptr;
    // The platform view gets the rectangle as the caller gave it, and only then does the frame
    // move to its own origin. A frame at left 10, top 20, 100 wide and 50 high is created there,
    // then keeps 0, 0 with the same width and height.
    pPlatformView = createNSView(this, size);
    size.moveTo(0, 0);
    mouseableArea = size;
    setDropActive(true);
    return true;
}

void CFrame::idle()
{
    KeepAlive keepSelf(this); // a timer's or event's handler may close the editor
    if (pPlatformView)
        windowLayer().pumpNSViewEvents(pPlatformView);
    // Timers run before the dirty views are collected, so what a timer changes is painted in this
    // same pass.
    UiTimerScheduler::instance().service();
    if (bOpenFlag)
        invalidateDirtyViews();
    if (pPlatformView)
        windowLayer().paintNSView(pPlatformView);
}

void CFrame::doIdleStuff()
{
    if (pFrameContext)
        pFrameContext->synchronizeCGContext();
    if (pEditor)
        pEditor->doIdleStuff();
}

std::uint32_t CFrame::getTicks() const
{
    // The cast drops the upper bits, and unsigned subtraction makes up for it: from 4294967290 to
    // 4, ticksBetween gives 10.
    return static_cast<std::uint32_t>(uiClock().nowMs());
}

long CFrame::getKnobMode() const
{
    return pEditor ? pEditor->getKnobMode() : 0;
}

bool CFrame::setPosition(long, long)
{
    return false;
}

bool CFrame::getPosition(long&, long&) const
{
    return bOpenFlag && !pPlatformView;
}

bool CFrame::setSize(long width, long height)
{
    // False also means that the size is already the requested one, so it does not by itself signal
    // an error.
    if (!bOpenFlag || (width == size.width() && height == size.height()))
        return false;
    CRect newSize(size.left, size.top, size.left + width, size.top + height);
    if (pPlatformView)
        resizeNSView(pPlatformView, newSize);
    CViewContainer::setViewSize(newSize, true);
    return true;
}

bool CFrame::getSize(CRect* rect) const
{
    if (!bOpenFlag || !rect)
        return false;
    if (pPlatformView)
        getSizeOfNSView(pPlatformView, rect);
    else
        *rect = size;
    return true;
}

void CFrame::setViewSize(CRect& rect, bool invalidate)
{
    CViewContainer::setViewSize(rect, invalidate);
}

bool CFrame::setModalView(CView* view)
{
    if (!view) {
        if (CView* modal = pModalView) {
            // Cleared before the removal, so code that runs during it no longer sees a modal view.
            pModalView = nullptr;
            removeView(modal, false);
        }
        return true;
    }
    // One modal view at a time, and it must not be in a tree yet; to swap views, call
    // setModalView(nullptr) first.
    if (pModalView || view->isAttached())
        return false;
    // Set before addView so that code run while the view is being attached already finds it as the
    // modal view; undone if adding fails.
    pModalView = view;
    const bool added = addView(view);
    if (!added)
        pModalView = nullptr;
    return added;
}

void CFrame::beginEdit(long index)
{
    if (pEditor)
        pEditor->beginEdit(index);
}

void CFrame::endEdit(long index)
{
    if (pEditor)
        pEditor->endEdit(index);
}

bool CFrame::getCurrentMouseLocation(CPoint& where) const
{
    return pPlatformView && nsViewGetCurrentMouseLocation(pPlatformView, where);
}

long CFrame::getCurrentMouseButtons() const
{
    long buttons = 0;
    switch (windowLayer().currentMouseButton()) {
    case 1: buttons = kLButton; break;
    case 2: buttons = kRButton; break;
    case 3: buttons = kMButton; break;
    case 4: buttons = kButton4; break;
    case 5: buttons = kButton5; break;
    default: break;
    }
    // The modifier names cross over here: the layer's Command becomes kControl and its Control
    // becomes kApple.
    const int mods = windowLayer().currentModifiers();
    if (mods & IWindowLayer::kModCommand)
        buttons |= kControl;
    if (mods & IWindowLayer::kModShift)
        buttons |= kShift;
    if (mods & IWindowLayer::kModOption)
        buttons |= kAlt;
    if (mods & IWindowLayer::kModControl)
        buttons |= kApple;
    // Control-click is a right click.
    if ((buttons & (kLButton | kApple)) == (kLButton | kApple)) {
        // Other flags survive the change: left button with Control and Shift ends up as kRButton |
        // kShift.
        buttons &= ~(kLButton | kApple);
        buttons |= kRButton;
    }
    return buttons;
}

void CFrame::setCursor(CCursorType type)
{
    if (pPlatformView)
        nsViewSetMouseCursor(type);
}

void CFrame::setFocusView(CView* view)
{
    // A request made from a handler during a focus change is dropped, not queued, so the outer
    // change decides where the focus ends up.
    if (view == pFocusView || gFocusChangeInProgress)
        return;
    gFocusChangeInProgress = true;
    KeepAlive keepSelf(this);
    CView* old = pFocusView;
    KeepAlive keepOld(old);
    // Stored before anyone is told, so a handler that calls getFocusView already gets the new
    // view. The old one is held by keepOld, since a handler may remove it.
    pFocusView = view;
    if (view && view->wantsFocus()) {
        view->setDirty(true);
        // The containers between the view and the frame are notified from the inside out; the
        // frame itself is left out.
        for (CView* p = view->getParentView(); p && p != this; p = p->getParentView())
            p->notify(view, kMsgNewFocusView);
    }
    if (old) {
        if (old->wantsFocus()) {
            old->setDirty(true);
            for (CView* p = old->getParentView(); p && p != this; p = p->getParentView())
                p->notify(old, kMsgOldFocusView);
        }
        // Called even when the old view no longer wants focus; only the redraw and the
        // notifications depend on that.
        old->looseFocus();
    }
    gFocusChangeInProgress = false;
}

void CFrame::onViewRemoved(CView* view)
{
    if (!view)
        return;
    // The removed view takes everything inside it along: clear any reference
    // to it or to one of its descendants.
    auto inside = [view](CView* v) { return v && v->isDescendantOf(view); };
    if (inside(pMouseOverView))
        pMouseOverView = nullptr;
    // The pointer is cleared directly rather than through setFocusView, so a view being removed
    // gets no looseFocus call from here.
    if (inside(pFocusView))
        pFocusView = nullptr;
    if (inside(pModalView))
        pModalView = nullptr;
    if (inside(pMouseDownView))
        pMouseDownView = nullptr;
    if (inside(pDropTarget))
        pDropTarget = nullptr;
}

void CFrame::invalidate(const CRect& rect)
{
    // This only marks the frame's direct children; the repaint is requested later, when idle calls
    // invalidateDirtyViews. invalidRect, by contrast, goes to the platform view at once.
    for (CCView* c = pFirstView; c; c = c->pNext)
        if (c->pView->checkUpdate(rect))
            c->pView->setDirty(true);
}

CDrawContext* CFrame::createDrawContext()
{
    // Either way the caller receives exactly one reference: an extra one on the kept context, or
    // the initial one of a new context. A single forget is right in both cases.
    if (pFrameContext) {
        pFrameContext->remember();
        return pFrameContext;
    }
    return new CDrawContext(this, nullptr, pSystemWindow);
}

void CFrame::setFrameDrawContext(CDrawContext* context)
{
    // The new context is remembered before the old one is forgotten, so setting the same context
    // again cannot release it in between.
    if (context)
        context->remember();
    if (pFrameContext)
        pFrameContext->forget();
    pFrameContext = context;
}

void CFrame::scrollRect(const CRect& rect, const CPoint& distance)
{
    if (pPlatformView)
        nsViewScrollRect(pPlatformView, rect, distance);
    else
        invalidRect(rect);
}

void CFrame::StartDrag(CPoint&, std::string& text)
{
    // Only a note of the drag is kept here; flag and text stay until clearPendingDrag.
    bDragPending = true;
    dragText = text;
}

bool CFrame::removeView(CView* view, const bool& withForget)
{
    if (view && view == pModalView)
        pModalView = nullptr;
    return CViewContainer::removeView(view, withForget);
}

bool CFrame::removeAll(const bool& withForget)
{
    pModalView = nullptr;
    pFocusView = nullptr;
    pMouseOverView = nullptr;
    return CViewContainer::removeAll(withForget);
}

bool CFrame::advanceNextFocusView(CView* oldFocus, bool reverse)
{
    // While a modal view is open, focus stays within it. A container walks its own children; a
    // single view takes the focus once, and the next request returns false.
    if (pModalView) {
        if (auto* container = dynamic_cast<CViewContainer*>(pModalView))
            return container->advanceNextFocusView(oldFocus, reverse);
        if (oldFocus == pModalView)
            return false;
        setFocusView(pModalView);
        return true;
    }
    if (!oldFocus)
        oldFocus = pFocusView;
    if (!oldFocus)
        return CViewContainer::advanceNextFocusView(nullptr, reverse);

    // Climb from the focus view's container; each enclosing container walks
    // on from the child that holds the old focus.
    CView* child = oldFocus;
    // For a view F inside A inside B inside the frame, A is asked to go on from F, then B from A,
    // and finally the frame from B. The first container that finds a view ends the climb.
    CView* parent = oldFocus->getParentView();
    while (parent && parent != this) {
        auto* container = dynamic_cast<CViewContainer*>(parent);
        if (!container)
            break;
        if (container->advanceNextFocusView(child, reverse))
            return true;
        child = parent;
        parent = parent->getParentView();
    }
    // The climb stopped short of the frame, so child may be an intermediate container; start again
    // from the old focus view.
    if (parent != this)
        child = oldFocus;
    if (CViewContainer::advanceNextFocusView(child, reverse))
        return true;
    // Tab past the last focusable view leaves no focus.
    setFocusView(nullptr);
    return false;
}

void CFrame::draw(CDrawContext* context)
{
    drawRect(context, size);
}

void CFrame::drawRect(CDrawContext* context, const CRect& updateRect)
{
    bFirstDraw = false;
    CDrawContext* ctx = context;
    // Both branches leave one reference to release, which the forget at the end does.
    if (ctx)
        ctx->remember();
    else
        ctx = createDrawContext();
    KeepAlive keepSelf(this);
    CRect oldClip;
    ctx->getClipRect(oldClip);
    // Drawing is limited to the update area within the clip already set, and the old clip is put
    // back afterwards. An empty update area skips the drawing but still goes through that cleanup.
    CRect clip = updateRect;
    clip.bound(oldClip);
    ctx->setClipRect(clip);
    if (updateRect.width() > 0 && updateRect.height() > 0)
        CViewContainer::drawRect(ctx, updateRect);
    ctx->setClipRect(oldClip);
    ctx->forget();
}

void CFrame::invalidRect(CRect rect)
{
    if (visible && pPlatformView)
        invalidNSViewRect(pPlatformView, rect);
}

void CFrame::invalid()
{
    invalidRect(size);
    // The whole frame has just been invalidated, so the flag need not cause another round.
    dirty = false;
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const long& buttons)
{
    KeepAlive keepSelf(this);
    pMouseDownView = nullptr;
    // Every click takes the keyboard focus away, wherever it lands.
    if (pFocusView)
        setFocusView(nullptr);
    // A press ends the hover state: the view gets its exit now, and the next hover move enters a
    // view afresh.
    if (CView* over = pMouseOverView) {
        KeepAlive keep(over);
        CPoint local = where;
        over->frameToLocal(local);
        over->onMouseExited(local, buttons);
        if (pMouseObserver)
            pMouseObserver->onMouseExited(over, this);
        pMouseOverView = nullptr;
    }
    if (pMouseObserver)
        pMouseObserver->onMouseDown(this, where);

    // With a modal view open, a click outside it reaches no other view and is reported as not
    // handled.
    if (CView* modal = pModalView) {
        if (!modal->hitTest(where, buttons))
            return kMouseEventNotHandled;
        KeepAlive keep(modal);
        if (modal->onMouseDown(where, buttons) == kMouseEventHandled) {
            // The handler may have closed the modal view, so it becomes the pressed view only if
            // it is still the modal one.
            if (pModalView == modal)
                pMouseDownView = modal;
            return kMouseEventHandled;
        }
        return kMouseEventNotHandled;
    }
    return CViewContainer::onMouseDown(where, buttons);
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const long& buttons)
{
    return CViewContainer::onMouseUp(where, buttons);
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const long& buttons)
{
    KeepAlive keepSelf(this);
    if (pMouseObserver)
        pMouseObserver->onMouseMoved(this, where);
    // The modal view receives every move, and the hover tracking below is suspended while it is
    // open.
    if (CView* modal = pModalView) {
        KeepAlive keep(modal);
        return modal->onMouseMoved(where, buttons);
    }
    // During a press the move goes first to the base class; only if it is not handled there does
    // hover tracking go on.
    if (pMouseDownView) {
        if (CViewContainer::onMouseMoved(where, buttons) == kMouseEventHandled)
            return kMouseEventHandled;
    }
    CView* view = getViewAt(where, true);
    KeepAlive keepView(view);
    if (view == pMouseOverView) {
        if (!view)
            return kMouseEventNotHandled;
        CPoint local = where;
        view->frameToLocal(local);
        // Moves within the hovered view are passed on with no buttons set, whatever the caller
        // reported.
        const long hover = 0;
        return view->onMouseMoved(local, hover);
    }
    // The old view gets its exit before the new one is entered, so at most one view is hovered at
    // a time.
    if (CView* old = pMouseOverView) {
        KeepAlive keep(old);
        CPoint local = where;
        old->frameToLocal(local);
        old->onMouseExited(local, buttons);
        if (pMouseObserver)
            pMouseObserver->onMouseExited(old, this);
        pMouseOverView = nullptr;
    }
    // The exit handler may have removed the new view.
    if (view && view->isAttached() && view->isDescendantOf(this)) {
        CPoint local = where;
        view->frameToLocal(local);
        view->onMouseEntered(local, buttons);
        // The enter handler may remove its own view; recording it then would leave a pointer to a
        // view outside the tree.
        if (view->isAttached()) {
            pMouseOverView = view;
            if (pMouseObserver)
                pMouseObserver->onMouseEntered(view, this);
        }
    }
    return kMouseEventHandled;
}

CMouseEventResult CFrame::onMouseExited(CPoint& where, const long& buttons)
{
    // Sends the exit still owed to the hovered view, so that each recorded enter is matched by one
    // exit.
    if (CView* over = pMouseOverView) {
        KeepAlive keep(over);
        CPoint local = where;
        over->frameToLocal(local);
        over->onMouseExited(local, buttons);
        if (pMouseObserver)
            pMouseObserver->onMouseExited(over, this);
        pMouseOverView = nullptr;
    }
    return kMouseEventHandled;
}

bool CFrame::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    // A wheel event without an axis counts as vertical.
    return onWheel(where, kMouseWheelAxisY, distance, buttons);
}

bool CFrame::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                     const long& buttons)
{
    // No wheel during a mouse drag.
    if (pMouseDownView)
        return false;
    // The modal view takes the wheel wherever the pointer is.
    CView* target = pModalView ? pModalView : getViewAt(where, false);
    if (!target)
        return false;
    KeepAlive keep(target);
    return target->onWheel(where, axis, distance, buttons);
}

long CFrame::onKeyDown(VstKeyCode& key)
{
    KeepAlive keepSelf(this);
    // -1 stands for "not handled". The focus view is asked first, then the modal view, and any
    // other result ends the search.
    long result = -1;
    if (CView* focus = pFocusView) {
        KeepAlive keep(focus);
        result = focus->onKeyDown(key);
    }
    // pModalView is read only now, because the focus view's handler may have opened or closed a
    // modal view.
    if (result == -1 && pModalView) {
        KeepAlive keep(pModalView);
        result = pModalView->onKeyDown(key);
    }
    if (result != -1)
        return result;
    // Tab moves the focus only if no view used the key; Shift reverses the direction. When there
    // is no further view to focus, the result is -1, so the key counts as not handled.
    if (key.virt == VKEY_TAB)
        return advanceNextFocusView(pFocusView, (key.modifier & MODIFIER_SHIFT) != 0) ? 1 : -1;
    return -1;
}

long CFrame::onKeyUp(VstKeyCode& key)
{
    KeepAlive keepSelf(this);
    // Same order as onKeyDown, but without the Tab step, so one keystroke moves the focus only
    // once.
    long result = -1;
    if (CView* focus = pFocusView) {
        KeepAlive keep(focus);
        result = focus->onKeyUp(key);
    }
    if (result == -1 && pModalView) {
        KeepAlive keep(pModalView);
        result = pModalView->onKeyUp(key);
    }
    return result;
}

bool CFrame::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CFrame") == 0) || CViewContainer::isTypeOf(name);
}

} // namespace KIVGUI
