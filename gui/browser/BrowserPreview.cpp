/*
 * Turns the browser model's last selected row into a path and hands it to the preview player.
 */
#include "gui/browser/BrowserPreview.h"

#include "gui/browser/IDataBrowserMgr.h"

namespace KIVGUI {

int PreviewBrowserSelection(IDataBrowserMgr& model, IPreviewPlayer& player, bool previewOn)
{
    if (!previewOn)
        return 0;
    std::string path;
    model.GetPathFromLastID(path);
    player.StopPreview();
    return player.PlayPreview(path);
}

} // namespace KIVGUI
