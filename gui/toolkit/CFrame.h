// The root of the view tree and its link to the host window: keyboard focus,
// the modal view, the view under the mouse, idle redraw of dirty views and
// the edit notifications to the editor.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KIVGUI {

class CFrame;
class KIVGUIEditorInterface;

class IMouseObserver
{
public:
    virtual ~IMouseObserver() = default;
    virtual void onMouseEntered(CView* view, CFrame* frame) = 0;
    virtual void onMouseExited(CView* view, CFrame* frame) = 0;
    virtual void onMouseMoved(CFrame* frame, const CPoint& where) = 0;
    virtual void onMouseDown(CFrame* frame, const CPoint& where) = 0;
};

// Something that runs beside the frame's window and must end with it (a
// file chooser whose helper program is still open).
class IFrameCompanion
{
public:
    virtual ~IFrameCompanion() = default;
    // The frame is being destroyed; it forgets the companion afterwards.
    virtual void frameClosing(CFrame* frame) = 0;
};

class CFrame : public CViewContainer
{
public:
    // With a parent view the window layer makes the platform view at once and
    // the frame moves to the origin.
    CFrame(const CRect& size, void* parentView, KIVGUIEditorInterface* editor);
    CFrame(const CFrame& other);
    ~CFrame() override;

    virtual bool isOpen() const { return bOpenFlag; }
    // Handles the window's pending events, fires due timers, turns dirty
    // views into invalidations and paints them.
    virtual void idle();
    virtual void doIdleStuff();
    // Milliseconds of the monotonic clock, wrapping at 2^32; subtract two
    // readings as unsigned 32-bit values (ticksBetween) to get an interval.
    virtual std::uint32_t getTicks() const;
    static std::uint32_t ticksBetween(std::uint32_t earlier, std::uint32_t later)
    {
        return later - earlier;
    }
    virtual long getKnobMode() const;
    virtual bool setPosition(long x, long y);
    virtual bool getPosition(long& x, long& y) const;
    virtual bool setSize(long width, long height);
    virtual bool getSize(CRect* rect) const;
    virtual bool getSize(CRect& rect) const { return getSize(&rect); }
    virtual bool setModalView(CView* view);
    virtual CView* getModalView() const { return pModalView; }
    virtual void beginEdit(long index);
    virtual void endEdit(long index);
    virtual bool getCurrentMouseLocation(CPoint& where) const;
    virtual long getCurrentMouseButtons() const;
    virtual void setCursor(CCursorType type);
    virtual void setFocusView(CView* view);
    virtual CView* getFocusView() const { return pFocusView; }
    virtual void onViewRemoved(CView* view);
    virtual bool setDropActive(bool val)
    {
        bDropActive = val;
        return true;
    }
    virtual bool isDropActive() const { return bDropActive; }
    virtual void setOpenFlag(bool val) { bOpenFlag = val; }
    virtual bool getOpenFlag() const { return bOpenFlag; }
    virtual void invalidate(const CRect& rect);
    virtual IMouseObserver* getMouseObserver() const { return pMouseObserver; }
    virtual void setMouseObserver(IMouseObserver* observer) { pMouseObserver = observer; }

    // Companions are told, newest first, when the frame is destroyed; one
    // removes itself when it ends first.
    void addCompanion(IFrameCompanion* companion);
    void removeCompanion(IFrameCompanion* companion);

    bool initFrame(void* parent);
    // The process's window layer switch, false at load: set, the 32-bit
    // bundle's frames take the Xlib layer instead of its XCB layer
    // (platformWindowLayer, gui/toolkit/xcb/WindowLayerChoice.h). Nothing in
    // the plug-in sets it.
    static void setCocoaMode(bool cocoa);
    static bool getCocoaMode();
    // The frame draw context (remembered) or a new one; the caller forgets it.
    CDrawContext* createDrawContext();
    void scrollRect(const CRect& rect, const CPoint& distance);
    void* getSystemWindow() const { return pSystemWindow; }
    KIVGUIEditorInterface* getEditor() const override { return pEditor; }
    void* getPlatformView() const { return pPlatformView; }
    CView* getMouseOverView() const { return pMouseOverView; }

    // A context the window layer keeps between paints (remembered); null
    // drops it.
    void setFrameDrawContext(CDrawContext* context);
    CDrawContext* getFrameDrawContext() const { return pFrameContext; }
    bool isFirstDraw() const { return bFirstDraw; }

    // The editor's settings from its host wrapper.
    void SetXYOffsets(float x, float y)
    {
        fXOffset = x;
        fYOffset = y;
    }
    float getXOffset() const { return fXOffset; }
    float getYOffset() const { return fYOffset; }
    // While set, drawing on this frame is not clipped to the context's clip.
    void SetRTAS(bool b) { bSkipClipping = b; }
    bool getSkipClipping() const { return bSkipClipping; }

    // A drag of a file path that started on a view; the window layer turns it
    // into a platform drag.
    void StartDrag(CPoint& where, std::string& text);
    bool isDragPending() const { return bDragPending; }
    const std::string& getDragText() const { return dragText; }
    void clearPendingDrag()
    {
        bDragPending = false;
        dragText.clear();
    }

    // The pad view under a drag of the program's own drop hooks.
    void setDropTarget(CView* view) { pDropTarget = view; }
    CView* getDropTarget() const { return pDropTarget; }

    // CViewContainer / CView
    bool removeView(CView* view, const bool& withForget = true) override;
    bool removeAll(const bool& withForget = true) override;
    bool advanceNextFocusView(CView* oldFocus, bool reverse = false) override;
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void invalidRect(CRect rect) override;
    void invalid() override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const long& buttons) override;
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    void setViewSize(CRect& rect, bool invalid = true) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CFrame(*this); }

private:
    bool bSkipClipping = false;
    float fYOffset = 0;
    float fXOffset = 0;
    bool bDragPending = false;
    std::string dragText;
    CView* pDropTarget = nullptr;
    KIVGUIEditorInterface* pEditor = nullptr;
    IMouseObserver* pMouseObserver = nullptr;
    void* pSystemWindow = nullptr;
    CView* pModalView = nullptr;
    CView* pFocusView = nullptr;
    CView* pMouseOverView = nullptr;
    bool bFirstDraw = true;
    bool bOpenFlag = true;
    bool bDropActive = false;
    void* pPlatformView = nullptr;
    CDrawContext* pFrameContext = nullptr;
    std::vector<IFrameCompanion*> companions;
};

} // namespace KIVGUI
