// Image files the tests write themselves: BMP byte by byte, JPEG through
// libjpeg. Pixels are given row by row from the top.
#pragma once

#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace kivtest {

struct Rgba
{
    unsigned char r, g, b, a;
};

inline void putLe16(std::string& out, unsigned v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void putLe32(std::string& out, std::uint32_t v)
{
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

// A BMP file (BITMAPINFOHEADER, no compression) of w x h pixels: 24 bits a
// pixel, or 32 with the fourth byte as alpha; rows stored bottom-up unless
// topDown, each padded to 4 bytes.
inline std::string bmpFile(int w, int h, int bits, bool topDown, const std::vector<Rgba>& pixels)
{
    const int rowBytes = (w * bits / 8 + 3) / 4 * 4;
    std::string out = "BM";
    putLe32(out, static_cast<std::uint32_t>(54 + rowBytes * h));
    putLe32(out, 0);
    putLe32(out, 54);
    putLe32(out, 40);
    putLe32(out, static_cast<std::uint32_t>(w));
    putLe32(out, static_cast<std::uint32_t>(topDown ? -h : h));
    putLe16(out, 1);
    putLe16(out, static_cast<unsigned>(bits));
    putLe32(out, 0); // no compression
    putLe32(out, static_cast<std::uint32_t>(rowBytes * h));
    putLe32(out, 2835);
    putLe32(out, 2835);
    putLe32(out, 0);
    putLe32(out, 0);
    for (int i = 0; i < h; ++i) {
        const int y = topDown ? i : h - 1 - i;
        std::string row;
        for (int x = 0; x < w; ++x) {
            const Rgba& p = pixels[static_cast<std::size_t>(y * w + x)];
            row += static_cast<char>(p.b);
            row += static_cast<char>(p.g);
            row += static_cast<char>(p.r);
            if (bits == 32)
                row += static_cast<char>(p.a);
        }
        row.resize(static_cast<std::size_t>(rowBytes), '\0');
        out += row;
    }
    return out;
}

struct JpegOptions
{
    int quality = 100;
    bool grey = false;        // one channel: each pixel's red
    bool progressive = false;
    bool fullChroma = true;   // no colour subsampling
};

// A JPEG file of w x h pixels (alpha is not stored), written by libjpeg.
inline std::string jpegFile(int w, int h, const std::vector<Rgba>& pixels, JpegOptions options = {})
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = options.grey ? 1 : 3;
    info.in_color_space = options.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.fullChroma)
        for (int c = 0; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const std::size_t channels = options.grey ? 1 : 3;
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * channels);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(x)];
            JSAMPLE* at = &row[channels * static_cast<std::size_t>(x)];
            at[0] = p.r;
            if (!options.grey) {
                at[1] = p.g;
                at[2] = p.b;
            }
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

} // namespace kivtest
