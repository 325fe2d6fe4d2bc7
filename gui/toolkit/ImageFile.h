// Image files decoded into cairo images: PNG through cairo, JPEG through
// libjpeg-turbo, BMP through stb_image's BMP reader (Debian's libstb-dev,
// compiled into ImageFile.cpp from its header; its JPEG reader is not used:
// Debian's copy writes past a table on a crafted file). The format comes
// from the file's first bytes, not from its name.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace KIVGUI {

// Files longer than this are not read.
constexpr std::size_t kMaxImageFileBytes = 64u << 20;
// Images of more pixels than this (64 MiB decoded) are refused from their
// header, before anything is allocated for their pixels.
constexpr long kMaxImagePixels = 16L << 20;

struct DecodedImage
{
    cairo_surface_t* image = nullptr; // ARGB32, premultiplied; owned by the caller
    bool alpha = false;               // the file has an alpha channel
};

// Decodes a PNG, BMP or JPEG file's bytes; an image with a side of 0 or
// above maxSide or more than kMaxImagePixels pixels, a truncated or damaged
// file or another format gives no image.
DecodedImage decodeImageFile(const std::string& bytes, long maxSide);

// A new ARGB32 copy of a cairo image surface (alpha 255 where the source has
// none); null when cairo cannot make one.
cairo_surface_t* argb32Copy(cairo_surface_t* image);

// Reads a file of at most kMaxImageFileBytes into bytes; false when it
// cannot be read or is longer.
bool readImageFile(const char* path, std::string& bytes);

} // namespace KIVGUI
