// Bitmaps: images that views draw from, loaded from the plug-in bundle's
// resources by id, wrapping a cairo image, or owning a 32-bit pixel buffer
// (cairo's ARGB32: one native-endian word per pixel, alpha in the top byte,
// colours premultiplied).
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CColor.h"
#include "gui/toolkit/CRect.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace KIVGUI {

class CDrawContext;
class CFrame;

struct CResourceDescription
{
    enum Type : std::int32_t
    {
        kIntegerType = 0,
        kStringType = 1,
        kUnknownType = 2,
    };

    CResourceDescription() = default;
    CResourceDescription(long resourceId) : type(kIntegerType), id(resourceId) {}
    CResourceDescription(const char* resourceName) : type(kStringType), name(resourceName) {}

    Type type = kUnknownType;
    long id = 0;
    const char* name = nullptr;
};

// The file name (without extension) of a bitmap resource id; null outside
// the table (128-149).
const char* resourceIDtoFile(long id);

// Finds resource files. The plug-in's locator looks in its bundle's
// Contents/Resources; tests point one at a folder of their own.
class IResourceLocator
{
public:
    virtual ~IResourceLocator() = default;
    // The path of name.extension (name alone for an empty extension), or ""
    // when there is no such resource.
    virtual std::string find(const std::string& name, const std::string& extension) = 0;
};

// Looks for name.extension in one folder.
class FolderResourceLocator : public IResourceLocator
{
public:
    explicit FolderResourceLocator(std::string folder) : dir(std::move(folder)) {}
    std::string find(const std::string& name, const std::string& extension) override;
    const std::string& folder() const { return dir; }

private:
    std::string dir;
};

// The folder Contents/Resources of the bundle holding the library this code
// was linked into (found from its own file, three folders up); "" when the
// library is not inside a bundle.
std::string bundleResourcesFolder();

// The locator in use; null restores the bundle's. The caller keeps the
// locator alive while it is installed.
void setResourceLocator(IResourceLocator* locator);
IResourceLocator* getResourceLocator();

// Reads pixels one after the other, giving out copies in which every pixel
// whose red, green and blue equal the transparent colour is fully
// transparent. Reads and skips never run past the pixels.
class CDataProvider
{
public:
    CDataProvider(const std::uint32_t* pixels, std::size_t pixelCount, CColor transparent);
    // Copies up to count bytes; returns how many were copied.
    std::size_t getBytes(void* buffer, std::size_t count);
    std::size_t skipForward(std::size_t count);
    void rewind() { position = 0; }
    std::size_t bytesLeft() const { return total - position; }

private:
    std::uint32_t pixelAt(std::size_t index) const;

    const std::uint32_t* pixels;
    std::size_t total;
    std::size_t position = 0;
    CColor transparent;
};

class CBitmap : public CBaseObject
{
public:
    // Loads the resource; an empty bitmap when it cannot.
    explicit CBitmap(const CResourceDescription& desc);
    // A drawable bitmap with a new, cleared pixel buffer.
    CBitmap(CFrame& frame, long width, long height);
    // Takes a reference on the image.
    explicit CBitmap(cairo_surface_t* image);
    CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;
    ~CBitmap() override;

    virtual void draw(CDrawContext* context, CRect& rect, const CPoint& offset = CPoint(0, 0));
    // An image without alpha has its transparent colour cut out.
    virtual void drawTransparent(CDrawContext* context, CRect& rect,
                                 const CPoint& offset = CPoint(0, 0));
    virtual void drawAlphaBlend(CDrawContext* context, CRect& rect,
                                const CPoint& offset = CPoint(0, 0), unsigned char alpha = 128);
    // A new reference to the image to draw (masked with the transparent
    // colour when transparent); null when there is none.
    virtual cairo_surface_t* createCGImage(bool transparent = false);
    virtual void setBitsDirty();
    virtual void dispose();
    virtual bool loadFromResource(const CResourceDescription& desc);
    virtual bool loadFromPath(const void* path);

    bool isLoaded() const { return image || pixels; }
    void* getHandle() const { return pixels; }
    long getWidth() const { return width; }
    long getHeight() const { return height; }
    bool hasAlpha() const { return !noAlpha; }
    void setTransparentColor(const CColor color);
    CColor getTransparentColor() const { return transparentColor; }
    const CResourceDescription& getResourceDescription() const { return resourceDesc; }

protected:
    void dropCachedImages();

    CResourceDescription resourceDesc;
    long width = 0;
    long height = 0;
    CColor transparentColor = kWhiteCColor;
    bool noAlpha = true;
    std::uint32_t* pixels = nullptr;
    cairo_surface_t* image = nullptr;
    // Kept apart so that a masked request never gets the unmasked image.
    cairo_surface_t* cachedImage = nullptr;
    cairo_surface_t* cachedMaskedImage = nullptr;
};

// A bitmap wrapping an existing image.
class CBitmapForOC : public CBitmap
{
public:
    explicit CBitmapForOC(cairo_surface_t* image) : CBitmap(image) {}
};

} // namespace KIVGUI
