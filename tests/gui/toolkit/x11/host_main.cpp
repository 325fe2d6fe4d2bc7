// Plays a host by hand on a real display: opens a top-level window, embeds
// the demo editor in it (with --gallery: the control gallery, whose
// controls print what they report) and calls its idle about 60 times a
// second until the window is closed (or the given number of seconds has
// passed).
//
//   kiv_x11_host [--gallery] [seconds]
#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/x11/control_gallery.h"
#include "gui/toolkit/x11/host_harness.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kiv_x11_host: no X display (set DISPLAY)\n");
        return 1;
    }
    bool gallery = false;
    int seconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gallery") == 0)
            gallery = true;
        else
            seconds = std::atoi(argv[i]);
    }
    KIVGUI::X11WindowLayer layer;
    KIVGUI::setWindowLayer(&layer);
    int result = 0;
    {
        const KIVGUI::CRect size = gallery ? kivx11::kGallerySize : kivx11::kFrameSize;
        kivx11::HostWindow host(display, static_cast<int>(size.width()),
                                static_cast<int>(size.height()),
                                gallery ? "THE Kiv controls" : "THE Kiv window layer");
        Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        Window id = host.id();
        XSetWMProtocols(display, id, &deleteWindow, 1);
        kivx11::DemoEditor demo;
        kivx11::ControlGallery controls;
        auto open = [&] { return gallery ? controls.open(id) : demo.open(id); };
        auto idle = [&] { gallery ? controls.idle() : demo.idle(); };
        std::vector<std::string>& log = gallery ? controls.log : demo.log;
        if (!open()) {
            std::fprintf(stderr, "kiv_x11_host: the editor could not open\n");
            result = 1;
        }
        bool running = result == 0;
        for (int tick = 0; running && (seconds <= 0 || tick < seconds * 60); ++tick) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == ClientMessage &&
                    static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow)
                    running = false;
            }
            idle();
            for (const std::string& line : log)
                std::printf("%s\n", line.c_str());
            log.clear();
            std::fflush(stdout);
            poll(nullptr, 0, 16);
        }
        demo.close();
        controls.close();
    }
    KIVGUI::setWindowLayer(nullptr);
    XCloseDisplay(display);
    return result;
}
