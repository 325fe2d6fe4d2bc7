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
    virtual int CreateView(CViewContainer*, CFrame*, int, const std::string&, const CRect&,
                           const CRect&, int, CBitmap*)
    {
        return 0;
    }
    virtual int CreateView(CViewContainer*, CFrame*, int, const std::string&, const CRect&,
                           const CRect&, int, CBitmap*, CBitmap*, CBitmap*)
    {
        return 0;
    }
    virtual int CreateViewRow(CRect&, CScrollView*, long, const char*, int, bool, bool, bool)
    {
        return 0;
    }
    virtual int CreateViewRow(CScrollView*, long, long, const char*, int, bool, bool, bool, bool)
    {
        return 0;
    }
    virtual int CreateViewRowParrent(CScrollView*, long, long, const char*, int, bool, bool, bool,
                                     bool, bool)
    {
        return 0;
    }
    virtual int RemoveViewRow(CScrollView*, long, long, const char*, int, bool, bool, bool)
    {
        return 0;
    }
    virtual int RemoveViewRow(unsigned long, int) { return 0; }
    virtual int Index2ViewInfo(int, CViewInfo**) { return 0; }
    virtual int SelectViewContent(int) { return 0; }
    virtual int ClearAll() { return 0; }
    virtual int Clear(int, bool, bool) { return 0; }
    virtual int Clear(const std::string&) { return 0; }
    virtual int ClearRange(int, int, bool) { return 0; }
    virtual int OnValueChanged(CViewInfo*) { return 0; }
    virtual int OnDataEdit(long, const std::string&) { return 0; }
    virtual void HandleContextMenu(CDrawContext*, CViewInfo*) {}
    virtual void Notify(CViewInfo*) {}
    virtual int ID2Path(long, std::string&) { return 0; }
};

} // namespace KIVGUI
