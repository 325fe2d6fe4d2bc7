/*
 * Puts the questions of a load with missing sample files to the user in modal dialogs and returns
 * each answer as a bool. The two plain questions share one OK/Cancel helper, while the search for
 * a file runs a chooser and passes the path back through its reference arguments. Nothing is
 * remembered between calls.
 */
#include "gui/editor/ErrorHandlerGUI.h"

#include "gui/toolkit/CGUIDialog.h"
#include "gui/toolkit/CNewFileSelector.h"

namespace kiveditor {

namespace {

bool askOkCancel(const std::string& title, const std::string& message)
{
    KIVGUI::CGUIDialog dialog;
    dialog.flags = KIVGUI::CGUIDialog::kOK | KIVGUI::CGUIDialog::kCancel;
    dialog.title = title;
    dialog.message = message;
    return dialog.DisplayDlg();
}

} // namespace

bool CErrorHandler_GUI::ShouldHandleMissingFiles()
{
    return askOkCancel("Missing Sample Files.",
                       "Missing sample files were encountered. Would you like to locate them?");
}

bool CErrorHandler_GUI::HandleMissingFileError(std::string& file, std::string& folder)
{
    KIVGUI::CNewFileSelector* chooser =
        KIVGUI::CNewFileSelector::create(nullptr, KIVGUI::CNewFileSelector::kSelectFile);
    // The chooser opens folders: it starts in the one the file was recorded in.
    std::string start;
    // The starting folder goes into a local string, so a cancelled chooser leaves the caller's
    // folder as it was.
    makePathFromName(file, start);
    chooser->setInitialDirectory(start.empty() ? nullptr : start.c_str());
    chooser->setTitle(("Locate File: " + file).c_str());
    chooser->setAllowMultiFileSelection(false);
    chooser->setDefaultExtension(KIVGUI::CFileExtension("Wav File", "wav"));
    bool chosen = false;
    if (chooser->runModal()) {
        // OK without a selected path counts as Cancel: both arguments are written only once a path
        // exists.
        if (const char* path = chooser->getSelectedFile(0)) {
            file = path;
            // Must follow the assignment above, since folder is derived from the newly chosen
            // path.
            makePathFromName(file, folder);
            chosen = true;
        }
    }
    // Reached after a choice and after Cancel alike, so the chooser's reference is released either
    // way; file already holds its own copy of the path.
    chooser->forget();
    return chosen;
}

bool CErrorHandler_GUI::HandleMismatchedFiles(std::string& missing, std::string& chosen)
{
    return askOkCancel("Mismatched files!",
                       "The file you are trying to load:\n" + chosen +
                           "\nis not the same as the missing file:\n" + missing +
                           ". \n\nDo you want to locate the file again ?");
}

} // namespace kiveditor
