// Bitmaps: resources by id through a locator pointed at a temp folder, the
// extension order, PNG images with and without alpha, transparent drawing,
// offsets, pixel buffers and the data provider's bounds.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/CBitmap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace kivtest;
namespace fs = std::filesystem;

// Records every lookup, then asks a folder.
class RecordingLocator : public IResourceLocator
{
public:
    explicit RecordingLocator(const std::string& dir) : folder(dir) {}
    std::string find(const std::string& name, const std::string& ext) override
    {
        probes.push_back(name + "." + ext);
        return folder.find(name, ext);
    }
    FolderResourceLocator folder;
    std::vector<std::string> probes;
};

class Bitmaps : public ::testing::Test
{
protected:
    Bitmaps()
    {
        dir = fs::temp_directory_path() /
              ("kiv_bitmaps_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        locator = std::make_unique<RecordingLocator>(dir.string());
        setResourceLocator(locator.get());
    }
    ~Bitmaps() override
    {
        setResourceLocator(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A PNG of coordinate pixels; opaque ones have a white pixel at (0, 0)
    // and are written without an alpha channel.
    void writePng(const std::string& name, int w, int h, bool alpha)
    {
        Surface s(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s.set(x, y, coordPixel(x, y));
        s.set(0, 0, 0xFFFFFFFFu);
        if (alpha)
            s.set(1, 0, 0x80400000u); // half-transparent, premultiplied
        cairo_surface_t* out = s.get();
        cairo_surface_t* rgb = nullptr;
        if (!alpha) {
            rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            cairo_t* c = cairo_create(rgb);
            cairo_set_source_surface(c, s.get(), 0, 0);
            cairo_paint(c);
            cairo_destroy(c);
            out = rgb;
        }
        ASSERT_EQ(cairo_surface_write_to_png(out, (dir / (name + ".png")).c_str()),
                  CAIRO_STATUS_SUCCESS);
        if (rgb)
            cairo_surface_destroy(rgb);
    }
    void writeBytes(const std::string& file, const std::string& bytes)
    {
        std::ofstream(dir / file, std::ios::binary) << bytes;
    }

    fs::path dir;
    std::unique_ptr<RecordingLocator> locator;
};

TEST_F(Bitmaps, IdTableNamesAndSharedFiles)
{
    EXPECT_STREQ(resourceIDtoFile(128), "Kiv_pad");
    EXPECT_STREQ(resourceIDtoFile(135), "Kiv_pad");
    EXPECT_STREQ(resourceIDtoFile(136), "Kiv_btn_preview");
    EXPECT_STREQ(resourceIDtoFile(148), "Kiv_btn_preview");
    EXPECT_STREQ(resourceIDtoFile(142), "Kiv_view_main_background");
    EXPECT_STREQ(resourceIDtoFile(149), "Kiv_mn_down");
    for (long id : {127L, 150L, 0L, -1L, 100000L})
        EXPECT_EQ(resourceIDtoFile(id), nullptr) << id;

    writePng("Kiv_pad", 6, 4, true);
    CBitmap a(CResourceDescription(128));
    CBitmap b(CResourceDescription(135));
    EXPECT_TRUE(a.isLoaded());
    EXPECT_TRUE(b.isLoaded());
    EXPECT_EQ(b.getWidth(), 6);
    EXPECT_EQ(b.getHeight(), 4);
    EXPECT_EQ(locator->probes, (std::vector<std::string>{"Kiv_pad.png", "Kiv_pad.png"}));
}

TEST_F(Bitmaps, IdsOutsideTheTableGiveAnEmptyBitmap)
{
    for (long id : {127L, 150L, -5L}) {
        SCOPED_TRACE(id);
        CBitmap bitmap{CResourceDescription(id)};
        EXPECT_FALSE(bitmap.isLoaded());
        EXPECT_EQ(bitmap.getWidth(), 0);
    }
    CBitmap byName(CResourceDescription("Kiv_pad"));
    EXPECT_FALSE(byName.isLoaded()) << "names are not looked up";
    EXPECT_TRUE(locator->probes.empty());
}

TEST_F(Bitmaps, ExtensionsAreTriedInOrder)
{
    writeBytes("Kiv_wave.jpg", "not decodable here");
    writeBytes("Kiv_wave.pict", "later in the order");
    CBitmap wave(CResourceDescription(137));
    EXPECT_EQ(locator->probes,
              (std::vector<std::string>{"Kiv_wave.png", "Kiv_wave.bmp", "Kiv_wave.jpg"}));
    EXPECT_FALSE(wave.isLoaded()) << "found, but only PNG decodes";

    locator->probes.clear();
    CBitmap missing(CResourceDescription(144));
    EXPECT_EQ(locator->probes, (std::vector<std::string>{"Kiv_about.png", "Kiv_about.bmp",
                                                         "Kiv_about.jpg", "Kiv_about.pict"}));
    EXPECT_FALSE(missing.isLoaded());

    writeBytes("Kiv_null.png", "\x89PNG but truncated");
    CBitmap broken(CResourceDescription(132));
    EXPECT_FALSE(broken.isLoaded());
}

TEST_F(Bitmaps, WithoutABundleNothingLoads)
{
    writePng("Kiv_pad", 2, 2, true);
    FolderResourceLocator none("");
    setResourceLocator(&none);
    CBitmap bitmap(CResourceDescription(128));
    EXPECT_FALSE(bitmap.isLoaded());
}

TEST_F(Bitmaps, DrawPlacesTheOffsetOnTheRectanglesCorner)
{
    writePng("Kiv_wave", 30, 30, true);
    CBitmap bitmap(CResourceDescription(137));
    ASSERT_TRUE(bitmap.isLoaded());
    EXPECT_TRUE(bitmap.hasAlpha());
    Surface s(40, 40);
    auto* ctx = new CDrawContext(nullptr, s.get());
    ctx->setOffset(CPoint(2, 1));
    CRect r(10, 10, 20, 20);
    bitmap.draw(ctx, r, CPoint(3, 4));
    EXPECT_EQ(s.at(12, 11), coordPixel(3, 4));
    EXPECT_EQ(s.at(21, 20), coordPixel(12, 13));
    EXPECT_EQ(s.at(22, 21), 0u) << "clipped to the rectangle";
    EXPECT_EQ(s.at(11, 11), 0u);

    Surface t(40, 40);
    auto* far = new CDrawContext(nullptr, t.get());
    CRect r2(0, 0, 10, 10);
    bitmap.draw(far, r2, CPoint(35, 0));
    EXPECT_EQ(t.count(0), 40 * 40) << "an offset beyond the image draws nothing";
    far->forget();
    ctx->forget();
}

TEST_F(Bitmaps, TransparentDrawingCutsWhiteOnlyFromOpaqueImages)
{
    writePng("Kiv_pad", 8, 8, true);
    writePng("Kiv_wave", 8, 8, false);
    CBitmap withAlpha(CResourceDescription(128));
    CBitmap opaque(CResourceDescription(137));
    ASSERT_TRUE(opaque.isLoaded());
    EXPECT_FALSE(opaque.hasAlpha());

    auto drawOnBlue = [](CBitmap& b, bool transparent, bool plainFirst) {
        auto s = std::make_unique<Surface>(8, 8);
        auto* ctx = new CDrawContext(nullptr, s->get());
        ctx->setFillColor(kBlueCColor);
        ctx->drawRect(CRect(0, 0, 8, 8), kDrawFilled);
        CRect r(0, 0, 8, 8);
        if (plainFirst) {
            Surface scratch(8, 8);
            auto* other = new CDrawContext(nullptr, scratch.get());
            b.draw(other, r);
            other->forget();
        }
        if (transparent)
            b.drawTransparent(ctx, r);
        else
            b.draw(ctx, r);
        ctx->forget();
        return s;
    };
    EXPECT_EQ(drawOnBlue(withAlpha, true, false)->at(0, 0), 0xFFFFFFFFu) << "alpha images as is";
    EXPECT_EQ(drawOnBlue(opaque, false, false)->at(0, 0), 0xFFFFFFFFu);
    auto cut = drawOnBlue(opaque, true, false);
    EXPECT_EQ(cut->at(0, 0), argb(kBlueCColor)) << "white cut out";
    EXPECT_EQ(cut->at(3, 2), coordPixel(3, 2));
    // Drawn plainly first, the cached plain image must not stand in.
    EXPECT_EQ(drawOnBlue(opaque, true, true)->at(0, 0), argb(kBlueCColor));

    // A transparent colour of our own, applied to the file image.
    opaque.setTransparentColor(CColor{3, 2, 0x80, 255});
    EXPECT_TRUE(opaque.hasAlpha());
    auto masked = drawOnBlue(opaque, false, false);
    EXPECT_EQ(masked->at(3, 2), argb(kBlueCColor));
    EXPECT_EQ(masked->at(0, 0), 0xFFFFFFFFu);
}

TEST_F(Bitmaps, AlphaBlendScalesTheImage)
{
    CFrame frame(CRect(0, 0, 4, 4), nullptr, nullptr);
    CBitmap bitmap(frame, 4, 4);
    auto* px = static_cast<std::uint32_t*>(bitmap.getHandle());
    for (int i = 0; i < 16; ++i)
        px[i] = 0xFFFF0000u;
    bitmap.setBitsDirty();
    Surface s(4, 4);
    auto* ctx = new CDrawContext(nullptr, s.get());
    CRect r(0, 0, 4, 4);
    bitmap.drawAlphaBlend(ctx, r, CPoint(0, 0), 128);
    const std::uint32_t p = s.at(1, 1);
    EXPECT_NEAR(static_cast<int>(p >> 24), 128, 1);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 1);
    ctx->forget();
}

TEST_F(Bitmaps, PixelBuffersAndOffscreenDrawingIntoThem)
{
    CFrame frame(CRect(0, 0, 10, 10), nullptr, nullptr);
    for (auto [w, h] : {std::pair{0L, 5L}, {5L, 0L}, {-3L, -3L}}) {
        CBitmap empty(frame, w, h);
        EXPECT_FALSE(empty.isLoaded());
    }
    auto* bitmap = new CBitmap(frame, 10, 10);
    ASSERT_TRUE(bitmap->isLoaded());
    Surface before(10, 10);
    auto* ctx = new CDrawContext(nullptr, before.get());
    CRect r(0, 0, 10, 10);
    bitmap->draw(ctx, r);
    EXPECT_EQ(before.at(5, 5), 0u) << "a new buffer is clear";

    auto* off = new COffscreenContext(ctx, bitmap, true);
    off->setFillColor(kRedCColor);
    off->drawRect(CRect(2, 2, 8, 8), kDrawFilled);
    off->forget();
    EXPECT_EQ(static_cast<std::uint32_t*>(bitmap->getHandle())[5 * 10 + 5], argb(kRedCColor));
    Surface after(10, 10);
    auto* ctx2 = new CDrawContext(nullptr, after.get());
    bitmap->draw(ctx2, r);
    EXPECT_EQ(after.at(5, 5), argb(kRedCColor)) << "the cached image was rebuilt";
    EXPECT_EQ(after.at(1, 1), 0u);

    // Drawing into a copy leaves the bitmap alone.
    auto* copy = new COffscreenContext(ctx, bitmap, false);
    EXPECT_EQ(copy->getWidth(), 10);
    copy->setFillColor(kGreenCColor);
    copy->drawRect(CRect(0, 0, 10, 10), kDrawFilled);
    copy->forget();
    EXPECT_EQ(static_cast<std::uint32_t*>(bitmap->getHandle())[0], 0u);
    ctx2->forget();
    ctx->forget();
    bitmap->forget();
}

TEST(CDataProvider, ReadsAreBoundedAndMasked)
{
    const std::uint32_t pixels[3] = {0xFFFFFFFFu, 0xFF102030u, 0xFFFFFFFFu};
    CDataProvider provider(pixels, 3, kWhiteCColor);
    EXPECT_EQ(provider.bytesLeft(), 12u);
    unsigned char out[32];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(provider.getBytes(out, 6), 6u);
    std::uint32_t first = 0;
    std::memcpy(&first, out, 4);
    EXPECT_EQ(first, 0u) << "white becomes fully transparent";
    EXPECT_EQ(provider.getBytes(out + 6, 100), 6u) << "only what is left";
    std::uint32_t second = 0;
    std::memcpy(&second, out + 4, 4);
    EXPECT_EQ(second, 0xFF102030u);
    EXPECT_EQ(out[12], 0xAA) << "nothing written past the pixels";
    EXPECT_EQ(provider.getBytes(out, 4), 0u);
    EXPECT_EQ(provider.skipForward(5), 0u);
    provider.rewind();
    EXPECT_EQ(provider.skipForward(100), 12u);
    CDataProvider none(nullptr, 10, kWhiteCColor);
    EXPECT_EQ(none.getBytes(out, 4), 0u);
}

} // namespace
