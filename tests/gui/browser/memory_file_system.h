// A file system held in memory for the browser's tests: folders, files and
// other items by full path. A folder lists its children in the order they
// were added, newest first, so that a test sees the browser sort them.
#pragma once

#include "gui/browser/BrowserFileSystem.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kivtest {

class MemoryFileSystem : public KIVGUI::IBrowserFileSystem
{
public:
    using Kind = KIVGUI::BrowserEntry::Kind;

    // Adds the item and every folder above it.
    void add(const std::string& path, Kind kind)
    {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && !exists(path.substr(0, slash)))
            add(path.substr(0, slash), KIVGUI::BrowserEntry::kFolder);
        if (!exists(path))
            items.emplace_back(path, kind);
    }
    void folder(const std::string& path) { add(path, KIVGUI::BrowserEntry::kFolder); }
    void file(const std::string& path) { add(path, KIVGUI::BrowserEntry::kFile); }
    // Removes the item and everything below it.
    void remove(const std::string& path)
    {
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const auto& item) {
                                       return item.first == path ||
                                              item.first.compare(0, path.size() + 1, path + "/") == 0;
                                   }),
                    items.end());
    }

    bool isFolder(const std::string& path) const override
    {
        for (const auto& item : items)
            if (item.first == path)
                return item.second == KIVGUI::BrowserEntry::kFolder;
        return path == "/";
    }
    bool list(const std::string& path, std::vector<KIVGUI::BrowserEntry>& out) const override
    {
        out.clear();
        ++lists;
        if (!isFolder(path))
            return false;
        const std::string prefix = path == "/" ? "/" : path + "/";
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            const std::string& p = it->first;
            if (p.compare(0, prefix.size(), prefix) != 0 || p.size() == prefix.size())
                continue;
            const std::string rest = p.substr(prefix.size());
            if (rest.find('/') != std::string::npos)
                continue;
            out.push_back(KIVGUI::BrowserEntry{rest, it->second});
        }
        return true;
    }

    mutable int lists = 0;

private:
    bool exists(const std::string& path) const
    {
        return std::any_of(items.begin(), items.end(),
                           [&](const auto& item) { return item.first == path; });
    }
    std::vector<std::pair<std::string, Kind>> items;
};

} // namespace kivtest
