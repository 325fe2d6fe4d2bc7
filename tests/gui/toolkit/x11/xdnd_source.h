// Another program's side of a drag and drop by XDND: a window of its own
// owning XdndSelection, the Enter, Position, Leave and Drop messages it sends to
// the target window, the data it hands over when the target asks for it,
// and the Status and Finished answers it hears.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace kivx11 {

class XdndSource
{
public:
    // Offers data as the one type named.
    XdndSource(Display* display, const char* type, std::string data)
        : display(display), data(std::move(data)),
          offered(XInternAtom(display, type, False)),
          window(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0))
    {
        XSetSelectionOwner(display, XInternAtom(display, "XdndSelection", False), window, CurrentTime);
    }
    ~XdndSource() { XDestroyWindow(display, window); }
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    void enter(Window target) { send(target, "XdndEnter", 5L << 24, static_cast<long>(offered), 0, 0); }
    // rootX, rootY: the pointer on the screen.
    void position(Window target, long rootX, long rootY)
    {
        send(target, "XdndPosition", 0, (rootX << 16) | rootY, CurrentTime,
             static_cast<long>(XInternAtom(display, "XdndActionCopy", False)));
    }
    void drop(Window target) { send(target, "XdndDrop", 0, CurrentTime, 0, 0); }
    void leave(Window target) { send(target, "XdndLeave", 0, 0, 0, 0); }

    // Answers the target's request for the data and takes in its answers.
    void serve()
    {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(display, r.requestor, False, NoEventMask, &reply);
            } else if (e.type == ClientMessage) {
                if (e.xclient.message_type == XInternAtom(display, "XdndStatus", False))
                    ++statusCount;
                if (e.xclient.message_type == XInternAtom(display, "XdndFinished", False)) {
                    finished = true;
                    accepted = e.xclient.data.l[1] & 1;
                }
            }
        }
    }

    bool finished = false;
    long accepted = -1;  // the Finished message's accepted bit
    int statusCount = 0;

private:
    void send(Window target, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = XInternAtom(display, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &e);
    }

    Display* display;
    std::string data;
    Atom offered;
    Window window;
};

} // namespace kivx11
