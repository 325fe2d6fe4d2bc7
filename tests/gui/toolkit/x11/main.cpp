// The X11 layer's test program: runs the tests, then releases the font and
// drawing libraries' process-wide caches so that the leak checker sees only
// what our code still holds.
#include "gui/toolkit/CFontDesc.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

// cairo keeps a record per X display, made by the first xlib surface on
// it; once text has been drawn on that display the record outlives the
// display's closing and every cleanup cairo offers, and with it the fonts it
// used keep fontconfig's configuration alive past FcFini. Both are the
// libraries' own allocations (our windows, pixmaps and cursors are counted
// by the layer and checked by the tests), so they alone are not reported.
// The suppressions need whole allocation stacks (cairo has no frame pointers
// for the fast unwinder to follow).
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
// The first antialiased stroke, path fill and image drawn on an X display
// (blended, or with its transparent colour cut out) make one allocation
// each inside cairo that its device's finish does not release either
// (three per display, however often they are drawn again);
// the same drawing on image surfaces is checked for leaks by the toolkit's
// own tests.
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
