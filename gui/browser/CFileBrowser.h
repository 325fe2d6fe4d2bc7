// The file tree of the sample browser: folder rows with a two-state toggle
// icon that opens and closes them, file rows whose text cell drags the
// file's full path onto a pad, both indented below their folder. Rows below
// move down by one row pitch per row added and up per row removed.
//
// UI thread only.
#pragma once

#include "gui/browser/CQRVContentBrowser.h"

namespace KIVGUI {

class CFileViewInfo : public CViewInfo
{
public:
    // The text colour of tree rows.
    static constexpr CColor kTreeTextColor{190, 190, 190, 150};

    CFileViewInfo(IDataBrowser* browser, const int& id, CFrame* frame, CRect size,
                  CRect containerSize, int scrollbarWidth, CBitmap* background,
                  CBitmap* folderIcon, CBitmap* fileIcon);
    CFileViewInfo(IDataBrowser* browser, const int& id, const std::string& name, CFrame* frame,
                  CRect size, CRect containerSize, int scrollbarWidth, CBitmap* background,
                  CBitmap* folderIcon, CBitmap* fileIcon);
    ~CFileViewInfo() override;

    // The scroll container moved its content by delta: the blocks follow.
    void update(CPoint delta, CPoint offset) override;
    void valueChanged(CControl* control) override;
    using CViewInfo::controlModifierClicked;
    long controlModifierClicked(CDrawContext* /*context*/, CControl* /*control*/, long /*buttons*/) override
    {
        return 0;
    }
    long controlModifierClicked(CControl* /*control*/, long /*buttons*/) override { return 0; }

    // A file row under parentId (level -1 for a root).
    using CViewInfo::AppendRow;
    int AppendRow(CRect& rect, CScrollView* scrollView, long id, long parentId, const char* name,
                  int level, bool selected, bool deselectFirst) override;
    // A folder or root row; open starts it with its icon on.
    using CViewInfo::AppendRowAndIdentifier;
    int AppendRowAndIdentifier(CScrollView* scrollView, long id, long parentId, const char* name,
                               int level, bool selected, bool deselectFirst, bool indent,
                               bool open) override;
    int RemoveRow(long id) override;
    int RemoveViewRow(CScrollView* scrollView, long id, long parentId, const char* name,
                      int level, bool first, bool selected, bool deselectFirst) override;

    void ExpandRow();
    void CollapseRow();

    // For tests and the editor: the rows in creation order, the block of a
    // row (all zeros when none).
    const std::vector<CFBRowControl*>& getRows() const { return rows; }
    CFBRowControl* findRow(long id) const;
    CRect getBlockRect(long id) const;

private:
    int addTreeRow(CScrollView* scrollView, long id, long parentId, const char* name, int level,
                   bool folder, bool open);
    void moveRow(CFBRowControl* row, long d);
    void updateParentSize(long id, long d);
    void destroyRow(CFBRowControl* row);
};

class CFileBrowser : public CQRVContentBrowser
{
public:
    CFileBrowser(IDataBrowserMgr* manager, long tag);

    using CQRVContentBrowser::CreateView;
    int CreateView(CViewContainer* parent, CFrame* frame, int id, const std::string& name,
                   const CRect& size, const CRect& containerSize, int scrollbarWidth,
                   CBitmap* background, CBitmap* folderIcon, CBitmap* fileIcon) override;
    using CQRVContentBrowser::CreateViewRow;
    int CreateViewRow(CScrollView* scrollView, long id, long parentId, const char* name,
                      int level, bool first, bool selected, bool deselectFirst, bool last) override;
    using CQRVContentBrowser::CreateViewRowParrent;
    int CreateViewRowParrent(CScrollView* scrollView, long id, long parentId, const char* name,
                             int level, bool first, bool selected, bool deselectFirst, bool indent,
                             bool open) override;
    using CQRVContentBrowser::RemoveViewRow;
    int RemoveViewRow(CScrollView* scrollView, long id, long parentId, const char* name,
                      int level, bool first, bool selected, bool deselectFirst) override;

    // The tree record (view 0), or null.
    CFileViewInfo* fileView() const;
};

} // namespace KIVGUI
