// Compares two pictures as the GUI tests do (a pixel differs when a channel
// is off by more than 48; up to 2 % may): exit 0 when alike, else 1 with
// the difference said. Given an area X Y W H, only that area is compared
// and at most one pixel in a thousand of it may differ (the two window
// layers' edges of antialiased shapes): what it shows is text a user reads
// (the browser's rows), where a row missing or another name is several
// hundred pixels.
#include "gui/screenshots.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string compareArea(const char* shot, const char* reference, int x0, int y0, int w, int h)
{
    cairo_surface_t* a = cairo_image_surface_create_from_png(shot);
    cairo_surface_t* b = cairo_image_surface_create_from_png(reference);
    std::string problem;
    if (cairo_surface_status(a) || cairo_surface_status(b)) {
        problem = std::string("cannot read ") + (cairo_surface_status(a) ? shot : reference);
    } else if (cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
               cairo_image_surface_get_height(a) != cairo_image_surface_get_height(b)) {
        problem = "the sizes differ";
    } else if (x0 < 0 || y0 < 0 || w <= 0 || h <= 0 || x0 + w > cairo_image_surface_get_width(a) ||
               y0 + h > cairo_image_surface_get_height(a)) {
        problem = "the area is not inside the pictures";
    } else {
        long differing = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                auto at = [x, y](cairo_surface_t* s) {
                    return *reinterpret_cast<const std::uint32_t*>(
                        cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) +
                        x * 4);
                };
                const std::uint32_t p = at(a), q = at(b);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 48) {
                        ++differing;
                        break;
                    }
            }
        if (differing * 1000 > static_cast<long>(w) * h)
            problem = std::to_string(differing) + " of " + std::to_string(w * h) +
                      " pixels of the area differ";
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return problem;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: png_compare SHOT REFERENCE [X Y W H]\n");
        return 2;
    }
    const std::string problem =
        argc == 3 ? kivtest::compareWithReference(argv[1], argv[2])
                  : compareArea(argv[1], argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                                std::atoi(argv[5]), std::atoi(argv[6]));
    if (!problem.empty()) {
        std::printf("%s\n", problem.c_str());
        return 1;
    }
    std::printf("alike\n");
    return 0;
}
