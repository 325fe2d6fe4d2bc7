// Text drawn by the editors of several instances, each on a UI thread and
// an X connection of its own, with the fonts they all share: cairo keeps
// one set of scaled fonts for the process, and its glyphs on each
// connection. Drawn at once on several threads, with connections closed
// between, cairo's own checks abort the program or the heap is spoilt
// unless the toolkit draws text one thread at a time.
#include "gui/toolkit/x11/x11_fixture.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/x11/CairoDevice.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KIVGUI;

TEST(CrossThread, TextDrawnOnSeveralThreadsAtOnceWithTheSharedFonts)
{
    if (!kivx11::server().ok())
        GTEST_SKIP() << "no X server: " << kivx11::server().error();
    constexpr int kThreads = 4, kConnections = 8, kStrings = 150;
    CFontDesc* const fonts[] = {gNormalFont, gNormalFontSmall, gNormalFontBig, gSystemFont};
    std::barrier together(kThreads);
    std::vector<long> widths(kThreads, 0);
    auto uiThread = [&](int t) {
        for (int c = 0; c < kConnections; ++c) {
            Display* d = XOpenDisplay(kivx11::server().display().c_str());
            ASSERT_NE(d, nullptr);
            const int screen = DefaultScreen(d);
            const Pixmap pixmap = XCreatePixmap(d, RootWindow(d, screen), 160, 40,
                                                static_cast<unsigned>(DefaultDepth(d, screen)));
            cairo_surface_t* surface =
                cairo_xlib_surface_create(d, pixmap, DefaultVisual(d, screen), 160, 40);
            auto* context = new CDrawContext(nullptr, surface);
            context->setFontColor(kWhiteCColor);
            together.arrive_and_wait();
            for (int i = 0; i < kStrings; ++i) {
                // Many sizes: many scaled fonts, made and let go by turns.
                context->setFont(fonts[(i + t) % 4], 6 + (i * 7 + t * 13) % 200);
                const std::string text = "Pad " + std::to_string(i) + " Kick_v3_rr" + std::to_string(t);
                context->drawStringUTF8(text.c_str(), CRect(0, 0, 160, 40), kCenterText);
                widths[static_cast<std::size_t>(t)] += context->getStringWidthUTF8(text.c_str());
            }
            context->forget();
            // The connection's glyphs go with cairo's device, as the window
            // layers end a connection.
            x11::finishCairoDevice(surface);
            XFreePixmap(d, pixmap);
            XCloseDisplay(d);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(uiThread, t);
    for (std::thread& thread : threads)
        thread.join();
    for (long w : widths)
        EXPECT_GT(w, 0);
}

} // namespace
