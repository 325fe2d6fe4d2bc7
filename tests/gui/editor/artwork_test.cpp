// The artwork the build drew into the bundle: every image of the table loads
// through the toolkit's bitmaps by resource id with the size the table
// gives; with those sizes the control table's controls lie inside the window
// without overlapping; the pictures show what they must (a lit pad, a knob's
// arc, a lit LED); the maker draws the same pixels every run; and the whole
// panel, every bitmap placed where its control goes, matches the reference
// picture kept in the tree.
#include "gui/editor/ControlTable.h"
#include "gui/editor/editor_fixtures.h"
#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFontDesc.h"
#include "resources/ArtworkTable.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
namespace fs = std::filesystem;

struct BitmapDeleter
{
    void operator()(CBitmap* b) const { b->forget(); }
};
using BitmapPtr = std::unique_ptr<CBitmap, BitmapDeleter>;

// Loads the 22 bitmaps by resource id from a folder, as the editor does.
class Bitmaps
{
public:
    explicit Bitmaps(const std::string& folder)
    {
        kivtest::ResourceFolder resources(folder);
        for (int i = 0; i < kNumBitmaps; ++i)
            list[std::size_t(i)].reset(new CBitmap(CResourceDescription(long(kFirstBitmapId + i))));
    }
    CBitmap* operator[](int index) const { return list[std::size_t(index)].get(); }

private:
    std::array<BitmapPtr, kNumBitmaps> list;
};

std::uint32_t pixel(cairo_surface_t* s, int x, int y)
{
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
}

int red(std::uint32_t p) { return int((p >> 16) & 0xFF); }
int green(std::uint32_t p) { return int((p >> 8) & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }

// The accent colour, roughly: strong red, half green, little blue.
bool isAccent(std::uint32_t p)
{
    return red(p) > 200 && green(p) > 70 && green(p) < 190 && blue(p) < 100;
}

// A neutral grey or black: no channel far from the others.
bool isNeutral(std::uint32_t p)
{
    return std::abs(red(p) - blue(p)) < 24 && std::abs(red(p) - green(p)) < 24;
}

cairo_surface_t* imageOf(CBitmap* bitmap)
{
    return bitmap->createCGImage(false);
}

struct Placed
{
    int record;
    CRect rect;  // in the window
    std::string what;
};

// Every view the window shows at once with pad bank `bank` in the pad area:
// each used record's control, the labels the editor adds, the browser.
std::vector<Placed> viewsShown(const ControlRecords& params, const ViewRecords& views,
                               const Bitmaps& bitmaps, int bank)
{
    std::vector<Placed> out;
    for (int i = 0; i < kNumControls; ++i) {
        if (!IsParamUsed(i))
            continue;
        const guiParam& p = params[std::size_t(i)];
        const int container = p.containers.empty() ? kFrameContainer : p.containers.front();
        if (p.kind == ControlKind::kPad && container != bank)
            continue;
        CBitmap* b = bitmaps[p.bitmapIndex];
        CRect r = controlRect(p, b->getWidth(), b->getHeight());
        if (r.isEmpty())
            continue;
        if (p.kind != ControlKind::kBrowser) {
            const CPoint origin = containerOrigin(views, container);
            r.offset(origin.h, origin.v);
        }
        out.push_back({i, r, p.name});
        if (i == kInstrumentMenu)
            out.push_back({i, kInstrumentLabelRect, "instrument label"});
        if (p.kind == ControlKind::kMenu) {
            const CRect label(p.displayRect[0], p.displayRect[1], p.displayRect[0] + p.displayRect[2],
                              p.displayRect[1] + p.displayRect[3]);
            out.push_back({i, label, "menu label"});
        }
    }
    return out;
}

class Artwork : public ::testing::Test
{
protected:
    Artwork() : bitmaps(KIV_RESOURCES_DIR) { initParameters(params, views); }

    Bitmaps bitmaps;
    ControlRecords params;
    ViewRecords views;
};

TEST(ArtworkTable, NamesEveryResourceIdOnceWithTheToolkitsFileName)
{
    std::set<int> seen;
    for (const kivart::ArtworkImage& image : kivart::kArtwork) {
        for (int id : image.ids) {
            if (id == 0)
                continue;
            SCOPED_TRACE(id);
            EXPECT_TRUE(seen.insert(id).second);
            ASSERT_NE(resourceIDtoFile(id), nullptr);
            EXPECT_STREQ(resourceIDtoFile(id), image.name);
        }
        EXPECT_EQ(image.height % image.frames, 0) << image.name;
    }
    EXPECT_EQ(seen.size(), 22u);
    EXPECT_EQ(*seen.begin(), 128);
    EXPECT_EQ(*seen.rbegin(), 149);
}

TEST_F(Artwork, EveryBitmapLoadsWithItsTableSize)
{
    for (int i = 0; i < kNumBitmaps; ++i) {
        const kivart::ArtworkImage* image = kivart::findArtwork(kFirstBitmapId + i);
        ASSERT_NE(image, nullptr) << i;
        SCOPED_TRACE(image->name);
        CBitmap* b = bitmaps[i];
        ASSERT_TRUE(b->isLoaded());
        EXPECT_EQ(b->getWidth(), image->width);
        EXPECT_EQ(b->getHeight(), image->height);
        EXPECT_EQ(b->getHeight() % image->frames, 0);
    }
    // The window takes the background's size.
    EXPECT_EQ(bitmaps[kBmpBackground]->getWidth(), 872);
    EXPECT_EQ(bitmaps[kBmpBackground]->getHeight(), 484);
}

TEST_F(Artwork, FilmStripsHaveTheImageCountsTheControlsExpect)
{
    // Knobs: a square per image. Pads: raised and struck. Meters: 2 pixels
    // per LED. Buttons: max + 1 images; the bank switch one per position.
    for (int i = 0; i < kNumControls; ++i) {
        if (!IsParamUsed(i))
            continue;
        const guiParam& p = params[std::size_t(i)];
        SCOPED_TRACE(i);
        const CBitmap* b = bitmaps[p.bitmapIndex];
        const kivart::ArtworkImage* image = kivart::findArtwork(kFirstBitmapId + p.bitmapIndex);
        switch (p.kind) {
        case ControlKind::kLogKnob:
        case ControlKind::kKnob:
            EXPECT_EQ(knobImageCount(b->getWidth(), b->getHeight()), image->frames);
            EXPECT_GE(image->frames, 64);
            break;
        case ControlKind::kPad:
            EXPECT_EQ(b->getWidth(), 75);
            EXPECT_EQ(b->getHeight(), 2 * 84);
            break;
        case ControlKind::kMeterLeft:
        case ControlKind::kMeterRight:
            EXPECT_EQ(b->getWidth(), 2 * kivart::kMeterLeds);
            EXPECT_EQ(bitmaps[kBmpMeterOff]->getWidth(), b->getWidth());
            EXPECT_EQ(bitmaps[kBmpMeterOff]->getHeight(), b->getHeight());
            break;
        case ControlKind::kButton:
        case ControlKind::kPreview:
            EXPECT_EQ(image->frames, int(p.max) + 1);
            break;
        case ControlKind::kHorizontalSwitch:
            EXPECT_EQ(image->frames, int(p.max));
            break;
        case ControlKind::kEnvelope:
            EXPECT_EQ(b->getWidth(), views[1].width);
            EXPECT_EQ(b->getHeight(), views[1].height);
            break;
        default:
            break;
        }
    }
}

TEST_F(Artwork, EveryControlLiesInsideTheWindowAndNoneOverlap)
{
    const CRect window(0, 0, bitmaps[kBmpBackground]->getWidth(), bitmaps[kBmpBackground]->getHeight());
    for (int bank = 0; bank < 4; ++bank) {
        SCOPED_TRACE("bank " + std::to_string(bank + 1));
        const std::vector<Placed> shown = viewsShown(params, views, bitmaps, bank);
        EXPECT_GT(shown.size(), 16u + 20u);
        for (const Placed& v : shown) {
            EXPECT_TRUE(v.rect.left >= window.left && v.rect.top >= window.top &&
                        v.rect.right <= window.right && v.rect.bottom <= window.bottom)
                << v.record << " " << v.what;
            if (v.record >= kFirstPad && v.record <= kLastPad) {
                // Inside the pad area, with its name label inside the pad.
                const CRect area(kPadAreaOrigin.h, kPadAreaOrigin.v, kPadAreaOrigin.h + views[0].width,
                                 kPadAreaOrigin.v + views[0].height);
                EXPECT_TRUE(v.rect.left >= area.left && v.rect.top >= area.top && v.rect.right <= area.right &&
                            v.rect.bottom <= area.bottom)
                    << v.record;
                const CRect label = padLabelRect(v.rect);
                EXPECT_TRUE(label.left >= v.rect.left && label.right <= v.rect.right && label.top >= v.rect.top &&
                            label.bottom <= v.rect.bottom && !label.isEmpty());
            }
        }
        for (std::size_t a = 0; a < shown.size(); ++a)
            for (std::size_t b = a + 1; b < shown.size(); ++b)
                EXPECT_FALSE(shown[a].rect.rectOverlap(shown[b].rect))
                    << shown[a].record << " " << shown[a].what << " and " << shown[b].record << " "
                    << shown[b].what;
    }
    // The envelope fills its view; the splash, when shown, stays inside the window.
    const CRect splash(kSplashOrigin.h, kSplashOrigin.v, kSplashOrigin.h + bitmaps[kBmpAbout]->getWidth(),
                       kSplashOrigin.v + bitmaps[kBmpAbout]->getHeight());
    EXPECT_TRUE(splash.right <= window.right && splash.bottom <= window.bottom);
}

TEST_F(Artwork, StruckPadsLightAndRaisedPadsDoNot)
{
    cairo_surface_t* pad = imageOf(bitmaps[kBmpPad]);
    ASSERT_NE(pad, nullptr);
    // The middle of the face, above the number box.
    const std::uint32_t raised = pixel(pad, 37, 25);
    const std::uint32_t struck = pixel(pad, 37, 84 + 25);
    EXPECT_TRUE(isNeutral(raised)) << std::hex << raised;
    EXPECT_GT(red(raised), 80);
    EXPECT_TRUE(isAccent(struck)) << std::hex << struck;
    // The pad number is written in black at (right - 23, bottom - 40): the
    // face there is light enough for it in both states.
    for (int state = 0; state < 2; ++state) {
        const std::uint32_t p = pixel(pad, 75 - 23 + 6, state * 84 + 84 - 40 + 5);
        EXPECT_GT(red(p) + green(p) + blue(p), 3 * 100) << state;
    }
    // The name strip below is dark for the white name.
    const std::uint32_t strip = pixel(pad, 37, 78);
    EXPECT_LT(red(strip) + green(strip) + blue(strip), 3 * 30);
    cairo_surface_destroy(pad);
}

TEST_F(Artwork, KnobsShowTheirValueArcAndPointer)
{
    for (int index : {12, 19}) {
        cairo_surface_t* knob = imageOf(bitmaps[index]);
        ASSERT_NE(knob, nullptr);
        const int size = kivart::kKnobSize;
        const int last = kivart::kKnobFrames - 1;
        const double c = size / 2.0;
        const double r = size / 2.0 - 3;
        // Lower right, the end of the sweep: lit only at full value.
        const double end = 0.75 * M_PI + 1.5 * M_PI - 0.15;
        const int ex = int(c + r * std::cos(end)), ey = int(c + r * std::sin(end));
        EXPECT_FALSE(isAccent(pixel(knob, ex, ey))) << index;
        EXPECT_TRUE(isAccent(pixel(knob, ex, last * size + ey))) << index;
        // Straight up at half value: lit from there back to the start.
        const int top = int(c - r);
        EXPECT_TRUE(isAccent(pixel(knob, int(c), (last / 2) * size + top))) << index;
        EXPECT_FALSE(isAccent(pixel(knob, int(c), (last / 2 - 10) * size + top))) << index;
        // The pointer differs from the cap: the frames at 0 and 50 % differ
        // on the way up from the centre.
        EXPECT_NE(pixel(knob, int(c), int(c) - 8), pixel(knob, int(c), (last / 2) * size + int(c) - 8)) << index;
        cairo_surface_destroy(knob);
    }
}

TEST_F(Artwork, MeterLedsAreLitAndDark)
{
    cairo_surface_t* on = imageOf(bitmaps[kBmpMeterOn]);
    cairo_surface_t* off = imageOf(bitmaps[kBmpMeterOff]);
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    for (int led : {0, 52, 104}) {
        SCOPED_TRACE(led);
        const std::uint32_t lit = pixel(on, 2 * led, 3);
        const std::uint32_t dark = pixel(off, 2 * led, 3);
        EXPECT_GT(red(lit), 200);
        EXPECT_LT(red(dark), 90);
        // the gap between LEDs is dark in both
        EXPECT_LT(red(pixel(on, 2 * led + 1, 3)), 30);
    }
    cairo_surface_destroy(on);
    cairo_surface_destroy(off);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ArtworkMaker, DrawsTheSameFilesEveryRun)
{
    const fs::path dir = fs::path(KIV_EDITOR_OUTPUT_DIR) / "artwork_again";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 \"") + KIV_ARTWORK_MAKER + "\" \"" +
                                dir.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const kivart::ArtworkImage& image : kivart::kArtwork) {
        const std::string name = std::string(image.name) + ".png";
        const std::string fresh = readFile(dir / name);
        EXPECT_FALSE(fresh.empty()) << name;
        EXPECT_EQ(fresh, readFile(fs::path(KIV_RESOURCES_DIR) / name)) << name;
    }
    fs::remove_all(dir);
}

TEST(ArtworkMaker, RefusesAFolderItCannotWriteAndAMissingArgument)
{
    const std::string maker = std::string("ASAN_OPTIONS=detect_leaks=0 \"") + KIV_ARTWORK_MAKER + "\"";
    EXPECT_NE(std::system((maker + " 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((maker + " /nonexistent/folder 2>/dev/null").c_str()), 0);
}

TEST(ArtworkMaker, RefusesToDrawWithStandInFonts)
{
    // A font configuration that knows only the plain DejaVu Sans: the
    // condensed legends would come out in another face, so nothing is drawn.
    const fs::path dir = fs::path(KIV_EDITOR_OUTPUT_DIR) / "artwork_fonts";
    fs::remove_all(dir);
    fs::create_directories(dir / "fonts");
    fs::create_directories(dir / "out");
    const fs::path plain = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(plain))
        GTEST_SKIP() << "no " << plain;
    fs::copy_file(plain, dir / "fonts" / "DejaVuSans.ttf");
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "fonts").string()
                                      << "</dir><cachedir>" << (dir / "cache").string()
                                      << "</cachedir></fontconfig>\n";
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 FONTCONFIG_FILE=\"" + (dir / "fonts.conf").string() +
                                "\" \"" + KIV_ARTWORK_MAKER + "\" \"" + (dir / "out").string() + "\" 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// The panel: every bitmap where its control goes, in a state that shows it
// (knobs at assorted values, pad 1 struck, the meters at two levels, the
// exclusive-zone key on), with sample texts where the controls write theirs.

void drawFrame(CDrawContext& context, CBitmap* bitmap, const CRect& at, long frameHeight, long frame)
{
    CRect r = at;
    bitmap->draw(&context, r, CPoint(0, frame * frameHeight));
}

void drawLabel(CDrawContext& context, const char* text, const CRect& rect, CFontDesc* font,
               CHoriTxtAlign align = kCenterText)
{
    context.setFont(font);
    context.setFontColor(kWhiteCColor);
    context.drawStringUTF8(text, rect, align, true);
}

cairo_surface_t* renderPanel(const Bitmaps& bitmaps, const ControlRecords& params, const ViewRecords& views)
{
    CBitmap* bg = bitmaps[kBmpBackground];
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(bg->getWidth()),
                                                          int(bg->getHeight()));
    CDrawContext& context = *new CDrawContext(nullptr, surface);
    CRect whole(0, 0, bg->getWidth(), bg->getHeight());
    bg->draw(&context, whole);
    static const char* padNames[16] = {"Kick",   "Snare",   "Rim",   "Clap",  "Closed", "Pedal", "Open",  "Low Tom",
                                       "Mid Tom", "Hi Tom", "Crash", "Ride",  "Res Tom", "Cowbell", "Marimba", "Bell"};
    for (int i = 0; i < kNumControls; ++i) {
        if (!IsParamUsed(i))
            continue;
        const guiParam& p = params[std::size_t(i)];
        const int container = p.containers.empty() ? kFrameContainer : p.containers.front();
        if (p.kind == ControlKind::kPad && container != 0)
            continue;
        CBitmap* b = bitmaps[p.bitmapIndex];
        CRect r = controlRect(p, b->getWidth(), b->getHeight());
        if (p.kind != ControlKind::kBrowser) {
            const CPoint origin = containerOrigin(views, container);
            r.offset(origin.h, origin.v);
        }
        switch (p.kind) {
        case ControlKind::kLogKnob:
        case ControlKind::kKnob: {
            const long frames = knobImageCount(b->getWidth(), b->getHeight());
            const long frame = (frames - 1) * ((i * 37) % 101) / 100;
            drawFrame(context, b, r, b->getWidth(), frame);
            break;
        }
        case ControlKind::kHorizontalSwitch:
            drawFrame(context, b, r, r.height(), 0);
            break;
        case ControlKind::kMeterLeft:
        case ControlKind::kMeterRight: {
            // lit up to the level, dark beyond it
            const long split = i == kMeterLeft ? 140 : 112;
            CRect lit(r.left, r.top, r.left + split, r.bottom);
            b->draw(&context, lit);
            CRect dark(r.left + split, r.top, r.right, r.bottom);
            bitmaps[kBmpMeterOff]->draw(&context, dark, CPoint(split, 0));
            break;
        }
        case ControlKind::kEnvelope:
            drawFrame(context, b, r, r.height(), 0);
            break;
        case ControlKind::kButton:
        case ControlKind::kPreview:
        case ControlKind::kMenu:
            drawFrame(context, b, r, r.height(), i == kExclusiveZone ? 1 : 0);
            if (i == kInstrumentMenu)
                drawLabel(context, "DemoKit", kInstrumentLabelRect, gNormalFont, kLeftText);
            if (p.kind == ControlKind::kMenu) {
                const CRect label(p.displayRect[0], p.displayRect[1], p.displayRect[0] + p.displayRect[2],
                                  p.displayRect[1] + p.displayRect[3]);
                drawLabel(context, kFilterTypeNames[4], label, gNormalFontVerySmall, kLeftText);
            }
            break;
        case ControlKind::kNoteDisplay:
            drawLabel(context, "36", r, gNormalFontSmall);
            break;
        case ControlKind::kPad: {
            const int n = i - kFirstPad;
            drawFrame(context, b, r, r.height(), n == 0 ? 1 : 0);
            char number[4];
            std::snprintf(number, sizeof number, "%d", n + 1);
            const CRect numberBox(r.right - 23, r.bottom - 40, r.right - 10, r.bottom - 30);
            context.setFont(gNormalFontSmaller);
            context.setFontColor(kBlackCColor);
            context.drawStringUTF8(number, numberBox, kCenterText, true);
            drawLabel(context, padNames[n], padLabelRect(r), gNormalFontVerySmall);
            break;
        }
        case ControlKind::kEnvelopeAttack:
        case ControlKind::kEnvelopeDecay:
        case ControlKind::kEnvelopeSustain:
        case ControlKind::kEnvelopeRelease:
            drawLabel(context, "0.0", r, gNormalFontVerySmall);
            break;
        default:
            break;
        }
    }
    context.forget();
    return surface;
}

// Mean and largest channel difference, and the share of pixels that differ
// by more than 48 in a channel.
struct Difference
{
    double mean = 0;
    double farShare = 0;
};

Difference compare(cairo_surface_t* a, cairo_surface_t* b)
{
    Difference d;
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    long far = 0;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = pixel(a, x, y), q = pixel(b, x, y);
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int diff = std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
                sum += diff;
                worst = std::max(worst, diff);
            }
            far += worst > 48;
        }
    d.mean = sum / (4.0 * w * h);
    d.farShare = double(far) / (double(w) * h);
    return d;
}

TEST_F(Artwork, PanelMatchesTheReferencePicture)
{
    cairo_surface_t* panel = renderPanel(bitmaps, params, views);
    const fs::path out = fs::path(KIV_EDITOR_OUTPUT_DIR) / "artwork_panel.png";
    ASSERT_EQ(cairo_surface_write_to_png(panel, out.c_str()), CAIRO_STATUS_SUCCESS);
    const fs::path reference = fs::path(KIV_EDITOR_REFERENCE_DIR) / "artwork_panel.png";
    if (std::getenv("KIV_UPDATE_REFERENCE"))
        fs::copy_file(out, reference, fs::copy_options::overwrite_existing);
    cairo_surface_t* expected = cairo_image_surface_create_from_png(reference.c_str());
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << reference;
    ASSERT_EQ(cairo_image_surface_get_width(expected), cairo_image_surface_get_width(panel));
    ASSERT_EQ(cairo_image_surface_get_height(expected), cairo_image_surface_get_height(panel));
    const Difference d = compare(panel, expected);
    // Font versions may move a glyph's edge; anything more is a change of look.
    EXPECT_LT(d.mean, 0.25) << "see " << out;
    EXPECT_LT(d.farShare, 0.0005) << "see " << out;
    cairo_surface_destroy(expected);
    cairo_surface_destroy(panel);
}

} // namespace
