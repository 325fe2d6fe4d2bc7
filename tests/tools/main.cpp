// The tools' test program: runs the tests, then releases the drawing and
// font libraries' process-wide caches (wavcheck's pictures draw text), so
// that the leak checker sees only what our code still holds.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    cairo_debug_reset_static_data();
    FcFini();
    return result;
}
