/*
 * Lays out the sample browser's tree as icon and text controls inside a scroll view. CFileBrowser
 * passes each row request to its first view. CFileViewInfo keeps two structures in step: rows,
 * with the controls and parent of each row, and blockRects, the area covered by a row and its open
 * descendants. Adding or removing a tree row shifts the rows below it, then resizes the parent's
 * block and those of the ancestors. Clicks come in through valueChanged, which updates the
 * selection and calls back into the browser, and that call may add or remove rows.
 */
#include "gui/browser/CFileBrowser.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CCustomControls.h"

#include <algorithm>

namespace KIVGUI {

// --- CFileViewInfo ------------------------------------------------------------

CFileViewInfo::CFileViewInfo(IDataBrowser* b, const int& i, CFrame* frame, CRect size,
                             CRect containerSize, int scrollbarWidth, CBitmap* background,
                             CBitmap* folder, CBitmap* file)
    : CFileViewInfo(b, i, std::string(), frame, size, containerSize, scrollbarWidth, background,
                    folder, file)
{
}

CFileViewInfo::CFileViewInfo(IDataBrowser* b, const int& i, const std::string& n, CFrame* frame,
                             CRect size, CRect containerSize, int scrollbarWidth,
                             CBitmap* background, CBitmap* folder, CBitmap* file)
    : CViewInfo(b, i, n, frame, size, containerSize, scrollbarWidth, background, folder, file)
{
    if (scrollView)
        scrollView->setTransparency(true);
}

CFileViewInfo::~CFileViewInfo() = default;

CFBRowControl* CFileViewInfo::findRow(long rowId) const
{
    for (CFBRowControl* row : rows)
        if (row->id == rowId)
            return row;
    return nullptr;
}

// An unknown row gives an empty rectangle at the origin, so a child added under an unknown parent
// would be placed from 0, 0.
CRect CFileViewInfo::getBlockRect(long rowId) const
{
    const auto it = blockRects.find(rowId);
    return it == blockRects.end() ? CRect(0, 0, 0, 0) : it->second;
}

// Shifts a row's text, icon and block together by d. The mouseable areas move too, otherwise
// clicks would still land at the old place. Descendants are not moved; callers go through the rows
// themselves.
void CFileViewInfo::moveRow(CFBRowControl* row, long d)
{
    if (row->text) {
        CRect r = row->text->getViewSize();
        r.offset(0, d);
        row->text->setViewSize(r, true);
        row->text->setMouseableArea(r);
    }
    const auto block = blockRects.find(row->id);
    if (block != blockRects.end())
        block->second.offset(0, d);
    if (row->icon) {
        CRect r = row->icon->getViewSize();
        const long height = r.height();
        r.top += d;
        r.bottom = r.top + height;
        row->icon->setViewSize(r, true);
        row->icon->setMouseableArea(r);
    }
}

void CFileViewInfo::updateParentSize(long rowId, long d)
{
    // Up from rowId to its root, each block growing (or shrinking) by d.
    for (int guard = 0; guard < 100000; ++guard) {
        const auto block = blockRects.find(rowId);
        if (block == blockRects.end())
            return;
        block->second.bottom += d;
        const CFBRowControl* row = findRow(rowId);
        if (!row || row->parentId == row->id)
            return;
        rowId = row->parentId;
    }
}

// Places the row directly under its parent's block, makes room below it, then records it. A
// missing icon or scroll view is refused before anything is created, so a failed call leaves the
// tree as it was.
int CFileViewInfo::addTreeRow(CScrollView*, long rowId, long parentId, const char* rowName,
                              int level, bool folder, bool open)
{
    if (!folderIcon || (!folder && !fileIcon) || !scrollView)
        return kBrowserNotFound;
    // Level -1 is a top row, placed under the whole container; other rows go under the last
    // visible descendant of their parent.
    const CRect base = level == -1 ? scrollView->getContainerSize() : getBlockRect(parentId);

    CBitmap* bitmap = folder ? folderIcon : fileIcon;
    // A folder bitmap holds two frames one above the other, so one frame is half its height: a
    // bitmap 32 high gives an icon 16 high.
    const long iconHeight = folder ? folderIcon->getHeight() / 2 : fileIcon->getHeight();
    const CRect iconRect(base.left + 3, base.bottom + 1, base.left + 3 + bitmap->getWidth(),
                         base.bottom + 1 + iconHeight);
    CPoint origin(0, 0);
    auto* icon = new CMovieButton2(iconRect, this, rowId, iconHeight, bitmap, origin);
    if (folder) {
        icon->setIsOn(open ? 1 : 0);
    } else {
        icon->setMouseEnabled(false); // a file's icon never toggles
        icon->setFrameEnabled(0);
    }
    scrollView->addView(icon);

    // With a base left of 10 and a bitmap 16 wide, the icon spans 13 to 29 and the text starts at
    // 33.
    const CRect textRect(iconRect.right + 4, iconRect.top, iconRect.right + 4 + kTextWidth,
                         iconRect.top + kRowHeight);
    auto* text = new CCustomTextEdit(textRect, this, rowId, rowName, nullptr, 0);
    styleCell(text, kTreeTextColor);
    // Only file rows can be dragged. The path is looked up now, so the browser must already know
    // rowId.
    if (!folder) {
        std::string path;
        browser->ID2Path(rowId, path);
        text->SetDragDropData(path);
        text->setDragEnabled(true);
    }
    // A new row's block is just its text. Its left edge sets the indent of any children, whose
    // icons start 3 to the right of it.
    blockRects[rowId] = textRect;
    scrollView->addView(text);

    long height = textRect.bottom;
    if (level != -1) {
        long moved = 0;
        // The new row is not in rows yet, so it does not move itself; rows at or below its top
        // make way.
        for (CFBRowControl* row : rows) {
            if (row->text && row->text->getViewSize().top >= textRect.top) {
                moveRow(row, kRowPitch);
                ++moved;
            }
        }
        const CRect parentBlock = getBlockRect(parentId);
        // Ending the parent's block at the new row puts the next child below this one.
        blockRects[parentId] =
            CRect(parentBlock.left, parentBlock.top, textRect.right, textRect.bottom);
        // The parent's block was set above, so growth starts at the grandparent. For a row added
        // to folder 7, inside 3, inside root 1, blocks 3 and 1 each grow by one pitch.
        const CFBRowControl* parentRow = findRow(parentId);
        if (parentRow && parentRow->parentId != parentRow->id)
            updateParentSize(parentRow->parentId, kRowPitch);
        // The content must reach past the shifted rows as well: with three moved, three pitches
        // are added below the new row.
        height = textRect.bottom + 1 + kRowPitch * moved;
    }
    const CRect content = scrollView->getContainerSize();
    const CPoint offset = scrollView->getScrollOffset();
    scrollView->setContainerSize(
        CRect(content.left, 0, textRect.right - offset.h, height + offset.v), false);

    auto* record = new CFBRowControl;
    record->text = text;
    record->icon = icon;
    record->id = rowId;
    record->parentId = parentId;
    record->state = folder && open ? kActionOpen : kActionClose;
    rows.push_back(record);
    scrollView->invalid();
    return kBrowserDone;
}

int CFileViewInfo::AppendRowAndIdentifier(CScrollView* sv, long rowId, long parentId,
                                          const char* rowName, int level, bool,
                                          bool deselectFirst, bool, bool open)
{
    if (!folderIcon)
        return kBrowserNotFound;
    if (deselectFirst) {
        // Goes through every row rather than only the selected list, so that no control keeps a
        // highlight.
        for (CFBRowControl* row : rows) {
            for (CControl* c : {static_cast<CControl*>(row->text), static_cast<CControl*>(row->icon)}) {
                if (c) {
                    c->setValue(0.f);
                    c->setDirty();
                }
            }
        }
        selected.clear();
    }
    return addTreeRow(sv, rowId, parentId, rowName, level, true, open);
}

int CFileViewInfo::AppendRow(CRect&, CScrollView* sv, long rowId, long parentId,
                             const char* rowName, int level, bool, bool)
{
    return addTreeRow(sv, rowId, parentId, rowName, level, false, false);
}

// The row must be in rows, as erasing the end iterator is undefined. It is deleted here, so
// callers copy what they still need from it beforehand.
void CFileViewInfo::destroyRow(CFBRowControl* row)
{
    for (CControl* c : {static_cast<CControl*>(row->text), static_cast<CControl*>(row->icon)}) {
        if (!c)
            continue;
        forgetControl(c);
        if (scrollView)
            scrollView->removeView(c);
    }
    rows.erase(std::find(rows.begin(), rows.end(), row));
    blockRects.erase(row->id);
    delete row;
}

int CFileViewInfo::RemoveViewRow(CScrollView*, long rowId, long parentId, const char*, int level,
                                 bool, bool, bool)
{
    CFBRowControl* row = findRow(rowId);
    if (!row)
        return kBrowserNotFound;
    if (row->state == kActionOpen) {
        // An open folder is closed first, so that its descendants' rows go
        // before it does.
        lastControl = row->icon;
        // OnValueChanged receives only the view, so lastControl and action have to be set before
        // the call.
        action = kActionClose;
        browser->OnValueChanged(this);
        // Closing may have changed rows, so the old pointer cannot be trusted and the row is
        // looked up again.
        row = findRow(rowId);
        if (!row)
            return kBrowserDone;
    }
    // Taken before destroyRow frees the row, because the shift below needs its old top.
    const CRect removed = row->text ? row->text->getViewSize() : getBlockRect(rowId);
    destroyRow(row);
    if (level != -1) {
        for (CFBRowControl* other : rows)
            if (other->text && other->text->getViewSize().top >= removed.top)
                moveRow(other, -kRowPitch);
    }
    // Mirrors addTreeRow: the parent's block shrinks here and the blocks above it in
    // updateParentSize. A root row is its own parent and already gone, so both lookups find
    // nothing.
    const auto parentBlock = blockRects.find(parentId);
    if (parentBlock != blockRects.end())
        parentBlock->second.bottom -= kRowPitch;
    const CFBRowControl* parentRow = findRow(parentId);
    if (parentRow && parentRow->parentId != parentRow->id)
        updateParentSize(parentRow->parentId, -kRowPitch);
    if (scrollView) {
        CRect content = scrollView->getContainerSize();
        content.bottom -= kRowPitch;
        scrollView->setContainerSize(content, false);
        scrollView->setDirty();
        scrollView->invalid();
    }
    return kBrowserDone;
}

// Removes a row from a flat list: the rows stored after it move up, whatever their position on
// screen, and no parent block is resized.
int CFileViewInfo::RemoveRow(long rowId)
{
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [rowId](CFBRowControl* r) { return r->id == rowId; });
    if (it == rows.end())
        return kBrowserNotFound;
    const std::size_t index = static_cast<std::size_t>(it - rows.begin());
    destroyRow(*it);
    // After the erase, index names the first following row. Removing index 2 of five rows moves
    // the ones now at 2 and 3.
    for (std::size_t i = index; i < rows.size(); ++i)
        moveRow(rows[i], -kRowPitch);
    if (scrollView) {
        CRect content = scrollView->getContainerSize();
        // An already empty container gets a height of 1 instead of a negative one.
        content.bottom = content.height() == 0 ? content.top + 1 : content.bottom - kRowPitch;
        scrollView->setContainerSize(content, false);
        scrollView->setDirty();
        scrollView->invalid();
    }
    return kBrowserDone;
}

// Handles a click on a row's text or icon; the control's tag is the row id. The clicked row
// becomes the only selected one, then the control's value decides between opening (4), closing (3)
// and a plain selection.
void CFileViewInfo::valueChanged(CControl* control)
{
    clearModifierState();
    lastControl = control;
    if (!control)
        return;
    CFBRowControl* row = findRow(control->getTag());
    if (!row)
        return;
    for (CControl* c : selected) {
        c->setValue(0.f);
        c->setDirty();
    }
    selected.clear();
    if (row->text) {
        selected.push_back(row->text);
        row->text->setValue(1.f);
        row->text->setDirty();
    }
    // Read after the highlight is set, so a clicked text control gives 1 here and goes to Notify.
    const float value = control->getValue();
    if (value == 4.f) {
        // The state is stored before the callback, which may remove rows; row is not used after
        // it.
        row->state = kActionOpen;
        action = kActionOpen;
        browser->OnValueChanged(this);
    } else if (value == 3.f) {
        row->state = kActionClose;
        action = kActionClose;
        browser->OnValueChanged(this);
    } else {
        browser->Notify(this);
    }
}

// Shifts only the stored blocks. They must stay in the same coordinates as the row controls, since
// addTreeRow places new controls from them and compares their tops.
void CFileViewInfo::update(CPoint delta, CPoint)
{
    for (auto& [rowId, block] : blockRects) {
        block.left += delta.h;
        block.right += delta.h;
        block.top += delta.v;
        block.bottom += delta.v;
    }
}

void CFileViewInfo::ExpandRow()
{
    // Only the action is set: lastControl stays as the last click left it, and the row's state is
    // not changed here.
    action = kActionOpen;
    browser->OnValueChanged(this);
}

void CFileViewInfo::CollapseRow()
{
    action = kActionClose;
    browser->OnValueChanged(this);
}

// --- CFileBrowser -------------------------------------------------------------

CFileBrowser::CFileBrowser(IDataBrowserMgr* m, long t) : CQRVContentBrowser(m, t) {}

// Gives the first view, or null when there is none or it is of another kind. Views added later by
// CreateView are not used for rows.
CFileViewInfo* CFileBrowser::fileView() const
{
    return views.empty() ? nullptr : dynamic_cast<CFileViewInfo*>(views.front());
}

int CFileBrowser::CreateView(CViewContainer* parent, CFrame* frame, int id, const std::string&,
                             const CRect& size, const CRect& containerSize, int scrollbarWidth,
                             CBitmap* background, CBitmap* folderIcon, CBitmap* fileIcon)
{
    auto* view = new CFileViewInfo(this, id, frame, size, containerSize, scrollbarWidth,
                                   background, folderIcon, fileIcon);
    if (parent)
        parent->addView(view->getScrollView());
    views.push_back(view);
    return kBrowserDone;
}

int CFileBrowser::CreateViewRowParrent(CScrollView* scrollView, long id, long parentId,
                                       const char* name, int level, bool /*first*/, bool selected,
                                       bool deselectFirst, bool indent, bool open)
{
    CFileViewInfo* view = fileView();
    if (!view)
        return kBrowserNoView;
    view->AppendRowAndIdentifier(scrollView, id, parentId, name, level, selected, deselectFirst,
                                 indent, open);
    // Tells only that a view was there; the view's own answer is not passed on.
    return kBrowserDone;
}

int CFileBrowser::CreateViewRow(CScrollView* scrollView, long id, long parentId,
                                const char* name, int level, bool /*first*/, bool selected,
                                bool deselectFirst, bool /*last*/)
{
    CFileViewInfo* view = fileView();
    if (!view)
        return kBrowserNoView;
    // AppendRow takes a rectangle by reference but does not use it.
    CRect empty;
    view->AppendRow(empty, scrollView, id, parentId, name, level, selected, deselectFirst);
    return kBrowserDone;
}

int CFileBrowser::RemoveViewRow(CScrollView* scrollView, long id, long parentId,
                                const char* name, int level, bool first, bool selected,
                                bool deselectFirst)
{
    CFileViewInfo* view = fileView();
    if (!view)
        return kBrowserNoView;
    view->RemoveViewRow(scrollView, id, parentId, name, level, first, selected, deselectFirst);
    return kBrowserDone;
}

} // namespace KIVGUI
