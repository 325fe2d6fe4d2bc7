/*
 * Serves reads from one window of file bytes, refilled with pread at an explicit offset, so the
 * descriptor's own position plays no part. Place is the one spot that sets the get area: a
 * position inside the window gets pointers into it, any other gets an empty area and is kept in
 * outside_. A seek therefore only moves pointers or records a number, and the file is not read
 * until underflow finds the area empty.
 */
#include "engine/io/FileReadStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

int64_t SizeOf(int fd)
{
    struct stat info{};
    // A failed fstat counts as an empty file, so seeks from the end then count from 0.
    if (fstat(fd, &info) != 0 || info.st_size < 0)
        return 0;
    return int64_t(info.st_size);
}

} // namespace

// A window of zero bytes is raised to one, since a zero-length pread returns 0 and would look like
// the end of the file.
FileReadBuffer::FileReadBuffer(std::size_t windowBytes) : window_(windowBytes > 0 ? windowBytes : 1)
{
    Place(0);
}

FileReadBuffer::~FileReadBuffer()
{
    Close();
}

bool FileReadBuffer::Open(const std::string& path)
{
    Close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    fd_ = fd;
    size_ = SizeOf(fd_);
    windowStart_ = windowBytes_ = 0;
    Place(0);
    return true;
}

void FileReadBuffer::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = 0;
    windowStart_ = windowBytes_ = 0;
    Place(0);
}

void FileReadBuffer::Drop()
{
    // Taken before the window fields are reset, because Position adds windowStart_ to the
    // pointer's offset.
    const int64_t position = Position();
    windowStart_ = windowBytes_ = 0;
    if (fd_ >= 0)
        size_ = SizeOf(fd_);
    Place(position);
}

int64_t FileReadBuffer::Position() const
{
    if (eback() == nullptr)
        return outside_;
    return windowStart_ + int64_t(gptr() - eback());
}

void FileReadBuffer::Place(int64_t position)
{
    // With windowStart_ 4096 and windowBytes_ 100, position 4100 gets the pointer base + 4, while
    // 4196 is already outside.
    if (windowBytes_ > 0 && position >= windowStart_ && position < windowStart_ + windowBytes_) {
        char* base = window_.data();
        setg(base, base + (position - windowStart_), base + windowBytes_);
    } else {
        setg(nullptr, nullptr, nullptr);
        outside_ = position;
    }
}

FileReadBuffer::int_type FileReadBuffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // After a window is read to its end, this is windowStart_ + windowBytes_, so the next window
    // begins right behind the old one.
    const int64_t position = Position();
    Place(position);
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (fd_ < 0)
        return traits_type::eof();
    // A new window from the position on.
    ssize_t got;
    do {
        got = ::pread(fd_, window_.data(), window_.size(), off_t(position));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // At the end of the file or on an error the window is emptied but the position is kept, so
        // a later call tries the same offset again.
        windowStart_ = windowBytes_ = 0;
        Place(position);
        return traits_type::eof();
    }
    windowStart_ = position;
    windowBytes_ = int64_t(got);
    Place(position);
    return traits_type::to_int_type(*gptr());
}

FileReadBuffer::pos_type FileReadBuffer::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which)
{
    const pos_type failed = pos_type(off_type(-1));
    if (fd_ < 0 || !(which & std::ios_base::in))
        return failed;
    int64_t from = 0;
    if (dir == std::ios_base::cur)
        from = Position();
    else if (dir == std::ios_base::end)
        from = size_;
    else if (dir != std::ios_base::beg)
        return failed;
    int64_t to = 0;
    // An overflowing or negative target fails before Place, which leaves the old position in
    // force.
    if (__builtin_add_overflow(from, int64_t(offset), &to) || to < 0)
        return failed;
    Place(to);
    return pos_type(off_type(to));
}

FileReadBuffer::pos_type FileReadBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

FileReadStream::FileReadStream(const std::string& path, std::size_t windowBytes)
    : std::iostream(nullptr), buffer_(windowBytes)
{
    // The base is constructed before buffer_, so it starts with a null buffer and gets the real
    // one here. This call also clears the stream's error state, so it must come before the failbit
    // is set.
    rdbuf(&buffer_);
    if (!buffer_.Open(path))
        setstate(std::ios_base::failbit);
}

} // namespace corvane
