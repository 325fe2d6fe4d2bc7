/*
 * Finds image files by resource id, decodes them and paints them through cairo. A bitmap's picture
 * sits either in a pixel buffer it owns or in a cairo image it holds a reference on, and
 * createCGImage turns either into a plain or a masked surface, each cached on its first request.
 * Drawing goes through those surfaces, so a change to the pixels or to the transparent colour has
 * to drop the caches. Masking runs through CDataProvider, which rewrites matching pixels as it
 * copies. Lookups go to the installed locator, or else to the resources of the bundle this library
 * sits in.
 */
#include "gui/toolkit/CBitmap.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/ImageFile.h"

#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace KIVGUI {

namespace {

constexpr long kFirstResourceId = 128;
// The position in this table is the id minus 128, so entries can't be reordered or removed without
// changing what an id loads. Repeated names are separate ids for one file: 128 and 135 both give
// Kiv_pad.
constexpr const char* kResourceFiles[] = {
    "Kiv_pad",          "Kiv_vumeteron",     "Kiv_instrument_save",
    "Kiv_bank_switch",  "Kiv_null",          "Kiv_browse_down",
    "Kiv_value_box",    "Kiv_pad",           "Kiv_btn_preview",
    "Kiv_wave",         "Kiv_vumeteroff",    "Kiv_envelope_bk",
    "Kiv_knob_black",   "Kiv_btn_plus_minus", "Kiv_view_main_background",
    "Kiv_instrument_menu", "Kiv_about",      "Kiv_btn_on_off_orange",
    "Kiv_browse_up",    "Kiv_knob_white",    "Kiv_btn_preview",
    "Kiv_mn_down",
};
constexpr long kResourceCount = static_cast<long>(sizeof(kResourceFiles) / sizeof(kResourceFiles[0]));
static_assert(kResourceCount == 22);

// Extensions tried for a resource, in order.
constexpr const char* kExtensions[] = {"png", "bmp", "jpg", "pict"};

// Also cairo's own limit for an image side; it keeps width * 4 well inside an int.
constexpr long kMaxBitmapSide = 32767;

IResourceLocator* gLocator = nullptr;

// A copy of pixels (stride bytes a row) in which the transparent colour is
// cut out, read through a data provider.
cairo_surface_t* maskedCopy(const std::uint32_t* src, long w, long h, CColor transparent)
{
    // The caller owns the returned surface. The source rows must follow each other without
    // padding, because the provider reads them as one run.
    cairo_surface_t* dst =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(dst) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(dst);
        return nullptr;
    }
    cairo_surface_flush(dst);
    unsigned char* data = cairo_image_surface_get_data(dst);
    const int stride = cairo_image_surface_get_stride(dst);
    CDataProvider provider(src, static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                           transparent);
    // The provider keeps its place between rows, while the destination moves on by its own stride,
    // which cairo chooses.
    for (long y = 0; y < h; ++y)
        provider.getBytes(data + y * stride, static_cast<std::size_t>(w) * 4);
    // Cairo must be told about bytes written behind its back, as it had to be flushed before the
    // data pointer was used.
    cairo_surface_mark_dirty(dst);
    return dst;
}

} // namespace

const char* resourceIDtoFile(long id)
{
    if (id < kFirstResourceId || id >= kFirstResourceId + kResourceCount)
        return nullptr;
    return kResourceFiles[id - kFirstResourceId];
}

std::string FolderResourceLocator::find(const std::string& name, const std::string& extension)
{
    // Without this an empty folder would turn into a search at the root of the file system.
    if (dir.empty() || name.empty())
        return {};
    std::string path = dir + "/" + name;
    if (!extension.empty())
        path += "." + extension;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

std::string bundleResourcesFolder()
{
    Dl_info info{};
    // The address of this very function makes dladdr name the library that contains it, not the
    // host program.
    if (!dladdr(reinterpret_cast<const void*>(&bundleResourcesFolder), &info) || !info.dli_fname)
        return {};
    std::error_code ec;
    // Symbolic links are resolved first, so the three folders are counted from the real file.
    std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
    if (ec)
        return {};
    // Contents/x86_64-linux/Library.so: the bundle is three folders up.
    const std::filesystem::path resources =
        file.parent_path().parent_path().parent_path() / "Contents" / "Resources";
    return std::filesystem::is_directory(resources, ec) ? resources.string() : std::string();
}

void setResourceLocator(IResourceLocator* locator)
{
    gLocator = locator;
}

IResourceLocator* getResourceLocator()
{
    if (gLocator)
        return gLocator;
    // Built on the first call that finds no installed locator, so the bundle is searched for once.
    // If it isn't found, the folder is empty and each find answers "".
    static FolderResourceLocator bundleLocator(bundleResourcesFolder());
    return &bundleLocator;
}

// ---------------------------------------------------------------------------
// CDataProvider

CDataProvider::CDataProvider(const std::uint32_t* p, std::size_t pixelCount, CColor t)
    : pixels(p), total(p ? pixelCount * 4 : 0), transparent(t)
{
}

// Compares the stored, premultiplied colour and ignores alpha: with white as the transparent
// colour 0xFFFFFFFF becomes 0, but half-transparent white, 0x80808080, stays.
std::uint32_t CDataProvider::pixelAt(std::size_t index) const
{
    const std::uint32_t px = pixels[index];
    const auto r = static_cast<unsigned char>((px >> 16) & 0xFF);
    const auto g = static_cast<unsigned char>((px >> 8) & 0xFF);
    const auto b = static_cast<unsigned char>(px & 0xFF);
    if (r == transparent.red && g == transparent.green && b == transparent.blue)
        return 0; // fully transparent (premultiplied: colour 0 too)
    return px;
}

// Works at any byte position, not just at pixel starts. From position 2, a request for 5 bytes
// takes the last 2 of pixel 0, then 3 of pixel 1, and leaves the position at 7.
std::size_t CDataProvider::getBytes(void* buffer, std::size_t count)
{
    const std::size_t n = std::min(count, bytesLeft());
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t index = (position + done) / 4;
        const std::size_t byte = (position + done) % 4;
        const std::uint32_t px = pixelAt(index);
        unsigned char bytes[4];
        std::memcpy(bytes, &px, 4);
        const std::size_t take = std::min<std::size_t>(4 - byte, n - done);
        std::memcpy(out + done, bytes + byte, take);
        done += take;
    }
    position += n;
    return n;
}

std::size_t CDataProvider::skipForward(std::size_t count)
{
    const std::size_t n = std::min(count, bytesLeft());
    position += n;
    return n;
}

// ---------------------------------------------------------------------------
// CBitmap

CBitmap::CBitmap() = default;

CBitmap::CBitmap(const CResourceDescription& desc) : resourceDesc(desc)
{
    loadFromResource(desc);
}

CBitmap::CBitmap(CFrame&, long w, long h)
{
    // A size outside 1 to 32767 leaves the bitmap empty. The trailing () zeroes the buffer, which
    // is fully transparent in premultiplied form.
    if (w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide) {
        pixels = new std::uint32_t[static_cast<std::size_t>(w) * static_cast<std::size_t>(h)]();
        width = w;
        height = h;
    }
}

CBitmap::CBitmap(cairo_surface_t* img)
{
    if (!img || cairo_surface_status(img) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(img) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    // An ARGB32 image is shared, so later drawing into it by its owner shows here; other formats
    // are converted first.
    if (cairo_image_surface_get_format(img) == CAIRO_FORMAT_ARGB32) {
        image = cairo_surface_reference(img);
        noAlpha = false;
    } else {
        image = argb32Copy(img);
        noAlpha = cairo_surface_get_content(img) == CAIRO_CONTENT_COLOR;
    }
    if (image) {
        width = cairo_image_surface_get_width(image);
        height = cairo_image_surface_get_height(image);
    }
}

CBitmap::~CBitmap()
{
    dispose();
}

void CBitmap::dropCachedImages()
{
    if (cachedImage)
        cairo_surface_destroy(cachedImage);
    if (cachedMaskedImage)
        cairo_surface_destroy(cachedMaskedImage);
    cachedImage = cachedMaskedImage = nullptr;
}

void CBitmap::dispose()
{
    // The caches go before the pixels, since cachedImage may be a surface that reads straight from
    // that buffer.
    dropCachedImages();
    if (image)
        cairo_surface_destroy(image);
    image = nullptr;
    delete[] pixels;
    pixels = nullptr;
    width = height = 0;
    noAlpha = true;
}

bool CBitmap::loadFromResource(const CResourceDescription& desc)
{
    dispose();
    resourceDesc = desc;
    if (desc.type != CResourceDescription::kIntegerType)
        return false;
    const char* name = resourceIDtoFile(desc.id);
    IResourceLocator* locator = getResourceLocator();
    if (!name || !locator)
        return false;
    // The first extension with a file decides: if that file can't be decoded, the later ones
    // aren't tried.
    for (const char* ext : kExtensions) {
        const std::string path = locator->find(name, ext);
        if (!path.empty())
            return loadFromPath(path.c_str());
    }
    return false;
}

bool CBitmap::loadFromPath(const void* path)
{
    dispose();
    std::string bytes;
    if (!readImageFile(static_cast<const char*>(path), bytes))
        return false;
    const DecodedImage decoded = decodeImageFile(bytes, kMaxBitmapSide);
    if (!decoded.image)
        return false;
    // The decoder's reference passes to this bitmap, and dispose releases it.
    image = decoded.image;
    noAlpha = !decoded.alpha;
    width = cairo_image_surface_get_width(image);
    height = cairo_image_surface_get_height(image);
    return true;
}

// The caller must destroy the reference it gets; the cache keeps its own.
cairo_surface_t* CBitmap::createCGImage(bool transparent)
{
    if (transparent) {
        if (!cachedMaskedImage) {
            if (pixels) {
                cachedMaskedImage = maskedCopy(pixels, width, height, transparentColor);
            } else if (image) {
                cairo_surface_flush(image);
                const auto* src =
                    reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
                // Padded rows would shift the pixels, as maskedCopy reads the source as one run.
                if (src && cairo_image_surface_get_stride(image) == width * 4)
                    cachedMaskedImage = maskedCopy(src, width, height, transparentColor);
            }
        }
        return cachedMaskedImage ? cairo_surface_reference(cachedMaskedImage) : nullptr;
    }
    if (!cachedImage) {
        if (pixels) {
            // This surface uses the pixel buffer in place, without a copy.
            cachedImage = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4));
        } else if (image) {
            cachedImage = cairo_surface_reference(image);
        }
    }
    return cachedImage ? cairo_surface_reference(cachedImage) : nullptr;
}

void CBitmap::setBitsDirty()
{
    if (pixels)
        dropCachedImages();
}

// For an image without alpha the cut is permanent: the masked copy replaces the image and noAlpha
// turns false, so a later colour is stored but cuts nothing. A pixel buffer is left intact and can
// be masked again with another colour.
void CBitmap::setTransparentColor(const CColor color)
{
    transparentColor = color;
    if (!noAlpha)
        return;
    if (pixels) {
        dropCachedImages();
    } else if (image) {
        // A mask cached for the previous colour must not be handed back by createCGImage.
        dropCachedImages();
        cairo_surface_t* masked = createCGImage(true);
        if (masked) {
            cairo_surface_destroy(image);
            // The reference from createCGImage moves into image, so it isn't destroyed here.
            image = masked;
            noAlpha = false;
        }
        dropCachedImages();
    }
}

void CBitmap::draw(CDrawContext* context, CRect& rect, const CPoint& offset)
{
    drawAlphaBlend(context, rect, offset, 255);
}

namespace {

void drawImage(CDrawContext* context, cairo_surface_t* img, const CRect& rect,
               const CPoint& offset, unsigned char alpha)
{
    if (!context || !img)
        return;
    cairo_t* cr = context->beginCGContext(false);
    if (!cr)
        return;
    CRect r = rect;
    const CPoint o = context->getOffset();
    r.offset(o.h, o.v);
    cairo_rectangle(cr, static_cast<double>(r.left), static_cast<double>(r.top),
                    static_cast<double>(std::max(0L, r.width())),
                    static_cast<double>(std::max(0L, r.height())));
    cairo_clip(cr);
    // The offset selects the part of the image that lands in the rectangle's corner: with top 20
    // and offset.v 128 the image starts at -108, so its row 128 appears at 20. The clip hides the
    // rest.
    cairo_set_source_surface(cr, img, static_cast<double>(r.left - offset.h),
                             static_cast<double>(r.top - offset.v));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    if (alpha < 255)
        cairo_paint_with_alpha(cr, alpha / 255.0);
    else
        cairo_paint(cr);
    context->releaseCGContext(cr);
}

} // namespace

void CBitmap::drawTransparent(CDrawContext* context, CRect& rect, const CPoint& offset)
{
    // An image with its own alpha needs no colour cut and takes the ordinary path.
    if (!noAlpha) {
        draw(context, rect, offset);
        return;
    }
    cairo_surface_t* img = createCGImage(true);
    drawImage(context, img, rect, offset, 255);
    if (img)
        cairo_surface_destroy(img);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, CRect& rect, const CPoint& offset,
                             unsigned char alpha)
{
    cairo_surface_t* img = createCGImage(false);
    drawImage(context, img, rect, offset, alpha);
    if (img)
        cairo_surface_destroy(img);
}

} // namespace KIVGUI
