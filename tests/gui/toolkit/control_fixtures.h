// Helpers of the controls' tests: film strips whose frames are told apart by
// colour, a listener that logs what it hears, and a frame whose editor sets
// the knob mode.
#pragma once

#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/KIVGUIEditorInterface.h"

#include <cstdio>
#include <functional>
#include <string>

namespace kivtest {

// Frame i of a strip is filled with frameColour(i).
constexpr std::uint32_t frameColour(int i)
{
    return 0xFF000000u | (std::uint32_t((i * 7 + 3) & 0xFF) << 16) |
           (std::uint32_t((i * 13 + 5) & 0xFF) << 8) | 0x40u;
}

// A vertical strip of frames (frameWidth x frameHeight each), or a
// horizontal one when across is set.
inline CBitmap* makeStrip(int frameWidth, int frameHeight, int frames, bool across = false)
{
    const int w = across ? frameWidth * frames : frameWidth;
    const int h = across ? frameHeight : frameHeight * frames;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) =
                frameColour(across ? x / frameWidth : y / frameHeight);
    cairo_surface_mark_dirty(s);
    auto* b = new CBitmap(s);
    cairo_surface_destroy(s);
    return b;
}

// The strip frame a view drew at (x, y) of the surface, or -1.
inline int frameAt(const Surface& s, int x, int y, int frames = 256)
{
    const std::uint32_t px = s.at(x, y);
    for (int i = 0; i < frames; ++i)
        if (frameColour(i) == px)
            return i;
    return -1;
}

// Draws a view into a fresh surface of the given size.
inline void drawInto(CView* view, Surface& s)
{
    auto* context = new CDrawContext(nullptr, s.get());
    view->draw(context);
    context->forget();
}

struct LogListener : public CControlListener
{
    explicit LogListener(EventLog* l) : log(l) {}
    void valueChanged(CControl* c) override
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "changed %g", static_cast<double>(c->getValue()));
        log->add(buffer);
        if (onChanged)
            onChanged(c);
    }
    void controlBeginEdit(CControl*) override { log->add("begin"); }
    void controlEndEdit(CControl*) override { log->add("end"); }
    long controlModifierClicked(CControl*, long button) override
    {
        log->add("modifier " + std::to_string(button));
        return consumeModifierClicks ? 1 : 0;
    }
    EventLog* log;
    bool consumeModifierClicks = false;
    std::function<void(CControl*)> onChanged;
};

struct ModeEditor : public KIVGUIEditorInterface
{
    long getKnobMode() const override { return mode; }
    void doIdleStuff() override
    {
        if (onIdle)
            onIdle();
    }
    long mode = 2;
    std::function<void()> onIdle;
};

// A frame of 400 x 300 on the recording layer, with an editor.
class ControlTest : public WindowLayerTest
{
protected:
    ControlTest() : listener(&log), frame(new CFrame(CRect(0, 0, 400, 300), &parentWindow, &editor)) {}
    ~ControlTest() override { frame->forget(); }

    // Press, move through the points and release, as the frame delivers
    // them (frame coordinates).
    void drag(CPoint from, std::initializer_list<CPoint> through, long buttons = kLButton)
    {
        frame->onMouseDown(from, buttons);
        for (CPoint p : through)
            frame->onMouseMoved(p, buttons);
        CPoint last = through.size() ? *(through.end() - 1) : from;
        frame->onMouseUp(last, buttons);
    }

    EventLog log;
    LogListener listener;
    ModeEditor editor;
    CFrame* frame;
};

} // namespace kivtest
