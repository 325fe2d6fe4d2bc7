// Positioned reads of whole files by path, the way the disk streamer needs
// them: open a file, read a byte range at an offset, close it. Paths are
// taken as their bytes (no character-set conversion), so any name the file
// system holds can be opened.
//
// A read either delivers every byte asked for or fails: a short read (the
// file ended, or shrank) is a failure, never a partial success. An
// "uncached" read asks the system to drop the pages it just read from its
// cache afterwards, so one-off reads (preloads, offline rendering) do not
// push the pages that the reader thread streams out of memory.
//
// Threads: any thread. An implementation is safe to call from several
// threads at once; one handle may be read from one thread while another
// opens or closes other handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kivplatform {

class IFileAccess {
public:
    using Handle = int;
    static constexpr Handle kInvalidHandle = -1;

    virtual ~IFileAccess() = default;

    // kInvalidHandle when the file cannot be opened for reading.
    virtual Handle Open(const std::string& path) = 0;
    // A handle that is not open is ignored.
    virtual void Close(Handle handle) = 0;
    // Reads exactly count bytes at offset into dst; false when the handle is
    // not open, the offset is negative, or fewer bytes than asked are there.
    virtual bool ReadAt(Handle handle, int64_t offset, void* dst, size_t count, bool uncached) = 0;
    // The file's length in bytes; false when there is no such regular file.
    virtual bool FileSize(const std::string& path, int64_t& size) = 0;
    // Asks the system to drop the file's pages from its cache (best effort;
    // nothing happens where that is not permitted). Used before measuring.
    virtual void DropCache(const std::string& path) = 0;
};

// The real files, through open, pread and posix_fadvise. Process-wide.
IFileAccess& SystemFiles();

// Files held in memory, for tests. Reads can be made to fail.
class MemoryFiles : public IFileAccess {
public:
    void Put(const std::string& path, std::vector<uint8_t> bytes);
    void Remove(const std::string& path);
    // The next `count` reads fail (as a read error would).
    void FailNextReads(int count);

    Handle Open(const std::string& path) override;
    void Close(Handle handle) override;
    bool ReadAt(Handle handle, int64_t offset, void* dst, size_t count, bool uncached) override;
    bool FileSize(const std::string& path, int64_t& size) override;
    void DropCache(const std::string&) override {}

    int OpenHandles() const;
    int UncachedReads() const;
    int Reads() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<Handle, std::string> open_;
    Handle next_ = 3;
    int failReads_ = 0;
    int reads_ = 0;
    int uncachedReads_ = 0;
};

} // namespace kivplatform
