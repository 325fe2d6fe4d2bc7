// The browser's views. CQRVContentBrowser holds view records (CViewInfo),
// each a scrolling list, and forwards their reports to the model; the plain
// lists (text cells with one or several selected, a context menu asked for
// on a right click) live here. CFileBrowser.h adds the file tree.
//
// UI thread only.
#pragma once

#include "gui/browser/IDataBrowser.h"
#include "gui/browser/IDataBrowserMgr.h"
#include "gui/toolkit/CColor.h"
#include "gui/toolkit/CScrollView.h"

#include <map>
#include <string>
#include <vector>

namespace KIVGUI {

class CCustomTextEdit;
class CMovieButton2;
class CTextEdit;
class CViewInfo;

// The scroll view of a view record. It tells its record when the frame
// destroys it, so the record never reaches the scroll view or its rows
// afterwards; and the record tells it when the record goes first.
class CBrowserScrollView : public CScrollView
{
public:
    CBrowserScrollView(const CRect& size, const CRect& containerSize, CViewInfo* owner,
                       CFrame* frame, long style, long scrollbarWidth, CBitmap* background);
    ~CBrowserScrollView() override;
    void detachOwner() { owner = nullptr; }

private:
    CViewInfo* owner;
};

// One row of the file tree: its icon and its text cell (both belong to the
// scroll view), its id, its parent's id and its state (3 a file or a closed
// folder, 4 an open folder).
struct CFBRowControl
{
    CCustomTextEdit* text = nullptr;
    CMovieButton2* icon = nullptr;
    long id = 0;
    long parentId = 0;
    int state = 3;
};

class CViewInfo : public CControlListener
{
public:
    enum : int
    {
        kActionClose = 3,
        kActionOpen = 4,
    };
    static constexpr long kRowPitch = 17;
    static constexpr long kRowHeight = 16;
    static constexpr long kTextWidth = 200;

    // Builds the record's scroll view (both scroll bars, this record as its
    // listener); the caller adds it to a container.
    CViewInfo(IDataBrowser* browser, int id, const std::string& name, CFrame* frame,
              const CRect& size, const CRect& containerSize, int scrollbarWidth,
              CBitmap* background, CBitmap* folderIcon, CBitmap* fileIcon);
    ~CViewInfo() override;
    CViewInfo(const CViewInfo&) = delete;
    CViewInfo& operator=(const CViewInfo&) = delete;

    // CControlListener
    void OnTimerNotify(const char* /*message*/, int /*id*/) override {}
    void update(CPoint /*delta*/, CPoint /*offset*/) override {}
    void valueChanged(CControl* control) override;
    long controlModifierClicked(CControl* control, long buttons) override;

    virtual long controlModifierClicked(CDrawContext* context, CControl* control, long buttons);
    virtual int CreateRow(CRect& rect, CScrollView* scrollView, long tag, const char* text,
                          int viewIndex, bool selected);
    virtual int AppendRow(CRect& rect, CScrollView* scrollView, long tag, const char* text,
                          int viewIndex, bool selected, bool deselectFirst);
    // A row of a tree below parentId (the tree views' own).
    virtual int AppendRow(CRect& /*rect*/, CScrollView* /*scrollView*/, long /*tag*/, long /*parentId*/,
                          const char* /*text*/, int /*level*/, bool /*selected*/, bool /*deselectFirst*/)
    {
        return 0;
    }
    virtual int CreateRowAndIdentifier(CScrollView* scrollView, long tag, const char* text,
                                       int viewIndex, bool selected);
    virtual int AppendRowAndIdentifier(CScrollView* scrollView, long tag, const char* text,
                                       int viewIndex, bool selected, bool deselectFirst,
                                       bool indent);
    virtual int AppendRowAndIdentifier(CScrollView* /*scrollView*/, long /*tag*/, long /*parentId*/,
                                       const char* /*text*/, int /*level*/, bool /*selected*/,
                                       bool /*deselectFirst*/, bool /*indent*/, bool /*open*/)
    {
        return 0;
    }
    virtual int RemoveRow(long id);
    virtual int RemoveViewRow(CScrollView* /*scrollView*/, long /*tag*/, long /*parentId*/,
                              const char* /*text*/, int /*level*/, bool /*first*/, bool /*selected*/,
                              bool /*deselectFirst*/)
    {
        return 0;
    }
    virtual long DoHandleContextMenu(CDrawContext* context, CControl* control, long buttons);
    virtual long HandleMultiSelect(CDrawContext* context, CControl* control, long buttons);
    virtual int UpdateRowText(long tag, const char* text);
    virtual void DeSelecttAll();
    virtual void SelectAll();
    virtual long GetViewWidth() const;

    // Every cell goes; the content becomes (0, 0, 190, height) and the scroll
    // position returns to the start.
    void clearCells(long contentHeight, bool removeCells, bool resetScroll);
    // The frame destroyed the scroll view and every row control in it.
    void scrollViewGone();

    int getId() const { return id; }
    const std::string& getName() const { return name; }
    CScrollView* getScrollView() const { return scrollView; }
    CControl* getLastControl() const { return lastControl; }
    void setLastControl(CControl* c) { lastControl = c; }
    const std::vector<CControl*>& getSelected() const { return selected; }
    const std::vector<CTextEdit*>& getCells() const { return cells; }
    int getAction() const { return action; }
    void setAction(int a) { action = a; }
    long getModifierButtons() const { return modifierButtons; }
    bool isMultipleSelection() const { return multipleSelection; }

    // The colour of plain-list cells.
    static constexpr CColor kListTextColor{200, 200, 200, 220};

protected:
    // Takes control out of selected and lastControl before it is destroyed.
    void forgetControl(CControl* control);
    void clearModifierState()
    {
        modifierButtons = 0;
        multipleSelection = false;
    }
    bool isSelected(CControl* control) const;
    // Every cell to 0 and the selection emptied.
    void deselectCells();
    void styleCell(CTextEdit* cell, const CColor& color) const;
    CTextEdit* makeCell(const CRect& rect, long tag, const char* text, bool selected);

    int id;
    std::string name;
    CScrollView* scrollView = nullptr;
    std::vector<CTextEdit*> cells;
    std::vector<CFBRowControl*> rows;
    std::map<long, CRect> blockRects;
    std::vector<CControl*> selected;
    CControl* lastControl = nullptr;
    IDataBrowser* browser;
    long modifierButtons = 0;
    bool multipleSelection = false;
    CBitmap* folderIcon = nullptr;
    CBitmap* fileIcon = nullptr;
    int action = kActionOpen;
};

class CQRVContentBrowser : public IDataBrowser
{
public:
    CQRVContentBrowser(IDataBrowserMgr* manager, long tag);
    ~CQRVContentBrowser() override;
    CQRVContentBrowser(const CQRVContentBrowser&) = delete;
    CQRVContentBrowser& operator=(const CQRVContentBrowser&) = delete;

    int CreateView(CViewContainer* parent, CFrame* frame, int id, const std::string& name,
                   const CRect& size, const CRect& containerSize, int scrollbarWidth,
                   CBitmap* background) override;
    int CreateView(CViewContainer* parent, CFrame* frame, int id, const std::string& name,
                   const CRect& size, const CRect& containerSize, int scrollbarWidth,
                   CBitmap* background, CBitmap* folderIcon, CBitmap* fileIcon) override;
    int CreateViewRow(CRect& rect, CScrollView* scrollView, long id, const char* text,
                      int viewIndex, bool first, bool selected, bool deselectFirst) override;
    int CreateViewRow(CScrollView* scrollView, long id, long parentId, const char* name,
                      int viewIndex, bool first, bool selected, bool deselectFirst,
                      bool last) override;
    // The list views have no folder rows: 1, and nothing happens.
    using IDataBrowser::CreateViewRowParrent;
    virtual int CreateViewRowParrent(CScrollView* /*scrollView*/, long /*id*/, long /*parentId*/,
                                     const char* /*name*/, int /*level*/, bool /*first*/,
                                     bool /*selected*/, bool /*deselectFirst*/, bool /*indent*/)
    {
        return 1;
    }
    using IDataBrowser::RemoveViewRow;
    int RemoveViewRow(unsigned long id, int viewIndex) override;
    int Index2ViewInfo(int index, CViewInfo** view) override;
    int SelectViewContent(int index) override;
    int ClearAll() override;
    // removeCells takes the cells away; resetScroll returns to the start.
    int Clear(int viewIndex, bool removeCells, bool resetScroll) override;
    int Clear(const std::string& /*name*/) override { return 1; }
    int ClearRange(int first, int last, bool flag) override;
    int OnValueChanged(CViewInfo* view) override;
    int OnDataEdit(long id, const std::string& text) override;
    void HandleContextMenu(CDrawContext* context, CViewInfo* view) override;
    void Notify(CViewInfo* view) override;
    int ID2Path(long id, std::string& path) override;

    long getTag() const { return tag; }
    std::size_t viewCount() const { return views.size(); }

protected:
    long tag;
    std::vector<CViewInfo*> views;
    IDataBrowserMgr* manager;
};

} // namespace KIVGUI
