// THE Kiv's editor in a host: the bundle the build made is loaded through
// its entry point with the demo kit as its program, and its window opens in
// a top-level window of the test's own on a private Xvfb server. What a user
// sees is checked there: the whole window against a reference picture, a
// pad that lights when a note strikes it, the output meter lit to the level
// the instrument played and falling back after silence, knobs dragged with
// the pointer (linear by default, circular when the host asks), and twenty
// openings and closings that leave no window behind.
// gtest first: the X headers define names it uses.
#include <gtest/gtest.h>

#include "gui/editor/host/host_kit.h"
#include "gui/screenshots.h"
#include "gui/toolkit/x11/xvfb.h"
#include "plugin/event_block.h"
#include "plugin/vst/VstInterface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kivhost::hostCallback;
using kivhost::server;

// Where the window shows things (the control table's places).
constexpr int kWidth = 872;
constexpr int kHeight = 484;
constexpr int kPad1X = 241 + 4, kPad1Y = 58 + 270;  // pad 1: the first bank's bottom left
constexpr int kMeterX = 496, kMeterY = 26;            // the left output meter
constexpr int kMeterLeds = 105;

// A PNG of the bundle's resources, read pixel by pixel (0xAARRGGBB).
class Picture
{
public:
    explicit Picture(const std::string& name)
        : s(cairo_image_surface_create_from_png((std::string(KIV_RESOURCES_DIR) + "/" + name + ".png").c_str()))
    {
    }
    ~Picture() { cairo_surface_destroy(s); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
    std::uint32_t at(int x, int y) const
    {
        return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                       y * cairo_image_surface_get_stride(s) + x * 4);
    }

private:
    cairo_surface_t* s;
};

int channelDistance(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

class EditorInHost : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!server().ok())
            GTEST_SKIP() << "no X server for the editor tests: " << server().error();
        // The plug-in's windows go to our server.
        setenv("DISPLAY", server().display().c_str(), 1);
        makeWorld();
        library = dlopen(KIV_INSTRUMENT_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<VstPluginEntryProc>(dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        effect = entry(&hostCallback);
        ASSERT_NE(effect, nullptr);
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(effSetBlockSize, 0, kBlock);
        dispatch(effMainsChanged, 0, 1);
        display = XOpenDisplay(server().display().c_str());
        ASSERT_NE(display, nullptr);
        const int screen = DefaultScreen(display);
        host = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, kWidth, kHeight, 0,
                                   BlackPixel(display, screen), BlackPixel(display, screen));
        XStoreName(display, host, "THE Kiv");
        XMapWindow(display, host);
        XSync(display, False);
    }
    void TearDown() override
    {
        if (effect) {
            dispatch(effEditClose);
            dispatch(effMainsChanged, 0, 0);
            dispatch(effClose);
        }
        if (display) {
            XDestroyWindow(display, host);
            XCloseDisplay(display);
        }
        if (library)
            dlclose(library);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // A scratch data folder whose configuration points at a copy of the demo
    // kit (its samples linked).
    void makeWorld()
    {
        char pattern[] = "/tmp/kiv-editor-host-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        kivhost::makeDataFolder(root);
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    bool openEditor()
    {
        return dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(host))) == 1;
    }
    // What a host does between its other work: the editor's idle, then the
    // round trip that lets the server take what was drawn.
    void idle()
    {
        dispatch(effEditIdle);
        XSync(display, False);
    }
    bool waitFor(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            idle();
            if (condition())
                return true;
            poll(nullptr, 0, 2);
        }
        return false;
    }
    std::uint32_t pixel(int x, int y)
    {
        XImage* image = XGetImage(display, host, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return p;
    }
    // The windows inside the host's: the editor's while it is open.
    std::vector<Window> childWindows()
    {
        Window rootWindow = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, host, &rootWindow, &parent, &children, &count);
        std::vector<Window> list(children, children + count);
        if (children)
            XFree(children);
        return list;
    }
    Window editorWindow()
    {
        const std::vector<Window> list = childWindows();
        return list.empty() ? 0 : list.front();
    }
    // Opens the editor and waits until it shows the panel's background and
    // has refreshed from the instrument.
    void openAndShow()
    {
        ERect* rect = nullptr;
        ASSERT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->right - rect->left, kWidth);
        EXPECT_EQ(rect->bottom - rect->top, kHeight);
        ASSERT_TRUE(openEditor());
        Picture background("Kiv_view_main_background");
        ASSERT_TRUE(background.ok());
        // A corner of the panel, where no control lies.
        ASSERT_TRUE(waitFor([&] { return channelDistance(pixel(3, 470), background.at(3, 470)) <= 8; }))
            << std::hex << pixel(3, 470) << " " << background.at(3, 470);
        for (int i = 0; i < 5; ++i)
            idle();
    }
    // Plays one block; the left channel's peak.
    float play(EventBlock* notes)
    {
        if (notes)
            dispatch(effProcessEvents, 0, 0, notes->Events());
        std::vector<float> left(kBlock), right(kBlock);
        float* outs[2] = {left.data(), right.data()};
        effect->processReplacing(effect, nullptr, outs, kBlock);
        return *std::max_element(left.begin(), left.end());
    }
    // How far the left meter is lit, in pixels from its left end: each
    // column where the lit and dark strips differ is read as the closer one.
    int meterLitWidth(const Picture& on, const Picture& off)
    {
        XImage* image = XGetImage(display, host, kMeterX, kMeterY, 2 * kMeterLeds, 7, AllPlanes, ZPixmap);
        if (!image)
            return -1;
        int lit = 0;
        for (int x = 0; x < 2 * kMeterLeds; ++x) {
            const auto p = static_cast<std::uint32_t>(XGetPixel(image, x, 3) & 0xFFFFFF);
            const int toOn = channelDistance(p, on.at(x, 3)), toOff = channelDistance(p, off.at(x, 3));
            if (channelDistance(on.at(x, 3), off.at(x, 3)) > 40 && toOn < toOff)
                lit = x + 1;
        }
        XDestroyImage(image);
        return lit;
    }

    static constexpr int kBlock = 256;
    fs::path root;
    void* library = nullptr;
    AEffect* effect = nullptr;
    Display* display = nullptr;
    Window host = 0;
};

TEST_F(EditorInHost, LooksLikeTheReferencePicture)
{
    openAndShow();
    ASSERT_EQ(childWindows().size(), 1u) << "the editor's window inside the host's";
    ASSERT_TRUE(kivtest::saveWindowPng(display, host, 0, 0, kWidth, kHeight, KIV_EDITOR_SCREENSHOT));
    // KIV_UPDATE_REFERENCE=1 makes this run's picture the reference.
    if (const char* update = std::getenv("KIV_UPDATE_REFERENCE"); update && *update == '1') {
        std::remove(KIV_EDITOR_REFERENCE);
        ASSERT_TRUE(kivtest::saveWindowPng(display, host, 0, 0, kWidth, kHeight, KIV_EDITOR_REFERENCE));
    }
    EXPECT_EQ(kivtest::compareWithReference(KIV_EDITOR_SCREENSHOT, KIV_EDITOR_REFERENCE), "")
        << "see " << KIV_EDITOR_SCREENSHOT;
}

TEST_F(EditorInHost, AStruckPadLightsAndTheMeterShowsTheLevelThenFallsBack)
{
    openAndShow();
    Picture pad("Kiv_pad"), on("Kiv_vumeteron"), off("Kiv_vumeteroff");
    ASSERT_TRUE(pad.ok() && on.ok() && off.ok());
    // A point of the pad's face where the raised and the struck images
    // differ most.
    int px = 0, py = 0, best = 0;
    for (int y = 10; y < 60; ++y)
        for (int x = 10; x < 65; ++x)
            if (const int d = channelDistance(pad.at(x, y), pad.at(x, 84 + y));
                d > best && (pad.at(x, y) >> 24) == 0xFF && (pad.at(x, 84 + y) >> 24) == 0xFF) {
                best = d;
                px = x;
                py = y;
            }
    ASSERT_GT(best, 40);
    EXPECT_LE(channelDistance(pixel(kPad1X + px, kPad1Y + py), pad.at(px, py) & 0xFFFFFF), 8) << "raised";
    EXPECT_EQ(meterLitWidth(on, off), 0) << "dark from the start";

    // Host note 0 strikes pad 1 (the kick).
    EventBlock notes;
    notes.Add(0x90, 0, 127);
    const float level = std::min(play(&notes), 1.0f);
    ASSERT_GT(level, 0.05f) << "the kick sounds";
    // The meter jumps to the level of the block at its next reading (every
    // 20 ms): whole LEDs of 2 pixels, to within one LED.
    const int expected = 2 * int(kMeterLeds * level + 0.5f);
    int shown = 0;
    ASSERT_TRUE(waitFor([&] { return (shown = meterLitWidth(on, off)) > 0; }));
    EXPECT_NEAR(shown, expected, 2) << "level " << level;
    EXPECT_LE(channelDistance(pixel(kPad1X + px, kPad1Y + py), pad.at(px, 84 + py)), 8)
        << "the pad shows its struck image";
    // No audio since: it falls back to dark.
    EXPECT_TRUE(waitFor([&] { return meterLitWidth(on, off) == 0; }));

    // The note's end lets the pad go.
    EventBlock release;
    release.Add(0x80, 0, 0);
    play(&release);
    EXPECT_TRUE(waitFor([&] { return channelDistance(pixel(kPad1X + px, kPad1Y + py), pad.at(px, py)) <= 8; }));
}

// A host that resizes its window around the editor (Ardour fits its window
// to the plug-in's, a few pixels larger) leaves the panel its size; a panel
// that followed would grow with the host's window without end.
TEST_F(EditorInHost, KeepsItsSizeWhenTheHostsWindowIsResized)
{
    openAndShow();
    XResizeWindow(display, host, kWidth + 128, kHeight + 116);
    XSync(display, False);
    for (int i = 0; i < 20; ++i) {
        idle();
        poll(nullptr, 0, 2);
    }
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, editorWindow(), &a));
    EXPECT_EQ(a.width, kWidth);
    EXPECT_EQ(a.height, kHeight);
}

TEST_F(EditorInHost, OpensAndClosesTwentyTimesLeavingNoWindow)
{
    for (int n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(openEditor());
        idle();
        ASSERT_EQ(childWindows().size(), 1u);
        dispatch(effEditClose);
        XSync(display, False);
        ASSERT_TRUE(childWindows().empty());
    }
}

// A host may give each instance's editor a UI thread of its own. Two
// instances, each made on its own thread, open, show and close their
// editors there at the same moments, each thread with its own connection
// to the server and its own small host window (the panel's top left shows
// in it), side by side below the fixture's.
class EditorThreaded : public EditorInHost
{
};

TEST_F(EditorThreaded, TwoInstancesShowTheirEditorsOnTwoUiThreadsAtOnce)
{
    auto entry = reinterpret_cast<VstPluginEntryProc>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    constexpr int kThreads = 2, kRounds = 4;
    std::barrier together(kThreads);
    Picture background("Kiv_view_main_background");
    ASSERT_TRUE(background.ok());
    // The point of the panel's top left that differs most from the host
    // window's black.
    constexpr int kShownWidth = 120, kShownHeight = 60;
    int cx = 0, cy = 0, far = 0;
    for (int y = 0; y < kShownHeight; ++y)
        for (int x = 0; x < kShownWidth; ++x)
            if (const int d = channelDistance(background.at(x, y), 0); d > far) {
                far = d;
                cx = x;
                cy = y;
            }
    ASSERT_GT(far, 40);
    const std::uint32_t corner = background.at(cx, cy) & 0xFFFFFF;
    int shown[kThreads] = {}, left[kThreads] = {};
    auto uiThread = [&](int t) {
        Display* d = XOpenDisplay(server().display().c_str());
        AEffect* e = d ? entry(&hostCallback) : nullptr;
        const int screen = d ? DefaultScreen(d) : 0;
        const Window w = d ? XCreateSimpleWindow(d, RootWindow(d, screen), 20 + t * 200, 560,
                                                 kShownWidth, kShownHeight, 0, 0, 0)
                           : 0;
        if (d) {
            XMapWindow(d, w);
            XSync(d, False);
        }
        auto call = [&](VstInt32 opcode, void* ptr = nullptr) {
            return e ? e->dispatcher(e, opcode, 0, 0, ptr, 0) : 0;
        };
        auto corner_shows = [&] {
            XImage* image = XGetImage(d, w, cx, cy, 1, 1, AllPlanes, ZPixmap);
            if (!image)
                return false;
            const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
            XDestroyImage(image);
            return channelDistance(p, corner) <= 8;
        };
        call(effOpen);
        for (int round = 0; round < kRounds; ++round) {
            together.arrive_and_wait();
            if (!e || call(effEditOpen, reinterpret_cast<void*>(static_cast<std::uintptr_t>(w))) != 1)
                continue;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool seen = false;
            while (!seen && std::chrono::steady_clock::now() < end) {
                call(effEditIdle);
                XSync(d, False);
                seen = corner_shows();
            }
            shown[t] += seen;
            together.arrive_and_wait(); // both editors up at once
            call(effEditClose);
            XSync(d, False);
            Window rootWindow = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            XQueryTree(d, w, &rootWindow, &parent, &children, &count);
            if (children)
                XFree(children);
            left[t] += static_cast<int>(count);
        }
        call(effClose);
        if (d) {
            XDestroyWindow(d, w);
            XCloseDisplay(d);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(uiThread, t);
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(shown[t], kRounds) << "thread " << t << ": the editor showed its panel each round";
        EXPECT_EQ(left[t], 0) << "thread " << t << ": no window left after closing";
    }
}

// Knobs under a real pointer (XTest): linear unless the host says
// otherwise, 200 pixels up or right for the whole range; in the host's
// circular mode the knob follows the pointer's angle.
class KnobDrag : public EditorInHost
{
protected:
    // The pointer to a point of the host window, as the server sees it.
    void pointerTo(int x, int y)
    {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(display, host, DefaultRootWindow(display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, 0);
        settle();
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down ? True : False, 0);
        settle();
    }
    // Our requests handled by the server, then the editor's idle takes the
    // events it was sent.
    void settle()
    {
        XSync(display, False);
        for (int i = 0; i < 3; ++i) {
            idle();
            poll(nullptr, 0, 2);
        }
    }
    // A press at (x, y), moves by (dx, dy) in steps of 10 pixels, a release.
    // Presses come more than 500 ms apart: none is a double click (which
    // sets the knob's default).
    void drag(int x, int y, int dx, int dy)
    {
        poll(nullptr, 0, 600);
        pointerTo(x, y);
        button(true);
        const int steps = std::max(std::abs(dx), std::abs(dy)) / 10;
        for (int i = 1; i <= steps; ++i)
            pointerTo(x + dx * i / steps, y + dy * i / steps);
        button(false);
    }
    float volume() { return effect->getParameter(effect, kVolume); }

    static constexpr int kVolume = 12;
    static constexpr int kKnob = 48;  // Volume's knob: 48 pixels square at (606, 100)
    static constexpr int kCentreX = 606 + kKnob / 2, kCentreY = 100 + kKnob / 2;
};

TEST_F(KnobDrag, AHundredPixelsUpRaiseVolumeByHalfItsRangeAndAltSwapsTheMode)
{
    openAndShow();
    drag(kCentreX, kCentreY, 0, 300);  // down past the bottom: 0
    ASSERT_NEAR(volume(), 0.0f, 1e-6f);
    drag(kCentreX, kCentreY, 0, -100);
    EXPECT_NEAR(volume(), 0.5f, 0.01f);
    // A press to the right of the centre without a move changes nothing...
    drag(kCentreX + kKnob / 2 - 3, kCentreY, 0, 0);
    EXPECT_NEAR(volume(), 0.5f, 0.01f);
    // ...unless Alt is held: the other mode, circular, takes the pointer's
    // angle (three o'clock lies 225 of the 270 degrees along the sweep).
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    XTestFakeKeyEvent(display, alt, True, 0);
    settle();
    drag(kCentreX + kKnob / 2 - 3, kCentreY, 0, 0);
    XTestFakeKeyEvent(display, alt, False, 0);
    settle();
    EXPECT_NEAR(volume(), 225.0f / 270.0f, 0.02f);
}

TEST_F(KnobDrag, TheHostsCircularModeMakesTheKnobFollowThePointersAngle)
{
    dispatch(effSetEditKnobMode, 0, 0);
    openAndShow();
    // Below the centre, a little toward the start: the dead zone's half
    // that gives the low end.
    drag(kCentreX - 4, kCentreY + kKnob / 2 - 3, 0, 0);
    ASSERT_NEAR(volume(), 0.0f, 1e-6f);
    // Three o'clock lies 225 of the 270 degrees along the sweep.
    drag(kCentreX + kKnob / 2 - 3, kCentreY, 0, 0);
    EXPECT_NEAR(volume(), 225.0f / 270.0f, 0.02f);
}

// Alt held in the host's circular mode drags linearly: a press at three
// o'clock without a move leaves the value (circular would take the angle,
// 225/270), and 100 pixels up from there add half the range (circular would
// end at the pointer's angle, about 147/270).
TEST_F(KnobDrag, AltInTheHostsCircularModeDragsLinearly)
{
    dispatch(effSetEditKnobMode, 0, 0);
    openAndShow();
    drag(kCentreX - 4, kCentreY + kKnob / 2 - 3, 0, 0);
    ASSERT_NEAR(volume(), 0.0f, 1e-6f);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    XTestFakeKeyEvent(display, alt, True, 0);
    settle();
    drag(kCentreX + kKnob / 2 - 3, kCentreY, 0, 0);
    EXPECT_NEAR(volume(), 0.0f, 1e-6f) << "a press alone moves nothing";
    drag(kCentreX + kKnob / 2 - 3, kCentreY, 0, -100);
    EXPECT_NEAR(volume(), 0.5f, 0.01f);
    XTestFakeKeyEvent(display, alt, False, 0);
    settle();
    // Without Alt the knob follows the angle again.
    drag(kCentreX + kKnob / 2 - 3, kCentreY, 0, 0);
    EXPECT_NEAR(volume(), 225.0f / 270.0f, 0.02f);
}

} // namespace
