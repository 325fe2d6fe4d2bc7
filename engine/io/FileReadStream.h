// A read-only stream over a file that keeps a window of the file's bytes and
// moves it only when a read leaves it. Chunked formats step back to a
// chunk's start and ask where they are many times per chunk; inside the
// window those seeks and position queries cost no system call, where a
// standard file stream asks the system every time and reads its buffer
// again after every seek.
//
// Seeks may go anywhere from 0 on, past the end too (reads there fail), as
// with a standard file stream. The end a seek from the end counts from is
// the file's size when it was opened or the window last dropped. Writes
// always fail.
//
// Threads: one thread at a time per stream. No locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

namespace corvane {

class FileReadBuffer : public std::streambuf {
public:
    static constexpr std::size_t kDefaultWindowBytes = std::size_t(64) * 1024;

    explicit FileReadBuffer(std::size_t windowBytes = kDefaultWindowBytes);
    ~FileReadBuffer() override;
    FileReadBuffer(const FileReadBuffer&) = delete;
    FileReadBuffer& operator=(const FileReadBuffer&) = delete;

    // Opens path for reading at position 0; false when it cannot be opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // Forgets the window and takes the file's size again, so that the next
    // read sees the file as it is now. The position stays.
    void Drop();

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    int64_t Position() const;
    // Points the get area at position, inside the window or (empty) outside.
    void Place(int64_t position);

    std::vector<char> window_;
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t windowStart_ = 0;  // file offset of window_[0]
    int64_t windowBytes_ = 0;  // bytes of window_ read from the file
    int64_t outside_ = 0;      // the position while the get area is empty
};

// An iostream over a FileReadBuffer (reads only).
class FileReadStream : public std::iostream {
public:
    explicit FileReadStream(const std::string& path,
                            std::size_t windowBytes = FileReadBuffer::kDefaultWindowBytes);
    bool is_open() const { return buffer_.IsOpen(); }
    void close() { buffer_.Close(); }
    void DropWindow() { buffer_.Drop(); }

private:
    FileReadBuffer buffer_;
};

} // namespace corvane
