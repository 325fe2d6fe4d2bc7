// Bitmaps: resources by id through a locator pointed at a temp folder, the
// extension order, PNG, BMP and JPEG images with and without alpha,
// damaged files, transparent drawing, offsets, pixel buffers and the data
// provider's bounds.
#include "gui/toolkit/image_files.h"
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/ImageFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace kivtest;
namespace fs = std::filesystem;

// The premultiplied ARGB32 pixel a colour is drawn as.
std::uint32_t premultiplied(Rgba c)
{
    // Adding 127 before dividing by 255 rounds to the nearest step. Red 240 at alpha 128 gives
    // (30720 + 127) / 255 = 120, and at alpha 255 each channel keeps its value.
    auto pm = [&](unsigned v) { return (v * c.a + 127) / 255; };
    return (std::uint32_t(c.a) << 24) | (pm(c.r) << 16) | (pm(c.g) << 8) | pm(c.b);
}

// The pixels a bitmap draws onto a transparent surface of its own size.
std::unique_ptr<Surface> drawn(CBitmap& bitmap, bool transparent = false)
{
    auto s = std::make_unique<Surface>(static_cast<int>(bitmap.getWidth()),
                                       static_cast<int>(bitmap.getHeight()));
    auto* ctx = new CDrawContext(nullptr, s->get());
    CRect r(0, 0, bitmap.getWidth(), bitmap.getHeight());
    if (transparent)
        bitmap.drawTransparent(ctx, r);
    else
        bitmap.draw(ctx, r);
    // The context draws into the surface's memory, so its reference is dropped while the surface
    // is still held here; the caller gets a surface with no context on it.
    ctx->forget();
    return s;
}

// Records every lookup, then asks a folder.
class RecordingLocator : public IResourceLocator
{
public:
    explicit RecordingLocator(const std::string& dir) : folder(dir) {}
    std::string find(const std::string& name, const std::string& ext) override
    {
        // Noted before the folder is asked, so names that are not found are listed too. The tests
        // read the search order and its stopping point from this list.
        probes.push_back(name + "." + ext);
        return folder.find(name, ext);
    }
    FolderResourceLocator folder;
    std::vector<std::string> probes;
};

// Gives each test a folder of its own and makes a recording locator over it the one that resource
// lookups use. Tests write files under the names the id table gives, construct bitmaps by id, then
// check both the bitmap and the list of probes. That list grows until a test clears it.
class Bitmaps : public ::testing::Test
{
protected:
    Bitmaps()
    {
        // Process id and test name together keep test processes running side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("kiv_bitmaps_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        locator = std::make_unique<RecordingLocator>(dir.string());
        setResourceLocator(locator.get());
    }
    ~Bitmaps() override
    {
        // The toolkit holds a plain pointer to the locator. Members are destroyed after this body
        // has run, so the pointer is taken back first and never dangles.
        setResourceLocator(nullptr);
        // With an error code, remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test program.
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
        // Alpha 0x80 with red 0x40: premultiplied, a channel may not exceed the alpha, so this
        // stands for a red of about half strength at half opacity.
        if (alpha)
            s.set(1, 0, 0x80400000u); // half-transparent, premultiplied
        cairo_surface_t* out = s.get();
        cairo_surface_t* rgb = nullptr;
        if (!alpha) {
            // Cairo writes an RGB24 surface as a PNG without an alpha channel, while an ARGB32 one
            // gets one. Painting the picture across is therefore what makes the file opaque.
            rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            cairo_t* c = cairo_create(rgb);
            cairo_set_source_surface(c, s.get(), 0, 0);
            cairo_paint(c);
            cairo_destroy(c);
            out = rgb;
        }
        // This assertion leaves just this helper when it fails; the calling test goes on and then
        // fails at its own checks.
        ASSERT_EQ(cairo_surface_write_to_png(out, (dir / (name + ".png")).c_str()),
                  CAIRO_STATUS_SUCCESS);
        if (rgb)
            cairo_surface_destroy(rgb);
    }
    void writeBytes(const std::string& file, const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before a bitmap looks for it. Binary mode and the string's own length keep zero bytes
        // intact.
        std::ofstream(dir / file, std::ios::binary) << bytes;
    }

    fs::path dir;
    // Owned here, while the toolkit holds a plain pointer to the same object.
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
    // 127 and 150 are the neighbours of the lowest and highest ids checked above, 128 and 149, so
    // an off-by-one at either end of the table shows.
    for (long id : {127L, 150L, 0L, -1L, 100000L})
        EXPECT_EQ(resourceIDtoFile(id), nullptr) << id;

    writePng("Kiv_pad", 6, 4, true);
    CBitmap a(CResourceDescription(128));
    CBitmap b(CResourceDescription(135));
    EXPECT_TRUE(a.isLoaded());
    EXPECT_TRUE(b.isLoaded());
    EXPECT_EQ(b.getWidth(), 6);
    EXPECT_EQ(b.getHeight(), 4);
    // Two ids that share a file each cause a lookup of their own, and each stops at the first
    // extension because the PNG exists.
    EXPECT_EQ(locator->probes, (std::vector<std::string>{"Kiv_pad.png", "Kiv_pad.png"}));
}

TEST_F(Bitmaps, IdsOutsideTheTableGiveAnEmptyBitmap)
{
    for (long id : {127L, 150L, -5L}) {
        SCOPED_TRACE(id);
        // The braces matter: with parentheses the line would declare a function taking a parameter
        // named id, and no bitmap would be made.
        CBitmap bitmap{CResourceDescription(id)};
        EXPECT_FALSE(bitmap.isLoaded());
        EXPECT_EQ(bitmap.getWidth(), 0);
    }
    CBitmap byName(CResourceDescription("Kiv_pad"));
    EXPECT_FALSE(byName.isLoaded()) << "names are not looked up";
    // Covers the three ids as well as the name: all of them are turned down before the locator is
    // asked.
    EXPECT_TRUE(locator->probes.empty());
}

TEST_F(Bitmaps, ExtensionsAreTriedInOrder)
{
    writeBytes("Kiv_wave.jpg", "not decodable here");
    writeBytes("Kiv_wave.pict", "later in the order");
    CBitmap wave(CResourceDescription(137));
    // The search ends at the first file that exists, whether or not it can be decoded, so .pict is
    // absent from the list.
    EXPECT_EQ(locator->probes,
              (std::vector<std::string>{"Kiv_wave.png", "Kiv_wave.bmp", "Kiv_wave.jpg"}));
    EXPECT_FALSE(wave.isLoaded()) << "found, but no picture: the later .pict is not tried";

    // The probes of the bitmap above would otherwise stand in front of the four expected next.
    locator->probes.clear();
    CBitmap missing(CResourceDescription(144));
    EXPECT_EQ(locator->probes, (std::vector<std::string>{"Kiv_about.png", "Kiv_about.bmp",
                                                         "Kiv_about.jpg", "Kiv_about.pict"}));
    EXPECT_FALSE(missing.isLoaded());

    // Begins with the first four bytes of a PNG signature and then goes wrong, so a check of those
    // bytes alone would accept it.
    writeBytes("Kiv_null.png", "\x89PNG but truncated");
    CBitmap broken(CResourceDescription(132));
    EXPECT_FALSE(broken.isLoaded());
}

TEST_F(Bitmaps, WithoutABundleNothingLoads)
{
    writePng("Kiv_pad", 2, 2, true);
    FolderResourceLocator none("");
    // Replaces the fixture's locator with a local one. It goes out of scope before the fixture's
    // destructor resets the pointer, which is fine as long as no bitmap is looked up in between.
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
    // The rectangle's corner (10, 10) plus the context's offset (2, 1) lands on (12, 11), and the
    // image pixel named by the draw offset, (3, 4), must appear there.
    EXPECT_EQ(s.at(12, 11), coordPixel(3, 4));
    // The last pixel of the 10 x 10 rectangle: 9 further along both axes, so image pixel (3 + 9, 4
    // + 9). The image is 30 x 30, so it is the rectangle that ends the drawing here and not the
    // picture's edge.
    EXPECT_EQ(s.at(21, 20), coordPixel(12, 13));
    EXPECT_EQ(s.at(22, 21), 0u) << "clipped to the rectangle";
    EXPECT_EQ(s.at(11, 11), 0u);

    Surface t(40, 40);
    auto* far = new CDrawContext(nullptr, t.get());
    CRect r2(0, 0, 10, 10);
    // The image is 30 pixels wide, so a draw offset of 35 starts past its right edge.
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

    // Draws onto solid blue, so a pixel that was cut out shows as blue and a white one that was
    // kept stays white. With plainFirst the bitmap is first drawn normally elsewhere, which gives
    // it the chance to cache its uncut image.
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
    // Transparent drawing leaves the white pixel alone here because the image brings its own alpha
    // channel.
    EXPECT_EQ(drawOnBlue(withAlpha, true, false)->at(0, 0), 0xFFFFFFFFu) << "alpha images as is";
    EXPECT_EQ(drawOnBlue(opaque, false, false)->at(0, 0), 0xFFFFFFFFu);
    auto cut = drawOnBlue(opaque, true, false);
    EXPECT_EQ(cut->at(0, 0), argb(kBlueCColor)) << "white cut out";
    // A pixel that is not white comes through the cut unchanged.
    EXPECT_EQ(cut->at(3, 2), coordPixel(3, 2));
    // Drawn plainly first, the cached plain image must not stand in.
    EXPECT_EQ(drawOnBlue(opaque, true, true)->at(0, 0), argb(kBlueCColor));

    // A transparent colour of our own, applied to the file image.
    opaque.setTransparentColor(CColor{3, 2, 0x80, 255});
    EXPECT_TRUE(opaque.hasAlpha());
    // Drawn with the plain call: once a transparent colour is set, the cut belongs to the bitmap
    // itself. White is no longer the colour cut, so (0, 0) stays.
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
    // The pixels were written straight through the handle, a change the bitmap cannot notice by
    // itself.
    bitmap.setBitsDirty();
    Surface s(4, 4);
    auto* ctx = new CDrawContext(nullptr, s.get());
    CRect r(0, 0, 4, 4);
    bitmap.drawAlphaBlend(ctx, r, CPoint(0, 0), 128);
    const std::uint32_t p = s.at(1, 1);
    // Opaque red at 128 of 255 gives 255 * 128 / 255 = 128. The surface is premultiplied, so red
    // falls together with alpha; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(static_cast<int>(p >> 24), 128, 1);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 1);
    ctx->forget();
}

TEST_F(Bitmaps, PixelBuffersAndOffscreenDrawingIntoThem)
{
    CFrame frame(CRect(0, 0, 10, 10), nullptr, nullptr);
    // A side of zero or less gives a bitmap that is not loaded, even when the other side is valid.
    for (auto [w, h] : {std::pair{0L, 5L}, {5L, 0L}, {-3L, -3L}}) {
        CBitmap empty(frame, w, h);
        EXPECT_FALSE(empty.isLoaded());
    }
    auto* bitmap = new CBitmap(frame, 10, 10);
    ASSERT_TRUE(bitmap->isLoaded());
    Surface before(10, 10);
    auto* ctx = new CDrawContext(nullptr, before.get());
    CRect r(0, 0, 10, 10);
    // This draw also makes the bitmap build its image while the buffer is still clear, so the
    // later draw can tell whether a stale image is reused.
    bitmap->draw(ctx, r);
    EXPECT_EQ(before.at(5, 5), 0u) << "a new buffer is clear";

    // With true as the last argument the context draws into the bitmap's own pixels; with false,
    // further down, it works on a copy.
    auto* off = new COffscreenContext(ctx, bitmap, true);
    off->setFillColor(kRedCColor);
    off->drawRect(CRect(2, 2, 8, 8), kDrawFilled);
    off->forget();
    // Rows of the buffer follow each other without padding, 10 pixels each, so pixel (5, 5) is
    // element 55.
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
    // Pixel (0, 0) lies outside the red square, which starts at (2, 2), so it was clear before.
    // The green fill covered the whole area and would show here had it reached the bitmap.
    EXPECT_EQ(static_cast<std::uint32_t*>(bitmap->getHandle())[0], 0u);
    ctx2->forget();
    // Both offscreen contexts were made from this one, so it is given up after them.
    ctx->forget();
    bitmap->forget();
}

TEST_F(Bitmaps, BmpResourcesLoadWithTheirSizeAndPixels)
{
    // Colours of each row from the top; alpha only counts in 32-bit files.
    const Rgba red{200, 30, 40, 255}, green{20, 180, 60, 255}, blue{10, 40, 220, 255};
    const Rgba white{255, 255, 255, 255}, halfRed{240, 20, 10, 128}, clear{9, 8, 7, 0};
    struct Case
    {
        const char* what;
        int w, h, bits;
        bool topDown;
        std::vector<Rgba> pixels;
        bool alpha;
    };
    const Case cases[] = {
        // 5 x 3 bytes a row: each row padded by one byte.
        {"24 bits, bottom-up, padded rows", 5, 3, 24, false,
         {red, green, blue, white, red, green, blue, white, red, green, blue, white, red, green,
          blue},
         false},
        {"24 bits, top-down", 2, 3, 24, true, {red, green, blue, white, green, red}, false},
        {"32 bits with alpha", 3, 2, 32, false, {red, halfRed, clear, blue, white, halfRed},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "Kiv_wave.bmp");
        // The colours are listed from the top row down in either file order, so the same index
        // finds the expected pixel for bottom-up and top-down files.
        writeBytes("Kiv_wave.bmp", bmpFile(c.w, c.h, c.bits, c.topDown, c.pixels));
        locator->probes.clear();
        CBitmap bitmap(CResourceDescription(137));
        EXPECT_EQ(locator->probes, (std::vector<std::string>{"Kiv_wave.png", "Kiv_wave.bmp"}));
        ASSERT_TRUE(bitmap.isLoaded());
        EXPECT_EQ(bitmap.getWidth(), c.w);
        EXPECT_EQ(bitmap.getHeight(), c.h);
        EXPECT_EQ(bitmap.hasAlpha(), c.alpha);
        auto s = drawn(bitmap);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                Rgba want = c.pixels[static_cast<std::size_t>(y * c.w + x)];
                if (c.bits == 24)
                    want.a = 255;
                // The half-transparent red (240, 20, 10, 128) is expected as 0x80780A05, and the
                // clear pixel (9, 8, 7, 0) as 0, its colour lost to premultiplying.
                EXPECT_EQ(s->at(x, y), premultiplied(want)) << x << "," << y;
            }
    }

    // A 32-bit file whose fourth bytes are all 0 keeps them as padding: its
    // picture is opaque, not invisible.
    fs::remove(dir / "Kiv_wave.bmp");
    writeBytes("Kiv_wave.bmp", bmpFile(2, 1, 32, false, {{1, 2, 3, 0}, {200, 100, 50, 0}}));
    CBitmap padded(CResourceDescription(137));
    ASSERT_TRUE(padded.isLoaded());
    // Expected as 0xFFC86432: the stored fourth byte of 0 is replaced by full opacity.
    EXPECT_EQ(drawn(padded)->at(1, 0), premultiplied({200, 100, 50, 255}));
}

TEST_F(Bitmaps, JpegResourceLoadsWithItsSizeAndPixelsAndHasItsWhiteCutOut)
{
    // Three 16 x 16 blocks side by side: uniform blocks come back from a
    // quality-100 JPEG within a step or two of their colours.
    const Rgba colours[3] = {{200, 30, 40, 255}, {20, 90, 220, 255}, {255, 255, 255, 255}};
    const int w = 48, h = 16;
    std::vector<Rgba> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(colours[x / 16]);
    writeBytes("Kiv_about.jpg", jpegFile(w, h, pixels));
    writeBytes("Kiv_about.pict", "after the JPEG");
    CBitmap bitmap(CResourceDescription(144));
    EXPECT_EQ(locator->probes,
              (std::vector<std::string>{"Kiv_about.png", "Kiv_about.bmp", "Kiv_about.jpg"}));
    ASSERT_TRUE(bitmap.isLoaded());
    EXPECT_EQ(bitmap.getWidth(), w);
    EXPECT_EQ(bitmap.getHeight(), h);
    EXPECT_FALSE(bitmap.hasAlpha());

    auto s = drawn(bitmap);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const std::uint32_t got = s->at(x, y);
            const Rgba& want = colours[x / 16];
            // Opacity must be exact, as the file has no alpha; the colours below get a tolerance
            // of 2 for JPEG's rounding.
            ASSERT_EQ(got >> 24, 255u);
            EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), want.r, 2);
            EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), want.g, 2);
            EXPECT_NEAR(static_cast<int>(got & 0xFF), want.b, 2);
        }

    // No alpha channel: drawn transparently, its white is cut out.
    auto cut = drawn(bitmap, true);
    // Exactly the third block, 256 pixels. A larger count would mean colours were cut as well, a
    // smaller one that some of the white survived.
    EXPECT_EQ(cut->count(0), 16 * 16);
    EXPECT_EQ(cut->at(40, 8), 0u);
    EXPECT_EQ(cut->at(8, 8), s->at(8, 8));
}

TEST_F(Bitmaps, TheFirstExtensionFoundIsTheOneLoaded)
{
    // Each picture's width says which file was loaded.
    const Rgba grey{90, 90, 90, 255};
    auto png = [&] { writePng("Kiv_wave", 2, 2, false); };
    auto bmp = [&] { writeBytes("Kiv_wave.bmp", bmpFile(3, 3, 24, false, std::vector(9, grey))); };
    auto jpg = [&] { writeBytes("Kiv_wave.jpg", jpegFile(4, 4, std::vector(16, grey))); };
    auto pict = [&] { writeBytes("Kiv_wave.pict", "no decoder for it"); };
    struct Case
    {
        const char* what;
        std::vector<std::function<void()>> files;
        long width; // 0: nothing loads
        // How many names are asked for before the search ends, which is also how many entries of
        // the order below are expected.
        std::size_t probes;
    };
    const Case cases[] = {
        {"all four", {png, bmp, jpg, pict}, 2, 1},
        {"bmp, jpg and pict", {bmp, jpg, pict}, 3, 2},
        {"jpg and pict", {jpg, pict}, 4, 3},
        {"pict only: found, never decoded", {pict}, 0, 4},
    };
    const std::vector<std::string> order{"Kiv_wave.png", "Kiv_wave.bmp", "Kiv_wave.jpg",
                                         "Kiv_wave.pict"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the case before would win the search otherwise. Removing one that does not
        // exist is no error.
        for (const char* ext : {".png", ".bmp", ".jpg", ".pict"})
            fs::remove(dir / (std::string("Kiv_wave") + ext));
        for (const auto& write : c.files)
            write();
        locator->probes.clear();
        CBitmap bitmap(CResourceDescription(137));
        // Takes the first entries of the order: with 2 probes, the .png and .bmp names.
        EXPECT_EQ(locator->probes,
                  std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(c.probes)));
        EXPECT_EQ(bitmap.isLoaded(), c.width != 0);
        EXPECT_EQ(bitmap.getWidth(), c.width);
    }

    // The file's first bytes, not its name, say what it holds.
    fs::remove(dir / "Kiv_wave.pict");
    // Written as .png and then renamed to .jpg. The width of 5 is used by no other picture in this
    // test, so it proves that this file was decoded, and as a PNG.
    writePng("Kiv_pad", 5, 5, false);
    fs::rename(dir / "Kiv_pad.png", dir / "Kiv_wave.jpg");
    CBitmap renamed(CResourceDescription(137));
    EXPECT_EQ(renamed.getWidth(), 5);
}

TEST_F(Bitmaps, DamagedOrOversizedBmpAndJpegFilesLoadNothing)
{
    const Rgba grey{90, 90, 90, 255};
    const std::string bmp = bmpFile(8, 8, 24, false, std::vector(64, grey));
    const std::string jpg = jpegFile(16, 16, std::vector(256, grey));
    std::vector<Rgba> noise;
    // The products are cut to 8 bits and so jump about from pixel to pixel. Such a picture
    // compresses badly, which leaves enough scan data to cut 200 bytes from its end.
    for (int i = 0; i < 32 * 32; ++i)
        noise.push_back({static_cast<unsigned char>(i * 37), static_cast<unsigned char>(i * 91),
                         static_cast<unsigned char>(i * 13), 255});
    const std::string noisy = jpegFile(32, 32, noise); // long scan data
    // A header's width and height as another value.
    auto withSize = [&](std::uint32_t w, std::uint32_t h) {
        std::string out = bmp, field;
        putLe32(field, w);
        putLe32(field, h);
        // In a BMP the 14-byte file header and the 4-byte size of the info header come first, so
        // width is at byte 18 and height at 22. The pixels stay those of the 8 x 8 picture.
        out.replace(18, 8, field);
        return out;
    };
    // A Huffman table of 16 x 255 codes, where one may hold 256 at most,
    // put before the picture's own tables.
    std::string manyCodes = "\xFF\xC4";
    putLe16(manyCodes, 0); // length, big-endian: written below
    manyCodes += '\0';    // DC table 0
    manyCodes += std::string(16, '\xFF') + std::string(16 * 255, '\0');
    // A JPEG segment's length counts its own two bytes but not the marker. Here that is 2 + 1 + 16
    // + 4080 = 4099, or 0x1003, stored as 0x10 then 0x03.
    const std::size_t length = manyCodes.size() - 2;
    manyCodes[2] = static_cast<char>(length >> 8);
    manyCodes[3] = static_cast<char>(length & 0xFF);
    // Goes in right after the two-byte start marker, so the decoder meets it before any valid
    // table.
    manyCodes = jpg.substr(0, 2) + manyCodes + jpg.substr(2);
    struct Case
    {
        const char* what;
        const char* file;
        std::string bytes;
    };
    // The height of 2^31 is the lowest signed 32-bit value. Negative heights mean top-down rows,
    // and this one has no positive counterpart in 32 bits.
    const Case cases[] = {
        {"empty", "Kiv_wave.bmp", ""},
        {"JPEG with a Huffman table of too many codes", "Kiv_wave.jpg", manyCodes},
        {"BMP cut in its pixels", "Kiv_wave.bmp", bmp.substr(0, bmp.size() / 2)},
        {"BMP cut in its header", "Kiv_wave.bmp", bmp.substr(0, 30)},
        {"BMP 0 pixels wide", "Kiv_wave.bmp", withSize(0, 8)},
        {"BMP wider than a bitmap may be", "Kiv_wave.bmp", withSize(40000, 1)},
        {"BMP of 2^31 rows", "Kiv_wave.bmp", withSize(8, 0x80000000u)},
        {"JPEG cut in its header", "Kiv_wave.jpg", jpg.substr(0, 40)},
        {"JPEG cut in its pixels", "Kiv_wave.jpg", noisy.substr(0, noisy.size() - 200)},
        {"JPEG start marker then noise", "Kiv_wave.jpg", std::string("\xFF\xD8\xFF\xC0", 4) + std::string(64, '\x7F')},
        {"GIF named .jpg", "Kiv_wave.jpg", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both names are cleared, since a .bmp left by an earlier case would be found before the
        // .jpg under test.
        fs::remove(dir / "Kiv_wave.bmp");
        fs::remove(dir / "Kiv_wave.jpg");
        writeBytes(c.file, c.bytes);
        CBitmap bitmap(CResourceDescription(137));
        EXPECT_FALSE(bitmap.isLoaded());
        EXPECT_EQ(bitmap.getWidth(), 0);
        EXPECT_EQ(bitmap.getHeight(), 0);
    }
}

TEST_F(Bitmaps, AnImageOfMorePixelsThanABitmapMayHoldLoadsNothing)
{
    // Sides within bounds, 4096 x 4096 pixels at most. Plain pictures
    // compress to small files.
    auto png = [&](int w, int h) {
        Surface s(w, h);
        ASSERT_EQ(cairo_surface_write_to_png(s.get(), (dir / "Kiv_wave.png").c_str()),
                  CAIRO_STATUS_SUCCESS);
    };
    auto jpg = [&](int w, int h) {
        writeBytes("Kiv_wave.jpg",
                   jpegFile(w, h, std::vector(static_cast<std::size_t>(w) * h, Rgba{1, 2, 3, 255})));
    };
    struct Case
    {
        const char* what;
        std::function<void()> write;
        bool loads;
    };
    // The limit is 16777216 pixels. 4097 x 4096 exceeds it by one column of 4096, and 32767 x 513
    // = 16809471 by its last row, as 512 rows would still fit.
    const Case cases[] = {
        {"PNG of 4096 x 4096", [&] { png(4096, 4096); }, true},
        {"PNG of 4097 x 4096", [&] { png(4097, 4096); }, false},
        {"PNG of 32767 x 513", [&] { png(32767, 513); }, false},
        {"JPEG of 4096 x 4097", [&] { jpg(4096, 4097); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "Kiv_wave.png");
        fs::remove(dir / "Kiv_wave.jpg");
        c.write();
        CBitmap bitmap(CResourceDescription(137));
        EXPECT_EQ(bitmap.isLoaded(), c.loads);
    }
}

// The bytes the allocator handed out on this thread while a count is open,
// through the sanitizers' allocation hook (every allocation, the image
// libraries' own too); without a sanitizer there is no hook, and nothing is
// counted.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));

// Per thread, so allocations made by other threads meanwhile do not enter the count.
thread_local bool tCountingBytes = false;
thread_local std::size_t tBytesTaken = 0;

// Called from inside the allocator, so it must not allocate anything itself.
void onMalloc(const volatile void*, std::size_t size)
{
    if (tCountingBytes)
        tBytesTaken += size;
}
// The hooks are installed as a pair. Freed bytes are not subtracted, so the count is the total
// handed out and not the peak in use.
void onFree(const volatile void*) {}

// Installed once in the process: a sanitizer keeps a few hooks and never
// lets go of one.
bool allocationHookInstalled()
{
    // The function is declared weak: without a sanitizer its address is null, and the test in
    // front keeps it from being called. The static makes later calls reuse the first result.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

// A BMP or JPEG whose header claims more than 4096 x 4096 pixels is refused
// from its header: the decoder takes no memory for its pixels (8192 x 8192
// would be 256 MiB), nor the image libraries for their rows.
TEST(ImageHeaders, AnOversizedBmpOrJpegIsRefusedBeforeItsPixelsTakeMemory)
{
    const Rgba grey{90, 90, 90, 255};
    const std::string bmp = bmpFile(8, 8, 24, false, std::vector(64, grey));
    const std::string jpg = jpegFile(16, 16, std::vector(256, grey));
    auto bmpOfSize = [&](std::uint32_t w, std::uint32_t h) {
        std::string out = bmp, field;
        putLe32(field, w);
        putLe32(field, h);
        return out.replace(18, 8, field);
    };
    // The frame header (SOF0): length, precision, then height and width,
    // big-endian.
    const std::size_t sof = jpg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    auto jpegOfSize = [&](unsigned w, unsigned h) {
        std::string out = jpg;
        // Counted from the marker: two bytes of marker, two of length and one of precision put the
        // height at 5 and the width at 7. A height of 600 is written as 0x02, 0x58.
        out[sof + 5] = static_cast<char>(h >> 8);
        out[sof + 6] = static_cast<char>(h & 0xFF);
        out[sof + 7] = static_cast<char>(w >> 8);
        out[sof + 8] = static_cast<char>(w & 0xFF);
        return out;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Each side stays within 32767, so it is the product that has to be refused; 32767 x 600 is
    // 19660200 pixels.
    const Case cases[] = {
        {"BMP of 8192 x 8192", bmpOfSize(8192, 8192)},
        {"BMP of 8192 x 8192 from the top", bmpOfSize(8192, static_cast<std::uint32_t>(-8192))},
        {"BMP of 4097 x 4096", bmpOfSize(4097, 4096)},
        {"JPEG of 8192 x 8192", jpegOfSize(8192, 8192)},
        {"JPEG of 32767 x 600", jpegOfSize(32767, 600)},
    };
    const bool counted = allocationHookInstalled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tBytesTaken = 0;
        // Counting is open just around the decoding, so the strings and traces of the test itself
        // stay out of it.
        tCountingBytes = true;
        const DecodedImage decoded = decodeImageFile(c.bytes, 32767);
        tCountingBytes = false;
        EXPECT_EQ(decoded.image, nullptr);
        if (decoded.image)
            cairo_surface_destroy(decoded.image);
        if (counted) {
            // 256 KiB leaves room for small working memory, while the pixels of even the smallest
            // case, 4097 x 4096 at 4 bytes, would take over 67 million bytes.
            EXPECT_LT(tBytesTaken, 256u << 10) << "bytes taken while decoding";
        }
    }
    // What the count sees: the same picture of a size that fits.
    if (counted) {
        tBytesTaken = 0;
        tCountingBytes = true;
        // The header claims 512 x 512 but the file holds 8 x 8 pixels: the size is accepted,
        // memory is taken, and then the data ends. This proves that the hook sees pixel memory, so
        // the low counts above mean something.
        const DecodedImage decoded = decodeImageFile(bmpOfSize(512, 512), 32767);
        tCountingBytes = false;
        EXPECT_EQ(decoded.image, nullptr) << "its pixels run out";
        EXPECT_GE(tBytesTaken, 512u * 512u * 4u) << "the pixels of a fitting size were allocated";
    }
}

TEST(CDataProvider, ReadsAreBoundedAndMasked)
{
    const std::uint32_t pixels[3] = {0xFFFFFFFFu, 0xFF102030u, 0xFFFFFFFFu};
    CDataProvider provider(pixels, 3, kWhiteCColor);
    EXPECT_EQ(provider.bytesLeft(), 12u);
    unsigned char out[32];
    // A filler that makes bytes the provider did not write recognisable.
    std::memset(out, 0xAA, sizeof out);
    // Six bytes end in the middle of the second pixel, so the next read has to continue inside it.
    EXPECT_EQ(provider.getBytes(out, 6), 6u);
    std::uint32_t first = 0;
    std::memcpy(&first, out, 4);
    EXPECT_EQ(first, 0u) << "white becomes fully transparent";
    EXPECT_EQ(provider.getBytes(out + 6, 100), 6u) << "only what is left";
    std::uint32_t second = 0;
    // Bytes 4 and 5 came from the first read, 6 and 7 from the second; together they must give the
    // unmasked pixel.
    std::memcpy(&second, out + 4, 4);
    EXPECT_EQ(second, 0xFF102030u);
    EXPECT_EQ(out[12], 0xAA) << "nothing written past the pixels";
    EXPECT_EQ(provider.getBytes(out, 4), 0u);
    EXPECT_EQ(provider.skipForward(5), 0u);
    provider.rewind();
    // After rewinding, all 12 bytes can be skipped again, and the result is the distance really
    // moved, not the 100 asked for.
    EXPECT_EQ(provider.skipForward(100), 12u);
    // Without pixels the stated count of 10 must not be believed: the read yields nothing.
    CDataProvider none(nullptr, 10, kWhiteCColor);
    EXPECT_EQ(none.getBytes(out, 4), 0u);
}

} // namespace
