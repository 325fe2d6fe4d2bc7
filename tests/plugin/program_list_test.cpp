// The program list scan: instrument files under the instrument folder,
// depth first, without the configured folder, hidden names or linked
// folders.
#include "plugin/ProgramList.h"

#include "plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST_F(ProgramList, RescanListsANewFile)
{
    File("A.qrv");
    EXPECT_EQ(kiv::ScanProgramList(Root(), "").size(), 1u);
    File("B.qrv");
    EXPECT_EQ(kiv::ScanProgramList(Root(), "").size(), 2u);
}

} // namespace
