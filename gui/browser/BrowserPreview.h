// Auditioning a browser file: what the editor does when the browser reports
// a selection. The preview player lives on the plug-in side, behind a small
// interface, so that the browser includes nothing of the plug-in.
//
// UI thread only.
#pragma once

#include <string>

namespace KIVGUI {

class IDataBrowserMgr;

class IPreviewPlayer
{
public:
    virtual ~IPreviewPlayer() = default;
    // Stops what plays and clears the preview-playing flag; the player's
    // answer.
    virtual int StopPreview() = 0;
    // Starts path at the engine's rate; the player's answer (1 started,
    // which also sets the preview-playing flag).
    virtual int PlayPreview(const std::string& path) = 0;
};

// With preview on: the path of the last selected row is stopped and played
// afresh. With preview off nothing plays. Returns the player's answer, or 0
// when nothing was asked of it.
int PreviewBrowserSelection(IDataBrowserMgr& model, IPreviewPlayer& player, bool previewOn);

} // namespace KIVGUI
