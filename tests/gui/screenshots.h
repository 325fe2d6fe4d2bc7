// Screenshots of X windows as PNG files, and their comparison with a
// reference picture kept in the tree.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace kivtest {

// Writes the area (x, y, width, height) of window w as an RGB PNG; false
// when the window could not be read or the file not written.
inline bool saveWindowPng(Display* display, Window w, int x, int y, int width, int height, const char* path)
{
    XImage* image = XGetImage(display, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* pixels = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            *reinterpret_cast<std::uint32_t*>(pixels + row * stride + col * 4) =
                static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
    cairo_surface_mark_dirty(png);
    const bool ok = cairo_surface_write_to_png(png, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(png);
    XDestroyImage(image);
    return ok;
}

// Compares two pictures; a pixel differs when a channel is off by more
// than 48, and up to 2 % of the pixels may (text drawn by other fonts).
// "" when they match, else what differs.
inline std::string compareWithReference(const char* shot, const char* reference)
{
    cairo_surface_t* a = cairo_image_surface_create_from_png(shot);
    cairo_surface_t* b = cairo_image_surface_create_from_png(reference);
    std::string problem;
    if (cairo_surface_status(a) || cairo_surface_status(b)) {
        problem = std::string("cannot read ") + (cairo_surface_status(a) ? shot : reference);
    } else if (cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
               cairo_image_surface_get_height(a) != cairo_image_surface_get_height(b)) {
        problem = "the sizes differ";
    } else {
        const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        long differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto at = [x, y](cairo_surface_t* s) {
                    return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                                   y * cairo_image_surface_get_stride(s) + x * 4);
                };
                const std::uint32_t p = at(a), q = at(b);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 48) {
                        ++differing;
                        break;
                    }
            }
        if (differing * 50 > static_cast<long>(w) * h)
            problem = std::to_string(differing) + " of " + std::to_string(w * h) + " pixels differ";
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return problem;
}

} // namespace kivtest
