/*
 * Answers folder questions with direct POSIX calls. The list method opens the folder, hands the
 * stream to a DirHandle so that every later return closes it, then reads entry by entry and
 * classifies each one relative to the open folder. isFolder follows links, while list looks at the
 * link itself first.
 */
#include "gui/browser/BrowserFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace KIVGUI {

namespace {

// Owns an open directory stream.
class DirHandle
{
public:
    explicit DirHandle(DIR* d) : dir(d) {}
    ~DirHandle()
    {
        if (dir)
            ::closedir(dir);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return dir; }

private:
    DIR* dir;
};

} // namespace

bool PosixBrowserFileSystem::isFolder(const std::string& path) const
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PosixBrowserFileSystem::list(const std::string& path, std::vector<BrowserEntry>& out) const
{
    out.clear();
    if (path.empty())
        return false;
    // O_DIRECTORY makes open fail on anything but a folder; O_CLOEXEC keeps the descriptor out of
    // programs started by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* stream = ::fdopendir(fd);
    // Until fdopendir succeeds the descriptor must be closed here; afterwards closedir closes it
    // along with the stream.
    if (!stream) {
        ::close(fd);
        return false;
    }
    DirHandle dir(stream);
    for (;;) {
        // Cleared on each pass: a null entry with errno still 0 means the end, and fstatat below
        // may have left an error there.
        errno = 0;
        const dirent* entry = readEntry(dir.get());
        if (!entry) {
            if (errno == 0)
                break; // the end
            // A read error: what was read is not the folder.
            out.clear();
            return false;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        BrowserEntry item;
        item.name = name;
        struct stat link {};
        // An entry that cannot be examined, such as one deleted meanwhile, stays in the list as
        // kOther.
        if (::fstatat(dirfd(dir.get()), entry->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
            item.kind = BrowserEntry::kOther;
        } else if (S_ISDIR(link.st_mode)) {
            item.kind = BrowserEntry::kFolder;
        } else if (S_ISREG(link.st_mode)) {
            item.kind = BrowserEntry::kFile;
        } else if (S_ISLNK(link.st_mode)) {
            // A link is never entered as a folder; a link to a regular file
            // plays as that file.
            struct stat target {};
            item.kind = ::fstatat(dirfd(dir.get()), entry->d_name, &target, 0) == 0 &&
                                S_ISREG(target.st_mode)
                            ? BrowserEntry::kFile
                            : BrowserEntry::kOther;
        } else {
            item.kind = BrowserEntry::kOther;
        }
        out.push_back(std::move(item));
    }
    return true;
}

} // namespace KIVGUI
