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
#include "gui/screenshots.h"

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
        return kivtest::saveWindowPng(display, w, x, y, width, height, path);
    }
    static unsigned long rgb(CColor c)
    {
        return (static_cast<unsigned long>(c.red) << 16) | (c.green << 8) | c.blue;
    }

    Display* display = nullptr;
    std::unique_ptr<IWindowLayer> layer;
    std::unique_ptr<HostWindow> host;
};

// Plays one step each time its UI timer fires: input during a modal loop
// (a pop-up menu) comes from inside that loop.
class TimerScript : public CControlListener
{
public:
    std::vector<std::function<void()>> steps;
    std::size_t next = 0;
    // When set, a step plays only once this answers true (the user waits
    // for what they act on to be on the screen).
    std::function<bool()> ready;
    void OnTimerNotify(const char*, int) override
    {
        if (next < steps.size() && (!ready || ready()))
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
