// The fixtures of the tests on a private Xvfb server: a host's top-level
// window with an editor embedded (the demo editor, or the control gallery),
// XTest input, pixel reads, and a settle step that makes each wait a
// bounded number of round trips.
#pragma once

#include <gtest/gtest.h>

#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/x11/control_gallery.h"
#include "gui/toolkit/x11/host_harness.h"
#include "gui/toolkit/x11/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivx11 {

using namespace KIVGUI;

inline kivx11::Xvfb& server()
{
    static kivx11::Xvfb xvfb;
    return xvfb;
}

// The host side shared by the fixtures; the editor is the derived class's.
class X11HostTest : public testing::Test
{
protected:
    virtual bool openEditor(Window parent) = 0;
    virtual void closeEditor() = 0;
    virtual CFrame* editorFrame() const = 0;
    virtual void editorIdle() = 0;
    virtual CRect hostSize() const { return kFrameSize; }

    void SetUp() override
    {
        if (!server().ok())
            GTEST_SKIP() << "no X server for the window layer tests: " << server().error();
        display = XOpenDisplay(server().display().c_str());
        ASSERT_NE(display, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
        layer = makeLayer();
        setWindowLayer(layer.get());
        host = std::make_unique<HostWindow>(display, static_cast<int>(hostSize().width()),
                                            static_cast<int>(hostSize().height()), "host");
        ASSERT_TRUE(openEditor(host->id()));
        ASSERT_TRUE(waitFor([&] { return viewable(); }));
        settle();
    }
    void TearDown() override
    {
        closeEditor();
        host.reset();
        setWindowLayer(nullptr);
        layer.reset();
        if (display)
            XCloseDisplay(display);
    }

    // The window layer under test: the Xlib layer, unless a fixture says.
    virtual std::unique_ptr<IWindowLayer> makeLayer() const
    {
        return std::make_unique<X11WindowLayer>(server().display().c_str());
    }
    virtual Window nativeWindow(void* view) const { return X11WindowLayer::nativeWindow(view); }
    // A round trip on the frame's own connection.
    virtual void syncFrame() const { XSync(frameDisplay(), False); }

    Window frameWindow() const
    {
        return editorFrame() ? nativeWindow(editorFrame()->getPlatformView()) : 0;
    }
    Display* frameDisplay() const
    {
        return static_cast<Display*>(
            X11WindowLayer::nativeDisplay(editorFrame()->getPlatformView()));
    }
    bool viewable() const
    {
        XWindowAttributes a;
        return frameWindow() && XGetWindowAttributes(display, frameWindow(), &a) &&
               a.map_state == IsViewable;
    }

    // One round: everything this connection sent has been handled by the
    // server, and everything the server sent the frame's connection before
    // that has been read; then the host's idle runs.
    void settle()
    {
        XSync(display, False);
        if (editorFrame())
            syncFrame();
        editorIdle();
    }
    bool waitFor(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            settle();
            if (condition())
                return true;
            poll(nullptr, 0, 2);
        }
        return false;
    }

    CPoint toRoot(long x, long y) const
    {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(display, frameWindow(), DefaultRootWindow(display),
                              static_cast<int>(x), static_cast<int>(y), &rx, &ry, &child);
        return CPoint(rx, ry);
    }
    void moveTo(long x, long y)
    {
        const CPoint r = toRoot(x, y);
        XTestFakeMotionEvent(display, DefaultScreen(display), static_cast<int>(r.h),
                             static_cast<int>(r.v), 0);
    }
    void click(long x, long y, unsigned int button)
    {
        moveTo(x, y);
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
    }
    void key(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down, 0);
    }

    // 0xRRGGBB of a pixel of a window.
    unsigned long pixel(Window w, int x, int y) const
    {
        // Outside the window (not resized yet) there is no pixel to read.
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, w, &a) || x < 0 || y < 0 || x >= a.width ||
            y >= a.height)
            return 0xFFFFFFFFul;
        XImage* image = XGetImage(display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xFFFFFFFFul;
        const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFFul;
        XDestroyImage(image);
        return p;
    }
    // A part of a window as a PNG file.
    bool saveScreenshot(Window w, int x, int y, int width, int height, const char* path) const
    {
        XImage* image = XGetImage(display, w, x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        unsigned char* pixels = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                *reinterpret_cast<std::uint32_t*>(pixels + row * stride + col * 4) =
                    static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
        cairo_surface_mark_dirty(png);
        const bool ok = cairo_surface_write_to_png(png, path) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(png);
        XDestroyImage(image);
        return ok;
    }
    static unsigned long rgb(CColor c)
    {
        return (static_cast<unsigned long>(c.red) << 16) | (c.green << 8) | c.blue;
    }

    Display* display = nullptr;
    std::unique_ptr<IWindowLayer> layer;
    std::unique_ptr<HostWindow> host;
};

// Compares two pictures; a pixel differs when a channel is off by more
// than 48, and up to 2 % of the pixels may (text drawn by other fonts).
inline std::string compareWithReference(const char* shot, const char* reference)
{
    cairo_surface_t* a = cairo_image_surface_create_from_png(shot);
    cairo_surface_t* b = cairo_image_surface_create_from_png(reference);
    std::string problem;
    if (cairo_surface_status(a) || cairo_surface_status(b)) {
        problem = std::string("cannot read ") + (cairo_surface_status(a) ? shot : reference);
    } else if (cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
               cairo_image_surface_get_height(a) != cairo_image_surface_get_height(b)) {
        problem = "the sizes differ";
    } else {
        const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        long differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto at = [x, y](cairo_surface_t* s) {
                    return *reinterpret_cast<const std::uint32_t*>(
                        cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4);
                };
                const std::uint32_t p = at(a), q = at(b);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 48) {
                        ++differing;
                        break;
                    }
            }
        if (differing * 50 > static_cast<long>(w) * h)
            problem = std::to_string(differing) + " of " + std::to_string(w * h) + " pixels differ";
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return problem;
}

// Plays one step each time its UI timer fires: input during a modal loop
// (a pop-up menu) comes from inside that loop.
class TimerScript : public CControlListener
{
public:
    std::vector<std::function<void()>> steps;
    std::size_t next = 0;
    void OnTimerNotify(const char*, int) override
    {
        if (next < steps.size())
            steps[next++]();
    }
    void valueChanged(CControl*) override {}
};

// What a host's editor logs, searched.
inline bool inLog(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}
inline std::string joinLog(const std::vector<std::string>& log)
{
    std::string all;
    for (const auto& l : log)
        all += l + "\n";
    return all;
}

// The demo editor of logging views.
class X11LayerTest : public X11HostTest
{
protected:
    bool openEditor(Window parent) override { return editor.open(parent); }
    void closeEditor() override { editor.close(); }
    CFrame* editorFrame() const override { return editor.getFrame(); }
    void editorIdle() override { editor.idle(); }
    bool logged(const std::string& line) const { return inLog(editor.log, line); }
    std::string logText() const { return joinLog(editor.log); }

    DemoEditor editor;
};

// The control gallery.
class GalleryTest : public X11HostTest
{
protected:
    bool openEditor(Window parent) override { return gallery.open(parent); }
    void closeEditor() override { gallery.close(); }
    CFrame* editorFrame() const override { return gallery.getFrame(); }
    void editorIdle() override { gallery.idle(); }
    CRect hostSize() const override { return kGallerySize; }
    bool logged(const std::string& line) const { return inLog(gallery.log, line); }
    std::string logText() const { return joinLog(gallery.log); }

    ControlGallery gallery;
};

} // namespace kivx11
