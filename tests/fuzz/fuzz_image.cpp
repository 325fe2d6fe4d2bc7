// The bitmap file reader (decodeImageFile) on PNG, BMP and JPEG bytes as a
// bundle's resource folder might hold them.
//
// What must hold: an image comes back only within the size bounds, as a
// premultiplied ARGB32 image (no colour above its alpha), fully opaque when
// the file has no alpha channel.
#include "fuzz_support.h"

#include "gui/toolkit/ImageFile.h"

#include <cairo.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr long kMaxSide = 32767;
    const KIVGUI::DecodedImage decoded =
        KIVGUI::decodeImageFile(kivfuzz::AsString(data, size), kMaxSide);
    cairo_surface_t* image = decoded.image;
    if (!image)
        return 0;
    KIV_FUZZ_CHECK(cairo_surface_status(image) == CAIRO_STATUS_SUCCESS);
    KIV_FUZZ_CHECK(cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32);
    const int w = cairo_image_surface_get_width(image);
    const int h = cairo_image_surface_get_height(image);
    KIV_FUZZ_CHECK(w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide);
    KIV_FUZZ_CHECK(static_cast<long long>(w) * h <= KIVGUI::kMaxImagePixels);
    cairo_surface_flush(image);
    const unsigned char* rows = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < h; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(rows + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t a = row[x] >> 24;
            KIV_FUZZ_CHECK(((row[x] >> 16) & 0xFF) <= a && ((row[x] >> 8) & 0xFF) <= a &&
                           (row[x] & 0xFF) <= a);
            KIV_FUZZ_CHECK(decoded.alpha || a == 255);
        }
    }
    cairo_surface_destroy(image);
    return 0;
}
