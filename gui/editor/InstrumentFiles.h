// Instrument files from the editor: the instrument folder's ".qrv" files in
// natural order, the current one, which Next and Up step through, loading a
// file through the plug-in, and saving the plug-in's instrument through the
// safe writer (the old file stays whole when a save fails).
//
// UI thread; the dialogs are modal.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiveditor {

class IEditorHost;

// The longest instrument file path the plug-in keeps; longer ones are
// refused with an alert rather than cut to another file's name.
inline constexpr std::size_t kMaxInstrumentPath = 1023;

// True when a sorts before b as people read names: letters without regard
// to case (and full-width forms as their plain ones), runs of digits by
// their value, so "kit 2" before "Kit 10"; names equal that way fall back
// to byte order, so no two names compare equal unless they are.
bool numerical_sort(const std::string& a, const std::string& b);

// The folder part of a path: backslashes read as "/", cut after the last
// "/" (the slash kept); "" without one.
std::string folderOfPath(std::string path);

class InstrumentFiles {
public:
    const std::string& folder() const { return folder_; }
    const std::vector<std::string>& files() const { return files_; }
    int currentIndex() const { return current_; }

    // The instrument folder of path (see folderOfPath); index 0.
    void setFolderFromPath(const std::string& path);
    // Lists the folder's files ending in ".qrv" (letter case counts; not its
    // sub-folders), in natural order. With select, the position of path
    // (compared exactly) becomes the current index when it is listed. The
    // index then lies inside the list (0 when it is empty). An unreadable
    // folder gives an empty list.
    void fill(const std::string& path, bool select);
    // The folder of path, index 0, then fill(path, true).
    void setCurFileIndexInPath(const std::string& path);
    // Next (+1) or Up (-1), wrapping at either end; the path at the new
    // index, or nothing when the list is empty.
    std::optional<std::string> step(int direction);

private:
    std::string folder_;
    std::vector<std::string> files_;
    int current_ = 0;
};

// Shows an alert with only an OK button.
void showAlert(const std::string& title, const std::string& message);

// "Modified File!": true when the user chose OK.
bool ConfirmFileLoad();

// Runs a file chooser for one file of that extension: the open (style 0)
// or save (style 1) chooser, starting in folder (with saveName offered when
// saving). The chosen path, or nothing when the user cancelled.
std::optional<std::string> fileIO(const char* description, const char* extension, int style,
                                  const std::string& folder, const std::string& saveName,
                                  const char* title);

// The load dialog ("Load QRV File", in the plug-in's instrument folder);
// a choice sets files' folder to its folder and selects it there.
std::optional<std::string> doLoadFile(IEditorHost& host, InstrumentFiles& files);

// Loads the instrument file at path through the plug-in, and makes it the
// host's current program when it is in the program list (compared without
// regard to case), without loading it again; tells the host to redraw. A
// path longer than kMaxInstrumentPath is refused with an alert (false).
bool loadInstrument(IEditorHost& host, const std::string& path);

enum class SaveResult {
    kNoInstrument,  // nothing to save
    kCancelled,
    kSaved,
    kFailed,        // an alert told why; the old file and the state are unchanged
};

// The save button: the save dialog ("Save File", in the instrument folder,
// offering the instrument's name); ".qrv" is appended to a chosen path that
// does not end with it. The file is written through a temporary file that
// replaces it only when the whole write worked. After a save the file is
// the plug-in's current instrument file (and program, when listed), the
// program list is scanned again, files is filled afresh with the file
// selected, and lastSaveFolder is the file's folder.
SaveResult saveInstrument(IEditorHost& host, InstrumentFiles& files, std::string& lastSaveFolder);
// The same, to a path already chosen (the dialog's part done).
SaveResult saveInstrumentTo(IEditorHost& host, InstrumentFiles& files, std::string path,
                            std::string& lastSaveFolder);

} // namespace kiveditor
