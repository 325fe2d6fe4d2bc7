// The program list scan: instrument files under the instrument folder,
// depth first in byte order of the names, without the configured folder,
// hidden names, linked folders or folders on another file system, and
// bounded in depth and in folders read.
#include "plugin/ProgramList.h"

#include "plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

using namespace kivtest;

namespace {

std::vector<std::string> Names(const std::vector<QRVPROGRAMINFO>& list)
{
    std::vector<std::string> names;
    for (const auto& p : list)
        names.push_back(p.fileName);
    return names;
}

class ProgramList : public ::testing::Test {
protected:
    void File(const fs::path& relative)
    {
        fs::create_directories((root() / relative).parent_path());
        std::ofstream(root() / relative) << "x";
    }
    fs::path root() const { return scratch.root / "Kiv"; }
    std::string Root() const { return root().string() + "/"; }
    ScratchFolder scratch;
};

TEST_F(ProgramList, ListsInstrumentFilesDepthFirstWithFullPaths)
{
    File("A.qrv");
    File("Sub/B.qrv");
    File("Sub/Deeper/C.qrv");
    File("Z.qrv");
    const auto list = kiv::ScanProgramList(Root(), "");
    std::vector<std::string> names = Names(list);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.qrv", "B.qrv", "C.qrv", "Z.qrv"}));
    for (const auto& p : list)
        EXPECT_TRUE(fs::exists(p.path)) << p.path;
    // A folder's files come together, right where the folder was met.
    const std::vector<std::string> order = Names(list);
    const auto at = [&](const char* n) {
        return std::find(order.begin(), order.end(), n) - order.begin();
    };
    EXPECT_EQ(std::abs(at("B.qrv") - at("C.qrv")), 1);
}

TEST_F(ProgramList, TakesOnlyVisibleLowerCaseInstrumentFiles)
{
    File("Kit.qrv");
    File("Kit2.QRV");
    File(".Hidden.qrv");
    File("notes.txt");
    File(".hidden/In.qrv");
    fs::create_directories(root() / "Folder.qrv");
    EXPECT_EQ(Names(kiv::ScanProgramList(Root(), "")), (std::vector<std::string>{"Kit.qrv"}));
}

TEST_F(ProgramList, LeavesOutTheConfiguredFolderAndLinkedFolders)
{
    File("Top.qrv");
    File("Samples/Inside.qrv");
    File("Other/Kept.qrv");
    fs::create_directory_symlink(root(), root() / "Loop");
    fs::create_symlink(root() / "Top.qrv", root() / "Linked.qrv");
    auto names = Names(kiv::ScanProgramList(Root(), root().string() + "/Samples"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Kept.qrv", "Linked.qrv", "Top.qrv"}));
    // A configured line ending with "/" makes the folder itself the root.
    names = Names(kiv::ScanProgramList(root().string() + "/Samples/", root().string() + "/Samples/"));
    EXPECT_EQ(names, (std::vector<std::string>{"Inside.qrv"}));
}

TEST_F(ProgramList, MissingOrEmptyRootGivesNoPrograms)
{
    EXPECT_TRUE(kiv::ScanProgramList("", "").empty());
    EXPECT_TRUE(kiv::ScanProgramList(Root() + "missing/", "").empty());
}

TEST_F(ProgramList, EachFolderIsTakenInByteOrderOfItsNames)
{
    // Made in the reverse of the order expected, so neither the order of
    // making nor a file system's own order gives the list by chance.
    const std::vector<std::string> expected = {
        "1.qrv", "B.qrv", "Drums/a.qrv", "Drums/b.qrv", "Drums/\xc3\xa9.qrv", "Z.qrv",
        "a.qrv", "b.qrv", "c/x.qrv", "z.qrv", "\xc3\x89.qrv"};
    for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        File(*it);
    std::vector<std::string> got;
    for (const auto& p : kiv::ScanProgramList(Root(), ""))
        got.push_back(p.path.substr(Root().size()));
    EXPECT_EQ(got, expected);
}

TEST_F(ProgramList, GoesAtMostEightFoldersDeep)
{
    // L0.qrv in the root, Lk.qrv k folders below it.
    std::string folder;
    for (int k = 0; k <= kiv::kMaxScanDepth + 2; ++k) {
        File(folder + "L" + std::to_string(k) + ".qrv");
        folder += "d/";
    }
    std::vector<std::string> expected;
    for (int k = 0; k <= kiv::kMaxScanDepth; ++k)
        expected.push_back("L" + std::to_string(k) + ".qrv");
    EXPECT_EQ(Names(kiv::ScanProgramList(Root(), "")), expected);
}

TEST_F(ProgramList, StopsAfterABoundedNumberOfFolders)
{
    // More sub-folders than the scan reads, one instrument in each; the
    // root is the first folder read.
    const int folders = kiv::kMaxScanFolders + 5;
    char name[32];
    for (int i = 0; i < folders; ++i) {
        std::snprintf(name, sizeof name, "f%05d/p.qrv", i);
        File(name);
    }
    const auto list = kiv::ScanProgramList(Root(), "");
    ASSERT_EQ(list.size(), size_t(kiv::kMaxScanFolders - 1));
    std::snprintf(name, sizeof name, "f%05d/p.qrv", kiv::kMaxScanFolders - 2);
    EXPECT_EQ(list.back().path, Root() + name);
}

TEST_F(ProgramList, StaysOnTheFileSystemItStartsOn)
{
    // /dev/shm is a file system of its own under /dev on Linux.
    struct stat dev {}, shm {};
    if (::stat("/dev", &dev) != 0 || ::stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no file system of its own at /dev/shm";
    std::string pattern = "/dev/shm/kiv-scan-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path other = pattern;
    std::ofstream(other / "Elsewhere.qrv") << "x";
    // Started there it is found; from /dev it lies on another file system.
    EXPECT_EQ(Names(kiv::ScanProgramList(other.string() + "/", "")),
              (std::vector<std::string>{"Elsewhere.qrv"}));
    for (const auto& p : kiv::ScanProgramList("/dev/", ""))
        EXPECT_NE(p.fileName, "Elsewhere.qrv") << p.path;
    std::error_code ec;
    fs::remove_all(other, ec);
}

TEST_F(ProgramList, RescanListsANewFile)
{
    File("A.qrv");
    EXPECT_EQ(kiv::ScanProgramList(Root(), "").size(), 1u);
    File("B.qrv");
    EXPECT_EQ(kiv::ScanProgramList(Root(), "").size(), 2u);
}

} // namespace
