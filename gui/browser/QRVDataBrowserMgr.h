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
    int GetPathFromID(long id, std::string& path) override;
    int GetPathFromLastID(std::string& path) override;
    // Removes the rows and nodes below node id, as closing it does.
    void CollapseViewRow(long id);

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
