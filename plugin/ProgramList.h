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

// UI thread. Lists every file whose name ends with ".qrv" (case-sensitive)
// in root and, depth first, its sub-folders, in the order the file system
// returns them. Names beginning with "." are passed over; so is the folder
// whose path (root + name) equals excludedFolder exactly, and any folder
// reached through a symbolic link (so a link loop cannot make the scan run
// for ever). root is used as given (it normally ends with "/"); an empty,
// missing or unreadable root gives an empty list, an unreadable sub-folder
// is passed over.
std::vector<QRVPROGRAMINFO> ScanProgramList(const std::string& root,
                                            const std::string& excludedFolder);

} // namespace kiv
