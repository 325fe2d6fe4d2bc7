// The sample browser's model interface and what the model asks of its
// owner (the editor). Every operation has a neutral default.
//
// UI thread only.
#pragma once

#include <list>
#include <string>

namespace corvane {
class Synth;
class Zone;
} // namespace corvane

namespace KIVGUI {

class CBitmap;
class CControl;
class CDrawContext;
class CFrame;
class CViewInfo;

class IDataBrowserMgr
{
public:
    virtual ~IDataBrowserMgr() = default;
    virtual void CreateBrowser(CFrame* /*frame*/, CBitmap* /*background*/) {}
    virtual void CreateBrowser(CFrame* /*frame*/, long /*tag*/, CBitmap* /*background*/,
                               CBitmap* /*folderIcon*/, CBitmap* /*fileIcon*/, bool /*fromPath*/,
                               const char* /*path*/)
    {
    }
    virtual void DestroyBrowser() {}
    // A model of the engine's parts would take a synth's, or a list of
    // zones, from here; the file browser shows none of them.
    virtual int UpdateData(corvane::Synth* /*synth*/) { return 0; }
    virtual int UpdateData(std::list<corvane::Zone*>* /*zones*/, bool /*option*/) { return 0; }
    virtual int GetData(CViewInfo* /*view*/) { return 0; }
    virtual int OnDataEdit(long /*id*/, const std::string& /*text*/) { return 0; }
    virtual void HandleContextMenu(CDrawContext* /*context*/, CViewInfo* /*view*/) {}
    virtual void Notify(CViewInfo* /*view*/) {}
    // A new container (list) in a browser view; the flags are the model's.
    virtual int CreateNewContainer(int /*viewIndex*/, bool /*option1*/, bool /*option2*/) { return 0; }
    virtual int GetPathFromID(long /*id*/, std::string& /*path*/) { return 0; }
    virtual int GetPathFromLastID(std::string& /*path*/) { return 0; }
};

// The editor side of the browser: a selected row is reported as a change of
// the browser's control-table record, with no control and the host not told.
class IBrowserOwner
{
public:
    virtual ~IBrowserOwner() = default;
    virtual void paramValueChanged(long index, CControl* control, bool suppressHost) = 0;
};

// Status codes of the browser's operations.
enum : int
{
    kBrowserDone = 1,
    kBrowserNoView = 2,
    kBrowserBadViewIndex = 3,
    kBrowserTargetUnresolved = 4,
    kBrowserNotFound = 8,
};

} // namespace KIVGUI
