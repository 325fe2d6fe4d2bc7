// The plug-in's file selector on a VST file-selector record: load one file,
// save, load several files or choose a folder, through the toolkit's file
// chooser (zenity). It fills the record's return path (made, 1024 bytes,
// when the caller gives none) or its list of paths, and frees what it made
// when it is destroyed.
//
// UI thread only.
#pragma once

#include "plugin/vst/VstInterface.h"

#include <cstddef>
#include <string>
#include <vector>

namespace KIVGUI {

class CFileSelector
{
public:
    // The size of a path buffer the selector makes, the terminator included.
    static constexpr std::size_t kPathSize = 1024;

    // plugin: the plug-in the dialog is for (kept, never called).
    explicit CFileSelector(void* plugin);
    virtual ~CFileSelector();
    CFileSelector(const CFileSelector&) = delete;
    CFileSelector& operator=(const CFileSelector&) = delete;

    // Shows the dialog the record's command asks for and answers the number
    // of paths written into it: 0 on cancel, for an unknown command, or when
    // the chosen path does not fit its buffer.
    long run(VstFileSelect* record);

    // The dialog's title: the record's, or the command's own.
    static std::string dialogTitle(long command, const char* title);
    // Folders always pass; a file passes when no types are listed or its
    // extension is one of theirs, case aside.
    static bool filterPasses(const std::string& path, bool isFolder,
                             const std::vector<std::string>& extensions);

private:
    void freeMade();

    void* plugin;
    VstFileSelect* record = nullptr;
    char* madeReturnPath = nullptr;   // the return path this selector made
    char** madePaths = nullptr;       // the paths of a load of several files
    long madePathCount = 0;
};

} // namespace KIVGUI
