// A screenshot against the reference picture kept in the tree: renewed
// from the screenshot when KIV_UPDATE_REFERENCE is set, else compared pixel
// by pixel with a small tolerance (antialiased text may differ by a few
// levels between builds).
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kivtest {

// Loads both PNG files through cairo, checks that each has the asked size, then counts the pixels
// that differ and allows a small number of them. Failures are non-fatal expectations, so the
// surfaces are released on every path through the checks.
inline void expectLikeReference(const std::filesystem::path& shot,
                                const std::filesystem::path& reference, int width, int height)
{
    // Any value counts, even an empty one. The comparison still runs afterwards, against the fresh
    // copy.
    if (std::getenv("KIV_UPDATE_REFERENCE"))
        std::filesystem::copy_file(shot, reference,
                                   std::filesystem::copy_options::overwrite_existing);
    cairo_surface_t* got = cairo_image_surface_create_from_png(shot.c_str());
    cairo_surface_t* ref = cairo_image_surface_create_from_png(reference.c_str());
    // Cairo reports an unreadable file through the surface's status, not a null pointer. Checking
    // both sizes keeps the loops below inside both pixel buffers.
    const bool sized = cairo_surface_status(got) == CAIRO_STATUS_SUCCESS &&
                       cairo_surface_status(ref) == CAIRO_STATUS_SUCCESS &&
                       cairo_image_surface_get_width(ref) == width &&
                       cairo_image_surface_get_height(ref) == height &&
                       cairo_image_surface_get_width(got) == width &&
                       cairo_image_surface_get_height(got) == height;
    EXPECT_TRUE(sized) << reference << " or " << shot << " missing or not " << width << " x "
                       << height;
    int differing = 0;
    if (sized) {
        const int gs = cairo_image_surface_get_stride(got);
        const int rs = cairo_image_surface_get_stride(ref);
        const unsigned char* g = cairo_image_surface_get_data(got);
        const unsigned char* r = cairo_image_surface_get_data(ref);
        // Rows are stepped by each surface's own stride. The fourth byte is not compared; 100
        // against 124 passes, 100 against 125 counts.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(g[y * gs + x * 4 + c] - r[y * rs + x * 4 + c]) > 24) {
                        ++differing;
                        break;
                    }
    }
    cairo_surface_destroy(got);
    cairo_surface_destroy(ref);
    // With a failed size check the count stays 0, so only that check reports.
    EXPECT_LE(differing, 60) << "against " << reference << "; see " << shot;
}

} // namespace kivtest
