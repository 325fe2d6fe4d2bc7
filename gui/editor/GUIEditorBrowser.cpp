// The sample browser in the editor's window (the browser's record): built
// over the content folder with each opening, and the preview of the file
// the user selects in it.
#include "gui/browser/BrowserPreview.h"
#include "gui/editor/GUIEditor.h"

namespace kiveditor {

namespace {

// The editor's bitmaps the browser's rows show.
constexpr int kFolderIconBitmap = 13; // open/closed, two images
constexpr int kFileIconBitmap = 9;

} // namespace

void GUIEditor::createBrowser(KIVGUI::CFrame* frame, int index)
{
    const std::string content = host ? host->GetContentFolder() : std::string();
    browserModel->CreateBrowser(frame, index, nullptr, bitmaps[kFolderIconBitmap],
                                bitmaps[kFileIconBitmap], true, content.c_str());
}

KIVGUI::IPreviewPlayer* GUIEditor::previewPlayer() const
{
    return host ? host->GetPreviewPlayer() : nullptr;
}

void GUIEditor::browserSelected()
{
    if (KIVGUI::IPreviewPlayer* player = previewPlayer())
        KIVGUI::PreviewBrowserSelection(*browserModel, *player, preview);
}

} // namespace kiveditor
