// Helpers of the toolkit tests: image surfaces read back pixel by pixel,
// views that log what reaches them, and the recording window layer with a
// manual clock installed for the length of a test.
#pragma once

#include "gui/toolkit/CControl.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/RecordingWindowLayer.h"
#include "gui/toolkit/UiClock.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kivtest {

using namespace KIVGUI;

// An ARGB32 image surface, cleared to transparent black.
class Surface
{
public:
    // Owns the cairo surface for its whole life.
    Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
    ~Surface() { cairo_surface_destroy(s); }
    // Not copyable, because two copies would both destroy the same cairo surface.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    cairo_surface_t* get() const { return s; }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }

    // 0xAARRGGBB (premultiplied).
    std::uint32_t at(int x, int y) const
    {
        // Flushing makes cairo finish pending drawing, so that the memory read below is up to
        // date.
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        // The stride is in bytes and may be larger than width times 4, so rows have to be stepped
        // with it. The caller must keep x and y inside the image.
        const int stride = cairo_image_surface_get_stride(s);
        return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    }
    void set(int x, int y, std::uint32_t px)
    {
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) = px;
        // Tells cairo that the pixels were changed directly; otherwise it could go on with
        // contents it had cached.
        cairo_surface_mark_dirty(s);
    }
    // Rows of the image as text: '#' where pixel == ink, '.' elsewhere.
    std::string mask(std::uint32_t ink, int x0, int y0, int x1, int y1) const
    {
        // x1 and y1 are exclusive, and each row ends with a newline, so a 3 by 2 area gives two
        // lines of three characters.
        std::string out;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x)
                out += at(x, y) == ink ? '#' : '.';
            out += '\n';
        }
        return out;
    }
    // Counts exact matches only, so pixels blended at antialiased edges are left out.
    int count(std::uint32_t px) const
    {
        int n = 0;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                n += at(x, y) == px;
        return n;
    }

private:
    cairo_surface_t* s;
};

// Does not premultiply, so the result equals what Surface::at reads only for opaque colours.
// Opaque red gives 0xFFFF0000 in both; at half alpha the surface holds about half the red, while
// this still gives the full 255.
constexpr std::uint32_t argb(const CColor& c)
{
    return (std::uint32_t(c.alpha) << 24) | (std::uint32_t(c.red) << 16) |
           (std::uint32_t(c.green) << 8) | std::uint32_t(c.blue);
}

// A pixel whose colour encodes its own coordinates: red = x, green = y.
constexpr std::uint32_t coordPixel(int x, int y)
{
    // Each coordinate keeps its low 8 bits, so the pattern repeats every 256 pixels. Pixel 3,5
    // becomes 0xFF030580; being opaque, it is the same when premultiplied.
    return 0xFF000000u | (std::uint32_t(x & 0xFF) << 16) | (std::uint32_t(y & 0xFF) << 8) | 0x80u;
}

// Events seen by the logging views, in order, as "name:event args".
struct EventLog
{
    std::vector<std::string> lines;
    void add(const std::string& s) { lines.push_back(s); }
    // Puts one space between entries and none in front. Entries may hold spaces themselves, so
    // compare lines when their boundaries matter.
    std::string joined() const
    {
        std::string out;
        for (const auto& l : lines)
            out += (out.empty() ? "" : " ") + l;
        return out;
    }
    void clear() { lines.clear(); }
};

// Horizontal first, with no space after the comma, so a point stays one word in a log line.
inline std::string pt(const CPoint& p)
{
    return std::to_string(p.h) + "," + std::to_string(p.v);
}

// Its overrides log and answer from the fields below without calling CView, so a test sees just
// the calls that reach the view and decides their results.
class LogView : public CView
{
public:
    // The log is only borrowed and has to outlive the view.
    LogView(const CRect& r, std::string n, EventLog* l) : CView(r), name(std::move(n)), log(l) {}
    ~LogView() override
    {
        // Lets a test learn through its own flag that the view is gone, without touching the view.
        if (deleted)
            *deleted = true;
    }

    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override
    {
        log->add(name + ":down " + pt(where) + " " + std::to_string(buttons));
        // The hook runs before downResult is read, so it can still change the answer, but the view
        // must be alive when it returns.
        if (onDown)
            onDown(this);
        return downResult;
    }
    CMouseEventResult onMouseUp(CPoint& where, const long&) override
    {
        log->add(name + ":up " + pt(where));
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override
    {
        log->add(name + ":moved " + pt(where) + " " + std::to_string(buttons));
        return movedResult;
    }
    CMouseEventResult onMouseEntered(CPoint& where, const long&) override
    {
        log->add(name + ":entered " + pt(where));
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseExited(CPoint& where, const long&) override
    {
        log->add(name + ":exited " + pt(where));
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint& where, const float& distance, const long&) override
    {
        // A stream prints a distance of 1 as "1", where std::to_string would give "1.000000".
        std::ostringstream s;
        s << name << ":wheel " << pt(where) << " " << distance;
        log->add(s.str());
        return true;
    }
    long onKeyDown(VstKeyCode& key) override
    {
        log->add(name + ":key " + std::to_string(key.character));
        return keyResult;
    }
    void onDragEnter(CDragContainer*, const CPoint& where) override { log->add(name + ":dragEnter " + pt(where)); }
    void onDragLeave(CDragContainer*, const CPoint& where) override { log->add(name + ":dragLeave " + pt(where)); }
    void onDragMove(CDragContainer*, const CPoint& where) override { log->add(name + ":dragMove " + pt(where)); }
    bool onDrop(CDragContainer*, const CPoint& where) override
    {
        log->add(name + ":drop " + pt(where));
        return true;
    }
    long OnDragDrop(CPoint& where, long state) override
    {
        log->add(name + ":OnDragDrop " + pt(where) + " " + std::to_string(state));
        return 1;
    }
    void HandleDrop(CPoint& where, long data) override
    {
        log->add(name + ":HandleDrop " + pt(where) + " " + std::to_string(data));
    }
    void looseFocus() override { log->add(name + ":looseFocus"); }
    void takeFocus() override { log->add(name + ":takeFocus"); }

    std::string name;
    EventLog* log;
    CMouseEventResult downResult = kMouseEventHandled;
    CMouseEventResult movedResult = kMouseEventHandled;
    long keyResult = -1;
    bool* deleted = nullptr;
    // A plain function pointer, so a lambda given here cannot capture; it reaches the test's state
    // through the view it is passed.
    void (*onDown)(LogView*) = nullptr;
};

// A container that logs the notifications it gets.
class LogContainer : public CViewContainer
{
public:
    LogContainer(const CRect& r, std::string n, EventLog* l)
        : CViewContainer(r, nullptr), name(std::move(n)), log(l)
    {
    }
    CMessageResult notify(CBaseObject* sender, const char* message) override
    {
        // These compare addresses, so only the toolkit's own message constants match, not equal
        // text.
        if (message == kMsgNewFocusView || message == kMsgOldFocusView) {
            // A sender that is not a LogView has no name to log and appears as "?".
            const auto* v = dynamic_cast<LogView*>(sender);
            log->add(name + ":" + message + " " + (v ? v->name : "?"));
        }
        // Passed on whether logged or not, so the container behaves as it would without the log.
        return CViewContainer::notify(sender, message);
    }
    std::string name;
    EventLog* log;
};

// Installs a recording window layer and a manual clock for one test.
class WindowLayerTest : public ::testing::Test
{
protected:
    WindowLayerTest()
    {
        // The members are fully constructed before this body runs, so the installed pointers are
        // valid at once.
        setWindowLayer(&layer);
        setUiClock(&clock);
    }
    ~WindowLayerTest() override
    {
        // Runs after the destructors of derived fixtures, which can still use the layer and the
        // clock, and before those two are destroyed.
        setWindowLayer(nullptr);
        setUiClock(nullptr);
    }

    RecordingWindowLayer layer;
    // Time stands at 1000 and moves only when a test advances it, so due times can be checked to
    // the millisecond.
    ManualUiClock clock{1000};
    int parentWindow = 0; // stands for the host's parent view
};

} // namespace kivtest
