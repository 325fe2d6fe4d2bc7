// The toolkit's drawing: a full paint of an editor-sized frame with 64
// bitmap views, plain against transparent bitmap drawing, and the idle scan
// for dirty views.
#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>

namespace {

using namespace KIVGUI;

// The caller receives the creation reference and must forget() it. White falls on every seventh
// pixel, and as 60 is no multiple of 7 the pattern shifts from row to row.
CBitmap* padBitmap(CFrame& frame)
{
    auto* bitmap = new CBitmap(frame, 60, 60);
    auto* px = static_cast<std::uint32_t*>(bitmap->getHandle());
    for (int i = 0; i < 60 * 60; ++i)
        px[i] = (i % 7) ? 0xFF336699u : 0xFFFFFFFFu;
    // The pixels were written straight through the handle, so the bitmap has to be told that its
    // bits changed.
    bitmap->setBitsDirty();
    return bitmap;
}

struct Editor
{
    explicit Editor(bool transparent)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600)),
          frame(new CFrame(CRect(0, 0, 800, 600), nullptr, nullptr))
    {
        CBitmap* bitmap = padBitmap(*frame);
        for (int i = 0; i < 64; ++i) {
            // An 8 by 8 grid with a 70-pixel pitch: view 63 starts at 510, 510 and ends at 570,
            // inside the 800 x 600 frame, and no two views overlap.
            const long x = 20 + (i % 8) * 70;
            const long y = 20 + (i / 8) * 70;
            auto* view = new CView(CRect(x, y, x + 60, y + 60));
            view->setBackground(bitmap);
            view->setTransparency(transparent);
            frame->addView(view);
        }
        // Drops the creation reference; from here the views alone keep the shared bitmap.
        bitmap->forget();
    }
    ~Editor()
    {
        frame->forget();
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    CFrame* frame;
};

void BM_FullPaint(benchmark::State& state)
{
    Editor editor(state.range(0) != 0);
    for (auto _ : state) {
        // The context is made and released inside the timed loop, so its cost counts as part of a
        // paint.
        auto* context = new CDrawContext(editor.frame, editor.surface);
        editor.frame->drawRect(context, CRect(0, 0, 800, 600));
        context->forget();
        cairo_surface_flush(editor.surface);
    }
    state.SetLabel(state.range(0) ? "64 transparent pads" : "64 plain pads");
}
BENCHMARK(BM_FullPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_IdleScanOneDirtyView(benchmark::State& state)
{
    Editor editor(false);
    auto* context = new CDrawContext(editor.frame, editor.surface);
    editor.frame->drawRect(context, CRect(0, 0, 800, 600));
    context->forget();
    CView* view = editor.frame->getView(31);
    for (auto _ : state) {
        // Marked again on each pass, so that each idle call has a dirty view to find.
        view->setDirty(true);
        editor.frame->idle();
    }
}
BENCHMARK(BM_IdleScanOneDirtyView);

} // namespace

BENCHMARK_MAIN();
