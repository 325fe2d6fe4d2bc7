// The editor's X11 test program: runs the tests, then releases the font and
// drawing libraries' process-wide caches so that the leak checker sees only
// what our code still holds.
#include "gui/toolkit/CFontDesc.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

// As in the window layer's tests: cairo keeps a record per X display, and
// the first stroke, fill and image drawn on a display make one allocation
// each inside cairo that nothing releases (three per display). The editor
// draws its images through drawTransparent as well as drawAlphaBlend.
// Whole allocation stacks are needed to match them.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:cairo_xlib_surface_create\n"
           "leak:FcInitLoadConfigAndFonts\n"
           "leak:KIVGUI::CDrawContext::curveTo\n"
           "leak:KIVGUI::CDrawContext::strokeAndFill\n"
           "leak:KIVGUI::CBitmap::drawAlphaBlend\n"
           "leak:KIVGUI::CBitmap::drawTransparent\n";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    KIVGUI::CFontDesc::cleanup();
    cairo_debug_reset_static_data();
    FcFini();
    return result;
}
