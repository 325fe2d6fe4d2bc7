// Requests on windows of another program (zenity's, a host's), found by
// title: that program may unmap or destroy them between the test finding
// them and acting on them. Xlib's default error handler ends the process on
// the error such a request gets (BadMatch for the focus given to a window
// no longer viewable, BadWindow for one gone); here the error of those
// requests only is caught, and the request counts as not done.
//
// The thread that makes the requests, one trap at a time on it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace kivtest {

// While it lives, the errors of the requests made on display are caught and
// counted; errors of other connections, and of requests made on display
// before it, go to the handler installed before it. It waits for the replies
// when it ends, so that no error of its requests arrives later.
class ForeignRequests {
public:
    explicit ForeignRequests(Display* d) : display_(d)
    {
        // Errors of the requests made before go where they were meant to.
        XSync(display_, False);
        first_ = NextRequest(display_);
        outer_ = active_;
        active_ = this;
        before_ = XSetErrorHandler(&ForeignRequests::Handle);
    }
    ~ForeignRequests()
    {
        XSync(display_, False);
        XSetErrorHandler(before_);
        active_ = outer_;
    }
    ForeignRequests(const ForeignRequests&) = delete;
    ForeignRequests& operator=(const ForeignRequests&) = delete;

    // The errors caught so far: those of the requests whose replies have
    // come (a round trip, or Sync).
    int Errors() const { return errors_; }
    void Sync() const { XSync(display_, False); }

private:
    static int Handle(Display* d, XErrorEvent* e)
    {
        // Traps nest (the inner one's handler before it is this one): the
        // innermost that made the request counts it; the handler before the
        // outermost takes the rest.
        ForeignRequests* outermost = nullptr;
        for (ForeignRequests* t = active_; t; t = t->outer_) {
            if (d == t->display_ && e->serial >= t->first_) {
                ++t->errors_;
                return 0;
            }
            outermost = t;
        }
        return outermost && outermost->before_ ? outermost->before_(d, e) : 0;
    }

    Display* display_;
    unsigned long first_ = 0;
    int errors_ = 0;
    int (*before_)(Display*, XErrorEvent*) = nullptr;
    ForeignRequests* outer_ = nullptr;
    static inline thread_local ForeignRequests* active_ = nullptr;
};

// Whether w is on the screen now; false for a window gone.
inline bool ForeignViewable(Display* d, Window w)
{
    ForeignRequests trap(d);
    XWindowAttributes a;
    return w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && trap.Errors() == 0;
}

// Gives the focus to w if it is on the screen; false when it is not, or
// went before the focus reached it.
inline bool FocusForeignWindow(Display* d, Window w)
{
    ForeignRequests trap(d);
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return false;
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    trap.Sync();
    return trap.Errors() == 0;
}

// Moves w if it is still there.
inline bool MoveForeignWindow(Display* d, Window w, int x, int y)
{
    ForeignRequests trap(d);
    XMoveWindow(d, w, x, y);
    trap.Sync();
    return trap.Errors() == 0;
}

// The title of w, empty for none or for a window gone.
inline std::string ForeignTitle(Display* d, Window w)
{
    ForeignRequests trap(d);
    char* name = nullptr;
    std::string text;
    if (XFetchName(d, w, &name) && name)
        text = name;
    if (name)
        XFree(name);
    return text;
}

// The top-level window (a child of the root) titled title, 0 for none.
inline Window ForeignWindowTitled(Display* d, const std::string& title)
{
    ForeignRequests trap(d);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
        return 0;
    for (unsigned int i = 0; i < n && !found; ++i)
        if (ForeignTitle(d, children[i]) == title)
            found = children[i];
    if (children)
        XFree(children);
    return found;
}

} // namespace kivtest
