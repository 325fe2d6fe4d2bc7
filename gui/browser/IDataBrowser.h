// The browser view interface: a set of view records, each one scrolling list
// of rows. The interface's own bodies answer 0 and do nothing.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CRect.h"

#include <string>

namespace KIVGUI {

class CBitmap;
class CDrawContext;
class CFrame;
class CScrollView;
class CViewContainer;
class CViewInfo;

class IDataBrowser
{
public:
    virtual ~IDataBrowser() = default;
    virtual int CreateView(CViewContainer* /*parent*/, CFrame* /*frame*/, int /*id*/,
                           const std::string& /*name*/, const CRect& /*size*/,
                           const CRect& /*containerSize*/, int /*scrollbarWidth*/,
                           CBitmap* /*background*/)
    {
        return 0;
    }
    virtual int CreateView(CViewContainer* /*parent*/, CFrame* /*frame*/, int /*id*/,
                           const std::string& /*name*/, const CRect& /*size*/,
                           const CRect& /*containerSize*/, int /*scrollbarWidth*/,
                           CBitmap* /*background*/, CBitmap* /*folderIcon*/, CBitmap* /*fileIcon*/)
    {
        return 0;
    }
    // A row of a list view (viewIndex) at rect.
    virtual int CreateViewRow(CRect& /*rect*/, CScrollView* /*scrollView*/, long /*id*/,
                              const char* /*text*/, int /*viewIndex*/, bool /*first*/,
                              bool /*selected*/, bool /*deselectFirst*/)
    {
        return 0;
    }
    // A file row of a tree below parentId; a tree passes the row's level
    // as viewIndex.
    virtual int CreateViewRow(CScrollView* /*scrollView*/, long /*id*/, long /*parentId*/,
                              const char* /*name*/, int /*viewIndex*/, bool /*first*/,
                              bool /*selected*/, bool /*deselectFirst*/, bool /*last*/)
    {
        return 0;
    }
    // A folder row of a tree below parentId (level -1 for a root), open or
    // closed.
    virtual int CreateViewRowParrent(CScrollView* /*scrollView*/, long /*id*/, long /*parentId*/,
                                     const char* /*name*/, int /*level*/, bool /*first*/,
                                     bool /*selected*/, bool /*deselectFirst*/, bool /*indent*/,
                                     bool /*open*/)
    {
        return 0;
    }
    // The row id of a tree, with the rows below it; the flags are those the
    // row was made with.
    virtual int RemoveViewRow(CScrollView* /*scrollView*/, long /*id*/, long /*parentId*/,
                              const char* /*name*/, int /*level*/, bool /*first*/,
                              bool /*selected*/, bool /*deselectFirst*/)
    {
        return 0;
    }
    virtual int RemoveViewRow(unsigned long /*id*/, int /*viewIndex*/) { return 0; }
    virtual int Index2ViewInfo(int /*index*/, CViewInfo** /*view*/) { return 0; }
    virtual int SelectViewContent(int /*index*/) { return 0; }
    virtual int ClearAll() { return 0; }
    virtual int Clear(int /*viewIndex*/, bool /*removeCells*/, bool /*resetScroll*/) { return 0; }
    virtual int Clear(const std::string& /*name*/) { return 0; }
    // Clear(i, removeAndReset, removeAndReset) for each view first..last.
    virtual int ClearRange(int /*first*/, int /*last*/, bool /*removeAndReset*/) { return 0; }
    virtual int OnValueChanged(CViewInfo* /*view*/) { return 0; }
    virtual int OnDataEdit(long /*id*/, const std::string& /*text*/) { return 0; }
    virtual void HandleContextMenu(CDrawContext* /*context*/, CViewInfo* /*view*/) {}
    virtual void Notify(CViewInfo* /*view*/) {}
    virtual int ID2Path(long /*id*/, std::string& /*path*/) { return 0; }
};

} // namespace KIVGUI
