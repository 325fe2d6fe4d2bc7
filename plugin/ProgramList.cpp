#include "plugin/ProgramList.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kiv {

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct Scan {
    std::string excludedFolder;
    dev_t device = 0;  // the root's file system
    int folders = 0;   // folders read so far
    std::vector<QRVPROGRAMINFO> out;
};

// folder is the path as the scan spells it (root + names, joined with "/");
// depth its levels below the root.
void ScanFolder(const std::string& folder, int depth, Scan& scan)
{
    if (scan.folders >= kMaxScanFolders)
        return;
    ++scan.folders;
    struct Entry {
        std::string name;
        bool folder;
    };
    std::vector<Entry> entries;
    {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error)
            return;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            std::error_code statError;
            const fs::file_status link = it->symlink_status(statError);
            if (statError)
                continue;
            const bool isFolder = fs::is_directory(link);
            if (!isFolder && !EndsWith(name, ".qrv"))
                continue;
            entries.push_back(Entry{std::move(name), isFolder});
        }
    }
    // Byte order, whatever order the file system gives.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    const std::string prefix =
        folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const Entry& entry : entries) {
        const std::string path = prefix + entry.name;
        if (entry.folder) {
            struct stat info {};
            if (path != scan.excludedFolder && depth < kMaxScanDepth &&
                ::lstat(path.c_str(), &info) == 0 && info.st_dev == scan.device)
                ScanFolder(path, depth + 1, scan);
            continue;
        }
        // A file, or a link to one; a link to a folder is not entered.
        std::error_code statError;
        if (!fs::is_regular_file(fs::status(path, statError)) || statError)
            continue;
        if (path.size() > kMaxProgramPath || entry.name.size() > kMaxProgramName)
            continue;
        scan.out.push_back(QRVPROGRAMINFO{path, entry.name});
    }
}

} // namespace

std::vector<QRVPROGRAMINFO> ScanProgramList(const std::string& root,
                                            const std::string& excludedFolder)
{
    if (root.empty())
        return {};
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0)
        return {};
    try {
        Scan scan;
        scan.excludedFolder = excludedFolder;
        scan.device = info.st_dev;
        ScanFolder(root, 0, scan);
        return std::move(scan.out);
    } catch (...) {
        // Out of memory while listing: no programs rather than a part list.
        return {};
    }
}

} // namespace kiv
