// The browser on the real file system in a scratch folder: what each kind
// of item lists as, links never entered as folders, names kept as bytes,
// and no directory descriptor left open on any path of a scan, including
// the target folder vanishing in the middle of one.
#include "gui/browser/browser_fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace kivtest;
namespace fsys = std::filesystem;
using Strings = std::vector<std::string>;

class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/kiv_browser_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        root = made ? made : "";
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        fsys::permissions(root + "/locked", fsys::perms::owner_all, ec);
        fsys::remove_all(root, ec);
    }
    void file(const std::string& rel)
    {
        fsys::create_directories(fsys::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << "x";
    }
    std::string root;
};

TEST(PosixBrowserFileSystem, ListsEachKindAndNeverEntersALink)
{
    ScratchFolder s;
    ASSERT_FALSE(s.root.empty());
    s.file("kick.wav");
    s.file("Sub/inner.wav");
    fsys::create_directory_symlink(s.root + "/Sub", s.root + "/LinkToSub");
    fsys::create_symlink(s.root + "/kick.wav", s.root + "/link.wav");
    fsys::create_symlink(s.root + "/missing.wav", s.root + "/dangling.wav");
    ASSERT_EQ(::mkfifo((s.root + "/pipe.wav").c_str(), 0600), 0);
    s.file("raw\xFF.wav");

    PosixBrowserFileSystem fs;
    std::vector<BrowserEntry> entries;
    ASSERT_TRUE(fs.list(s.root, entries));
    std::map<std::string, BrowserEntry::Kind> kinds;
    for (const auto& e : entries)
        kinds[e.name] = e.kind;
    const std::map<std::string, BrowserEntry::Kind> expected = {
        {"kick.wav", BrowserEntry::kFile},       {"Sub", BrowserEntry::kFolder},
        {"LinkToSub", BrowserEntry::kOther},     {"link.wav", BrowserEntry::kFile},
        {"dangling.wav", BrowserEntry::kOther},  {"pipe.wav", BrowserEntry::kOther},
        {"raw\xFF.wav", BrowserEntry::kFile},
    };
    EXPECT_EQ(kinds, expected);
    EXPECT_TRUE(fs.isFolder(s.root + "/LinkToSub")) << "a sample folder may be a link";
    EXPECT_FALSE(fs.isFolder(s.root + "/kick.wav"));
    EXPECT_FALSE(fs.isFolder(""));
    EXPECT_FALSE(fs.list(s.root + "/kick.wav", entries));
    EXPECT_TRUE(entries.empty());
}

// Reads the real entries until failAfter of them came, then fails as a
// disk read error does.
thread_local int failAfter = 0;
thread_local int entriesRead = 0;
dirent* readThenFail(DIR* dir)
{
    if (entriesRead == failAfter) {
        errno = EIO;
        return nullptr;
    }
    ++entriesRead;
    return ::readdir(dir);
}

std::size_t openDescriptors()
{
    return static_cast<std::size_t>(
        std::distance(fsys::directory_iterator("/proc/self/fd"), fsys::directory_iterator{}));
}

// Mended: a folder whose reading failed part-way listed as the entries read
// until then, reported as the whole folder.
TEST(PosixBrowserFileSystem, AReadErrorPartWayListsTheFolderAsUnreadable)
{
    ScratchFolder s;
    ASSERT_FALSE(s.root.empty());
    for (int i = 0; i < 6; ++i)
        s.file("s" + std::to_string(i) + ".wav");
    PosixBrowserFileSystem fs(readThenFail);
    const std::size_t descriptors = openDescriptors();
    for (int after : {0, 3}) {
        SCOPED_TRACE(after);
        failAfter = after;
        entriesRead = 0;
        std::vector<BrowserEntry> entries{{"stale.wav", BrowserEntry::kFile}};
        EXPECT_FALSE(fs.list(s.root, entries));
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(openDescriptors(), descriptors);
    }
    // Read to its end, the same folder lists whole.
    failAfter = 100;
    entriesRead = 0;
    std::vector<BrowserEntry> entries;
    EXPECT_TRUE(fs.list(s.root, entries));
    EXPECT_EQ(entries.size(), 6u);
}

class RealBrowser : public BrowserTest
{
protected:
    PosixBrowserFileSystem posix;
};

TEST_F(RealBrowser, TheTreeOfARealFolderAndItsLinks)
{
    ScratchFolder s;
    s.file("b.wav");
    s.file("A/a.wav");
    fsys::create_directory_symlink(s.root, s.root + "/Loop");
    fsys::create_symlink(s.root + "/b.wav", s.root + "/alias.wav");
    model = std::make_unique<QRVDataBrowserMgr>(&owner, nullptr);
    owner.model = model.get();
    build(s.root.c_str());
    EXPECT_EQ(shown(), (Strings{"+Samples", "A", "alias.wav", "b.wav"}))
        << "a link to a folder is not a folder";
    toggle("A");
    std::string path;
    model->GetPathFromID(row("a.wav")->id, path);
    EXPECT_EQ(path, s.root + "/A/a.wav");
}

// Wraps the real file system; the target folder answers as a folder only
// so many more times (-1: always), then is gone, as when another program
// removes it while the browser is being built.
class VanishingTarget : public IBrowserFileSystem
{
public:
    bool isFolder(const std::string& path) const override
    {
        if (path == target) {
            ++targetChecks;
            if (answers == 0)
                return false;
            if (answers > 0)
                --answers;
        }
        return real.isFolder(path);
    }
    bool list(const std::string& path, std::vector<BrowserEntry>& out) const override
    {
        return real.list(path, out);
    }
    PosixBrowserFileSystem real;
    std::string target;
    mutable int answers = -1;
    mutable int targetChecks = 0;
};

// Mended: a scan that stopped because the target folder could not be
// resolved returned with its folder listing still open.
TEST_F(RealBrowser, NoScanLeavesADescriptorOpen)
{
    ScratchFolder s;
    for (int i = 0; i < 12; ++i)
        s.file("A/Sub/s" + std::to_string(i) + ".wav");
    s.file("A/a.wav");
    s.file("locked/l.wav");
    fsys::permissions(s.root + "/locked", fsys::perms::none);

    VanishingTarget fs;
    fs.target = s.root + "/A/Sub";
    model = std::make_unique<QRVDataBrowserMgr>(&owner, &fs);
    owner.model = model.get();
    const int before = openDescriptors();
    build(s.root.c_str());
    toggle("A");
    toggle("Sub");
    ASSERT_EQ(model->getTargetPath(), fs.target);
    for (int round = 0; round < 5; ++round) {
        fs.answers = 1; // there when the build starts, gone when it is scanned
        build(s.root.c_str());
        EXPECT_EQ(shown(), (Strings{"+Samples"}));
    }
    fs.answers = -1;
    build(s.root.c_str());
    EXPECT_EQ(shown(), (Strings{"+Samples", "+A", "+Sub", "s0.wav", "s1.wav", "s10.wav", "s11.wav",
                                "s2.wav", "s3.wav", "s4.wav", "s5.wav", "s6.wav", "s7.wav",
                                "s8.wav", "s9.wav", "a.wav", "locked"}));
    toggle("locked"); // a folder that cannot be read
    toggle("locked");
    build((s.root + "/A/a.wav").c_str()); // a file as the sample folder
    build("/no/such/folder");
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
