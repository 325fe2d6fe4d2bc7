// The X11 layer's test program: runs the tests, then releases the font and
// drawing libraries' process-wide caches so that the leak checker sees only
// what our code still holds (it leaves the libraries' own per-display
// allocations alone).
#include "gui/toolkit/CFontDesc.h"
#include "gui/x11_leak_suppressions.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    KIVGUI::CFontDesc::cleanup();
    cairo_debug_reset_static_data();
    FcFini();
    return result;
}
