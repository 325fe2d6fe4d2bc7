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

// The pixels of two pictures that differ: a pixel differs when a channel is
// off by more than 48.
struct PixelDifference
{
    std::string problem; // why the pictures could not be compared; "" when they were
    long differing = 0;
    long pixels = 0; // how many were compared
};

// Compares the area (x0, y0, w, h) of two pictures, or the whole of them
// when whole is set.
inline PixelDifference differingPixels(const char* shot, const char* reference, bool whole, int x0, int y0, int w,
                                       int h)
{
    cairo_surface_t* a = cairo_image_surface_create_from_png(shot);
    cairo_surface_t* b = cairo_image_surface_create_from_png(reference);
    PixelDifference result;
    if (cairo_surface_status(a) || cairo_surface_status(b)) {
        result.problem = std::string("cannot read ") + (cairo_surface_status(a) ? shot : reference);
    } else if (cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
               cairo_image_surface_get_height(a) != cairo_image_surface_get_height(b)) {
        result.problem = "the sizes differ";
    } else if (!whole && (x0 < 0 || y0 < 0 || w <= 0 || h <= 0 || x0 + w > cairo_image_surface_get_width(a) ||
                          y0 + h > cairo_image_surface_get_height(a))) {
        result.problem = "the area is not inside the pictures";
    } else {
        if (whole) {
            x0 = y0 = 0;
            w = cairo_image_surface_get_width(a);
            h = cairo_image_surface_get_height(a);
        }
        result.pixels = static_cast<long>(w) * h;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                auto at = [x, y](cairo_surface_t* s) {
                    return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                                   y * cairo_image_surface_get_stride(s) + x * 4);
                };
                const std::uint32_t p = at(a), q = at(b);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 48) {
                        ++result.differing;
                        break;
                    }
            }
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return result;
}

// Compares two pictures; up to 2 % of the pixels may differ (text drawn by
// other fonts). "" when they match, else what differs.
inline std::string compareWithReference(const char* shot, const char* reference)
{
    const PixelDifference d = differingPixels(shot, reference, true, 0, 0, 0, 0);
    if (!d.problem.empty())
        return d.problem;
    if (d.differing * 50 > d.pixels)
        return std::to_string(d.differing) + " of " + std::to_string(d.pixels) + " pixels differ";
    return "";
}

} // namespace kivtest
