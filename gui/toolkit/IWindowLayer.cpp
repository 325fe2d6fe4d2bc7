/*
 * Forwards the toolkit's free window functions to the layer installed for the process. Each
 * wrapper asks windowLayer() anew, which gives the installed layer or, while none is set, a
 * built-in one that makes no views. A view or field handle therefore goes to the layer in place at
 * the time of the call, so handles must not outlive a change of layer.
 */
#include "gui/toolkit/IWindowLayer.h"

#include <poll.h>

#include <algorithm>
#include <atomic>

namespace KIVGUI {

namespace {

// Makes no platform views: frames built without a window layer work
// headless, with invalidation, cursor and pointer calls doing nothing.
class NullWindowLayer : public IWindowLayer
{
public:
    void* createNSView(CFrame*, const CRect&) override { return nullptr; }
    void destroyNSView(void*) override {}
    void invalidNSViewRect(void*, const CRect&) override {}
    void resizeNSView(void*, const CRect&) override {}
    // Leaves the rectangle as it was, so a caller must fill it beforehand.
    void getSizeOfNSView(void*, CRect*) override {}
    bool nsViewGetCurrentMouseLocation(void*, CPoint&) override { return false; }
    void nsViewSetMouseCursor(CCursorType) override {}
    void nsViewScrollRect(void*, const CRect&, const CPoint&) override {}
    int currentMouseButton() override { return 0; }
    int currentModifiers() override { return 0; }
};

NullWindowLayer gNullLayer;
// Every instance installs the same stateless layer; atomic so that
// instances opening editors on different UI threads do not race.
std::atomic<IWindowLayer*> gLayer{nullptr};

} // namespace

void IWindowLayer::waitForNSViewEvents(void* /*view*/, long timeoutMs)
{
    // With no descriptors poll only sleeps. A negative timeout would make it wait without end, and
    // a long above the int range would not survive the cast: -5 becomes 0, 3000000000 becomes
    // 2147483647.
    poll(nullptr, 0, static_cast<int>(std::clamp(timeoutMs, 0L, 2147483647L)));
}

void setWindowLayer(IWindowLayer* layer)
{
    // Swaps the pointer only: the previous layer is neither deleted nor told.
    gLayer = layer;
}

IWindowLayer* installedWindowLayer()
{
    // Null passes through here, so a caller can tell that no layer is installed.
    return gLayer;
}

IWindowLayer& windowLayer()
{
    // Loaded once, so that the test and the dereference see the same pointer even if another
    // thread stores in between.
    IWindowLayer* layer = gLayer.load();
    return layer ? *layer : gNullLayer;
}

void* createNSView(CFrame* frame, const CRect& size)
{
    return windowLayer().createNSView(frame, size);
}
void destroyNSView(void* view)
{
    windowLayer().destroyNSView(view);
}
void invalidNSViewRect(void* view, const CRect& rect)
{
    windowLayer().invalidNSViewRect(view, rect);
}
void resizeNSView(void* view, const CRect& rect)
{
    windowLayer().resizeNSView(view, rect);
}
void getSizeOfNSView(void* view, CRect* rect)
{
    windowLayer().getSizeOfNSView(view, rect);
}
bool nsViewGetCurrentMouseLocation(void* view, CPoint& point)
{
    return windowLayer().nsViewGetCurrentMouseLocation(view, point);
}
void nsViewSetMouseCursor(CCursorType type)
{
    windowLayer().nsViewSetMouseCursor(type);
}
void nsViewScrollRect(void* view, const CRect& rect, const CPoint& distance)
{
    windowLayer().nsViewScrollRect(view, rect, distance);
}

void postRedrawRequest(void* view, const CRect& rect)
{
    windowLayer().postRedrawRequest(view, rect);
}

long showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu)
{
    // Without an installed layer this looks like a cancelled menu: -1, with null stored through
    // chosenMenu.
    return windowLayer().showNSContextMenu(menu, chosenMenu);
}
void* addNSTextField(CFrame* frame, ITextEditModel* edit)
{
    return windowLayer().addNSTextField(frame, edit);
}
void removeNSTextField(void* field)
{
    windowLayer().removeNSTextField(field);
}
void moveNSTextField(void* field, ITextEditModel* edit)
{
    windowLayer().moveNSTextField(field, edit);
}
long getNSTextFieldText(void* field, char* buffer, long maxLength)
{
    return windowLayer().getNSTextFieldText(field, buffer, maxLength);
}
void nsViewSetTooltip(CView* view, const char* text)
{
    windowLayer().nsViewSetTooltip(view, text);
}
void nsViewRemoveTooltip(CView* view, bool immediately)
{
    windowLayer().nsViewRemoveTooltip(view, immediately);
}
bool GetMouseCocoa(double& x, double& y)
{
    return windowLayer().GetMouseCocoa(x, y);
}
void nsViewHidePointer(void* view, bool hide)
{
    windowLayer().nsViewHidePointer(view, hide);
}
void nsViewWarpPointer(void* view, double x, double y)
{
    windowLayer().nsViewWarpPointer(view, x, y);
}

} // namespace KIVGUI
