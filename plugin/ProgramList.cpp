#include "plugin/ProgramList.h"

#include <filesystem>
#include <system_error>

namespace kiv {

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// folder is the path as the scan spells it (root + names, joined with "/").
void ScanFolder(const std::string& folder, const std::string& excludedFolder,
                std::vector<QRVPROGRAMINFO>& out)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return;
    const std::string prefix =
        folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        const std::string path = prefix + name;
        std::error_code statError;
        const fs::file_status link = it->symlink_status(statError);
        if (statError)
            continue;
        if (fs::is_directory(link)) {
            if (path != excludedFolder)
                ScanFolder(path, excludedFolder, out);
            continue;
        }
        if (!EndsWith(name, ".qrv"))
            continue;
        // A file, or a link to one; a link to a folder is not entered.
        const fs::file_status target = it->status(statError);
        if (statError || !fs::is_regular_file(target))
            continue;
        if (path.size() > kMaxProgramPath || name.size() > kMaxProgramName)
            continue;
        out.push_back(QRVPROGRAMINFO{path, name});
    }
}

} // namespace

std::vector<QRVPROGRAMINFO> ScanProgramList(const std::string& root,
                                            const std::string& excludedFolder)
{
    std::vector<QRVPROGRAMINFO> list;
    if (root.empty())
        return list;
    try {
        ScanFolder(root, excludedFolder, list);
    } catch (...) {
        // Out of memory while listing: no programs rather than a part list.
        list.clear();
    }
    return list;
}

} // namespace kiv
