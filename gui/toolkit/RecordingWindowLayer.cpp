#include "gui/toolkit/RecordingWindowLayer.h"

namespace KIVGUI {

namespace {
std::string withRect(const char* name, const CRect& r)
{
    return std::string(name) + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom);
}
} // namespace

RecordingWindowLayer::~RecordingWindowLayer()
{
    for (View* v : views)
        delete v;
}

void RecordingWindowLayer::clear()
{
    calls.clear();
    invalidated.clear();
    cursors.clear();
}

void* RecordingWindowLayer::createNSView(CFrame* frame, const CRect& size)
{
    calls.push_back(withRect("createNSView", size));
    auto* v = new View{frame, size, false};
    views.push_back(v);
    return v;
}

void RecordingWindowLayer::destroyNSView(void* view)
{
    calls.push_back("destroyNSView");
    if (auto* v = static_cast<View*>(view))
        v->destroyed = true;
}

void RecordingWindowLayer::invalidNSViewRect(void*, const CRect& rect)
{
    calls.push_back(withRect("invalidNSViewRect", rect));
    invalidated.push_back(rect);
}

void RecordingWindowLayer::resizeNSView(void* view, const CRect& rect)
{
    calls.push_back(withRect("resizeNSView", rect));
    if (auto* v = static_cast<View*>(view))
        v->size = rect;
}

void RecordingWindowLayer::getSizeOfNSView(void* view, CRect* rect)
{
    calls.push_back("getSizeOfNSView");
    if (auto* v = static_cast<View*>(view); v && rect)
        *rect = v->size;
}

bool RecordingWindowLayer::nsViewGetCurrentMouseLocation(void*, CPoint& point)
{
    calls.push_back("nsViewGetCurrentMouseLocation");
    if (!knowsMouseLocation)
        return false;
    point = mouseLocation;
    return true;
}

void RecordingWindowLayer::nsViewSetMouseCursor(CCursorType type)
{
    calls.push_back("nsViewSetMouseCursor " + std::to_string(static_cast<int>(type)));
    cursors.push_back(type);
}

void RecordingWindowLayer::nsViewScrollRect(void*, const CRect& rect, const CPoint& distance)
{
    calls.push_back(withRect("nsViewScrollRect", rect) + " by " + std::to_string(distance.h) +
                    "," + std::to_string(distance.v));
}

} // namespace KIVGUI
