// The load-error handler of the plug-in with an editor: when an instrument's
// sample files are missing it asks the user, with alerts and a file chooser
// for WAV files, whether and where to look for them. Without a display (a
// host scanning its plug-ins) or without zenity every alert and chooser
// answers Cancel, so a load never waits for an answer nobody can give.
//
// UI thread (the thread that loads instruments); each question is modal.
#pragma once

#include "engine/core/ErrorHandler.h"

#include <string>

namespace kiveditor {

class CErrorHandler_GUI : public corvane::CErrorHandler {
public:
    // parent: an opaque pointer the dialogs do not use (may be null).
    explicit CErrorHandler_GUI(void* parent = nullptr) : parent_(parent) {}

    void HandleLoadFileError(std::string&) override {}
    // "Missing Sample Files." with OK and Cancel; true for OK.
    bool ShouldHandleMissingFiles() override;
    // A chooser for one WAV file, opened in the missing file's folder. A
    // choice makes file its full path and folder that path's folder (true);
    // Cancel leaves both (false).
    bool HandleMissingFileError(std::string& file, std::string& folder) override;
    // "Mismatched files!" with OK (locate again: true) and Cancel.
    bool HandleMismatchedFiles(std::string& missing, std::string& chosen) override;

    void* parent() const { return parent_; }

private:
    void* parent_;
};

} // namespace kiveditor
