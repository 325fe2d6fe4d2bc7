// The view tree: views and the containers that own, draw and route events to
// them. The frame (CFrame.h) is the root container.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CColor.h"
#include "gui/toolkit/CRect.h"

#include <cstdint>
#include <vector>

namespace KIVGUI {

// Declares a tree of views in which a container is itself a view, so containers nest to any depth.
// The base class supplies per-view state, default event handlers and a small attribute store; the
// container overrides drawing, most of the event handlers and the coordinate conversions so that
// it can deal with its children. Children sit in a doubly linked list of nodes that hold
// references, while separate plain pointers remember which child a running mouse, drag or drop
// sequence belongs to. Those pointers have to be cleared when a view leaves the tree.
class CBitmap;
class CDrawContext;
class CFrame;
class COffscreenContext;
class KIVGUIEditorInterface;

using CViewAttributeID = std::uint32_t;

// A four-character attribute id, first character in the top byte.
constexpr CViewAttributeID makeViewAttributeID(const char (&code)[5])
{
    // The parameter type accepts only arrays of five chars, so a literal of any length other than
    // four characters fails to compile. Each char goes through unsigned char first, because a
    // negative char would otherwise sign-extend and set all the bits above its own byte. For
    // "cttw" the bytes 0x63, 0x74, 0x74 and 0x77 combine to 0x63747477.
    return (CViewAttributeID(static_cast<unsigned char>(code[0])) << 24) |
           (CViewAttributeID(static_cast<unsigned char>(code[1])) << 16) |
           (CViewAttributeID(static_cast<unsigned char>(code[2])) << 8) |
           CViewAttributeID(static_cast<unsigned char>(code[3]));
}
// Where the window layer keeps a frame's tooltip window.
inline constexpr CViewAttributeID kCocoaTooltipWindowAttribute = makeViewAttributeID("cttw");

class CView : public CBaseObject
{
public:
    explicit CView(const CRect& size);
    CView(const CView& other);
    CView& operator=(const CView&) = delete;
    ~CView() override;

    virtual void draw(CDrawContext* context);
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    virtual bool checkUpdate(const CRect& rect) const;
    virtual bool isDirty() const { return dirty; }
    // Only stores the flag and requests no redraw. CViewContainer overrides isDirty() but not this
    // setter, so calling it with false on a container leaves the flags of the children as they
    // were.
    virtual void setDirty(bool state = true) { dirty = state; }
    virtual void invalidRect(CRect rect);
    virtual void invalid();
    virtual void setVisible(bool state);
    bool isVisible() const { return visible; }

    // The point is a non-const reference in the button and move handlers, so a handler can change
    // the caller's copy. Pass a temporary copy if the original position is needed afterwards.
    virtual CMouseEventResult onMouseDown(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseEntered(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const long& buttons);
    // Mouseable area with all four edges inclusive; the buttons are ignored.
    virtual bool hitTest(const CPoint& where, long buttons = -1);
    virtual bool onWheel(const CPoint& where, const float& distance, const long& buttons);
    // Both wheel overloads share one name, so a subclass that overrides just one hides the other
    // from calls made through the subclass type. CViewContainer overrides the two together.
    virtual bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                         const long& buttons);
    virtual void setMouseEnabled(bool state = true) { mouseEnabled = state; }
    virtual bool getMouseEnabled() const { return mouseEnabled; }
    // The mouseable area is kept apart from the view size, so setting it neither moves nor resizes
    // the view.
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    virtual CRect& getMouseableArea(CRect& rect) const;
    virtual const CRect& getMouseableArea() const { return mouseableArea; }

    virtual bool onDrop(CDragContainer* drag, const CPoint& where);
    virtual void onDragEnter(CDragContainer* drag, const CPoint& where);
    virtual void onDragLeave(CDragContainer* drag, const CPoint& where);
    virtual void onDragMove(CDragContainer* drag, const CPoint& where);

    virtual long onKeyDown(VstKeyCode& key);
    virtual long onKeyUp(VstKeyCode& key);

    virtual void setViewSize(CRect& rect, bool invalid = true);
    virtual CRect& getViewSize(CRect& rect) const;
    // The reference points at the member itself and follows later size changes. Copy the rectangle
    // if the old value must survive a resize.
    virtual const CRect& getViewSize() const { return size; }
    virtual CRect getVisibleSize() const;
    virtual void parentSizeChanged() {}
    virtual CPoint& frameToLocal(CPoint& point) const;
    virtual CPoint& localToFrame(CPoint& point) const;
    virtual void setAutosizeFlags(long flags) { autosizeFlags = flags; }
    virtual long getAutosizeFlags() const { return autosizeFlags; }

    virtual void looseFocus() {}
    virtual void takeFocus() {}
    virtual bool wantsFocus() const { return bWantsFocus; }
    virtual void setWantsFocus(bool state) { bWantsFocus = state; }

    virtual void setBackground(CBitmap* background);
    virtual CBitmap* getBackground() const { return pBackground; }
    // Stores the flag without invalidating, so a change made while the view is on screen needs a
    // separate invalid() call to be sure of a repaint.
    virtual void setTransparency(bool val) { bTransparencyEnabled = val; }
    virtual bool getTransparency() const { return bTransparencyEnabled; }

    virtual bool removed(CView* parent);
    virtual bool attached(CView* parent);
    virtual KIVGUIEditorInterface* getEditor() const;
    virtual bool isTypeOf(const char* name) const;
    // Each subclass has to override this with its own type. An inherited version would build a
    // plain CView and drop everything the subclass adds.
    virtual CView* newCopy() const { return new CView(*this); }

    // The program's own drag-and-drop hooks: state 2 while a drag hovers over
    // the view, 0 when it moves on to a sibling.
    virtual long OnDragDrop(CPoint& where, long state);
    virtual void HandleDrop(CPoint& where, long data);

    bool isAttached() const { return bIsAttached; }
    CFrame* getFrame() const { return pParentFrame; }
    CView* getParentView() const { return pParentView; }
    // Whether this view is view or lies inside it.
    bool isDescendantOf(const CView* view) const;

    bool setAttribute(CViewAttributeID id, long size, const void* data);
    bool getAttributeSize(CViewAttributeID id, long& size) const;
    // The capacity goes in through bufferSize and the length comes back through outSize.
    // getAttributeSize() can be asked first to find out how large a buffer to provide.
    bool getAttribute(CViewAttributeID id, long bufferSize, void* buffer, long& outSize) const;
    bool removeAttribute(CViewAttributeID id);

protected:
    CRect size;
    CRect mouseableArea;
    CFrame* pParentFrame = nullptr;
    CView* pParentView = nullptr;
    bool dirty = false;
    bool mouseEnabled = true;
    bool bTransparencyEnabled = false;
    bool bWantsFocus = false;
    bool bIsAttached = false;
    bool visible = true;
    long autosizeFlags = 0;
    CBitmap* pBackground = nullptr;

    // The bytes live in a vector, so copying an entry duplicates its contents and the two copies
    // can then change independently.
    struct Attribute
    {
        CViewAttributeID id;
        std::vector<unsigned char> data;
        long size;
    };
    std::vector<Attribute> attributes;
};

// One node of a container's child list; it holds a reference on its view.
struct CCView
{
    explicit CCView(CView* view);
    ~CCView();
    CCView(const CCView&) = delete;
    CCView& operator=(const CCView&) = delete;

    CView* pView;
    // Null marks the end of the list in this direction, as pPrevious does in the other.
    CCView* pNext = nullptr;
    CCView* pPrevious = nullptr;
};

class CViewContainer : public CView
{
public:
    CViewContainer(const CRect& size, CFrame* frame, CBitmap* background = nullptr);
    CViewContainer(const CViewContainer& other);
    ~CViewContainer() override;

    virtual bool addView(CView* view);
    virtual bool addView(CView* view, CRect& mouseableArea, bool mouseEnabled = true);
    virtual bool addView(CView* view, CView* before);
    virtual bool removeView(CView* view, const bool& withForget = true);
    virtual bool removeAll(const bool& withForget = true);
    virtual bool isChild(CView* view) const;
    virtual long getNbViews() const;
    // The children form a linked list with no index, so reaching a position means walking nodes.
    // To visit all the children, following pNext is cheaper than calling this in a loop.
    virtual CView* getView(long index) const;
    // The defaults differ between the two lookups: this one has deep off, whereas getContainerAt()
    // has it on. Pass the argument explicitly where nesting matters.
    virtual CView* getViewAt(const CPoint& where, bool deep = false) const;
    virtual CViewContainer* getContainerAt(const CPoint& where, bool deep = true) const;
    virtual void setBackgroundColor(CColor color);
    virtual CColor getBackgroundColor() const { return backgroundColor; }
    virtual void setBackgroundOffset(const CPoint& p) { backgroundOffset = p; }
    virtual const CPoint& getBackgroundOffset() const { return backgroundOffset; }
    virtual void drawBackgroundRect(CDrawContext* context, CRect& rect);
    virtual void useOffscreen(bool b);
    virtual bool advanceNextFocusView(CView* oldFocus, bool reverse = false);
    virtual bool invalidateDirtyViews();
    virtual CRect getVisibleSize(CRect rect) const;
    // Drops the pointer without sending the view OnDragDrop() with state 0, unlike
    // leaveDropView(). A view that still shows hover feedback is not told that the drag has gone.
    virtual void ResetDragDropView() { pDropView = nullptr; }
    virtual bool checkUpdateRect(CView* view, const CRect& rect);
    virtual bool hitTestSubViews(const CPoint& where, long buttons = -1);

    // An array parameter is really a pointer, so the compiler does not check the length: the
    // caller must supply room for four longs. Hand the same array, unchanged, to
    // restoreDrawContext() once drawing is done, and note that the two methods take their
    // arguments in opposite order.
    void modifyDrawContext(long save[4], CDrawContext* context);
    void restoreDrawContext(CDrawContext* context, long save[4]);

    // CView
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    bool isDirty() const override;
    void invalidRect(CRect rect) override;
    void invalid() override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const long& buttons) override;
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void onDragLeave(CDragContainer* drag, const CPoint& where) override;
    void onDragMove(CDragContainer* drag, const CPoint& where) override;
    void setViewSize(CRect& rect, bool invalid = true) override;
    // The overload taking a rectangle hides the inherited version without arguments. Overriding it
    // here and forwarding to the base keeps both callable on a container.
    CRect getVisibleSize() const override { return CView::getVisibleSize(); }
    void parentSizeChanged() override;
    CPoint& frameToLocal(CPoint& point) const override;
    CPoint& localToFrame(CPoint& point) const override;
    void looseFocus() override;
    void takeFocus() override;
    bool removed(CView* parent) override;
    bool attached(CView* parent) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CViewContainer(*this); }
    CMessageResult notify(CBaseObject* sender, const char* message) override;
    long OnDragDrop(CPoint& where, long state) override;
    void HandleDrop(CPoint& where, long data) override;

    CView* getMouseDownView() const { return pMouseDownView; }
    CView* getDragView() const { return pCurrentDragView; }
    CView* getDropView() const { return pDropView; }
    bool getUseOffscreen() const { return bDrawInOffscreen; }
    COffscreenContext* getOffscreenContext() const { return pOffscreenContext; }

protected:
    // Clears every routing pointer that refers to view or to a view inside it.
    void forgetRoutingTo(CView* view);
    // Returns the node rather than the view, which gives the caller the links needed to unlink it
    // or to insert beside it.
    CCView* findNode(CView* view) const;
    CView* findHitChild(const CPoint& local, long buttons, bool needVisible) const;
    // A drag of the drop hooks went on from the drop view to next (null:
    // to no child): the drop view, unless it is next, gets state 0 and is
    // forgotten.
    void leaveDropView(const CPoint& local, const CView* next);

    // Both ends are null while the container is empty, and with a single child both point to the
    // same node. Code that inserts or removes at either end must update these along with the
    // neighbouring links.
    CCView* pFirstView = nullptr;
    CCView* pLastView = nullptr;
    COffscreenContext* pOffscreenContext = nullptr;
    CColor backgroundColor = kBlackCColor;
    CPoint backgroundOffset;
    bool bDrawInOffscreen = false;
    // These three track separate sequences and can refer to different children at the same time.
    // They are plain pointers, so a view must be passed to forgetRoutingTo() before it goes away,
    // or the next event would be sent to a destroyed object.
    CView* pCurrentDragView = nullptr;
    CView* pMouseDownView = nullptr;
    CView* pDropView = nullptr;
};

} // namespace KIVGUI
