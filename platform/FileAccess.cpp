/*
 * Serves file reads in two ways: from POSIX descriptors, and from byte vectors held in a map. The
 * descriptor version has no state of its own and so takes no lock; the map version guards its
 * contents, handles and counters with one mutex. In both, a handle from Open goes to ReadAt until
 * Close, and a read that cannot be filled completely returns false.
 */
#include "platform/FileAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivplatform {

namespace {

class PosixFiles : public IFileAccess {
public:
    Handle Open(const std::string& path) override
    {
        int fd;
        do {
            // O_CLOEXEC keeps the descriptor out of programs the process starts. A signal can
            // interrupt the call, which is then simply repeated.
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? kInvalidHandle : fd;
    }

    void Close(Handle handle) override
    {
        if (handle >= 0)
            ::close(handle);
    }

    bool ReadAt(Handle handle, int64_t offset, void* dst, size_t count, bool uncached) override
    {
        if (handle < 0 || offset < 0)
            return false;
        auto* out = static_cast<unsigned char*>(dst);
        size_t done = 0;
        while (done < count) {
            // pread takes its offset as an argument and leaves the descriptor's own position
            // alone, so threads can share a handle. If 60 of 100 bytes arrive, the next turn asks
            // for 40 at offset + 60.
            const ssize_t got = ::pread(handle, out + done, count - done, off_t(offset + int64_t(done)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;  // error, or the file ends before the range does
            done += size_t(got);
        }
        // A length of 0 would mean "to the end of the file" here, so an empty read must not reach
        // this call.
        if (uncached && count > 0)
            ::posix_fadvise(handle, off_t(offset), off_t(count), POSIX_FADV_DONTNEED);
        // On false, dst may already hold the bytes read before the failure.
        return done == count;
    }

    bool FileSize(const std::string& path, int64_t& size) override
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        size = int64_t(st.st_size);
        return true;
    }

    void DropCache(const std::string& path) override
    {
        // Pages not yet written to disk are not dropped, hence the sync before the advice; its
        // length 0 covers the file to its end.
        const Handle fd = Open(path);
        if (fd < 0)
            return;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        Close(fd);
    }
};

} // namespace

IFileAccess& SystemFiles()
{
    static PosixFiles files;
    return files;
}

void MemoryFiles::Put(const std::string& path, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> hold(lock_);
    files_[path] = std::move(bytes);
}

void MemoryFiles::Remove(const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock_);
    files_.erase(path);
}

void MemoryFiles::FailNextReads(int count)
{
    std::lock_guard<std::mutex> hold(lock_);
    failReads_ = count;
}

IFileAccess::Handle MemoryFiles::Open(const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (files_.find(path) == files_.end())
        return kInvalidHandle;
    const Handle h = next_++;
    // The handle remembers the path, not the bytes: a later Put changes what it reads, and after
    // Remove its reads fail although it still counts as open.
    open_[h] = path;
    return h;
}

void MemoryFiles::Close(Handle handle)
{
    std::lock_guard<std::mutex> hold(lock_);
    open_.erase(handle);
}

bool MemoryFiles::ReadAt(Handle handle, int64_t offset, void* dst, size_t count, bool uncached)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Counted before any check, so failed reads are included.
    ++reads_;
    if (uncached)
        ++uncachedReads_;
    if (failReads_ > 0) {
        --failReads_;
        return false;
    }
    auto h = open_.find(handle);
    if (h == open_.end() || offset < 0)
        return false;
    auto f = files_.find(h->second);
    if (f == files_.end())
        return false;
    const std::vector<uint8_t>& bytes = f->second;
    if (count == 0)
        return true;
    // Testing the offset first keeps the subtraction from wrapping. With 10 bytes and offset 8, a
    // count of 2 passes and 3 fails.
    if (uint64_t(offset) > bytes.size() || count > bytes.size() - size_t(offset))
        return false;
    if (count > 0)
        std::memcpy(dst, bytes.data() + offset, count);
    return true;
}

bool MemoryFiles::FileSize(const std::string& path, int64_t& size)
{
    std::lock_guard<std::mutex> hold(lock_);
    auto f = files_.find(path);
    if (f == files_.end())
        return false;
    size = int64_t(f->second.size());
    return true;
}

int MemoryFiles::OpenHandles() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return int(open_.size());
}

int MemoryFiles::UncachedReads() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return uncachedReads_;
}

int MemoryFiles::Reads() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return reads_;
}

} // namespace kivplatform
