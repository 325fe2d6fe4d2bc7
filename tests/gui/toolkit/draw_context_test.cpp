// Drawing into cairo image surfaces, read back pixel by pixel: the pixel
// rules of lines and rectangles, clipping, offsets through the view tree,
// offscreen drawing, text placement, fonts, angles and colours.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CairoText.h"
#include "gui/toolkit/CFontDesc.h"

#include <gtest/gtest.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <latch>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace kivtest;

// argb turns a CColor into the word a surface pixel holds, so drawn pixels can be compared
// directly.
constexpr std::uint32_t kRed = argb(kRedCColor);
constexpr std::uint32_t kWhite = argb(kWhiteCColor);

class Draw : public ::testing::Test
{
protected:
    // The members are built in the order they are declared, so the surface exists before the
    // context that draws into it. The context is forgotten in the destructor's body, while the
    // surface is still there.
    Draw() : surface(20, 20), context(new CDrawContext(nullptr, surface.get())) {}
    ~Draw() override { context->forget(); }

    // Paints the wanted picture as twenty rows of '#' and '.', so a failed comparison prints both
    // pictures. ink is a plain function pointer, so the lambdas passed in cannot capture anything.
    std::string expectedMask(bool (*ink)(int x, int y)) const
    {
        std::string out;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x)
                out += ink(x, y) ? '#' : '.';
            out += '\n';
        }
        return out;
    }
    std::string mask() const { return surface.mask(kRed, 0, 0, 20, 20); }

    Surface surface;
    CDrawContext* context;
};

TEST_F(Draw, RectangleOutlineCoversExactlyTheBorderPixels)
{
    context->setFrameColor(kRedCColor);
    // Right and bottom are exclusive: (2, 3, 8, 7) covers columns 2 to 7 and rows 3 to 6. The
    // outline runs inside that area, on columns 2 and 7 and rows 3 and 6.
    context->drawRect(CRect(2, 3, 8, 7), kDrawStroked);
    EXPECT_EQ(mask(), expectedMask([](int x, int y) {
                  return x >= 2 && x < 8 && y >= 3 && y < 7 && (x == 2 || x == 7 || y == 3 || y == 6);
              }));
}

TEST_F(Draw, FilledRectangleCoversExactlyItsPixels)
{
    // Filling takes the fill colour and stroking the frame colour; the two are set separately.
    context->setFillColor(kRedCColor);
    context->drawRect(CRect(2, 3, 8, 7), kDrawFilled);
    EXPECT_EQ(mask(), expectedMask([](int x, int y) { return x >= 2 && x < 8 && y >= 3 && y < 7; }));
}

TEST_F(Draw, OnePixelLinesCoverWholePixelsIncludingBothEnds)
{
    context->setFrameColor(kRedCColor);
    context->moveTo(CPoint(2, 5));
    // Unlike the right edge of a rectangle, the end of a line is drawn: x runs from 2 to 9
    // inclusive. The second line goes on from there because lineTo moves the pen.
    context->lineTo(CPoint(9, 5));
    context->lineTo(CPoint(9, 12));
    EXPECT_EQ(context->getPenPosition(), CPoint(9, 12));
    EXPECT_EQ(mask(), expectedMask([](int x, int y) {
                  return (y == 5 && x >= 2 && x <= 9) || (x == 9 && y >= 5 && y <= 12);
              }));
    EXPECT_EQ(surface.at(2, 5), kRed) << "fully covered, not blended";
}

TEST_F(Draw, OffsetMovesEveryCoordinate)
{
    context->setOffset(CPoint(5, 6));
    context->setFrameColor(kRedCColor);
    // Moved by (5, 6) the rectangle covers x 5 to 7 and y 6 to 8, which leaves a hole of one pixel
    // at (6, 7). The point (10, 10) lands on (15, 16).
    context->drawRect(CRect(0, 0, 3, 3), kDrawStroked);
    context->drawPoint(CPoint(10, 10), kRedCColor);
    EXPECT_EQ(mask(), expectedMask([](int x, int y) {
                  return (x >= 5 && x < 8 && y >= 6 && y < 9 && !(x == 6 && y == 7)) ||
                         (x == 15 && y == 16);
              }));
    EXPECT_EQ(context->getFrameColor(), kRedCColor) << "drawPoint restores the frame colour";
}

TEST_F(Draw, ClipRectLimitsDrawingUnlessTheFrameSkipsClipping)
{
    CFrame frame(CRect(0, 0, 20, 20), nullptr, nullptr);
    auto* ctx = new CDrawContext(&frame, surface.get());
    ctx->setFrameColor(kRedCColor);
    // The right edge of the clip is exclusive, so the line is drawn up to x = 4 and stops before
    // 5.
    ctx->setClipRect(CRect(0, 0, 5, 20));
    ctx->moveTo(CPoint(0, 2));
    ctx->lineTo(CPoint(19, 2));
    EXPECT_EQ(surface.at(4, 2), kRed);
    EXPECT_EQ(surface.at(5, 2), 0u);

    // The context already exists and its clip is already set, so the frame's flag has to be looked
    // up when something is drawn.
    frame.SetRTAS(true);
    ctx->moveTo(CPoint(0, 4));
    ctx->lineTo(CPoint(19, 4));
    EXPECT_EQ(surface.at(19, 4), kRed) << "skip-clipping draws outside the clip";
    ctx->forget();
}

TEST_F(Draw, PointsSegmentsAndPolygons)
{
    context->setFrameColor(kRedCColor);
    // The points are taken in pairs: (1, 1) to (3, 1) and (1, 3) to (1, 5). Nothing joins the end
    // of one pair to the start of the next.
    const CPoint segments[] = {{1, 1}, {3, 1}, {1, 3}, {1, 5}, {10, 10}};
    context->drawLines(segments, 5); // the odd last point is ignored
    EXPECT_EQ(mask(), expectedMask([](int x, int y) {
                  return (y == 1 && x >= 1 && x <= 3) || (x == 1 && y >= 3 && y <= 5);
              }));
    // A second surface keeps the lines above out of the polygon's checks.
    Surface s2(20, 20);
    auto* c2 = new CDrawContext(nullptr, s2.get());
    c2->setFillColor(kRedCColor);
    const CPoint square[] = {{4, 4}, {12, 4}, {12, 12}, {4, 12}};
    c2->drawPolygon(square, 4, kDrawFilled, true);
    EXPECT_EQ(s2.at(8, 8), kRed);
    EXPECT_EQ(s2.at(2, 8), 0u);
    c2->forget();
}

TEST_F(Draw, ArcsRunCounterClockwiseFromTheTop)
{
    context->setFrameColor(kRedCColor);
    // The angle 0 is at the top and grows counter-clockwise, so 90 degrees end at the left and the
    // arc stays in the upper left quarter.
    context->drawArc(CRect(0, 0, 20, 20), 0.f, 90.f, kDrawStroked);
    int topLeft = 0;
    int elsewhere = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (surface.at(x, y) == kRed)
                (x <= 11 && y <= 11 ? topLeft : elsewhere)++;
    EXPECT_GT(topLeft, 10);
    EXPECT_EQ(elsewhere, 0);
    // Unpainted pixels are 0, so the combined word is red when one or more of the four are,
    // whichever of them the arc happens to start on.
    EXPECT_EQ(surface.at(10, 0) | surface.at(10, 1) | surface.at(9, 0) | surface.at(9, 1), kRed)
        << "starts at the top";
}

TEST_F(Draw, EmptyClosedCurveDrawsNothingAndCurvesMoveThePen)
{
    context->setFrameColor(kRedCColor);
    context->setFillColor(kRedCColor);
    context->moveTo(CPoint(10, 10));
    // With a count of 0 the null lists must not be read, and the pen position alone must not leave
    // a dot.
    context->closedCurveTo(nullptr, nullptr, 0);
    EXPECT_EQ(surface.count(kRed), 0);

    context->moveTo(CPoint(2, 10));
    context->curveTo(CPoint(18, 10), CPoint(10, 2));
    // curveTo leaves the pen one pixel above the end it was given, at y = 9 for an end at y = 10,
    // whereas closedCurveTo below leaves it on the last end itself.
    EXPECT_EQ(context->getPenPosition(), CPoint(18, 9));
    EXPECT_GT(surface.count(kRed), 10);

    Surface s2(20, 20);
    auto* c2 = new CDrawContext(nullptr, s2.get());
    c2->setFillColor(kRedCColor);
    c2->setFrameColor(kRedCColor);
    c2->moveTo(CPoint(2, 2));
    const CPoint ends[] = {{18, 2}, {18, 18}};
    // Control points belong to the ends with the same index. They lie on the straight edges here,
    // so the shape is the triangle (2, 2), (18, 2), (18, 18), and (14, 6) is inside it.
    const CPoint controls[] = {{10, 2}, {18, 10}};
    c2->closedCurveTo(ends, controls, 2);
    EXPECT_EQ(s2.at(14, 6), kRed) << "filled";
    EXPECT_EQ(c2->getPenPosition(), CPoint(18, 18));
    c2->forget();
}

TEST(ConvertPoint2Angle, SixtyFourthsOfADegree)
{
    struct Case
    {
        CPoint to;
        long angle;
    };
    // Zero points to the right and the angle grows counter-clockwise. Since y grows downwards,
    // (100, 90) is straight up: 90 * 64 = 5760.
    const CPoint from(100, 100);
    // The result is cut, not rounded: 45 and 225 degrees come out as 2879 and 14399, one short of
    // 2880 and 14400. One pixel up in a hundred is 0.573 degrees, thus 36.67 and so 36. Equal
    // points have no direction and give 0.
    const Case cases[] = {
        {{110, 100}, 0},     {{100, 90}, 5760},   {{90, 100}, 11520},  {{100, 110}, 17280},
        {{110, 90}, 2879},   {{90, 90}, 8640},    {{90, 110}, 14399},  {{110, 110}, 20160},
        {{200, 99}, 36},     {{200, 101}, 23003}, {{100, 100}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(pt(c.to));
        EXPECT_EQ(convertPoint2Angle(from, c.to), c.angle);
    }
}

TEST(CColor, NamedColoursAndLayout)
{
    // The memcpy below reads exactly one 32-bit word, so the four channels must be all there is,
    // without padding.
    static_assert(sizeof(CColor) == 4);
    const CColor c{1, 2, 3, 4};
    std::uint32_t word = 0;
    std::memcpy(&word, &c, 4);
    // A cairo ARGB32 pixel has blue in its lowest byte, so a CColor cannot be copied into a
    // surface as it is; argb does the reordering.
    EXPECT_EQ(word & 0xFF, 1u) << "red in the lowest byte";
    struct Case
    {
        CColor colour;
        CColor expected;
    };
    const Case cases[] = {
        {kBlackCColor, {0, 0, 0, 255}},         {kWhiteCColor, {255, 255, 255, 255}},
        {kGreyCColor, {127, 127, 127, 255}},    {kRedCColor, {255, 0, 0, 255}},
        {kGreenCColor, {0, 255, 0, 255}},       {kBlueCColor, {0, 0, 255, 255}},
        {kYellowCColor, {255, 255, 0, 255}},    {kMagentaCColor, {255, 0, 255, 255}},
        {kCyanCColor, {0, 255, 255, 255}},      {kCustomGreyCColor, {127, 127, 127, 255}},
        {kCustomRedCColor, {255, 0, 0, 255}},   {kCustomRedCColor2, {255, 0, 0, 110}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.colour, c.expected);
}

// ---------------------------------------------------------------------------
// Offsets and clipping through the view tree, shown with a bitmap whose
// pixels encode their own coordinates.

CBitmap* coordinateBitmap(CFrame& frame, int w, int h)
{
    // The caller owns the returned bitmap and has to forget it once the views have taken it.
    auto* bitmap = new CBitmap(frame, w, h);
    // Direct access to the pixels, w words to a row with no padding between the rows, which is
    // what the index y * w + x relies on.
    auto* px = static_cast<std::uint32_t*>(bitmap->getHandle());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[y * w + x] = coordPixel(x, y);
    // The pixels were written behind the bitmap's back, so it has to be told before it is drawn.
    bitmap->setBitsDirty();
    return bitmap;
}

// The parameter says whether the container draws straight to the surface or through an offscreen
// buffer. Both runs share their expectations, so the two ways have to give the same pixels.
class TreeDrawing : public ::testing::TestWithParam<bool>
{
};

TEST_P(TreeDrawing, ChildrenDrawAtTheirOffsetAndOnlyInsideTheUpdate)
{
    const bool offscreen = GetParam();
    Surface surface(100, 100);
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
    CBitmap* bitmap = coordinateBitmap(*frame, 40, 40);
    // The container starts at (10, 20) and the view at (5, 6) inside it, so the view's bitmap
    // begins at (15, 26) on the surface.
    auto* container = new CViewContainer(CRect(10, 20, 90, 90), frame);
    container->useOffscreen(offscreen);
    container->setBackgroundColor(kBlueCColor);
    frame->addView(container);
    auto* view = new CView(CRect(5, 6, 45, 46));
    view->setBackground(bitmap);
    // The view keeps its own hold on the bitmap, so the test can give up its reference before
    // anything is drawn.
    bitmap->forget();
    container->addView(view);

    auto* context = new CDrawContext(frame, surface.get());
    // The update ends at 50 while the view reaches to (55, 66), so the view is drawn in part and
    // has to be cut there.
    frame->drawRect(context, CRect(0, 0, 50, 50));
    context->forget();

    EXPECT_EQ(surface.at(10 + 5 + 3, 20 + 6 + 4), coordPixel(3, 4));
    // The last pixel inside the update shows bitmap pixel (34, 23); together with the check at
    // (18, 30) it rules out a shifted or scaled copy.
    EXPECT_EQ(surface.at(49, 49), coordPixel(49 - 15, 49 - 26));
    EXPECT_EQ(surface.at(50, 40), 0u) << "outside the update rectangle";
    EXPECT_EQ(surface.at(12, 22), argb(kBlueCColor)) << "the container's background";
    EXPECT_EQ(surface.at(5, 5), argb(kBlackCColor)) << "the frame's background";
    // The view counts as drawn although the update covered just a part of it.
    EXPECT_FALSE(view->isDirty());
    frame->forget();
}

INSTANTIATE_TEST_SUITE_P(DirectAndOffscreen, TreeDrawing, ::testing::Bool());

TEST(ContainerBackground, BitmapFromItsOffsetOrNothingWhenTransparent)
{
    Surface surface(60, 60);
    auto* frame = new CFrame(CRect(0, 0, 60, 60), nullptr, nullptr);
    frame->setTransparency(true); // opaque colour + transparency: no fill
    CBitmap* bitmap = coordinateBitmap(*frame, 40, 40);
    auto* withBitmap = new CViewContainer(CRect(10, 10, 30, 30), frame, bitmap);
    // The container's first pixel shows bitmap pixel (7, 9), and its last, 19 further on both
    // ways, shows (26, 28).
    withBitmap->setBackgroundOffset(CPoint(7, 9));
    frame->addView(withBitmap);
    // A plain view with transparency draws its bitmap with white cut out.
    auto* plain = new CView(CRect(40, 40, 50, 50));
    auto* px = static_cast<std::uint32_t*>(bitmap->getHandle());
    // Both views share this bitmap. The container starts at (7, 9) and does not reach pixel (0,
    // 0), so making it white affects the plain view alone.
    px[0] = 0xFFFFFFFFu;
    bitmap->setBitsDirty();
    plain->setBackground(bitmap);
    plain->setTransparency(true);
    frame->addView(plain);
    bitmap->forget();

    auto* context = new CDrawContext(frame, surface.get());
    // draw paints the whole frame, where drawRect in the test above was limited to an update
    // rectangle.
    frame->draw(context);
    context->forget();
    EXPECT_EQ(surface.at(5, 5), 0u) << "the transparent frame drew no background";
    EXPECT_EQ(surface.at(10, 10), coordPixel(7, 9));
    EXPECT_EQ(surface.at(29, 29), coordPixel(26, 28));
    EXPECT_EQ(surface.at(40, 40), 0u) << "white cut out";
    EXPECT_EQ(surface.at(41, 40), coordPixel(1, 0));
    frame->forget();
}

TEST(Offscreen, NonPositiveSizesGiveAnEmptyContext)
{
    struct Case
    {
        long w;
        long h;
    };
    // One side of 0 or less makes both sides 0: 10 by 0 does not keep its width of 10, and a
    // negative size must not turn into a huge one.
    for (const Case c : {Case{0, 10}, Case{10, 0}, Case{-5, -7}, Case{-1, 20}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto* off = new COffscreenContext(nullptr, c.w, c.h, kRedCColor);
        EXPECT_EQ(off->getWidth(), 0);
        EXPECT_EQ(off->getHeight(), 0);
        CRect clip;
        EXPECT_EQ(off->getClipRect(clip), CRect(0, 0, 0, 0));
        // Drawing into the empty context has to be accepted and do nothing.
        off->drawRect(CRect(0, 0, 5, 5), kDrawFilled);
        EXPECT_EQ(off->getCGImage(), nullptr);
        Surface target(10, 10);
        auto* dest = new CDrawContext(nullptr, target.get());
        off->copyFrom(dest, CRect(0, 0, 10, 10));
        // 10 by 10 pixels make 100, so the copy left the target wholly untouched.
        EXPECT_EQ(target.count(0), 100) << "nothing visible";
        dest->forget();
        off->forget();
    }
}

TEST(Offscreen, CopiesItsPixelsFromAnOffset)
{
    auto* off = new COffscreenContext(nullptr, 10, 10, kRedCColor);
    off->setFillColor(kWhiteCColor);
    // Red with a white lower right quarter, so a copy that ignored the source offset would show
    // red.
    off->drawRect(CRect(5, 5, 10, 10), kDrawFilled);
    Surface target(20, 20);
    auto* dest = new CDrawContext(nullptr, target.get());
    dest->setOffset(CPoint(1, 1));
    // The target's own offset moves the rectangle to 11 to 15, and the source is read from (5, 5),
    // so exactly the white quarter arrives.
    off->copyFrom(dest, CRect(10, 10, 15, 15), CPoint(5, 5));
    EXPECT_EQ(target.at(11, 11), kWhite);
    EXPECT_EQ(target.at(15, 15), kWhite);
    EXPECT_EQ(target.at(16, 16), 0u);
    EXPECT_EQ(target.at(10, 10), 0u);

    // Made from another context, the buffer takes its size from that context's surface, 20 by 20,
    // and starts out in opaque black.
    auto* blank = new COffscreenContext(dest, nullptr, false);
    EXPECT_EQ(blank->getWidth(), 20);
    cairo_surface_t* image = blank->getCGImage();
    ASSERT_NE(image, nullptr);
    // cairo may hold back drawing, so the surface has to be flushed before its memory is read.
    cairo_surface_flush(image);
    EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image)),
              argb(kBlackCColor));
    // getCGImage handed out a reference of its own, which the caller has to release.
    cairo_surface_destroy(image);
    blank->forget();
    dest->forget();
    off->forget();
}

// ---------------------------------------------------------------------------
// Text and fonts

int lowestInkRow(const Surface& s, int x0, int x1)
{
    // Searching upwards from the bottom makes the first row found the lowest one. Faintly blended
    // pixels count as ink, and a blank area gives -1.
    for (int y = s.height() - 1; y >= 0; --y)
        for (int x = x0; x < x1; ++x)
            if (s.at(x, y) != 0)
                return y;
    return -1;
}

TEST(Text, BaselineOfTextInARectangle)
{
    struct Case
    {
        CRect rect;
        long fontSize;
        long baseline; // bottom + size / 2 - 1 - height / 2
    };
    // Both halves are whole-number divisions. For (0, 10, 100, 31) and size 12 that is 31 + 6 - 1
    // - 21 / 2 = 36 - 10 = 26; for size 9 and height 11 it is 16 + 4 - 1 - 5 = 14.
    const Case cases[] = {
        {CRect(0, 0, 100, 20), 12, 15},
        {CRect(0, 10, 100, 31), 12, 26},
        {CRect(0, 0, 100, 40), 18, 28},
        {CRect(0, 5, 100, 16), 9, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontSize);
        Surface s(100, 50);
        auto* ctx = new CDrawContext(nullptr, s.get());
        ctx->setFont(gNormalFont, c.fontSize);
        ctx->setFontColor(kWhiteCColor);
        ctx->drawStringUTF8("HH", c.rect, kLeftText, false);
        // The baseline is the edge below the letter, so the last inked row is one above it.
        EXPECT_EQ(lowestInkRow(s, 0, 100), c.baseline - 1) << "H stands on the baseline";
        ctx->forget();
    }
}

TEST(Text, AlignmentPlacesTheTextAndACentredWideTextStartsLeftOfTheRect)
{
    CFrame frame(CRect(0, 0, 200, 40), nullptr, nullptr);
    Surface s(200, 40);
    auto* ctx = new CDrawContext(&frame, s.get());
    ctx->setFont(gNormalFont);
    const long width = ctx->getStringWidth("WWWWWW");
    // The text has to be clearly wider than the rectangle of 10 pixels used below, or centring it
    // would not reach past the left edge.
    ASSERT_GT(width, 20);
    // Columns are the outer loop, so the first pixel met is the leftmost one whatever its row.
    auto leftmostInk = [&] {
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 40; ++y)
                if (s.at(x, y) != 0)
                    return x;
        return -1;
    };
    frame.SetRTAS(true); // let the ink outside the rectangle show
    ctx->drawStringUTF8("WWWWWW", CRect(100, 0, 110, 20), kCenterText, false);
    const int left = leftmostInk();
    EXPECT_LT(left, 100);
    // The middle of the rectangle is 105 and half of the text lies to the left of it. Two pixels
    // are allowed for the space beside the glyph and for blending.
    EXPECT_NEAR(left, static_cast<long>(100 + 5 - width / 2.0), 2);

    Surface r(200, 40);
    // A new context starts with the default font, not the one set on ctx. The test looks at the
    // right edge alone, so the different width does not matter.
    auto* right = new CDrawContext(&frame, r.get());
    right->drawStringUTF8("WWWWWW", CRect(0, 0, 150, 20), kRightText, false);
    int rightmost = -1;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 40; ++y)
            if (r.at(x, y) != 0)
                rightmost = x;
    // The right edge 150 is exclusive, so the ink should end at about column 149.
    EXPECT_NEAR(rightmost, 149, 2);
    right->forget();
    ctx->forget();
}

TEST(Text, WidthsAndRefusals)
{
    Surface s(10, 10);
    auto* ctx = new CDrawContext(nullptr, s.get());
    // Null and empty are told apart: -1 says that nothing could be measured, 0 is a real width.
    EXPECT_EQ(ctx->getStringWidth(nullptr), -1);
    EXPECT_EQ(ctx->getStringWidth(""), 0);
    const long one = ctx->getStringWidth("i");
    const long many = ctx->getStringWidth("iiiiiiiiii");
    EXPECT_GT(one, 0);
    // Widths are whole numbers, so a single letter may be off by up to one pixel and ten of them
    // by up to ten.
    EXPECT_NEAR(many, 10 * one, 10);
    ctx->drawStringUTF8(nullptr, CPoint(0, 5)); // nothing happens
    auto* noSurface = new CDrawContext(nullptr, nullptr);
    // Without a surface there is nothing to measure with, so this is the refusal -1 again and not
    // 0.
    EXPECT_EQ(noSurface->getStringWidth("abc"), -1);
    noSurface->forget();
    ctx->forget();
}

TEST(Text, InvalidUtf8AndEmptyFontsLeaveTheContextWorking)
{
    Surface s(60, 20);
    auto* ctx = new CDrawContext(nullptr, s.get());
    ctx->setFontColor(kWhiteCColor);
    // A Latin-1 file name, a lone continuation byte, an overlong '/'.
    struct Case
    {
        const char* bad;
        const char* shown;
    };
    // A byte that belongs to no valid sequence is shown as one '?': the overlong pair gives two
    // and the encoded surrogate gives three. The valid two-byte letter in the last case has to
    // pass unchanged.
    const Case cases[] = {{"Caf\xe9.wav", "Caf?.wav"}, {"\x80x", "?x"}, {"\xc0\xaf", "??"},
                          {"\xed\xa0\x80", "???"}, {"ok \xc3\xa9", "ok \xc3\xa9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_GT(ctx->getStringWidth(c.bad), 0);
        // Equal widths stand for equal text here, as the replaced string itself cannot be read
        // from outside.
        EXPECT_EQ(ctx->getStringWidth(c.bad), ctx->getStringWidth(c.shown));
        ctx->drawStringUTF8(c.bad, CPoint(0, 15), false);
    }
    EXPECT_LT(s.count(0), 60 * 20) << "the text was drawn";
    // A font of size 0 gives a transform that cannot be inverted, which cairo treats as an error.
    auto* empty = new CFontDesc("Helvetica", 0, 0);
    ctx->setFont(empty);
    empty->forget();
    EXPECT_EQ(ctx->getStringWidth("abc"), -1);
    ctx->drawStringUTF8("abc", CPoint(0, 15));
    // Drawing still works afterwards.
    ctx->setFillColor(kRedCColor);
    // A cairo context that has run into an error ignores later drawing, so a rectangle that still
    // appears proves that the bad text and the empty font did not put it in that state.
    ctx->drawRect(CRect(50, 0, 60, 10), kDrawFilled);
    EXPECT_EQ(s.at(55, 5), kRed);
    ctx->forget();
}

TEST(Fonts, GlobalFontsAndFallbackToASansFont)
{
    struct Case
    {
        CFontDesc* font;
        const char* name;
        long size;
    };
    const Case cases[] = {
        {gSystemFont, "Lucida Grande", 12},   {gNormalFontVeryBig, "Helvetica", 18},
        {gNormalFontBig, "Helvetica", 14},    {gNormalFont, "Helvetica", 12},
        {gNormalFontSmall, "Helvetica", 11},  {gNormalFontSmaller, "Helvetica", 10},
        {gNormalFontVerySmall, "Helvetica", 9}, {gSymbolFont, "Helvetica", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.font, nullptr);
        // getName gives the family that was asked for, not the face found for it on this machine.
        EXPECT_STREQ(c.font->getName(), c.name);
        EXPECT_EQ(c.font->getSize(), c.size);
        EXPECT_EQ(c.font->getStyle(), 0);
        EXPECT_NE(c.font->getPlatformFont(), nullptr) << "falls back to a sans font";
    }
    // The style must not stand in the way of the fallback either: an unknown family in bold italic
    // still gets a face.
    CFontDesc unknown("No Such Family Anywhere", 12, kBoldFace | kItalicFace);
    EXPECT_NE(unknown.getPlatformFont(), nullptr);
    CFontDesc copy(*gNormalFont);
    EXPECT_TRUE(copy == *gNormalFont);
    // Equality covers the style too. Changing the copy leaves the shared global font as it was.
    copy.setStyle(kBoldFace);
    EXPECT_FALSE(copy == *gNormalFont);
}

// A machine whose fontconfig aliases the fonts' families and the generic
// sans to another face (as the URW fonts make "Helvetica" Nimbus Sans):
// this test's aliases send them to DejaVu Serif, for as long as the machine
// lives.
class AliasedFontsMachine
{
public:
    // Replaces the configuration of the whole process, which is why the object keeps the earlier
    // one and puts it back at its end for the tests that follow.
    AliasedFontsMachine()
    {
        static const char* const kAliases = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>Helvetica</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>Lucida Grande</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
</fontconfig>
)";
        // Null stands for the current configuration. The extra reference keeps it alive while
        // another one is current.
        previous = FcConfigReference(nullptr);
        // The machine's normal configuration is loaded first and the aliases are added on top, so
        // its installed fonts stay available.
        config = FcInitLoadConfigAndFonts();
        if (config && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliases), FcTrue))
            ok = FcConfigSetCurrent(config) == FcTrue;
    }
    ~AliasedFontsMachine()
    {
        // The earlier configuration is made current again before the reference taken in the
        // constructor is given up.
        if (previous)
            FcConfigSetCurrent(previous);
        FcConfigDestroy(previous);
        if (config)
            FcConfigDestroy(config);
    }
    // True when loading, parsing and switching have all worked. The test asserts it, since without
    // the aliases its expectations would prove nothing.
    bool ok = false;

private:
    FcConfig* previous = nullptr;
    FcConfig* config = nullptr;
};

// "family style" of the face a font description draws with.
std::string faceOf(CFontDesc& font)
{
    cairo_font_face_t* face = font.getPlatformFont();
    if (!face)
        return "none";
    cairo_matrix_t size, identity;
    // A face needs a size before it can be opened; 12 is as good as another, for just the names
    // are read.
    cairo_matrix_init_scale(&size, 12, 12);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    std::string name = "none";
    // The FreeType face is valid between lock and unlock, so its names are copied into a string
    // inside. If there is no such face, "none" stays.
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
        name = std::string(ft->family_name ? ft->family_name : "?") + " " + (ft->style_name ? ft->style_name : "?");
        cairo_ft_scaled_font_unlock_face(scaled);
    }
    cairo_scaled_font_destroy(scaled);
    return name;
}

// The fonts are drawn in the project's DejaVu faces, whatever a machine
// aliases their families or the generic sans to (a family it lacks too); a
// family named outright is drawn as named.
TEST(Fonts, TheFontsAreTheProjectsOwnWhateverTheMachinesAliases)
{
    // The machine's aliases are in force: a family it aliases is drawn in
    // the alias.
    AliasedFontsMachine machine;
    ASSERT_TRUE(machine.ok);
    {
        // Asks fontconfig directly, without the toolkit, so a pass further down cannot be owed to
        // aliases that had no effect.
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Helvetica"));
        // Null again means the current configuration, the one just installed. Both substitutions
        // have to come before the match, as FcFontMatch expects a completed pattern.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcChar8* family = nullptr;
        ASSERT_NE(match, nullptr);
        // The string belongs to the match, so it has to be compared before the pattern is
        // destroyed.
        ASSERT_EQ(FcPatternGetString(match, FC_FAMILY, 0, &family), FcResultMatch);
        EXPECT_STREQ(reinterpret_cast<const char*>(family), "DejaVu Serif") << "the test's aliases hold";
        FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    struct Case
    {
        const char* name;
        long style;
        const char* face;
    };
    // The first six rows name an aliased, absent or unknown family and have to end in DejaVu Sans.
    // The last two name an installed family outright; DejaVu Serif is also the aliases' target,
    // yet it is right when asked for by name.
    const Case cases[] = {
        {gSystemFont->getName(), 0, "DejaVu Sans Book"},
        {gNormalFont->getName(), 0, "DejaVu Sans Book"},
        {gNormalFont->getName(), kBoldFace, "DejaVu Sans Bold"},
        {"sans-serif", 0, "DejaVu Sans Book"},
        {nullptr, 0, "DejaVu Sans Book"},
        {"No Such Family Anywhere", 0, "DejaVu Sans Book"},
        {"DejaVu Sans Condensed", 0, "DejaVu Sans Condensed"},
        {"DejaVu Serif", 0, "DejaVu Serif Book"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "no name");
        // A description made after the aliases are in force cannot bring along a face found before
        // them.
        CFontDesc font(c.name, 12, c.style);
        EXPECT_EQ(faceOf(font), c.face);
    }
    // The global fonts themselves, made afresh.
    for (CFontDesc* global : {gSystemFont, gNormalFontVeryBig, gNormalFontBig, gNormalFont, gNormalFontSmall,
                              gNormalFontSmaller, gNormalFontVerySmall, gSymbolFont}) {
        CFontDesc font(*global);
        EXPECT_EQ(faceOf(font), "DejaVu Sans Book") << global->getName() << " " << global->getSize();
    }
}

TEST(Fonts, SetFontKeepsOrMakesADescription)
{
    Surface s(10, 10);
    auto* ctx = new CDrawContext(nullptr, s.get());
    EXPECT_EQ(ctx->getFont(), gSystemFont);
    // The global font is shared with the rest of the process, so the test compares with the count
    // found here instead of a fixed number.
    const long before = gNormalFont->getNbReference();
    // Size 0 and style -1 ask for the font's own, so the context holds the given description
    // itself and its count goes up by one.
    ctx->setFont(gNormalFont, 0, -1);
    EXPECT_EQ(ctx->getFont(), gNormalFont);
    EXPECT_EQ(gNormalFont->getNbReference(), before + 1);
    // Another size makes the context build a description of its own, with the same name, and let
    // go of the global one; the count returns to where it was.
    ctx->setFont(gNormalFont, 14, -1);
    EXPECT_NE(ctx->getFont(), gNormalFont);
    EXPECT_STREQ(ctx->getFont()->getName(), "Helvetica");
    EXPECT_EQ(ctx->getFont()->getSize(), 14);
    EXPECT_EQ(gNormalFont->getNbReference(), before);

    // Setting the font the context already holds alone keeps it alive.
    auto* own = new CFontDesc("Helvetica", 12, 0);
    ctx->setFont(own);
    own->forget();
    ASSERT_EQ(own->getNbReference(), 1);
    // The context is the sole holder now. Releasing the old font before taking the new one would
    // destroy it here, because both are the same object.
    ctx->setFont(ctx->getFont());
    EXPECT_EQ(ctx->getFont(), own);
    EXPECT_EQ(own->getNbReference(), 1);
    EXPECT_STREQ(ctx->getFont()->getName(), "Helvetica");
    ctx->forget();
}

// Whether thread tid of this process is asleep (blocked, as on a lock) now.
bool threadAsleep(pid_t tid)
{
    // Linux lists the threads of a process here by their kernel id. If the entry cannot be read,
    // the line stays empty and the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the name, which ends at the last ')'.
    const std::size_t close = line.rfind(')');
    // A space follows the ')' and then the state letter, as in "42 (name) S", hence close + 2.
    // Searching from the end copes with names that contain a ')' themselves.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Text is drawn one thread at a time: while one UI thread holds the text
// lock, a draw on another waits for it, and draws once it is given up. The
// test thread holds the lock until the drawing thread has either drawn or
// gone to sleep.
TEST(Thread, ADrawOfTextWaitsWhileAnotherThreadHoldsTheTextLock)
{
    Surface s(120, 30);
    auto* ctx = new CDrawContext(nullptr, s.get());
    ctx->setFont(gNormalFont);
    ctx->setFontColor(kWhiteCColor);
    // Measuring also gets the font loaded. A drawing thread that went to sleep while loading it
    // would look as if it were waiting for the lock.
    ASSERT_GT(ctx->getStringWidth("Kick"), 0) << "the font is there before the lock is held";
    std::atomic<bool> drawn{false};
    std::atomic<pid_t> drawer{0};
    // The thread stores its id before it counts down, so after the wait the id is known to be set.
    std::latch started(1);
    // Taken before the other thread exists, so that thread cannot slip in a drawing first.
    std::unique_lock<std::mutex> held = lockCairoText();
    // A UI thread of another editor.
    std::thread other([&] {
        // The kernel's thread id, which is what the task directory uses; std::thread's own id
        // would not do.
        drawer = gettid();
        started.count_down();
        ctx->drawStringUTF8("Kick", CPoint(4, 20), false);
        drawn = true;
    });
    started.wait();
    // Either outcome ends the loop: a draw that ignored the lock sets drawn and fails the check
    // below, and one that waits is seen asleep. No fixed delay is needed.
    while (!drawn && !threadAsleep(drawer))
        std::this_thread::yield();
    EXPECT_FALSE(drawn) << "drawn while the text lock was held";
    // The lock has to be given up before the join, or the two threads would wait for each other
    // for good.
    held.unlock();
    other.join();
    EXPECT_TRUE(drawn);
    int ink = 0;
    // The drawing thread has ended, so the pixels can be read here without a lock.
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            ink += s.at(x, y) != 0;
    // More than a few stray pixels: the waiting draw did paint the word once it got the lock.
    EXPECT_GT(ink, 20);
    ctx->forget();
}

} // namespace
