/*
 * Puts up a plain top-level X window and, inside any window given by id, a frame with three
 * coloured views that append the input they get to one shared list of strings. The views hold that
 * list by reference, so the editor owning it must outlive them. Opening starts from a closed state
 * and starts the timer last; closing stops it first. Timer ticks recolour one view, while idle
 * calls are passed on to the frame.
 */
#include "gui/toolkit/x11/host_harness.h"

#include "gui/toolkit/CDrawContext.h"

#include <X11/Xutil.h>

#include <cstdint>

namespace kivx11 {

HostWindow::HostWindow(Display* d, int width, int height, const char* title)
    : display(d)
{
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, title);
    XMapWindow(display, window);
    // Waits until the server has handled the requests, so the window exists before another
    // connection uses its id as a parent. False keeps queued events.
    XSync(display, False);
}

HostWindow::~HostWindow()
{
    // Takes any X child windows with it, so an embedded editor should be closed first. The
    // connection stays open for the caller.
    XDestroyWindow(display, window);
    XSync(display, False);
}

namespace {

std::string point(const CPoint& p)
{
    return std::to_string(p.h) + "," + std::to_string(p.v);
}

// A filled rectangle that logs the mouse, wheel, keys and drops it gets.
class LoggingView : public CView
{
public:
    LoggingView(const CRect& r, const char* n, CColor c, std::vector<std::string>& l)
        : CView(r)
        , name(n)
        , color(c)
        , log(l)
    {
    }
    void draw(CDrawContext* context) override
    {
        context->setFillColor(color);
        context->drawRect(size, kDrawFilled);
        if (getFrame() && getFrame()->getFocusView() == this) {
            context->setFrameColor(kWhiteCColor);
            CRect inner = size;
            inner.inset(2, 2);
            context->drawRect(inner, kDrawStroked);
        }
        setDirty(false);
    }
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override
    {
        add("down " + point(where) + " " + std::to_string(buttons));
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override
    {
        add("up " + point(where) + " " + std::to_string(buttons));
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const long& buttons) override
    {
        // The cast cuts the distance towards zero: 0.5 is logged as 0.
        add("wheel " + point(where) + " " + std::to_string(axis) + " " +
            std::to_string(static_cast<int>(distance)) + " " + std::to_string(buttons));
        return true;
    }
    long onKeyDown(VstKeyCode& key) override
    {
        add("key " + std::to_string(key.character) + " " + std::to_string(key.virt) + " " +
            std::to_string(key.modifier));
        // 1 tells either window layer that the key was used; for 0 they give different answers.
        return 1;
    }
    long onKeyUp(VstKeyCode&) override { return 1; }
    void onDragEnter(CDragContainer* drag, const CPoint& where) override
    {
        // -1 marks a missing container, as distinct from an empty one with 0.
        add("dragEnter " + point(where) + " " + std::to_string(drag ? drag->getCount() : -1));
    }
    void onDragLeave(CDragContainer*, const CPoint& where) override { add("dragLeave " + point(where)); }
    bool onDrop(CDragContainer* drag, const CPoint& where) override
    {
        long size = 0, type = 0;
        std::string text;
        // Each item is copied by its reported size, so it needs no terminator. A file /tmp/a.wav
        // dropped at 60,60 on the pad gives "pad drop 60,60 file /tmp/a.wav".
        for (void* p = drag->first(size, type); p; p = drag->next(size, type))
            text += (type == CDragContainer::kFile ? " file " : " text ") +
                    std::string(static_cast<const char*>(p), static_cast<std::size_t>(size));
        add("drop " + point(where) + text);
        return true;
    }
    void setColor(CColor c)
    {
        color = c;
        setDirty(true);
    }

private:
    void add(const std::string& line) { log.push_back(name + " " + line); }
    std::string name;
    CColor color;
    std::vector<std::string>& log;
};

} // namespace

DemoEditor::~DemoEditor()
{
    close();
}

bool DemoEditor::open(Window parent)
{
    close();
    frame = new CFrame(kFrameSize, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                       nullptr);
    // Without a platform view the frame is released again, leaving the editor closed.
    if (!frame->getPlatformView()) {
        close();
        return false;
    }
    frame->setBackgroundColor(kBackgroundColor);
    padView = new LoggingView(kPadRect, "pad", kPadColor, log);
    keyView = new LoggingView(kKeyRect, "keys", kKeyColor, log);
    keyView->setWantsFocus(true);
    blinkView = new LoggingView(kBlinkRect, "blink", kBlinkOnColor, log);
    frame->addView(padView);
    frame->addView(keyView);
    frame->addView(blinkView);
    frame->invalid();
    timer = new CKIVGUITimer(this, 1, 250);
    timer->start();
    return true;
}

void DemoEditor::close()
{
    // The timer goes before the frame because its callback uses blinkView. Nulling the pointers
    // makes a repeated close harmless.
    if (timer) {
        timer->stop();
        timer->forget();
        timer = nullptr;
    }
    if (frame) {
        frame->forget();
        frame = nullptr;
    }
    padView = keyView = blinkView = nullptr;
}

void DemoEditor::idle()
{
    if (frame)
        frame->idle();
}

void DemoEditor::OnTimerNotify(const char*, int)
{
    // The first tick makes this 1, which is odd, so the off colour comes first. Reopening does not
    // reset the count.
    ++blinks;
    if (auto* v = static_cast<LoggingView*>(blinkView))
        v->setColor(blinks % 2 ? kBlinkOffColor : kBlinkOnColor);
}

} // namespace kivx11
