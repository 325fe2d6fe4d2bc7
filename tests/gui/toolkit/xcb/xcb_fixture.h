// The fixtures of the Xlib layer's Xvfb tests with the XCB layer under them.
#pragma once

#include "gui/toolkit/x11/x11_fixture.h"
#include "gui/toolkit/xcb/XcbWindowLayer.h"

#include <memory>

namespace kivx11 {

template <class Base>
class OnXcb : public Base
{
protected:
    std::unique_ptr<KIVGUI::IWindowLayer> makeLayer() const override
    {
        return std::make_unique<KIVGUI::XcbWindowLayer>(server().display().c_str());
    }
    Window nativeWindow(void* view) const override
    {
        return KIVGUI::XcbWindowLayer::nativeWindow(view);
    }
    void syncFrame() const override
    {
        KIVGUI::XcbWindowLayer::sync(this->editorFrame()->getPlatformView());
    }
};

} // namespace kivx11
