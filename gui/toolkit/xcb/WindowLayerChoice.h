// Which window layer a frame of this build lives on: the 32-bit bundle's
// frames take the XCB layer, unless CFrame::setCocoaMode(true) asked for
// the Xlib layer; the 64-bit bundle's take the Xlib layer. The editor
// installs the chosen layer (setWindowLayer) before it makes its frame.
//
// UI thread only.
#pragma once

#include "gui/toolkit/IWindowLayer.h"

namespace KIVGUI {

enum class WindowLayerKind
{
    kXlib,
    kXcb,
};

WindowLayerKind windowLayerKindFor(bool cocoaMode, bool bundle32);
// The kind for this build and the frame's switch now.
WindowLayerKind currentWindowLayerKind();
// The layer of a kind, one per process, on $DISPLAY.
IWindowLayer& windowLayerOf(WindowLayerKind kind);
IWindowLayer& platformWindowLayer();

} // namespace KIVGUI
