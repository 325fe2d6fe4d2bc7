/*
 * Runs a VST plug-in's editor in an X11 window from a single loop. RunEditor checks the editor
 * flag and the size before it touches the display, then maps a window, opens the editor in it and
 * alternates idle calls with emptying the event queue until the time is up. SendClick and
 * SavePicture work on that same window and connection, between effEditOpen and effEditClose. Once
 * the display is open there is no early return, so window and connection are released at the end
 * on success and failure alike.
 */
#include "tools/kivhost/EditorWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <cstdint>

namespace kivhost {

namespace {

VstIntPtr Call(AEffect* effect, VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr)
{
    return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
}

// Copies the window pixel by pixel into a cairo image, whose memory layout need not match the
// server's, and has cairo write the PNG. False if the server gives no image or the file cannot be
// written.
bool SavePicture(Display* display, Window window, int width, int height, const std::string& path)
{
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* pixels = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    // Rows start stride bytes apart and a pixel takes 4 bytes; RGB24 leaves the top byte unused,
    // so only the low 24 bits are kept.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            *reinterpret_cast<std::uint32_t*>(pixels + row * stride + col * 4) =
                static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
    cairo_surface_mark_dirty(png);
    const bool ok = cairo_surface_write_to_png(png, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(png);
    XDestroyImage(image);
    return ok;
}

// A click of the left button at (x, y) of window, sent to the innermost
// window there (the editor's own) as the server would deliver it.
void SendClick(Display* display, Window window, int x, int y)
{
    Window target = window;
    int tx = x;
    int ty = y;
    // Goes one window deeper each pass until no child holds the point, with the coordinates made
    // relative to target: a click at (50, 60) over a borderless child placed at (10, 20) becomes
    // (40, 40) there.
    for (;;) {
        Window child = None;
        int cx = 0;
        int cy = 0;
        if (!XTranslateCoordinates(display, window, target, x, y, &cx, &cy, &child))
            return;
        tx = cx;
        ty = cy;
        if (child == None)
            break;
        target = child;
    }
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = display;
        e.xbutton.window = target;
        e.xbutton.root = DefaultRootWindow(display);
        e.xbutton.subwindow = None;
        e.xbutton.time = CurrentTime;
        e.xbutton.x = tx;
        e.xbutton.y = ty;
        e.xbutton.same_screen = True;
        e.xbutton.button = Button1;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        XSendEvent(display, target, False,
                   type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(display);
}

} // namespace

bool RunEditor(AEffect* effect, double seconds, const std::string& screenshot, std::string& error,
               std::optional<EditorClick> click)
{
    if (!effect || !(effect->flags & effFlagsHasEditor)) {
        error = "the plug-in has no editor";
        return false;
    }
    ERect* rect = nullptr;
    // The plug-in points rect at its own rectangle; if it leaves rect null, the size becomes 0 and
    // is refused below.
    Call(effect, effEditGetRect, 0, &rect);
    const int width = rect ? rect->right - rect->left : 0;
    const int height = rect ? rect->bottom - rect->top : 0;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        error = "the editor gives no usable size";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "cannot open the X display (is DISPLAY set?)";
        return false;
    }
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(display, DefaultScreen(display));
    a.event_mask = StructureNotifyMask;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0,
                                        static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(display, window, "kivhost editor");
    XMapWindow(display, window);
    // Shown before the editor opens inside it, as a host's window is (a
    // server that never says so is given two seconds).
    const auto mapDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (bool mapped = false; !mapped && std::chrono::steady_clock::now() < mapDeadline;) {
        while (!mapped && XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            mapped = e.type == MapNotify && e.xmap.window == window;
        }
        if (!mapped)
            poll(nullptr, 0, 5);
    }
    const bool opened =
        Call(effect, effEditOpen, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window))) != 0;
    if (!opened) {
        error = "the editor did not open";
    } else {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        const auto clickAt = start + (end - start) / 2;
        // The body runs at least once, even for zero seconds. With 4 seconds the click goes out on
        // the first pass at or after 2 seconds, and the reset keeps it from being sent again.
        do {
            if (click && std::chrono::steady_clock::now() >= clickAt) {
                SendClick(display, window, click->x, click->y);
                click.reset();
            }
            Call(effect, effEditIdle);
            // The events are read only to empty the queue; XPending comes first because XNextEvent
            // would block on an empty one.
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
            }
            poll(nullptr, 0, 20);
        } while (std::chrono::steady_clock::now() < end);
        Call(effect, effEditIdle);
        XSync(display, False);
        if (!screenshot.empty() && !SavePicture(display, window, width, height, screenshot))
            error = "cannot write " + screenshot;
        // Reached also when the picture fails, and before the window holding the editor is
        // destroyed.
        Call(effect, effEditClose);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    // error is tested too, so it must come in empty; a failed picture makes the result false
    // although the editor opened.
    return opened && error.empty();
}

} // namespace kivhost
