// The artwork in the toolkit's own controls: a level meter made of the two
// LED strips lights whole LEDs up to its level and falls back after
// silence; a knob made of a strip shows its value arc.
#include "gui/editor/ControlTable.h"
#include "gui/editor/EditorBitmaps.h"
#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CDisplays.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/editor/editor_fixtures.h"
#include "resources/ArtworkTable.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
using Resources = kivtest::ResourceFolder;

// Draws a control into a fresh surface of its size and reads pixels back.
class Canvas
{
public:
    Canvas(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
    ~Canvas() { cairo_surface_destroy(surface); }
    void draw(CView& view)
    {
        auto* context = new CDrawContext(nullptr, surface);
        view.draw(context);
        context->forget();
    }
    int red(int x, int y) const
    {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
        return int((px >> 16) & 0xFF);
    }
    cairo_surface_t* surface;
};

TEST(ArtworkInControls, TheMeterLightsWholeLedsToItsLevelAndFallsBackAfterSilence)
{
    Resources resources;
    EditorBitmaps bitmaps([](const std::string&) {});
    CBitmap* on = bitmaps[kBmpMeterOn];
    const long w = on->getWidth(), h = on->getHeight();
    CVuMeter meter(CRect(0, 0, w, h), on, bitmaps[kBmpMeterOff], kivart::kMeterLeds, CVuMeter::kHorizontal);
    // Level 0.5 of 105 LEDs on 210 pixels: 53 LEDs, split at 106.
    EXPECT_EQ(meter.splitFor(0.5f), 106);
    Canvas canvas{int(w), int(h)};
    // The bar jumps up at once and falls a step per redraw: draw until it
    // stands at the level.
    meter.setValue(0.5f);
    for (int i = 0; i < 20 && meter.getShownLevel() != 0.5f; ++i)
        canvas.draw(meter);
    ASSERT_EQ(meter.getShownLevel(), 0.5f);
    EXPECT_GT(canvas.red(104, h / 2), 200) << "LED 53 is lit";
    EXPECT_LT(canvas.red(106, h / 2), 90) << "LED 54 is dark";
    EXPECT_LT(canvas.red(208, h / 2), 90);

    // Silence: each redraw lowers the bar by a step until nothing is lit.
    meter.setValue(0.0f);
    int redraws = 0;
    while (meter.getShownLevel() > 0.0f && redraws < 100) {
        canvas.draw(meter);
        ++redraws;
    }
    EXPECT_GE(redraws, 5);  // 0.5 in steps of 0.1
    EXPECT_LE(redraws, 6);
    for (int x : {0, 2, 50, 104})
        EXPECT_LT(canvas.red(x, h / 2), 90) << x;
}

TEST(ArtworkInControls, AKnobShowsItsArcToItsValue)
{
    Resources resources;
    EditorBitmaps bitmaps([](const std::string&) {});
    CBitmap* strip = bitmaps[19];  // the light knob
    const long size = strip->getWidth();
    CPoint offset(0, 0);
    CFineCoarseKnob knob(CRect(0, 0, size, size), nullptr, 12, knobImageCount(size, strip->getHeight()), size,
                         strip, offset);
    Canvas canvas{int(size), int(size)};
    // Just before the end of the sweep (lower right).
    const double a = 0.75 * M_PI + 1.5 * M_PI - 0.15, r = size / 2.0 - 3;
    const int x = int(size / 2.0 + r * std::cos(a)), y = int(size / 2.0 + r * std::sin(a));
    knob.setValue(0.0f);
    canvas.draw(knob);
    EXPECT_LT(canvas.red(x, y), 100);
    knob.setValue(1.0f);
    canvas.draw(knob);
    EXPECT_GT(canvas.red(x, y), 200);
}

} // namespace
