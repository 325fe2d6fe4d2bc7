// The plug-in's programs: the instrument files (".qrv") found under the
// instrument folder. The shell builds the list when it starts; the editor
// rebuilds it with the same scan after it saved an instrument.
#pragma once

#include <string>
#include <vector>

struct QRVPROGRAMINFO {
    std::string path;      // full path of the instrument file
    std::string fileName;  // its name, with the extension
};

namespace kiv {

// Longest path and name listed; longer ones are left out rather than cut,
// so that no record ever names another file.
constexpr std::size_t kMaxProgramPath = 1023;
constexpr std::size_t kMaxProgramName = 254;
// How far the scan goes: sub-folders at most this many levels below the
// root, and at most this many folders read (the root included). A root
// such as "/" then stays a bounded walk.
constexpr int kMaxScanDepth = 8;
constexpr int kMaxScanFolders = 4096;

// UI thread. Lists every file whose name ends with ".qrv" (case-sensitive)
// in root and, depth first, its sub-folders. Within each folder the entries
// are taken in byte order of their names, so the program numbers are the
// same on every machine. Names beginning with "." are passed over; so is
// the folder whose path (root + name) equals excludedFolder exactly, any
// folder reached through a symbolic link (so a link loop cannot make the
// scan run for ever), any folder on another file system than the root's,
// and what lies beyond kMaxScanDepth and kMaxScanFolders. root is used as
// given (it normally ends with "/"); an empty, missing or unreadable root
// gives an empty list, an unreadable sub-folder is passed over.
std::vector<QRVPROGRAMINFO> ScanProgramList(const std::string& root,
                                            const std::string& excludedFolder);

} // namespace kiv
