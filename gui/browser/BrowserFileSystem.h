// What the sample browser needs of the file system: whether a path names a
// folder, and the direct children of a folder with their kind. Names are
// bytes as the file system holds them; nothing is converted.
//
// UI thread only (the browser reads folders inside its UI callbacks).
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

namespace KIVGUI {

struct BrowserEntry
{
    enum Kind
    {
        kFolder, // a real folder; a symbolic link to one is never entered
        kFile,   // a regular file, or a link to one
        kOther,  // anything else (devices, pipes, sockets, dangling links)
    };
    std::string name;
    Kind kind = kOther;
};

class IBrowserFileSystem
{
public:
    virtual ~IBrowserFileSystem() = default;
    // Whether path names an existing folder (a link to a folder counts, so
    // that a sample folder configured through a link works).
    virtual bool isFolder(const std::string& path) const = 0;
    // The direct children of the folder at path, in any order, "." and ".."
    // left out; false (and nothing in out) when it cannot be read.
    virtual bool list(const std::string& path, std::vector<BrowserEntry>& out) const = 0;
};

// The real file system through POSIX calls; every descriptor it opens is
// closed before it returns. A folder whose reading fails part-way lists as
// unreadable, never as the shorter list read until then.
class PosixBrowserFileSystem : public IBrowserFileSystem
{
public:
    // How the entries of an open folder are read: readdir's contract (null
    // at the end; null with errno set when reading fails).
    using ReadEntry = dirent* (*)(DIR*);

    explicit PosixBrowserFileSystem(ReadEntry readEntry = ::readdir) : readEntry(readEntry) {}

    bool isFolder(const std::string& path) const override;
    bool list(const std::string& path, std::vector<BrowserEntry>& out) const override;

private:
    ReadEntry readEntry;
};

} // namespace KIVGUI
