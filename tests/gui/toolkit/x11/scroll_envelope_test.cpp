// A scroll view, an envelope editor and the file selector on a private Xvfb
// server, driven by real input: the wheel over the rows moves their pixels by
// the scroll distance, a handle dragged with XTest moves the curve, and the
// real zenity opens and is cancelled with the Escape key, modally or beside
// the window while the frame goes on taking input. The frame lives in
// a host window of this file's own; a screenshot of it goes to the working
// folder and is compared with the reference kept beside this file.
#include <gtest/gtest.h>

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CGUIEnvelopeControl.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/CNewFileSelector.h"
#include "gui/toolkit/CScrollView.h"
#include "gui/toolkit/ModalProcess.h"
#include "gui/toolkit/stand_in.h"
#include "gui/toolkit/x11/x11_fixture.h"
// After the toolkit: Xlib's macros would clash with its names.
#include "gui/foreign_windows.h"

#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

namespace {

using namespace KIVGUI;
namespace fs = std::filesystem;

constexpr CRect kHostSize{0, 0, 450, 240};
// The scroll view: 200 x 200 with a vertical scrollbar 16 wide; its rows
// show through the inner area (11, 11, 194, 209), 183 x 198.
constexpr CRect kScrollRect{10, 10, 210, 210};
constexpr long kRows = 50;
constexpr long kRowHeight = 20;
// The envelope on a 173 x 83 background: node step 41, height range 80.
constexpr CRect kEnvelopeRect{240, 20, 413, 103};
constexpr int kNodeIds[] = {63, 65, 66, 67};

CColor rowColor(long i)
{
    return CColor{static_cast<unsigned char>(40 + (i * 53) % 200),
                  static_cast<unsigned char>(30 + (i * 97) % 200),
                  static_cast<unsigned char>(60 + (i * 31) % 180), 255};
}

unsigned long rgbOf(const CColor& c)
{
    return (static_cast<unsigned long>(c.red) << 16) | (static_cast<unsigned long>(c.green) << 8) |
           c.blue;
}

class Row : public CView
{
public:
    Row(const CRect& r, CColor c) : CView(r), color(c) {}
    void draw(CDrawContext* context) override
    {
        context->setFillColor(color);
        context->drawRect(size, kDrawFilled);
        setDirty(false);
    }
    CColor color;
};

class Reports : public CControlListener
{
public:
    void valueChanged(CControl*) override {}
    void OnEnvelopeUpdate(long id, float value) override { last[id] = value; }
    std::map<long, float> last;
};

class ToolkitHost : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!kivx11::server().ok())
            GTEST_SKIP() << "no X server: " << kivx11::server().error();
        display = XOpenDisplay(kivx11::server().display().c_str());
        ASSERT_NE(display, nullptr);
        layer = std::make_unique<X11WindowLayer>(kivx11::server().display().c_str());
        setWindowLayer(layer.get());
        host = std::make_unique<kivx11::HostWindow>(display, static_cast<int>(kHostSize.width()),
                                                    static_cast<int>(kHostSize.height()),
                                                    "toolkit host");
        frame = new CFrame(kHostSize,
                           reinterpret_cast<void*>(static_cast<std::uintptr_t>(host->id())),
                           nullptr);
        ASSERT_NE(frame->getPlatformView(), nullptr);
        frame->setBackgroundColor(CColor{40, 44, 52, 255});

        scroll = new CScrollView(kScrollRect, CRect(0, 0, 183, kRows * kRowHeight), nullptr, frame,
                                 CScrollView::kVerticalScrollbar, 16);
        for (long i = 0; i < kRows; ++i)
            scroll->addView(new Row(CRect(0, i * kRowHeight, 183, (i + 1) * kRowHeight), rowColor(i)));
        frame->addView(scroll);

        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 173, 83);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 20 / 255.0, 30 / 255.0, 60 / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        background = new CBitmap(s);
        cairo_surface_destroy(s);
        envelope = new CGUIEnvelopeControl(kEnvelopeRect, &reports, 5, background, kNodeIds, 4);
        envelope->SetUpdateIDForNode(63, 1);
        frame->addView(envelope);
        envelope->AddNodesToView(frame);
        frame->invalid();
        ASSERT_TRUE(waitFor([&] { return viewable(); }));
        ASSERT_TRUE(waitFor([&] { return pixel(inner(5, 5)) == rgbOf(rowColor(0)); }));
    }
    void TearDown() override
    {
        if (frame)
            frame->forget();
        if (background)
            background->forget();
        host.reset();
        setWindowLayer(nullptr);
        layer.reset();
        if (display)
            XCloseDisplay(display);
    }

    Window frameWindow() const { return X11WindowLayer::nativeWindow(frame->getPlatformView()); }
    bool viewable() const
    {
        XWindowAttributes a;
        return XGetWindowAttributes(display, frameWindow(), &a) && a.map_state == IsViewable;
    }
    // A point of the scroll view's inner area in frame coordinates.
    static CPoint inner(long x, long y) { return CPoint(kScrollRect.left + 1 + x, kScrollRect.top + 1 + y); }

    void settle()
    {
        XSync(display, False);
        XSync(static_cast<Display*>(X11WindowLayer::nativeDisplay(frame->getPlatformView())), False);
        frame->idle();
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
    void moveTo(const CPoint& p)
    {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(display, frameWindow(), DefaultRootWindow(display),
                              static_cast<int>(p.h), static_cast<int>(p.v), &rx, &ry, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, 0);
        settle();
    }
    void button(unsigned int which, bool down)
    {
        XTestFakeButtonEvent(display, which, down, 0);
        settle();
    }
    unsigned long pixel(const CPoint& p) const
    {
        XImage* image = XGetImage(display, frameWindow(), static_cast<int>(p.h),
                                  static_cast<int>(p.v), 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xFFFFFFFFul;
        const unsigned long v = XGetPixel(image, 0, 0) & 0xFFFFFFul;
        XDestroyImage(image);
        return v;
    }
    // The frame's window as an RGB24 image surface.
    cairo_surface_t* grab() const
    {
        const int w = static_cast<int>(kHostSize.width()), h = static_cast<int>(kHostSize.height());
        XImage* image = XGetImage(display, frameWindow(), 0, 0, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), AllPlanes, ZPixmap);
        cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        if (!image)
            return out;
        unsigned char* data = cairo_image_surface_get_data(out);
        const int stride = cairo_image_surface_get_stride(out);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) =
                    static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        cairo_surface_mark_dirty(out);
        return out;
    }

    Display* display = nullptr;
    std::unique_ptr<X11WindowLayer> layer;
    std::unique_ptr<kivx11::HostWindow> host;
    CFrame* frame = nullptr;
    CScrollView* scroll = nullptr;
    CBitmap* background = nullptr;
    CGUIEnvelopeControl* envelope = nullptr;
    Reports reports;
};

// An image surface released with the object.
class Image
{
public:
    explicit Image(cairo_surface_t* s) : surface(s) {}
    ~Image() { cairo_surface_destroy(surface); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    cairo_surface_t* get() const { return surface; }
    // 0xRRGGBB.
    std::uint32_t at(int x, int y) const
    {
        return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                       y * cairo_image_surface_get_stride(surface) +
                                                       x * 4) &
               0xFFFFFFu;
    }

private:
    cairo_surface_t* surface;
};

TEST_F(ToolkitHost, OneWheelNotchMovesTheRowsByTheScrollDistance)
{
    // Rows 0 and 1 meet at the inner area's y 20.
    EXPECT_EQ(pixel(inner(50, 19)), rgbOf(rowColor(0)));
    EXPECT_EQ(pixel(inner(50, 20)), rgbOf(rowColor(1)));
    CScrollbar* bar = scroll->getVerticalScrollbar();
    const CRect scrollerBefore = bar->getScrollerRect();

    moveTo(inner(80, 100));
    button(5, true); // one notch down
    button(5, false);
    // 0.05 of the 802 pixels of travel: 40, so rows 2 and 3 meet there now.
    ASSERT_TRUE(waitFor([&] { return pixel(inner(50, 19)) == rgbOf(rowColor(2)); }));
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 40));
    EXPECT_EQ(pixel(inner(50, 20)), rgbOf(rowColor(3)));
    // The strip uncovered at the bottom is painted: content y 237 is row 11.
    EXPECT_EQ(pixel(inner(50, 197)), rgbOf(rowColor(11)));
    // The scroller moved down with it.
    EXPECT_NE(bar->getScrollerRect(), scrollerBefore);
    const CPoint scrollerTop(kScrollRect.left + 192, kScrollRect.top + scrollerBefore.top + 2);
    EXPECT_EQ(pixel(scrollerTop), 0x232323ul) << "the track shows where the scroller was";

    // And back up.
    button(4, true);
    button(4, false);
    ASSERT_TRUE(waitFor([&] { return pixel(inner(50, 19)) == rgbOf(rowColor(0)); }));
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 0));
}

TEST_F(ToolkitHost, DraggingTheAttackHandleMovesTheCurve)
{
    const CPoint handle(kEnvelopeRect.left + 44, kEnvelopeRect.top + 3);
    ASSERT_TRUE(waitFor([&] { return pixel(handle) == 0xFF0000ul; }));
    const Image before(grab());

    moveTo(handle);
    button(1, true);
    const CPoint to(kEnvelopeRect.left + 14, kEnvelopeRect.top + 30);
    moveTo(CPoint(handle.h - 10, handle.v + 10));
    moveTo(to);
    button(1, false);
    // The attack keeps its height; its x follows the pointer.
    const CPoint moved(kEnvelopeRect.left + 14, kEnvelopeRect.top + 3);
    ASSERT_TRUE(waitFor([&] { return pixel(moved) == 0xFF0000ul; }));
    EXPECT_NE(pixel(handle), 0xFF0000ul);
    EXPECT_NEAR(reports.last[1], 14.f / 41, 1e-6);

    const Image after(grab());
    // The curve and the fill under it moved (the whole tail follows the
    // attack); nothing outside the envelope and its handles did.
    CRect around = kEnvelopeRect;
    around.inset(-4, -4);
    int inside = 0, outside = 0;
    for (int y = 0; y < kHostSize.height(); ++y)
        for (int x = 0; x < kHostSize.width(); ++x)
            if (before.at(x, y) != after.at(x, y))
                ++(around.pointInside(CPoint(x, y)) ? inside : outside);
    EXPECT_GT(inside, 300);
    EXPECT_EQ(outside, 0);

    // The whole window, for a person to look at and for the reference.
    const fs::path shot = fs::current_path() / "toolkit_scroll_envelope.png";
    EXPECT_EQ(cairo_surface_write_to_png(after.get(), shot.c_str()), CAIRO_STATUS_SUCCESS);
    const fs::path reference = fs::path(KIV_X11_REFERENCE_DIR) / "toolkit_scroll_envelope.png";
    const Image ref(cairo_image_surface_create_from_png(reference.c_str()));
    ASSERT_EQ(cairo_surface_status(ref.get()), CAIRO_STATUS_SUCCESS) << reference;
    ASSERT_EQ(cairo_image_surface_get_width(ref.get()), kHostSize.width());
    ASSERT_EQ(cairo_image_surface_get_height(ref.get()), kHostSize.height());
    // Antialiased edges may differ by a few levels between cairo builds.
    int differing = 0;
    for (int y = 0; y < kHostSize.height(); ++y)
        for (int x = 0; x < kHostSize.width(); ++x) {
            const std::uint32_t a = after.at(x, y), b = ref.at(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                             static_cast<int>((b >> shift) & 0xFF)) > 24) {
                    ++differing;
                    break;
                }
        }
    EXPECT_LE(differing, 40) << "against " << reference << "; see " << shot;
}

// Presses Escape in zenity's window once it shows, on the test's own
// connection; a timer calls it inside the selector's modal loop.
class EscapeWhenShown : public CControlListener
{
public:
    EscapeWhenShown(Display* d, std::string t, CNewFileSelector* s) : display(d), title(std::move(t)), selector(s) {}
    void valueChanged(CControl*) override {}
    void OnTimerNotify(const char*, int) override
    {
        ++ticks;
        if (ticks > 600) { // about 30 s: give up rather than hang
            selector->cancel();
            return;
        }
        const Window w = find();
        if (!kivtest::ForeignViewable(display, w))
            return;
        seen = true;
        // Once it is up, press Escape in it (again every half second until it
        // goes); zenity may have unmapped it since.
        if (ticks - lastPress < 10)
            return;
        lastPress = ticks;
        if (!kivtest::FocusForeignWindow(display, w))
            return;
        const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, escape, True, 0);
        XTestFakeKeyEvent(display, escape, False, 0);
        XSync(display, False);
        ++presses;
    }
    Window find() const { return kivtest::ForeignWindowTitled(display, title); }

    Display* display;
    std::string title;
    CNewFileSelector* selector;
    int ticks = 0;
    int lastPress = -100;
    int presses = 0;
    bool seen = false;
};

// What the real zenity needs here: the private server, no accessibility
// bus, settings in memory.
struct RealZenityEnv
{
    kivtest::ScopedEnv display{"DISPLAY", kivx11::server().display().c_str()};
    kivtest::ScopedEnv a11y{"NO_AT_BRIDGE", "1"};
    kivtest::ScopedEnv settings{"GSETTINGS_BACKEND", "memory"};
};

// A file selector of the frame for one file, titled title, in this folder.
CNewFileSelector* fileSelector(CFrame* frame, const std::string& title)
{
    CNewFileSelector* selector = CNewFileSelector::create(frame, CNewFileSelector::kSelectFile);
    selector->setTitle(title.c_str());
    selector->setInitialDirectory(fs::current_path().c_str());
    return selector;
}

TEST_F(ToolkitHost, TheRealZenityOpensAndEscapeCancelsIt)
{
    if (!findInPath("zenity"))
        GTEST_SKIP() << "zenity is not installed";
    const RealZenityEnv env;
    const std::string title = "THE Kiv test: load an instrument";
    CNewFileSelector* selector = fileSelector(frame, title);
    selector->setDefaultExtension(CFileExtension("Instrument", "qrv"));
    EscapeWhenShown escape(display, title, selector);
    auto* timer = new CKIVGUITimer(&escape, 1, 50);
    timer->start();
    EXPECT_FALSE(selector->runModal());
    timer->forget();
    EXPECT_TRUE(escape.seen) << "zenity's window never showed";
    EXPECT_GE(escape.presses, 1);
    EXPECT_LE(escape.ticks, 600) << "cancelled by the time limit, not by the key";
    EXPECT_EQ(selector->getNumSelectedFiles(), 0);
    EXPECT_EQ(selector->getSelectedFile(0), nullptr);
    selector->forget();
    // The frame kept painting while zenity ran; it still answers now.
    EXPECT_EQ(pixel(inner(50, 19)), rgbOf(rowColor(0)));
}

// Counts the ends a file selector reports.
class EndSeen : public CBaseObject
{
public:
    CMessageResult notify(CBaseObject* sender, const char* message) override
    {
        if (message == kSelectEndMessage) {
            ++ends;
            files = static_cast<CNewFileSelector*>(sender)->getNumSelectedFiles();
        }
        return kMessageNotified;
    }
    int ends = 0;
    int files = -1;
};

TEST_F(ToolkitHost, BesideTheWindowTheRealZenityRunsWhileTheFrameTakesInput)
{
    if (!findInPath("zenity"))
        GTEST_SKIP() << "zenity is not installed";
    const RealZenityEnv env;
    const std::string title = "THE Kiv test: a sample beside the window";
    CNewFileSelector* selector = fileSelector(frame, title);
    auto* ended = new EndSeen;
    // Should the run wait for zenity instead, a timer cancels it after about
    // 30 s, and the test fails rather than hangs.
    EscapeWhenShown limit(display, "(no such window)", selector);
    struct Stop
    {
        CKIVGUITimer* timer;
        ~Stop() { timer->forget(); }
    } stop{new CKIVGUITimer(&limit, 2, 50)};
    stop.timer->start();
    ASSERT_TRUE(selector->run(ended));
    EXPECT_EQ(ended->ends, 0) << "told only when zenity ends";
    stop.timer->stop();
    selector->forget(); // it keeps itself while zenity runs

    // zenity's window shows while the frame's idle goes on; it is moved off
    // the frame, whose pixels are read.
    const EscapeWhenShown finder(display, title, nullptr);
    Window chooser = 0;
    auto shown = [&] {
        chooser = finder.find();
        return kivtest::ForeignViewable(display, chooser);
    };
    bool up = false;
    for (int i = 0; i < 3 && !up; ++i) // zenity may take a while to start
        up = waitFor(shown);
    ASSERT_TRUE(up) << "zenity's window never showed";
    ASSERT_TRUE(kivtest::MoveForeignWindow(display, chooser, static_cast<int>(kHostSize.right) + 100, 300));
    EXPECT_EQ(ended->ends, 0);

    // The frame takes a wheel notch meanwhile.
    moveTo(inner(80, 100));
    button(5, true);
    button(5, false);
    ASSERT_TRUE(waitFor([&] { return pixel(inner(50, 19)) == rgbOf(rowColor(2)); }));
    EXPECT_EQ(ended->ends, 0) << "zenity is still open";

    // Escape in zenity's window cancels it; a later idle tells the delegate.
    int turns = 0;
    auto escapeAndSee = [&] {
        const Window w = turns++ % 100 == 0 ? finder.find() : 0; // a press every 100 turns
        // zenity may have unmapped it already, and ended with the press before.
        if (kivtest::FocusForeignWindow(display, w)) {
            const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
            XTestFakeKeyEvent(display, escape, True, 0);
            XTestFakeKeyEvent(display, escape, False, 0);
            XSync(display, False);
        }
        return ended->ends == 1;
    };
    bool told = false;
    for (int i = 0; i < 3 && !told; ++i)
        told = waitFor(escapeAndSee);
    ASSERT_TRUE(told);
    EXPECT_EQ(ended->files, 0);
    for (int i = 0; i < 5; ++i)
        settle();
    EXPECT_EQ(ended->ends, 1);
    EXPECT_EQ(ended->getNbReference(), 1) << "the selector let go of it";
    ended->forget();
}

} // namespace
