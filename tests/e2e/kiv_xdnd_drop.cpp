// Drops a file on a point of the screen as a file manager does, by XDND:
// finds the XdndAware window under the point, offers the file as
// text/uri-list, moves over the point, drops, hands over the data and waits
// for the target's answer.
//
//   kiv_xdnd_drop X Y FILE   -> "accepted" or "refused"
//
// The display is $DISPLAY. Exit status 0 when the drop was accepted, 1
// otherwise (with a message).
#include "gui/toolkit/x11/xdnd_source.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "kiv_xdnd_drop: %s\n", why.c_str());
    return 1;
}

bool xdndAware(Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool aware = XGetWindowProperty(d, w, XInternAtom(d, "XdndAware", False), 0, 1, False, XA_ATOM, &type,
                                          &format, &count, &after, &data) == Success &&
                       type == XA_ATOM && count == 1;
    if (data)
        XFree(data);
    return aware;
}

// The deepest XdndAware window under a point of the screen, or 0.
Window awareWindowAt(Display* d, int x, int y)
{
    Window root = DefaultRootWindow(d);
    Window found = 0;
    Window current = root;
    for (;;) {
        int cx = 0, cy = 0;
        Window child = 0;
        if (!XTranslateCoordinates(d, root, current, x, y, &cx, &cy, &child) || !child)
            break;
        current = child;
        if (xdndAware(d, current))
            found = current;
    }
    return found;
}

// A file path as a URI: bytes outside the unreserved set are %-escaped.
std::string uriOf(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~')
            uri += char(c);
        else
            uri += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return uri + "\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return fail("usage: kiv_xdnd_drop X Y FILE");
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return fail("no display");
    const Window target = awareWindowAt(d, x, y);
    if (!target) {
        XCloseDisplay(d);
        return fail("no window taking drops at " + std::to_string(x) + "," + std::to_string(y));
    }
    bool accepted = false;
    {
        kivx11::XdndSource source(d, "text/uri-list", uriOf(argv[3]));
        source.enter(target);
        source.position(target, x, y);
        XFlush(d);
        // The target asks for the data only after the drop; a moment for its
        // status first, as a pointer would hover.
        const auto hover = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < hover && source.statusCount == 0) {
            source.serve();
            poll(nullptr, 0, 10);
        }
        source.drop(target);
        XFlush(d);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end && !source.finished) {
            source.serve();
            poll(nullptr, 0, 10);
        }
        accepted = source.finished && source.accepted == 1;
    }
    XCloseDisplay(d);
    std::printf("%s\n", accepted ? "accepted" : "refused");
    return accepted ? 0 : 1;
}
