// The sanitizers' settings for test programs that draw on X displays.
// Include in one source file of the program (it defines the sanitizer's
// hooks), which must be linked with -rdynamic for the hooks to be found.
//
// cairo keeps a record per X display, made by the first xlib surface on it;
// once text has been drawn on that display the record outlives the display's
// closing and every cleanup cairo offers, and with it the fonts it used keep
// fontconfig's configuration alive past FcFini. Both are the libraries' own
// allocations (our windows, pixmaps and cursors are counted by the window
// layer and checked by the tests), so they alone are not reported. The
// suppressions need whole allocation stacks (cairo has no frame pointers for
// the fast unwinder to follow).
#pragma once

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
// The first antialiased stroke, path fill and image painted on an X display
// make one allocation each inside cairo that its device's finish does not
// release either (three per display, however often they are drawn again);
// the same drawing on image surfaces is checked for leaks by the toolkit's
// own tests.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:cairo_xlib_surface_create\n"
           "leak:FcInitLoadConfigAndFonts\n"
           "leak:KIVGUI::CDrawContext::curveTo\n"
           "leak:KIVGUI::CDrawContext::strokeAndFill\n"
           "leak:KIVGUI::CBitmap::drawAlphaBlend\n"
           "leak:KIVGUI::CBitmap::drawTransparent\n"
           "leak:cairo_paint\n";
}
// The thread checker sees only what instrumented code does. cairo takes its
// own locks (a display's device, its font and glyph caches) in an order that
// differs from one call to another, a cycle cairo guards against itself; and
// fontconfig and cairo make their locks and caches with atomic operations of
// their own, which the checker cannot see, so the first use of such a lock
// on another thread looks like a race. Our own locks and data are still
// checked (editors of several instances share only the fonts).
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:libcairo.so\n"
           "race:libfontconfig.so\n"
           "race:libcairo.so\n";
}
