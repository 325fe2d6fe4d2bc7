/*
 * Builds and runs the scrolling text lists of a browser: rows are laid out one below the other,
 * clicks are turned into a selection, and the model is told about changes. A call names a view by
 * its index; the browser checks the index and hands the work to that view's record, which creates
 * cells inside its own scroll view. Clicks travel the other way, from the cell to the record as
 * its listener, then through the browser to the manager if there is one. The content rectangle of
 * the scroll view doubles as the layout cursor, since an appended row starts just below its bottom
 * edge. Cells belong to the scroll view, so the record's lists hold plain pointers that must be
 * dropped before or when the controls are destroyed.
 */
#include "gui/browser/CQRVContentBrowser.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CParamDisplay.h"

#include <algorithm>

namespace KIVGUI {

// --- CBrowserScrollView -------------------------------------------------------

CBrowserScrollView::CBrowserScrollView(const CRect& size, const CRect& containerSize,
                                       CViewInfo* o, CFrame* frame, long style,
                                       long scrollbarWidth, CBitmap* background)
    : CScrollView(size, containerSize, o, frame, style, scrollbarWidth, background), owner(o)
{
}

CBrowserScrollView::~CBrowserScrollView()
{
    // Null once the record has detached itself, so a scroll view destroyed from the record's own
    // destructor does not call back into it.
    if (owner)
        owner->scrollViewGone();
}

// --- CViewInfo ----------------------------------------------------------------

CViewInfo::CViewInfo(IDataBrowser* b, int i, const std::string& n, CFrame* frame,
                     const CRect& size, const CRect& containerSize, int scrollbarWidth,
                     CBitmap* background, CBitmap* folder, CBitmap* file)
    : id(i), name(n), browser(b), folderIcon(folder), fileIcon(file)
{
    scrollView = new CBrowserScrollView(
        size, containerSize, this, frame,
        CScrollView::kHorizontalScrollbar | CScrollView::kVerticalScrollbar, scrollbarWidth,
        background);
}

CViewInfo::~CViewInfo()
{
    // Deletes only the row structs; the text and icon controls they point to go with the scroll
    // view.
    for (CFBRowControl* row : rows)
        delete row;
    rows.clear();
    cells.clear();
    selected.clear();
    lastControl = nullptr;
    if (!scrollView)
        return; // the frame has destroyed it, and the rows with it
    // The record goes before the frame: its rows must not call back into it.
    auto* sv = static_cast<CBrowserScrollView*>(scrollView);
    sv->detachOwner();
    scrollView = nullptr;
    // A container gives up its child through removeView. A scroll view that was never added to one
    // has no parent, so its reference is dropped directly.
    if (auto* parent = dynamic_cast<CViewContainer*>(sv->getParentView()))
        parent->removeView(sv);
    else
        sv->forget();
}

// Runs from the scroll view's destructor. The row structs survive with null controls, as this
// record still owns them, and a null scrollView makes later row calls return kBrowserNotFound
// instead of touching dead cells.
void CViewInfo::scrollViewGone()
{
    scrollView = nullptr;
    for (CFBRowControl* row : rows) {
        row->text = nullptr;
        row->icon = nullptr;
    }
    cells.clear();
    selected.clear();
    lastControl = nullptr;
}

// Clears pointers only and reports nothing to the model. Call it before removeView, since the
// pointer may be dead afterwards.
void CViewInfo::forgetControl(CControl* control)
{
    if (!control)
        return;
    selected.erase(std::remove(selected.begin(), selected.end(), control), selected.end());
    if (lastControl == control)
        lastControl = nullptr;
}

bool CViewInfo::isSelected(CControl* control) const
{
    return std::find(selected.begin(), selected.end(), control) != selected.end();
}

void CViewInfo::styleCell(CTextEdit* cell, const CColor& color) const
{
    cell->setFontColor(color);
    cell->setHoriAlign(kLeftText);
    cell->setTransparency(true);
    cell->setHighlightSelected(true);
}

// The order of cells is the order of creation, which RemoveRow takes as top to bottom. A
// preselected cell joins selected without a report to the model.
CTextEdit* CViewInfo::makeCell(const CRect& rect, long tag, const char* text, bool select)
{
    auto* cell = new CTextEdit(rect, this, tag, text);
    styleCell(cell, kListTextColor);
    if (select) {
        cell->setValue(1.f);
        cell->setDirty();
        selected.push_back(cell);
    }
    cells.push_back(cell);
    if (scrollView)
        scrollView->addView(cell);
    return cell;
}

// A click without modifiers: the selection shrinks to the one control. If three cells are selected
// and one of them is clicked, its value arrives as 0, but the size is not 1, so it ends as the
// only selected cell.
void CViewInfo::valueChanged(CControl* control)
{
    clearModifierState();
    lastControl = control;
    if (!control)
        return;
    if (control->getValue() == 0.f && selected.size() == 1 && selected[0] == control) {
        // A click on the only selected cell keeps it selected. (A click on
        // another cell moves the selection there, below.)
        control->setValue(1.f);
        control->setDirty();
        browser->OnValueChanged(this);
        browser->Notify(this);
        return;
    }
    // A value above 1 marks an edited text rather than a click: the new text is reported under the
    // cell's tag and the selection stays as it is.
    if (control->getValue() > 1.f) {
        if (auto* cell = dynamic_cast<CTextEdit*>(control))
            browser->OnDataEdit(control->getTag(), cell->getText());
        return;
    }
    // This may also switch off the clicked control, if it was part of the old selection; its value
    // is set back to 1 after the reports. The model must therefore not destroy the control while
    // it handles them.
    for (CControl* c : selected) {
        c->setValue(0.f);
        c->invalid();
    }
    selected.assign(1, control);
    browser->OnValueChanged(this);
    browser->Notify(this);
    control->setValue(1.f);
    control->invalid();
}

long CViewInfo::controlModifierClicked(CControl* control, long buttons)
{
    return controlModifierClicked(nullptr, control, buttons);
}

// A click with modifiers. The context menu is tested before shift, so a right click with shift
// held opens the menu. What remains toggles one cell in or out of the selection.
long CViewInfo::controlModifierClicked(CDrawContext* context, CControl* control, long buttons)
{
    modifierButtons = buttons;
    if (buttons & (kRButton | kApple))
        return DoHandleContextMenu(context, control, buttons);
    if (buttons & kShift)
        return HandleMultiSelect(context, control, buttons);
    // Becomes the fixed end of the next shift range; a null control clears it.
    lastControl = control;
    if (!control)
        return 1;
    if (control->getValue() == 0.f) {
        if (selected.size() == 1 && selected[0] == control) {
            control->setValue(1.f);
            control->setDirty();
            return 1;
        }
        // Matched by tag and not by pointer, so an icon and a text cell that share a row's tag
        // leave the selection together.
        const long tag = control->getTag();
        selected.erase(std::remove_if(selected.begin(), selected.end(),
                                      [tag](CControl* c) { return c->getTag() == tag; }),
                       selected.end());
    } else if (!isSelected(control)) {
        selected.push_back(control);
    }
    multipleSelection = selected.size() >= 2;
    browser->OnValueChanged(this);
    browser->Notify(this);
    return 1;
}

// The value is read as already flipped by the click. At 0 the cell was on before, so it is
// switched back on and the menu opens for the selection as it stands; otherwise the cell replaces
// the selection, and the model hears of that before the menu opens.
long CViewInfo::DoHandleContextMenu(CDrawContext* context, CControl* control, long)
{
    if (!control) {
        browser->HandleContextMenu(context, this);
        browser->Notify(this);
        return 1;
    }
    if (control->getValue() == 0.f) {
        control->setValue(1.f);
        control->setDirty();
        lastControl = control;
        browser->HandleContextMenu(context, this);
        browser->Notify(this);
        return 1;
    }
    for (CControl* c : selected) {
        c->setValue(0.f);
        c->setDirty();
    }
    control->setValue(1.f);
    control->setDirty();
    selected.assign(1, control);
    browser->OnValueChanged(this);
    browser->Notify(this);
    browser->HandleContextMenu(context, this);
    lastControl = control;
    return 1;
}

// Extends the selection from lastControl to the clicked cell, in either direction. lastControl is
// not moved, so a further shift click measures from the same start. Cells already selected outside
// the range stay selected.
long CViewInfo::HandleMultiSelect(CDrawContext*, CControl* control, long)
{
    if (!control)
        return 1;
    if (control->getValue() == 0.f) {
        control->setValue(1.f);
        control->setDirty();
        return 1;
    }
    if (!lastControl) {
        control->setDirty();
        return 1;
    }
    multipleSelection = true;
    // The range is a vertical band covering both cells. With one at 17 to 33 and the other at 68
    // to 84 the band is 17 to 84, and the cells with tops 17, 34, 51 and 68 lie wholly inside it.
    const CRect a = control->getViewSize();
    const CRect b = lastControl->getViewSize();
    const long top = std::min(a.top, b.top);
    const long bottom = std::max(a.bottom, b.bottom);
    for (CTextEdit* cell : cells) {
        const CRect r = cell->getViewSize();
        if (r.top >= top && r.bottom <= bottom && !isSelected(cell)) {
            cell->setValue(1.f);
            cell->setDirty();
            selected.push_back(cell);
            // Reported once per added cell, with the selection growing each time; Notify follows
            // once at the end.
            browser->OnValueChanged(this);
        }
    }
    browser->Notify(this);
    return 1;
}

// Places the cell below the current content in the record's own scroll view, whatever scroll view
// the caller passes. With the content bottom at 33 the cell spans 34 to 50, and 50 becomes the new
// bottom.
int CViewInfo::AppendRow(CRect&, CScrollView*, long tag, const char* text, int, bool select,
                         bool deselectFirst)
{
    if (!scrollView)
        return kBrowserNotFound;
    if (deselectFirst)
        deselectCells();
    CRect content = scrollView->getContainerSize();
    const CRect cellRect(content.left, content.bottom + 1, content.right,
                         content.bottom + 1 + kRowHeight);
    makeCell(cellRect, tag, text, select);
    content.bottom = cellRect.bottom;
    scrollView->setContainerSize(content, false);
    scrollView->invalid();
    return kBrowserDone;
}

// Places a row at the caller's rectangle and restarts the content there, from 0 down to the row's
// bottom.
int CViewInfo::CreateRow(CRect& rect, CScrollView*, long tag, const char* text, int, bool select)
{
    if (!scrollView)
        return kBrowserNotFound;
    makeCell(rect, tag, text, select);
    scrollView->setContainerSize(CRect(rect.left, 0, rect.right, rect.bottom), false);
    // Hands the next row's place back to the caller: a row at 0 to 16 leaves rect at 17 to 33.
    // This must follow makeCell and setContainerSize, which need the old values.
    rect.top = rect.bottom + 1;
    rect.bottom = rect.top + kRowHeight;
    scrollView->invalid();
    return kBrowserDone;
}

int CViewInfo::AppendRowAndIdentifier(CScrollView*, long tag, const char* text, int, bool select,
                                      bool deselectFirst, bool indent)
{
    if (!folderIcon)
        return kBrowserNotFound;
    if (!scrollView)
        return kBrowserNotFound;
    if (deselectFirst)
        deselectCells();
    CRect content = scrollView->getContainerSize();
    // The button shows half the bitmap's height at a time, so that half is also the height of the
    // icon's rectangle.
    const long half = folderIcon->getHeight() / 2;
    const long left = content.left + (indent ? 21 : 0);
    const CRect iconRect(left, content.bottom + 1, left + folderIcon->getWidth(),
                         content.bottom + 1 + half);
    CPoint origin(0, 0);
    auto* icon = new CMovieButton2(iconRect, this, tag, half, folderIcon, origin);
    scrollView->addView(icon);
    // With a bitmap 20 wide and 32 high, content left 0, bottom 16 and an indent, the icon is at
    // 21 to 41 across and 17 to 33 down, and the text at 45 to 245.
    const CRect cellRect(iconRect.right + 4, iconRect.top, iconRect.right + 4 + kTextWidth,
                         iconRect.top + kRowHeight);
    makeCell(cellRect, tag, text, select);
    // The taller of icon and text decides where the next row starts, and the content only ever
    // widens.
    content.bottom = std::max(iconRect.bottom, cellRect.bottom);
    content.right = std::max(content.right, cellRect.right);
    scrollView->setContainerSize(content, false);
    scrollView->invalid();
    return kBrowserDone;
}

int CViewInfo::CreateRowAndIdentifier(CScrollView*, long tag, const char* text, int, bool select)
{
    if (!folderIcon)
        return kBrowserNotFound;
    if (!scrollView)
        return kBrowserNotFound;
    // The content takes this same rectangle, so its left edge is 12 and rows appended later start
    // from there.
    const CRect cellRect(12, 0, 204, kRowHeight);
    makeCell(cellRect, tag, text, select);
    scrollView->setContainerSize(cellRect, false);
    scrollView->invalid();
    return kBrowserDone;
}

// Changes the first cell with this tag, without a report to the model.
int CViewInfo::UpdateRowText(long tag, const char* text)
{
    for (CTextEdit* cell : cells) {
        if (cell->getTag() == tag) {
            cell->setText(text);
            return kBrowserDone;
        }
    }
    return kBrowserNotFound;
}

// Goes through every cell, while DeSelecttAll visits only the selected controls. Neither reports
// to the model nor changes lastControl.
void CViewInfo::deselectCells()
{
    for (CTextEdit* cell : cells) {
        cell->setValue(0.f);
        cell->setDirty();
    }
    selected.clear();
}

void CViewInfo::DeSelecttAll()
{
    for (CControl* c : selected) {
        c->setValue(0.f);
        c->setDirty();
    }
    selected.clear();
}

void CViewInfo::SelectAll()
{
    for (CTextEdit* cell : cells) {
        cell->setValue(1.f);
        cell->setDirty();
        if (!isSelected(cell))
            selected.push_back(cell);
        browser->OnValueChanged(this);
    }
    browser->Notify(this);
}

// The width of the visible area, not of the content; 0 once the scroll view is gone.
long CViewInfo::GetViewWidth() const
{
    return scrollView ? scrollView->getViewSize().width() : 0;
}

// Removes the first cell with this tag and closes the gap. With rows at 0, 17 and 34, removing the
// second moves the third to 17 and takes the content bottom from 50 to 33.
int CViewInfo::RemoveRow(long tag)
{
    const auto it = std::find_if(cells.begin(), cells.end(),
                                 [tag](CTextEdit* c) { return c->getTag() == tag; });
    if (it == cells.end() || !scrollView)
        return kBrowserNotFound;
    CTextEdit* cell = *it;
    const std::size_t index = static_cast<std::size_t>(it - cells.begin());
    // Taken out of every list before removeView, which may destroy the cell.
    cells.erase(it);
    forgetControl(cell);
    scrollView->removeView(cell);
    for (std::size_t i = index; i < cells.size(); ++i) {
        CRect r = cells[i]->getViewSize();
        r.offset(0, -kRowPitch);
        cells[i]->setViewSize(r, true);
        // The area that takes clicks is set separately from the drawn one; left alone, it would
        // stay one row too low.
        cells[i]->setMouseableArea(r);
    }
    CRect content = scrollView->getContainerSize();
    content.bottom -= kRowPitch;
    scrollView->setContainerSize(content, false);
    scrollView->setDirty();
    scrollView->invalid();
    return kBrowserDone;
}

// With removeCells false the cells stay in place and only the content size, and the scroll
// position if asked for, change.
void CViewInfo::clearCells(long contentHeight, bool removeCells, bool resetScroll)
{
    if (!scrollView)
        return;
    if (resetScroll)
        scrollView->setScrollOffset(CPoint(0, 0), false);
    if (removeCells) {
        // Forgotten before they are destroyed: the next click must not reach them.
        std::vector<CTextEdit*> gone;
        gone.swap(cells);
        for (CTextEdit* cell : gone) {
            forgetControl(cell);
            scrollView->removeView(cell);
        }
        selected.clear();
        lastControl = nullptr;
    }
    scrollView->setContainerSize(CRect(0, 0, 190, contentHeight), false);
    scrollView->invalid();
}

// --- CQRVContentBrowser -------------------------------------------------------

CQRVContentBrowser::CQRVContentBrowser(IDataBrowserMgr* m, long t) : tag(t), manager(m) {}

CQRVContentBrowser::~CQRVContentBrowser()
{
    for (CViewInfo* view : views)
        delete view;
    views.clear();
}

int CQRVContentBrowser::CreateView(CViewContainer* parent, CFrame* frame, int id,
                                   const std::string& name, const CRect& size,
                                   const CRect& containerSize, int scrollbarWidth,
                                   CBitmap* background)
{
    return CreateView(parent, frame, id, name, size, containerSize, scrollbarWidth, background,
                      nullptr, nullptr);
}

int CQRVContentBrowser::CreateView(CViewContainer* parent, CFrame* frame, int id,
                                   const std::string& name, const CRect& size,
                                   const CRect& containerSize, int scrollbarWidth,
                                   CBitmap* background, CBitmap* folderIcon, CBitmap* fileIcon)
{
    // The index used by the other calls is the position in views, not this id. The record owns the
    // scroll view until its destructor hands it back, even when there is no parent.
    auto* view = new CViewInfo(this, id, name, frame, size, containerSize, scrollbarWidth,
                               background, folderIcon, fileIcon);
    if (parent)
        parent->addView(view->getScrollView());
    views.push_back(view);
    return kBrowserDone;
}

int CQRVContentBrowser::CreateViewRow(CRect& rect, CScrollView* scrollView, long id,
                                      const char* text, int viewIndex, bool first, bool select,
                                      bool deselectFirst)
{
    CViewInfo* view = nullptr;
    const int result = Index2ViewInfo(viewIndex, &view);
    if (result != kBrowserDone)
        return result;
    // The first row restarts the layout and ignores deselectFirst; later rows go below the content
    // and leave rect unchanged.
    if (first)
        return view->CreateRow(rect, scrollView, id, text, viewIndex, select);
    return view->AppendRow(rect, scrollView, id, text, viewIndex, select, deselectFirst);
}

int CQRVContentBrowser::CreateViewRow(CScrollView* scrollView, long id, long, const char* name,
                                      int viewIndex, bool first, bool select, bool deselectFirst,
                                      bool)
{
    CViewInfo* view = nullptr;
    const int result = Index2ViewInfo(viewIndex, &view);
    if (result != kBrowserDone)
        return result;
    if (first)
        return view->CreateRowAndIdentifier(scrollView, id, name, viewIndex, select);
    return view->AppendRowAndIdentifier(scrollView, id, name, viewIndex, select, deselectFirst,
                                        false);
}

int CQRVContentBrowser::RemoveViewRow(unsigned long id, int viewIndex)
{
    CViewInfo* view = nullptr;
    const int result = Index2ViewInfo(viewIndex, &view);
    if (result != kBrowserDone)
        return result;
    return view->RemoveRow(static_cast<long>(id));
}

// The other calls use this to check an index before touching a view. A null view is accepted and
// makes it a pure check; on failure *view is not written.
int CQRVContentBrowser::Index2ViewInfo(int index, CViewInfo** view)
{
    if (views.empty())
        return kBrowserNoView;
    if (index < 0 || static_cast<std::size_t>(index) >= views.size())
        return kBrowserBadViewIndex;
    if (view)
        *view = views[static_cast<std::size_t>(index)];
    return kBrowserDone;
}

int CQRVContentBrowser::SelectViewContent(int index)
{
    CViewInfo* view = nullptr;
    const int result = Index2ViewInfo(index, &view);
    if (result != kBrowserDone)
        return result;
    view->SelectAll();
    return kBrowserDone;
}

int CQRVContentBrowser::ClearAll()
{
    // A height of 16 keeps one empty row at the top, so the next appended row starts at 17. Clear
    // passes 0, and the next row then starts at 1.
    for (CViewInfo* view : views)
        view->clearCells(CViewInfo::kRowHeight, true, true);
    return kBrowserDone;
}

int CQRVContentBrowser::Clear(int viewIndex, bool removeCells, bool resetScroll)
{
    CViewInfo* view = nullptr;
    const int result = Index2ViewInfo(viewIndex, &view);
    if (result != kBrowserDone)
        return result;
    view->clearCells(0, removeCells, resetScroll);
    return kBrowserDone;
}

// Indices past the last view end the loop without an error: with three views, 1 to 9 clears views
// 1 and 2 and returns kBrowserDone. A negative first is let through so that Clear rejects it and
// its error is returned.
int CQRVContentBrowser::ClearRange(int first, int last, bool flag)
{
    int result = kBrowserDone;
    for (int i = first; i <= last && (i < 0 || static_cast<std::size_t>(i) < views.size()); ++i) {
        result = Clear(i, flag, flag);
        if (result != kBrowserDone)
            break;
    }
    return result;
}

int CQRVContentBrowser::OnValueChanged(CViewInfo* view)
{
    return manager ? manager->GetData(view) : 0;
}

int CQRVContentBrowser::OnDataEdit(long id, const std::string& text)
{
    return manager ? manager->OnDataEdit(id, text) : 0;
}

void CQRVContentBrowser::HandleContextMenu(CDrawContext* context, CViewInfo* view)
{
    if (manager)
        manager->HandleContextMenu(context, view);
}

void CQRVContentBrowser::Notify(CViewInfo* view)
{
    if (manager)
        manager->Notify(view);
}

// Returns kBrowserDone in every case; without a manager path keeps the caller's value.
int CQRVContentBrowser::ID2Path(long id, std::string& path)
{
    if (manager)
        manager->GetPathFromID(id, path);
    return kBrowserDone;
}

} // namespace KIVGUI
