// The 32-bit build's own file-system calls on a folder of the file system
// the build folder lies on: the browser's listing, the program scan, the
// editor's instrument folder, and the size and a read past 2 GiB of a
// sparse file. A file system whose directory offsets or inode numbers do
// not fit 32 bits (ext4's hashed directories give 63-bit offsets) makes a
// 32-bit readdir without large-file support fail with EOVERFLOW, and stat
// of a file past 2 GiB likewise. The folder is given as the only argument.
#include "gui/browser/BrowserFileSystem.h"
#include "gui/editor/InstrumentFiles.h"
#include "platform/FileAccess.h"
#include "plugin/ProgramList.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string gBase;

struct RawEntry
{
    std::uint64_t inode;
    std::int64_t offset;
    std::string name;
};

// The folder's entries as the kernel gives them (getdents64), untouched by
// the C library's 32-bit structures.
std::vector<RawEntry> rawEntries(const std::string& folder)
{
    std::vector<RawEntry> out;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            std::uint64_t inode = 0;
            std::int64_t offset = 0;
            unsigned short length = 0;
            std::memcpy(&inode, buffer + at, 8);
            std::memcpy(&offset, buffer + at + 8, 8);
            std::memcpy(&length, buffer + at + 16, 2);
            out.push_back({inode, offset, buffer + at + 19});
            at += length;
        }
    }
    ::close(fd);
    return out;
}

class LargeFileSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(gBase.empty()) << "usage: file_system_i386 FOLDER";
        std::string pattern = gBase + "/kiv_fs_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::filesystem::create_directories(root + "/Kit");
        for (const char* name : {"Kit/Snare.qrv", "Kit/Kick.qrv", "Kit/notes.txt", "Kit/Clap.wav"})
            std::ofstream(root + "/" + name) << "x";
        std::filesystem::create_directories(root + "/Loops");
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
    // Says what the file system gives, and whether it is what the test is for.
    bool wideNumbers(const std::string& folder)
    {
        std::uint64_t maxInode = 0;
        std::int64_t maxOffset = 0;
        for (const RawEntry& e : rawEntries(folder)) {
            maxInode = std::max(maxInode, e.inode);
            maxOffset = std::max(maxOffset, e.offset);
        }
        std::printf("%s: largest inode number %llu, largest directory offset %lld\n",
                    folder.c_str(), static_cast<unsigned long long>(maxInode),
                    static_cast<long long>(maxOffset));
        return maxInode > 0xFFFFFFFFull || maxOffset > 0x7FFFFFFFll;
    }
    std::string root;
};

TEST_F(LargeFileSystem, FoldersListWhereTheirNumbersDoNotFit32Bits)
{
    if (!wideNumbers(root) || !wideNumbers(root + "/Kit"))
        GTEST_SKIP() << "this file system gives inode numbers and directory offsets that fit "
                        "32 bits; nothing here would overflow";

    KIVGUI::PosixBrowserFileSystem browser;
    std::vector<KIVGUI::BrowserEntry> entries;
    ASSERT_TRUE(browser.list(root + "/Kit", entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Clap.wav", "Kick.qrv", "Snare.qrv", "notes.txt"}));
    ASSERT_TRUE(browser.list(root, entries));
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(browser.isFolder(root + "/Loops"));

    const auto programs = kiv::ScanProgramList(root + "/", "");
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].fileName, "Kick.qrv");
    EXPECT_EQ(programs[1].fileName, "Snare.qrv");

    kiveditor::InstrumentFiles files;
    files.setCurFileIndexInPath(root + "/Kit/Snare.qrv");
    EXPECT_EQ(files.files().size(), 2u);
    EXPECT_EQ(files.currentIndex(), 1);
}

TEST_F(LargeFileSystem, AFilePast2GiBHasItsSizeAndReadsAtItsEnd)
{
    const std::string path = root + "/Long.wav";
    const std::int64_t size = 3ll << 30;
    // Made with the explicit 64-bit calls, whatever the build's own are.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_LARGEFILE, 0600);
    ASSERT_GE(fd, 0);
    const char mark = 'K';
    const bool written = ::ftruncate64(fd, size) == 0 && ::pwrite64(fd, &mark, 1, size - 1) == 1;
    ::close(fd);
    if (!written)
        GTEST_SKIP() << "this file system takes no sparse file of 3 GiB";

    kivplatform::IFileAccess& files = kivplatform::SystemFiles();
    std::int64_t found = 0;
    ASSERT_TRUE(files.FileSize(path, found));
    EXPECT_EQ(found, size);
    const auto handle = files.Open(path);
    char read = 0;
    ASSERT_TRUE(files.ReadAt(handle, size - 1, &read, 1, false));
    EXPECT_EQ(read, mark);
    files.Close(handle);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        gBase = argv[1];
    return RUN_ALL_TESTS();
}
