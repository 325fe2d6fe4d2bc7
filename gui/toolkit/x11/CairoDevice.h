// cairo keeps state of its own for each X connection it draws on (fonts
// uploaded to the server among it). A window layer finishes that device
// before it closes the connection, through a surface made on it for the
// purpose.
//
// The thread closing the connection.
#pragma once

#include "gui/toolkit/CairoText.h"

#include <cairo.h>

namespace KIVGUI::x11 {

// Finishes the device of probe (a surface on the closing connection) and
// destroys probe.
inline void finishCairoDevice(cairo_surface_t* probe)
{
    // The connection's glyphs go with its device: not while another thread
    // draws text with the same fonts.
    const auto textLock = lockCairoText();
    if (cairo_device_t* device = cairo_surface_get_device(probe)) {
        cairo_device_reference(device);
        cairo_surface_destroy(probe);
        cairo_device_finish(device);
        cairo_device_destroy(device);
    } else {
        cairo_surface_destroy(probe);
    }
}

} // namespace KIVGUI::x11
