#include "gui/toolkit/ImageFile.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

// stb_image, for BMP only, with its functions private to this file (no
// clash with a host or another plug-in that carries its own copy). The
// files are read here; stb_image decodes from memory.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 32767
#include <stb/stb_image.h>

// libjpeg-turbo, for JPEG.
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>

namespace KIVGUI {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kJpegSignature[3] = {0xFF, 0xD8, 0xFF}; // start of image, then a marker

bool startsWith(const std::string& bytes, const unsigned char* signature, std::size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

bool sideFits(long side, long maxSide)
{
    return side > 0 && side <= maxSide;
}

bool sizeFits(long w, long h, long maxSide)
{
    return sideFits(w, maxSide) && sideFits(h, maxSide) && w <= kMaxImagePixels / h;
}

// Whether a PNG's header chunk (IHDR, first after the signature: length,
// type, then width and height, big-endian) gives a size that fits.
bool pngSizeFits(const std::string& bytes, long maxSide)
{
    if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    const std::uint32_t w = be32(16), h = be32(20);
    const auto limit = static_cast<std::uint32_t>(maxSide);
    return w <= limit && h <= limit && sizeFits(static_cast<long>(w), static_cast<long>(h), maxSide);
}

// cairo's PNG reader over bytes in memory.
struct PngReader
{
    const std::string* bytes;
    std::size_t position;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length)
{
    auto* r = static_cast<PngReader*>(closure);
    if (r->bytes->size() - r->position < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->position, length);
    r->position += length;
    return CAIRO_STATUS_SUCCESS;
}

DecodedImage decodePng(const std::string& bytes, long maxSide)
{
    if (!pngSizeFits(bytes, maxSide))
        return {};
    PngReader reader{&bytes, 0};
    cairo_surface_t* loaded = cairo_image_surface_create_from_png_stream(readPng, &reader);
    DecodedImage out;
    if (cairo_surface_status(loaded) == CAIRO_STATUS_SUCCESS &&
        sizeFits(cairo_image_surface_get_width(loaded), cairo_image_surface_get_height(loaded),
                 maxSide)) {
        out.alpha = cairo_surface_get_content(loaded) != CAIRO_CONTENT_COLOR;
        out.image = argb32Copy(loaded);
    }
    cairo_surface_destroy(loaded);
    return out;
}

unsigned premultiply(unsigned colour, unsigned alpha)
{
    return (colour * alpha + 127) / 255;
}

// stb_image's reader over bytes in memory. stb_image reads a file that ends
// too soon as if zeros followed; the reader notes any read it could not
// answer, and such a file is refused.
struct StbReader
{
    const std::string* bytes;
    std::size_t position;
    bool ranOut;
};

int stbRead(void* user, char* data, int size)
{
    auto* r = static_cast<StbReader*>(user);
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(size, 0)), r->bytes->size() - r->position);
    if (n == 0 && size > 0)
        r->ranOut = true;
    std::memcpy(data, r->bytes->data() + r->position, n);
    r->position += n;
    return static_cast<int>(n);
}

void stbSkip(void* user, int n)
{
    auto* r = static_cast<StbReader*>(user);
    if (n < 0)
        r->position -= std::min(static_cast<std::size_t>(-static_cast<long long>(n)), r->position);
    else
        r->position = std::min(r->bytes->size(), r->position + static_cast<std::size_t>(n));
}

int stbEof(void* user)
{
    const auto* r = static_cast<const StbReader*>(user);
    return r->position >= r->bytes->size();
}

// BMP. The header's size is checked before any pixel is decoded (stb_image
// too refuses a side above STBI_MAX_DIMENSIONS before it allocates). A
// BMP's height is negative for rows stored from the top, and stb_image
// takes its absolute value, which the lowest int does not have.
DecodedImage decodeBmp(const std::string& bytes, long maxSide)
{
    DecodedImage out;
    const stbi_io_callbacks callbacks{stbRead, stbSkip, stbEof};
    int w = 0, h = 0, components = 0;
    StbReader header{&bytes, 0, false};
    if (!stbi_info_from_callbacks(&callbacks, &header, &w, &h, &components) ||
        h == std::numeric_limits<int>::min() || !sizeFits(w, h < 0 ? -h : h, maxSide))
        return out;
    StbReader reader{&bytes, 0, false};
    stbi_uc* rgba = stbi_load_from_callbacks(&callbacks, &reader, &w, &h, &components, 4);
    if (!rgba)
        return out;
    if (!reader.ranOut && sizeFits(w, h, maxSide)) {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(image);
            unsigned char* rows = cairo_image_surface_get_data(image);
            const int stride = cairo_image_surface_get_stride(image);
            const stbi_uc* in = rgba;
            for (int y = 0; y < h; ++y) {
                auto* row =
                    reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
                for (int x = 0; x < w; ++x, in += 4) {
                    const unsigned a = in[3];
                    row[x] = (std::uint32_t(a) << 24) | (premultiply(in[0], a) << 16) |
                             (premultiply(in[1], a) << 8) | premultiply(in[2], a);
                }
            }
            cairo_surface_mark_dirty(image);
            out.image = image;
            out.alpha = components == 2 || components == 4;
        } else {
            cairo_surface_destroy(image);
        }
    }
    stbi_image_free(rgba);
    return out;
}

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back into decodeJpeg. Warnings (damaged data, a file
// that ends too soon) are counted, not printed, and refuse the file.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFatal(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegSilent(j_common_ptr) {}

// Only objects without destructors live in this function: a jump from
// libjpeg skips none.
DecodedImage decodeJpeg(const std::string& bytes, long maxSide)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.output_message = jpegSilent;
    cairo_surface_t* volatile image = nullptr;
    JSAMPLE* volatile rgb = nullptr; // one row
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        if (image)
            cairo_surface_destroy(image);
        std::free(rgb);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !sizeFits(static_cast<long>(info.image_width), static_cast<long>(info.image_height),
                  maxSide)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const auto w = static_cast<int>(info.output_width);
    const auto h = static_cast<int>(info.output_height);
    if (info.output_components != 3 || !sizeFits(w, h, maxSide))
        jpegFatal(reinterpret_cast<j_common_ptr>(&info));
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    rgb = static_cast<JSAMPLE*>(std::malloc(static_cast<std::size_t>(w) * 3));
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || !rgb)
        jpegFatal(reinterpret_cast<j_common_ptr>(&info));
    cairo_surface_flush(image);
    unsigned char* rows = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = rgb;
        const auto y = static_cast<std::ptrdiff_t>(info.output_scanline);
        if (jpeg_read_scanlines(&info, &line, 1) != 1)
            jpegFatal(reinterpret_cast<j_common_ptr>(&info));
        auto* out = reinterpret_cast<std::uint32_t*>(rows + y * stride);
        for (int x = 0; x < w; ++x)
            out[x] = 0xFF000000u | (std::uint32_t(rgb[3 * x]) << 16) |
                     (std::uint32_t(rgb[3 * x + 1]) << 8) | rgb[3 * x + 2];
    }
    jpeg_finish_decompress(&info);
    const bool clean = errors.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    std::free(rgb);
    if (!clean) {
        cairo_surface_destroy(image);
        return {};
    }
    cairo_surface_mark_dirty(image);
    return {image, false};
}

} // namespace

cairo_surface_t* argb32Copy(cairo_surface_t* src)
{
    const int w = cairo_image_surface_get_width(src);
    const int h = cairo_image_surface_get_height(src);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(dst) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(dst);
        return nullptr;
    }
    cairo_t* c = cairo_create(dst);
    cairo_set_source_surface(c, src, 0, 0);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(dst);
    return dst;
}

DecodedImage decodeImageFile(const std::string& bytes, long maxSide)
{
    if (bytes.empty() || bytes.size() > kMaxImageFileBytes)
        return {};
    if (startsWith(bytes, kPngSignature, sizeof kPngSignature))
        return decodePng(bytes, maxSide);
    if (startsWith(bytes, kJpegSignature, sizeof kJpegSignature))
        return decodeJpeg(bytes, maxSide);
    return decodeBmp(bytes, maxSide);
}

bool readImageFile(const char* path, std::string& bytes)
{
    bytes.clear();
    if (!path)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (bytes.size() + static_cast<std::size_t>(in.gcount()) > kMaxImageFileBytes)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

} // namespace KIVGUI
