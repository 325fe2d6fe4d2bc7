/*
 * Window operations append a line to calls first, then change plain structs or answer from public
 * members that a test sets. The void* handles passed back to callers are the View and Field
 * pointers themselves. The two kinds live differently: a destroyed view is only flagged and stays
 * allocated until the layer dies, while a removed field is freed at once, so field handles are
 * looked up in fields before use. Pointer warps feed the screen position that later mouse queries
 * report.
 */
#include "gui/toolkit/RecordingWindowLayer.h"

#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/Utf8Text.h"

#include <algorithm>
#include <cstdio>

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
    // Destroyed views are still in this list, so each is freed exactly once here. Deleting one in
    // destroyNSView as well would free it twice.
    for (View* v : views)
        delete v;
    for (Field* f : fields)
        delete f;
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
    // Flagging instead of freeing lets a test read the view's frame and last size afterwards. A
    // null handle leaves only the recorded call.
    if (auto* v = static_cast<View*>(view))
        v->destroyed = true;
}

void RecordingWindowLayer::invalidNSViewRect(void*, const CRect& rect)
{
    calls.push_back(withRect("invalidNSViewRect", rect));
    invalidated.push_back(rect);
}

void RecordingWindowLayer::postRedrawRequest(void*, const CRect& rect)
{
    calls.push_back(withRect("postRedrawRequest", rect));
    redrawRequests.push_back(rect);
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
    // With a null view or null rect nothing is written, so the caller's rect keeps its old value.
    if (auto* v = static_cast<View*>(view); v && rect)
        *rect = v->size;
}

bool RecordingWindowLayer::nsViewGetCurrentMouseLocation(void*, CPoint& point)
{
    calls.push_back("nsViewGetCurrentMouseLocation");
    // On false, point is left as the caller passed it.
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

long RecordingWindowLayer::showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu)
{
    calls.push_back("showNSContextMenu");
    lastMenuShown = menu;
    // The callback runs before the answer is read, so it can inspect the menu and still set
    // menuChoice for this very call.
    if (whileMenuIsUp)
        whileMenuIsUp(*this, menu);
    // With menuChoice 2 and no menuChoiceMenu, the caller gets the shown menu and 2. With a
    // negative choice it gets null and -1, whatever the negative number was.
    if (chosenMenu)
        *chosenMenu = menuChoice >= 0 ? (menuChoiceMenu ? menuChoiceMenu : menu) : nullptr;
    return menuChoice >= 0 ? menuChoice : -1;
}

void* RecordingWindowLayer::addNSTextField(CFrame*, ITextEditModel* edit)
{
    calls.push_back("addNSTextField");
    auto* f = new Field;
    f->edit = edit;
    // A null edit or null text starts the field empty; building a std::string from a null pointer
    // would be undefined.
    const char* text = edit ? edit->getTextEditText() : nullptr;
    f->text = text ? text : "";
    fields.push_back(f);
    return f;
}

void RecordingWindowLayer::removeNSTextField(void* field)
{
    calls.push_back("removeNSTextField");
    // The handle is compared by address and not dereferenced, so an unknown or null one is merely
    // recorded.
    auto it = std::find(fields.begin(), fields.end(), static_cast<Field*>(field));
    if (it != fields.end()) {
        delete *it;
        fields.erase(it);
    }
}

void RecordingWindowLayer::moveNSTextField(void*, ITextEditModel*)
{
    calls.push_back("moveNSTextField");
}

long RecordingWindowLayer::getNSTextFieldText(void* field, char* buffer, long maxLength)
{
    calls.push_back("getNSTextFieldText");
    auto it = std::find(fields.begin(), fields.end(), static_cast<Field*>(field));
    // A field that isn't open, or a buffer with no room, gets the base class's answer.
    if (it == fields.end() || !buffer || maxLength <= 0)
        return IWindowLayer::getNSTextFieldText(field, buffer, maxLength);
    // maxLength includes the terminator. For "abé" (4 bytes) and maxLength 4, 3 bytes are free,
    // the cut would split the é, and "ab" is copied.
    copyUtf8Cut(buffer, static_cast<std::size_t>(maxLength), (*it)->text.c_str());
    return 1;
}

bool RecordingWindowLayer::GetMouseCocoa(double& x, double& y)
{
    calls.push_back("GetMouseCocoa");
    x = screenX;
    y = screenY;
    return true;
}

void RecordingWindowLayer::nsViewHidePointer(void*, bool hide)
{
    calls.push_back(hide ? "hidePointer" : "showPointer");
    pointerHidden = hide;
}

void RecordingWindowLayer::nsViewWarpPointer(void*, double x, double y)
{
    char buffer[64];
    // %g keeps six significant digits, so compare screenX and screenY when exact values matter.
    std::snprintf(buffer, sizeof buffer, "warpPointer %g,%g", x, y);
    calls.push_back(buffer);
    screenX = x;
    screenY = y;
}

} // namespace KIVGUI
