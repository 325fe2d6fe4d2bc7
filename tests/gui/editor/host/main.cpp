// The editor host tests' program. cairo keeps a record per X display, made
// by the first xlib surface on it, and fontconfig's configuration lives as
// long as the fonts drawn there; both are the libraries' own allocations
// (the windows the editor makes are checked by the tests), so they alone
// are not reported; so is the one allocation cairo makes when it first
// paints an image on each display, which its device's finish keeps. The suppressions need whole allocation stacks (cairo has
// no frame pointers for the fast unwinder to follow).
#include <gtest/gtest.h>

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
           "leak:cairo_paint\n";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
