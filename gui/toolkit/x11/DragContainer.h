// Drags: the container of a drag coming from another program, which both
// window layers fill from what XDND delivers (the Xlib layer through a
// pasteboard), the one process-wide slot for the drag now over a frame, and
// the machine that runs a drag started inside the window (a browser row
// dragged onto a pad).
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CRect.h"

#include <string>
#include <vector>

namespace KIVGUI {

class CFrame;

// What a drag offers: a text, or file paths (UTF-8).
class IPasteboard
{
public:
    virtual ~IPasteboard() = default;
    virtual bool hasString() const = 0;
    virtual std::string getString() const = 0;
    virtual bool hasFileNames() const = 0;
    virtual std::vector<std::string> getFileNames() const = 0;
};

// A pasteboard holding values.
class MemoryPasteboard : public IPasteboard
{
public:
    bool hasString() const override { return stringSet; }
    std::string getString() const override { return text; }
    bool hasFileNames() const override { return filesSet; }
    std::vector<std::string> getFileNames() const override { return files; }

    void setString(std::string s)
    {
        text = std::move(s);
        stringSet = true;
    }
    void setFileNames(std::vector<std::string> names)
    {
        files = std::move(names);
        filesSet = true;
    }

private:
    std::string text;
    std::vector<std::string> files;
    bool stringSet = false;
    bool filesSet = false;
};

// One item of a drop: its container type (kFile, kText, or 1 for plain
// text) and its data (a path, or text in UTF-8).
struct DragItem
{
    long type = CDragContainer::kUnknown;
    std::string data;
};

// The drag container of both window layers, over the items of one drop.
// next() returns each item in turn, then null with pastLast; getType(i)
// answers typePastLast for an index past the last item (and before the
// first). The two answers are the maker's, as its platform gives them.
class ItemDragContainer : public CDragContainer
{
public:
    explicit ItemDragContainer(std::vector<DragItem> items, long pastLast = kUnknown,
                               long typePastLast = kUnknown);
    void* first(long& size, long& type) override;
    void* next(long& size, long& type) override;
    long getType(long index) const override;
    long getCount() const override { return static_cast<long>(items.size()); }

private:
    std::vector<DragItem> items;
    long pastLast;
    long typePastLast;
    long index = 0;      // items already returned by next
    std::string current; // the data last returned, valid until the next call
};

// The container over a pasteboard: a string gives one text item; otherwise
// each file name is a file item. Past the last item next() answers kError,
// and getType kError after a string, kUnknown after file names.
class CocoaDragContainer : public ItemDragContainer
{
public:
    explicit CocoaDragContainer(const IPasteboard& pasteboard);
};

// The drag container of the drag from another program now over a frame view
// of this UI thread, or null. Both window layers publish it here while the
// drag is over their frame.
extern thread_local CDragContainer* gDragContainer;
// Installs container (taking over the caller's reference), releasing the one
// it replaces; null releases and clears.
void setDragContainer(CDragContainer* container);

// A drag started inside the window by a view (CFrame::StartDrag): while it is
// pending, each move of the held pointer goes to the frame's OnDragDrop with
// the copy cursor, and the release drops it (HandleDrop), ends it, and ends
// the click.
class ProgramDragMachine
{
public:
    void press(CFrame* frame);
    // True when the move belonged to the drag (the frame saw no mouse move).
    bool move(CFrame* frame, CPoint& where, long buttons);
    // Ends the click (the frame's onMouseUp), dropping a pending drag first.
    void release(CFrame* frame, CPoint& where, long buttons);
    bool dragging() const { return active; }

private:
    bool active = false;
};

} // namespace KIVGUI

namespace KIVGUI {

// The local file paths of a text/uri-list (RFC 2483): one URI per line,
// '#' lines skipped, "file:" URIs with an empty or "localhost" host (or
// localHost) percent-decoded; other URIs and malformed escapes are dropped.
std::vector<std::string> parseUriList(const std::string& list, const std::string& localHost = {});

} // namespace KIVGUI
