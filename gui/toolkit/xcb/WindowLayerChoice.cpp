#include "gui/toolkit/xcb/WindowLayerChoice.h"

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/xcb/XcbWindowLayer.h"

namespace KIVGUI {

WindowLayerKind windowLayerKindFor(bool cocoaMode, bool bundle32)
{
    return bundle32 && !cocoaMode ? WindowLayerKind::kXcb : WindowLayerKind::kXlib;
}

WindowLayerKind currentWindowLayerKind()
{
    return windowLayerKindFor(CFrame::getCocoaMode(), sizeof(void*) == 4);
}

IWindowLayer& windowLayerOf(WindowLayerKind kind)
{
    // The layers keep no display of their own: each view opens its own
    // connection, so one object of each kind serves every instance.
    static X11WindowLayer xlib;
    static XcbWindowLayer xcb;
    if (kind == WindowLayerKind::kXcb)
        return xcb;
    return xlib;
}

IWindowLayer& platformWindowLayer()
{
    return windowLayerOf(currentWindowLayerKind());
}

} // namespace KIVGUI
