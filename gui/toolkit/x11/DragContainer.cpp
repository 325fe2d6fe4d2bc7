/*
 * Hands out the items of a drop one by one, keeps the thread's slot for the drag over a frame,
 * runs drags begun inside the window, and turns URI lists into file paths. Containers are
 * reference counted, and the slot owns one reference. ProgramDragMachine expects press, then
 * moves, then release; its active flag tells whether a pending drag has moved with a button held,
 * and only then can the release drop it.
 */
#include "gui/toolkit/x11/DragContainer.h"

#include "gui/toolkit/CFrame.h"

namespace KIVGUI {

thread_local CDragContainer* gDragContainer = nullptr;

void setDragContainer(CDragContainer* container)
{
    // A container left from an earlier drag is released, not lost.
    CDragContainer* old = gDragContainer;
    // The slot changes before the old container is released, so anything that release runs already
    // sees the new one.
    gDragContainer = container;
    if (old && old != container)
        old->forget();
}

ItemDragContainer::ItemDragContainer(std::vector<DragItem> list, long end, long typeEnd)
    : items(std::move(list))
    , pastLast(end)
    , typePastLast(typeEnd)
{
}

void* ItemDragContainer::first(long& size, long& type)
{
    index = 0;
    return next(size, type);
}

void* ItemDragContainer::next(long& size, long& type)
{
    current.clear();
    size = 0;
    // After the last item index stays at the count, so further calls keep answering null until
    // first() rewinds.
    if (index >= getCount()) {
        type = pastLast;
        return nullptr;
    }
    const DragItem& item = items[static_cast<std::size_t>(index)];
    ++index;
    current = item.data;
    size = static_cast<long>(current.size());
    type = item.type;
    // An item with empty data still gives a non-null pointer with size 0, so the end must be told
    // by the pointer and not by the size.
    return current.data();
}

long ItemDragContainer::getType(long i) const
{
    if (i < 0 || i >= getCount())
        return typePastLast;
    return items[static_cast<std::size_t>(i)].type;
}

namespace {

std::vector<DragItem> itemsOn(const IPasteboard& pasteboard)
{
    std::vector<DragItem> items;
    if (pasteboard.hasString()) {
        items.push_back({CDragContainer::kText, pasteboard.getString()});
    } else if (pasteboard.hasFileNames()) {
        // The returned vector is a temporary that lives for the whole loop, so its names can be
        // moved out.
        for (std::string& name : pasteboard.getFileNames())
            items.push_back({CDragContainer::kFile, std::move(name)});
    }
    return items;
}

} // namespace

// A pasteboard answers past its last item as Cocoa's does.
CocoaDragContainer::CocoaDragContainer(const IPasteboard& pb)
    : ItemDragContainer(itemsOn(pb), kError, pb.hasString() ? kError : kUnknown)
{
}

void ProgramDragMachine::press(CFrame*)
{
    // Clears what a click whose release never arrived may have left.
    active = false;
}

bool ProgramDragMachine::move(CFrame* frame, CPoint& where, long buttons)
{
    // Without a pending drag or a held button the move is refused, and the caller can treat it as
    // an ordinary one.
    if (!frame || !frame->isDragPending() || !(buttons & (kLButton | kMButton | kRButton)))
        return false;
    active = true;
    frame->setCursor(kCursorCopy);
    CPoint p = where;
    frame->OnDragDrop(p, buttons);
    return true;
}

void ProgramDragMachine::release(CFrame* frame, CPoint& where, long buttons)
{
    if (!frame)
        return;
    frame->remember(); // a drop handler may close the editor
    if (active || frame->isDragPending()) {
        frame->setCursor(kCursorDefault);
        // A press and release with no move between them cancels the pending drag without dropping
        // it.
        if (active && frame->isDragPending()) {
            CPoint p = where;
            frame->HandleDrop(p, buttons);
        }
        frame->ResetDragDropView();
        frame->clearPendingDrag();
    }
    active = false;
    CPoint p = where;
    // The click ends in the frame with or without a drop, after the drag state has been cleared.
    frame->onMouseUp(p, buttons);
    frame->forget();
}

} // namespace KIVGUI

namespace KIVGUI {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool percentDecode(const std::string& in, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must be present: in "a%4" the sign is at 1 and 1 + 2 reaches the size 3, so
        // the text is refused.
        if (i + 2 >= in.size())
            return false;
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == 0)
            return false; // a path cannot hold a NUL
        out += c;
        // Skips the two digits; the loop's own step skips the percent sign.
        i += 2;
    }
    return true;
}

} // namespace

std::vector<std::string> parseUriList(const std::string& list, const std::string& localHost)
{
    std::vector<std::string> paths;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find('\n', pos);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(pos, end - pos);
        pos = end + 1;
        // Splitting at the newline leaves the carriage return of a CRLF ending, and the list may
        // end in a NUL; either would become part of the path.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        static const std::string kScheme = "file:";
        if (line.compare(0, kScheme.size(), kScheme) != 0)
            continue;
        std::string rest = line.substr(kScheme.size());
        if (rest.compare(0, 2, "//") == 0) {
            const std::size_t slash = rest.find('/', 2);
            if (slash == std::string::npos)
                continue;
            const std::string host = rest.substr(2, slash - 2);
            // A path on another machine must not be taken for a local one. With localHost empty,
            // only an empty host or "localhost" passes.
            if (!host.empty() && host != "localhost" && (localHost.empty() || host != localHost))
                continue;
            rest = rest.substr(slash);
        }
        if (rest.empty() || rest[0] != '/')
            continue;
        std::string path;
        if (percentDecode(rest, path))
            paths.push_back(path);
    }
    return paths;
}

} // namespace KIVGUI
