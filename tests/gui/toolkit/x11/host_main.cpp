// Plays a host by hand on a real display: opens a top-level window, embeds
// the demo editor in it and calls its idle about 60 times a second until the
// window is closed (or the given number of seconds has passed).
#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/x11/host_harness.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kiv_x11_host: no X display (set DISPLAY)\n");
        return 1;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    KIVGUI::X11WindowLayer layer;
    KIVGUI::setWindowLayer(&layer);
    int result = 0;
    {
        kivx11::HostWindow host(display, 400, 300, "THE Kiv window layer");
        Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        Window id = host.id();
        XSetWMProtocols(display, id, &deleteWindow, 1);
        kivx11::DemoEditor editor;
        if (!editor.open(id)) {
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
            editor.idle();
            for (const std::string& line : editor.log)
                std::printf("%s\n", line.c_str());
            editor.log.clear();
            std::fflush(stdout);
            poll(nullptr, 0, 16);
        }
        editor.close();
    }
    KIVGUI::setWindowLayer(nullptr);
    XCloseDisplay(display);
    return result;
}
