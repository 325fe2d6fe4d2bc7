/*
 * Keeps a tree of nodes for folders and WAV files in step with the rows of view 0. Opening a row
 * goes through GetData to scanFolder, which reads the folder, adds nodes, records their paths and
 * asks the view for rows; closing goes to RemoveChildren, which takes rows and nodes away
 * together. The row id ties it all together: nodes own their children, nodeTable finds a node by
 * id and pathTable finds its path. The folder opened last stays in targetPath, and a rebuild
 * follows it down the tree. Rows need the view that CreateBrowser makes.
 */
#include "gui/browser/QRVDataBrowserMgr.h"

#include "gui/browser/CFileBrowser.h"
#include "gui/toolkit/CControl.h"
#include "gui/toolkit/CFrame.h"

#include <algorithm>

namespace KIVGUI {

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a name shorter
// than the ending. For "a.wav" and ".wav" the comparison starts at 5 - 4 = 1. Case counts, so
// scanFolder tests both spellings it accepts.
bool endsWith(const std::string& s, const char* end)
{
    const std::string e(end);
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// Avoids a doubled slash below the volume root: "/" and "a" give "/a", while "/a" and "b" give
// "/a/b". onRoad compares paths byte by byte and relies on this form.
std::string joinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

CBrowserNode::CBrowserNode(QRVDataBrowserMgr* m, long i, long p) : model(m), id(i), parentId(p) {}

CBrowserNode::~CBrowserNode()
{
    // Deletes the whole subtree, since each child does the same in turn. The model's nodeTable is
    // not touched from here, so whoever deletes a node must also drop the ids of its subtree.
    for (CBrowserNode* child : children)
        delete child;
    children.clear();
}

QRVDataBrowserMgr::QRVDataBrowserMgr(IBrowserOwner* owner, const IBrowserFileSystem* fileSystem)
    : editor(owner), fs(fileSystem ? fileSystem : &posix)
{
}

QRVDataBrowserMgr::~QRVDataBrowserMgr()
{
    destroyTree();
    delete browser;
    browser = nullptr;
}

void QRVDataBrowserMgr::destroyTree()
{
    // The roots own all nodes below them; nodeTable merely borrows the pointers and is emptied so
    // that findNode cannot return a deleted node. pathTable and targetPath are left as they are.
    for (CBrowserNode* root : roots)
        delete root;
    roots.clear();
    nodeTable.clear();
}

CBrowserNode* QRVDataBrowserMgr::findNode(long id) const
{
    const auto it = nodeTable.find(id);
    return it == nodeTable.end() ? nullptr : it->second;
}

CBrowserNode* QRVDataBrowserMgr::addRootNode()
{
    // The counter is raised before use, so the first id after a restart is -2147483646. A root is
    // its own parent, and its row is made with the same id in both places.
    const long id = ++idCounter;
    auto* node = new CBrowserNode(this, id, id);
    roots.push_back(node);
    nodeTable[id] = node;
    return node;
}

CBrowserNode* QRVDataBrowserMgr::AddBrowserNode(CBrowserNode* parent)
{
    // The parent must not be null; scanFolder checks it before coming here. The parent's list owns
    // the new node.
    const long id = ++idCounter;
    auto* node = new CBrowserNode(this, id, parent->id);
    parent->children.push_back(node);
    nodeTable[id] = node;
    return node;
}

CViewInfo* QRVDataBrowserMgr::viewZero() const
{
    CViewInfo* view = nullptr;
    return viewZero(view) == kBrowserDone ? view : nullptr;
}

int QRVDataBrowserMgr::viewZero(CViewInfo*& view) const
{
    view = nullptr;
    if (!browser)
        return kBrowserNoView;
    // The status is handed on unchanged, but the pointer is cleared on any failure, so callers may
    // test either one.
    const int result = browser->Index2ViewInfo(0, &view);
    if (result != kBrowserDone)
        view = nullptr;
    return result;
}

void QRVDataBrowserMgr::CreateBrowser(CFrame* frame, long tag, CBitmap* background,
                                      CBitmap* folderIcon, CBitmap* fileIcon, bool fromPath,
                                      const char* path)
{
    // Ids start over with each build, so the old tree has to go as well: its ids would otherwise
    // collide with the new ones. targetPath survives, which is what lets the road be opened again.
    idCounter = kFirstIdCounter;
    destroyTree();
    delete browser;
    browser = nullptr;
    auto* fileBrowser = new CFileBrowser(this, tag);
    browser = fileBrowser;
    // The view comes before the root level, because nodes built while viewZero finds nothing get
    // neither a row nor a path.
    fileBrowser->CreateView(frame, frame, 0, "Browser", CRect(23, 85, 226, 440),
                            CRect(0, 0, 200, 0), 13, background, folderIcon, fileIcon);
    if (fromPath)
        buildRootLevelFromPathWithName(path ? path : "", "Samples");
    else
        buildRootLevel();
}

void QRVDataBrowserMgr::DestroyBrowser()
{
    // Only the view goes. The nodes and targetPath stay until the next CreateBrowser or the
    // destructor, and meanwhile viewZero reports kBrowserNoView.
    delete browser;
    browser = nullptr;
}

int QRVDataBrowserMgr::buildRootLevelFromPathWithName(const std::string& path, const char* name)
{
    CBrowserNode* root = addRootNode();
    // A remembered folder that no longer exists is replaced by the root path, since scanFolder
    // refuses a road whose target is not a folder. If "/S/Drums" has gone and path is "/S", the
    // first level of "/S" is still listed, with its folders closed.
    if (targetPath.empty() || !fs->isFolder(targetPath))
        targetPath = path;
    if (CViewInfo* view = viewZero()) {
        pathTable[root->id] = path;
        // The root's row has to exist before the scan, whose rows name it as their parent.
        browser->CreateViewRowParrent(view->getScrollView(), root->id, root->id, name, -1, false,
                                      false, false, false, true);
    }
    return scanFolder(path, root, true);
}

int QRVDataBrowserMgr::buildRootLevel()
{
    // One tree from "/" on this system: a single volume. A target folder
    // that has gone leaves the volume closed (rather than without a row,
    // which would leave the browser empty for good).
    const std::string volume = "/";
    CBrowserNode* root = addRootNode();
    const bool resolves = !targetPath.empty() && fs->isFolder(targetPath);
    if (CViewInfo* view = viewZero()) {
        pathTable[root->id] = volume;
        // The open flag follows resolves, so the row is shown open just when its children are
        // about to be read. A closed volume can still be opened by the user through GetData.
        browser->CreateViewRowParrent(view->getScrollView(), root->id, root->id, "/", -1, false,
                                      false, false, false, resolves);
    }
    if (resolves)
        scanFolder(volume, root, true);
    return 1;
}

// With target "/S/Drums", both "/S" and "/S/Drums" match, so the target itself is opened too.
// "/S/Drums/Kick" does not: compare stops at the target's end, and the shorter text is not equal.
bool QRVDataBrowserMgr::onRoad(const std::string& folderPath) const
{
    // A plain prefix of bytes, as the road has always been matched.
    return targetPath.compare(0, folderPath.size(), folderPath) == 0;
}

int QRVDataBrowserMgr::scanFolder(const std::string& folder, CBrowserNode* parent, bool withRoad)
{
    if (!parent || !fs->isFolder(folder))
        return kBrowserNotFound;
    // Without a road the target plays no part, so a plain opening by the user skips this test.
    if (withRoad && !fs->isFolder(targetPath))
        return kBrowserTargetUnresolved;
    std::vector<BrowserEntry> entries;
    // The listing is read whole and its descriptor closed before any row is
    // made, so no early return can leave it open.
    if (!fs->list(folder, entries))
        return kBrowserNotFound;
    // Byte order puts capitals first: "B.wav" comes before "a.wav".
    std::sort(entries.begin(), entries.end(),
              [](const BrowserEntry& a, const BrowserEntry& b) { return a.name < b.name; });

    const long parentId = parent->id;
    for (const BrowserEntry& entry : entries) {
        // Skips "." and "..", which would lead the scan round in circles, and all other names
        // starting with a dot.
        if (entry.name.empty() || entry.name[0] == '.')
            continue;
        const std::string path = joinPath(folder, entry.name);
        if (entry.kind == BrowserEntry::kFolder) {
            const bool open = withRoad && onRoad(path);
            CBrowserNode* node = AddBrowserNode(parent);
            if (CViewInfo* view = viewZero()) {
                pathTable[node->id] = path;
                browser->CreateViewRowParrent(view->getScrollView(), node->id, parentId,
                                              entry.name.c_str(), 0, false, false, false, true,
                                              open);
            }
            // Goes deeper only along the road, after the folder's own row is made, as the rows
            // below need it as parent. The nested status is dropped, so a subfolder that cannot be
            // read does not stop its siblings.
            if (open)
                scanFolder(path, node, true);
        } else if (entry.kind == BrowserEntry::kFile &&
                   (endsWith(entry.name, ".wav") || endsWith(entry.name, ".WAV"))) {
            CBrowserNode* node = AddBrowserNode(parent);
            if (CViewInfo* view = viewZero()) {
                pathTable[node->id] = path;
                browser->CreateViewRow(view->getScrollView(), node->id, parentId,
                                       entry.name.c_str(), 0, false, false, false, true);
            }
        }
    }
    return kBrowserDone;
}

int QRVDataBrowserMgr::GetData(CViewInfo* view)
{
    if (!browser || !view || !view->getLastControl())
        return kBrowserDone;
    // Ids start near the lower end of 32 bits, and the cast back through int keeps their negative
    // values.
    const long id = static_cast<int>(view->getLastControl()->getTag());
    if (view->getAction() == CViewInfo::kActionOpen) {
        // Reads a single level. An unknown id yields an empty path here and a null node, which
        // scanFolder turns away.
        targetPath = pathTable[id];
        scanFolder(targetPath, findNode(id), false);
    } else if (view->getAction() == CViewInfo::kActionClose) {
        if (CBrowserNode* node = findNode(id))
            RemoveChildren(node);
    }
    return kBrowserDone;
}

void QRVDataBrowserMgr::RemoveChildren(CBrowserNode* node)
{
    const long id = node->id;
    // Taken out first: closing an open child reaches back into the model.
    std::vector<CBrowserNode*> children;
    children.swap(node->children);
    for (CBrowserNode* child : children) {
        if (CViewInfo* view = viewZero()) {
            // The node must stay in nodeTable while its row is removed, because closing an open
            // child finds it there by id. Its ids are forgotten and the node deleted only
            // afterwards.
            pathTable[child->id].clear();
            browser->RemoveViewRow(view->getScrollView(), child->id, id, "", 0, false, false,
                                   false);
        }
        forgetSubtree(child);
        delete child;
    }
}

void QRVDataBrowserMgr::forgetSubtree(CBrowserNode* node)
{
    // Erases ids for the whole subtree but frees nothing; the caller deletes the node next.
    for (CBrowserNode* child : node->children)
        forgetSubtree(child);
    nodeTable.erase(node->id);
}

void QRVDataBrowserMgr::CollapseViewRow(long id)
{
    CBrowserNode* node = findNode(id);
    if (!node)
        return;
    // An open folder among the children is closed on the way, which needs
    // the close action whatever the user did last.
    if (CViewInfo* view = viewZero())
        view->setAction(CViewInfo::kActionClose);
    RemoveChildren(node);
}

void QRVDataBrowserMgr::Notify(CViewInfo*)
{
    if (!browser || !editor)
        return;
    // The cast holds because CreateBrowser makes a CFileBrowser; a browser of another kind would
    // have to derive from CQRVContentBrowser too.
    editor->paramValueChanged(static_cast<CQRVContentBrowser*>(browser)->getTag(), nullptr, true);
}

int QRVDataBrowserMgr::GetPathFromID(long id, std::string& path)
{
    // An unknown id gives an empty path and still kBrowserDone; the lookup also adds an empty
    // entry for it.
    path = pathTable[id];
    return kBrowserDone;
}

int QRVDataBrowserMgr::GetPathFromLastID(std::string& path)
{
    CViewInfo* view = nullptr;
    const int result = viewZero(view);
    if (result != kBrowserDone)
        return result;
    CControl* last = view->getLastControl();
    // With no row clicked yet the path is empty and the status still kBrowserDone. Without a view,
    // the return above leaves path unchanged.
    path = last ? pathTable[last->getTag()] : std::string();
    return kBrowserDone;
}

void QRVDataBrowserMgr::formatPath(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
}

int QRVDataBrowserMgr::checkForMultiSelection(int n)
{
    CViewInfo* view = nullptr;
    if (n < 1 || viewZero(view) != kBrowserDone)
        return 0;
    return view->getSelected().size() > 1 ? 1 : 0;
}

int QRVDataBrowserMgr::removeViewRow(long id, long parentId, bool isRoot, char* name, char* path,
                                     bool /*flag1*/, bool flag2, bool flag3, bool flag4,
                                     bool /*flag5*/)
{
    CViewInfo* view = nullptr;
    const int result = viewZero(view);
    if (result != kBrowserDone)
        return result;
    // A null path is stored as empty. Level -1 for a root matches the level its row was made with.
    pathTable[id] = path ? path : "";
    browser->RemoveViewRow(view->getScrollView(), id, parentId, name ? name : "", isRoot ? -1 : 0,
                           flag2, flag3, flag4);
    return kBrowserDone;
}

int QRVDataBrowserMgr::removeChild(long id, long /*parentId*/, char* /*name*/, char* path,
                                   bool /*flag1*/, bool /*flag2*/, bool /*flag3*/, bool /*flag4*/)
{
    // The view is fetched for its status alone: without one nothing is recorded, and with one the
    // row stays.
    CViewInfo* view = nullptr;
    const int result = viewZero(view);
    if (result != kBrowserDone)
        return result;
    pathTable[id] = path ? path : "";
    return kBrowserDone;
}

} // namespace KIVGUI
