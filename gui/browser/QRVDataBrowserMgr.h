// The sample browser's model: the tree of folders and WAV files under the
// sample folder, a table from row id to full path, and the folder the user
// opened last, whose road is opened again when the browser is built anew.
// Folders are read one level at a time when opened; within a folder the
// entries come in byte order of their names. Names are bytes as the file
// system holds them and are shown as UTF-8.
//
// UI thread only.
#pragma once

#include "gui/browser/BrowserFileSystem.h"
#include "gui/browser/IDataBrowserMgr.h"

#include <map>
#include <string>
#include <vector>

namespace KIVGUI {

class IDataBrowser;
class QRVDataBrowserMgr;

// One folder, file or root of the tree; owns its children.
class CBrowserNode
{
public:
    CBrowserNode(QRVDataBrowserMgr* model, long id, long parentId);
    virtual ~CBrowserNode();
    CBrowserNode(const CBrowserNode&) = delete;
    CBrowserNode& operator=(const CBrowserNode&) = delete;

    QRVDataBrowserMgr* model;
    long id;
    long parentId;
    std::vector<CBrowserNode*> children;
};

class QRVDataBrowserMgr : public IDataBrowserMgr
{
public:
    static constexpr long kFirstIdCounter = -2147483647L;

    // fileSystem (not owned) must outlive the model; null uses the real one.
    explicit QRVDataBrowserMgr(IBrowserOwner* editor, const IBrowserFileSystem* fileSystem = nullptr);
    ~QRVDataBrowserMgr() override;
    QRVDataBrowserMgr(const QRVDataBrowserMgr&) = delete;
    QRVDataBrowserMgr& operator=(const QRVDataBrowserMgr&) = delete;

    void CreateBrowser(CFrame* /*frame*/, CBitmap* /*background*/) override {}
    // Builds the browser view inside frame and the first level of the tree:
    // with fromPath the folder path as the root "Samples", else the whole
    // file system. Folders on the road to the target path come up open.
    void CreateBrowser(CFrame* frame, long tag, CBitmap* background, CBitmap* folderIcon,
                       CBitmap* fileIcon, bool fromPath, const char* path) override;
    void DestroyBrowser() override;
    // Opens (action 4) or closes (action 3) the folder of the view's last
    // clicked row.
    int GetData(CViewInfo* view) override;
    int OnDataEdit(long /*id*/, const std::string& /*text*/) override { return 1; }
    // A row was selected: the owner hears of it as a change of the browser.
    void Notify(CViewInfo* view) override;
    int CreateNewContainer(int /*viewIndex*/, bool /*option1*/, bool /*option2*/) override { return 0; }
    int GetPathFromID(long id, std::string& path) override;
    int GetPathFromLastID(std::string& path) override;
    using IDataBrowserMgr::UpdateData;
    virtual int UpdateData() { return 1; }

    // The model's own housekeeping, kept for callers of a complete model;
    // the file tree needs none of it: each answers 1 and does nothing.
    int removeContainerFromParent(long /*id*/) { return 1; }
    int UpdateContainerData() { return 1; }
    int cleanUpBrowser(int /*viewIndex*/, long /*id*/) { return 1; }
    // Removes the rows and nodes below node id, as closing it does.
    void CollapseViewRow(long id);
    // Backslashes become "/".
    static void formatPath(std::string& path);
    // 1 when n >= 1 and view 0 has more than one selected control; else 0
    // (also without a view).
    int checkForMultiSelection(int n);
    // Records path under id and takes the row id away from the view (an
    // open folder's rows below it go first), as a root row when isRoot;
    // the view's RemoveViewRow gets flags 2 to 4. The tree's nodes stay.
    // The status of Index2ViewInfo(0) when it is not 1, else 1.
    int removeViewRow(long id, long parentId, bool isRoot, char* name, char* path, bool flag1,
                      bool flag2, bool flag3, bool flag4, bool flag5);
    // Records path under id only; the same status as removeViewRow.
    int removeChild(long id, long parentId, char* name, char* path, bool flag1, bool flag2,
                    bool flag3, bool flag4);

    IDataBrowser* getBrowser() const { return browser; }
    const std::string& getTargetPath() const { return targetPath; }
    // The node of id, or null.
    CBrowserNode* findNode(long id) const;
    const std::vector<CBrowserNode*>& getRoots() const { return roots; }
    long getIdCounter() const { return idCounter; }

private:
    friend class CBrowserNode;

    CBrowserNode* addRootNode();
    CBrowserNode* AddBrowserNode(CBrowserNode* parent);
    // The view record 0 of the browser, or null.
    CViewInfo* viewZero() const;
    // Index2ViewInfo(0) of the browser (no view without one).
    int viewZero(CViewInfo*& view) const;
    int buildRootLevelFromPathWithName(const std::string& path, const char* name);
    int buildRootLevel();
    // Reads folder into the tree under parent; withRoad opens the folders on
    // the way to the target path at once.
    int scanFolder(const std::string& folder, CBrowserNode* parent, bool withRoad);
    void RemoveChildren(CBrowserNode* node);
    void forgetSubtree(CBrowserNode* node);
    void destroyTree();
    bool onRoad(const std::string& folderPath) const;

    IBrowserOwner* editor;
    IDataBrowser* browser = nullptr;
    std::map<long, std::string> pathTable;
    std::vector<CBrowserNode*> roots;
    std::map<long, CBrowserNode*> nodeTable;
    long idCounter = kFirstIdCounter;
    std::string targetPath;
    PosixBrowserFileSystem posix;
    const IBrowserFileSystem* fs;
};

} // namespace KIVGUI
