// Drives and reads X windows for the end-to-end tests, as a user at the
// screen would: finds a top-level window by its title, types a key into it,
// clicks, double-clicks or drags from a point (XTest), also through a point
// where the drag is held while a window is captured, lists a window's
// children, finds the largest patch of a colour in a window, and captures a
// window as PNG.
//
//   kiv_x11_driver wait-window TITLE SECONDS   -> "id x y width height"
//   kiv_x11_driver children WINDOW              -> "id x y width height" each
//   kiv_x11_driver key WINDOW KEY[+KEY...]      (e.g. alt+m, space; the window keeps its place)
//   kiv_x11_driver double-click X Y
//   kiv_x11_driver click X Y
//   kiv_x11_driver drag X Y DX DY [MS]         (pressed at X Y, moved by DX DY in steps, released;
//                                               the move spread over MS milliseconds when given)
//   kiv_x11_driver drag-via X Y VX VY EX EY WINDOW OUT.png
//                                              (pressed at X Y, moved in steps to VX VY, held there
//                                               while WINDOW is captured, moved on to EX EY, released)
//   kiv_x11_driver find-colour WINDOW RMIN RMAX GMIN GMAX BMIN BMAX -> "x y pixels"
//                                              (the largest patch first, then every other patch
//                                               of more than 100 pixels, larger ones first)
//   kiv_x11_driver capture WINDOW OUT.png
//
// The display is $DISPLAY. Exit status 0, or 1 with a message.
#include "gui/foreign_windows.h"
#include "gui/screenshots.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "kiv_x11_driver: %s\n", why.c_str());
    return 1;
}

// The windows are the host's: any may go while they are read, and a
// request on one gone fails instead of ending the driver.
std::vector<Window> children(Display* d, Window w)
{
    kivtest::ForeignRequests trap(d);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &list, &count) && list) {
        out.assign(list, list + count);
        XFree(list);
    }
    return out;
}

void printGeometry(Display* d, Window w)
{
    kivtest::ForeignRequests trap(d);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    std::printf("%lu %d %d %d %d %s\n", w, x, y, a.width, a.height, a.map_state == IsViewable ? "viewable" : "hidden");
}

// Viewable windows under the root (two levels: top-levels and their frames)
// whose title holds text.
Window findTitled(Display* d, const std::string& text)
{
    for (Window top : children(d, DefaultRootWindow(d))) {
        std::vector<Window> candidates{top};
        for (Window c : children(d, top))
            candidates.push_back(c);
        for (Window w : candidates)
            if (kivtest::ForeignViewable(d, w) && kivtest::ForeignTitle(d, w).find(text) != std::string::npos)
                return w;
    }
    return 0;
}

void pressKeys(Display* d, const std::string& chord)
{
    std::vector<KeyCode> codes;
    std::size_t from = 0;
    while (from <= chord.size()) {
        const std::size_t plus = chord.find('+', from);
        std::string name = chord.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
        if (name == "alt")
            name = "Alt_L";
        else if (name == "ctrl")
            name = "Control_L";
        else if (name == "shift")
            name = "Shift_L";
        const KeySym sym = XStringToKeysym(name.c_str());
        if (sym != NoSymbol)
            codes.push_back(XKeysymToKeycode(d, sym));
        if (plus == std::string::npos)
            break;
        from = plus + 1;
    }
    for (KeyCode c : codes)
        XTestFakeKeyEvent(d, c, True, 0);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(d, *it, False, 0);
    XSync(d, False);
}

// Moves the pointer from one point to another in steps of at most 5
// pixels, each given time to be seen: 30 ms, or the steps spread over ms.
void moveInSteps(Display* d, int x, int y, int toX, int toY, int ms = 0)
{
    const int dx = toX - x, dy = toY - y;
    const int steps = std::max(1, std::max(std::abs(dx), std::abs(dy)) / 5);
    const int pause = std::max(30, ms / steps);
    for (int i = 1; i <= steps; ++i) {
        XTestFakeMotionEvent(d, -1, x + dx * i / steps, y + dy * i / steps, 0);
        XSync(d, False);
        poll(nullptr, 0, pause);
    }
}

// Presses the left button at a point, after the pointer has rested there.
void pressAt(Display* d, int x, int y)
{
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XSync(d, False);
    poll(nullptr, 0, 100);
    XTestFakeButtonEvent(d, 1, True, 0);
    XSync(d, False);
    poll(nullptr, 0, 100);
}

void release(Display* d)
{
    poll(nullptr, 0, 100);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return fail("no command");
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return fail("cannot open the display");
    const std::string command = argv[1];
    auto window = [&](int i) { return static_cast<Window>(std::strtoul(argv[i], nullptr, 0)); };
    int status = 0;
    if (command == "wait-window" && argc == 4) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
        Window w = 0;
        while (!(w = findTitled(d, argv[2])) && std::chrono::steady_clock::now() < end)
            poll(nullptr, 0, 100);
        if (w)
            printGeometry(d, w);
        else
            status = fail(std::string("no window titled \"") + argv[2] + "\"");
    } else if (command == "children" && argc == 3) {
        for (Window c : children(d, window(2)))
            printGeometry(d, c);
    } else if (command == "key" && argc == 4) {
        if (kivtest::FocusForeignWindow(d, window(2)))
            pressKeys(d, argv[3]);
        else
            status = fail("the window is not on the screen");
    } else if (command == "double-click" && argc == 4) {
        XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), 0);
        XSync(d, False);
        poll(nullptr, 0, 100);
        for (int n = 0; n < 2; ++n) {
            XTestFakeButtonEvent(d, 1, True, 0);
            XTestFakeButtonEvent(d, 1, False, 0);
            XSync(d, False);
            poll(nullptr, 0, 80);
        }
    } else if (command == "click" && argc == 4) {
        XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), 0);
        XSync(d, False);
        poll(nullptr, 0, 100);
        XTestFakeButtonEvent(d, 1, True, 0);
        XSync(d, False);
        poll(nullptr, 0, 80);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
    } else if (command == "drag" && (argc == 6 || argc == 7)) {
        const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
        pressAt(d, x, y);
        moveInSteps(d, x, y, x + std::atoi(argv[4]), y + std::atoi(argv[5]), argc == 7 ? std::atoi(argv[6]) : 0);
        release(d);
    } else if (command == "drag-via" && argc == 10) {
        const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
        const int vx = std::atoi(argv[4]), vy = std::atoi(argv[5]);
        pressAt(d, x, y);
        moveInSteps(d, x, y, vx, vy);
        // What the window shows while the drag rests there.
        poll(nullptr, 0, 1000);
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, window(8), &a) ||
            !kivtest::saveWindowPng(d, window(8), 0, 0, a.width, a.height, argv[9]))
            status = fail("cannot capture the window");
        moveInSteps(d, vx, vy, std::atoi(argv[6]), std::atoi(argv[7]));
        release(d);
    } else if (command == "find-colour" && argc == 9) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, window(2), &a))
            return fail("no such window");
        XImage* image = XGetImage(d, window(2), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image)
            return fail("cannot read the window");
        int lim[6];
        for (int i = 0; i < 6; ++i)
            lim[i] = std::atoi(argv[3 + i]);
        const int w = a.width, h = a.height;
        std::vector<char> in(std::size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
                in[std::size_t(y) * w + x] = r >= lim[0] && r <= lim[1] && g >= lim[2] && g <= lim[3] &&
                                             b >= lim[4] && b <= lim[5];
            }
        XDestroyImage(image);
        // Patches of touching pixels: (pixels, x, y) of each.
        struct Patch {
            long count, x, y;
        };
        std::vector<Patch> patches;
        std::vector<int> stack;
        for (int start = 0; start < w * h; ++start) {
            if (!in[std::size_t(start)])
                continue;
            long count = 0, sx = 0, sy = 0;
            stack.assign(1, start);
            in[std::size_t(start)] = 0;
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                const int x = at % w, y = at / w;
                ++count;
                sx += x;
                sy += y;
                const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                for (const auto& n : next)
                    if (n[0] >= 0 && n[0] < w && n[1] >= 0 && n[1] < h && in[std::size_t(n[1]) * w + n[0]]) {
                        in[std::size_t(n[1]) * w + n[0]] = 0;
                        stack.push_back(n[1] * w + n[0]);
                    }
            }
            patches.push_back({count, sx / count, sy / count});
        }
        std::stable_sort(patches.begin(), patches.end(),
                         [](const Patch& a, const Patch& b) { return a.count > b.count; });
        if (patches.empty())
            status = fail("no pixel of that colour");
        for (std::size_t i = 0; i < patches.size() && (i == 0 || patches[i].count > 100); ++i)
            std::printf("%ld %ld %ld\n", patches[i].x, patches[i].y, patches[i].count);
    } else if (command == "capture" && argc == 4) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, window(2), &a) ||
            !kivtest::saveWindowPng(d, window(2), 0, 0, a.width, a.height, argv[3]))
            status = fail("cannot capture the window");
    } else {
        status = fail("unknown command or wrong arguments: " + command);
    }
    XCloseDisplay(d);
    return status;
}
