// Instrument files from the editor: the folder's ".qrv" files in natural
// order, Next and Up wrapping, the index kept inside the list after a
// rescan, loading a file (made the host's program without loading it
// twice), and saving through the safe writer with its failures reported
// and nothing changed.
#include "gui/editor/InstrumentFiles.h"

#include "plugin/editor/dialog_script.h"
#include "plugin/editor/plugin_kit.h"
#include "gui/editor/EditorSeam.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace kivtest;
using kiveditor::InstrumentFiles;
using kiveditor::SaveResult;

// Pairs that differ are mostly checked in both directions, so a comparison that answered true both
// ways would be caught. The pair of equal names must give false, since a sort needs a strict order
// in which nothing comes before itself.
TEST(NumericalSort, NamesSortAsPeopleReadThem)
{
    struct Case {
        const char *a, *b;
        bool before;
    };
    // Digit runs compare as numbers: "a010" counts as 10 and so follows "a9", while "a007" counts
    // as 7 and precedes "a10". The full-width A case is written as two adjacent literals because a
    // hex escape takes every hex digit after it and would swallow the 2.
    const Case cases[] = {
        {"/k/kit 2.qrv", "/k/Kit 10.qrv", true},
        {"/k/Kit 10.qrv", "/k/kit 2.qrv", false},
        {"a9", "a10", true},
        {"a010", "a9", false},            // digits by value
        {"a007", "a10", true},            // leading zeros count for nothing
        {"a10", "a007", false},
        {"Snare", "snare 1", true},       // a prefix first
        {"B", "a", false},                // case does not count...
        {"Kit", "kit", true},             // ...until the names are equal that way: bytes decide
        {"kit", "Kit", false},
        {"x", "x", false},
        {"\xEF\xBC\xA2", "a", false},     // full-width B reads as b
        {"\xEF\xBC\xA1" "2", "a10", true},  // full-width A then 2
        {"k\xFF", "k\xFE", false},        // bytes that are not UTF-8 keep an order
    };
    for (const Case& c : cases)
        EXPECT_EQ(kiveditor::numerical_sort(c.a, c.b), c.before) << c.a << " / " << c.b;
}

// GoogleTest makes a new fixture object for each test, so every test works through a ScratchFolder
// object of its own.
class FolderTest : public ::testing::Test {
protected:
    // Makes a one-byte file and returns its full path. The temporary stream closes at the end of
    // its statement, so the file is complete on return. It creates no folders: a name such as
    // "sub/Deep.qrv" needs "sub" to be there first.
    std::string Touch(const std::string& name)
    {
        const std::string path = (dir.root / name).string();
        std::ofstream(path) << "x";
        return path;
    }
    // Ends in a slash, because that is the form in which InstrumentFiles::folder() gives the path.
    std::string Folder() const { return dir.root.string() + "/"; }
    ScratchFolder dir;
};

TEST_F(FolderTest, OnlyTheFolderOwnQrvFilesAreListedInNaturalOrder)
{
    // Byte order would put "Kit 10" first, as 'K' sorts before 'k' and '1' before '2'. Only the
    // natural order gives the {two, ten} expected below, and with it index 1 for the file passed
    // in.
    const std::string ten = Touch("Kit 10.qrv");
    const std::string two = Touch("kit 2.qrv");
    Touch("Notes.txt");
    Touch("Caps.QRV");
    Touch("almost.qrv.bak");
    // A folder whose name ends in ".qrv" must be left out as well, so the extension alone does not
    // make an entry.
    std::filesystem::create_directories(dir.root / "Folder.qrv");
    std::filesystem::create_directories(dir.root / "sub");
    Touch("sub/Deep.qrv");
    InstrumentFiles files;
    files.setCurFileIndexInPath(ten);
    EXPECT_EQ(files.folder(), Folder());
    EXPECT_EQ(files.files(), (std::vector<std::string>{two, ten}));
    EXPECT_EQ(files.currentIndex(), 1);

    // With a folder that does not exist the list is empty and the index is 0, which then points at
    // no entry. step() has to return an empty optional instead of reading the list at that index.
    InstrumentFiles missing;
    missing.setCurFileIndexInPath("/no/such/folder/Kit.qrv");
    EXPECT_TRUE(missing.files().empty());
    EXPECT_EQ(missing.currentIndex(), 0);
    EXPECT_FALSE(missing.step(1).has_value());
}

TEST_F(FolderTest, NextAndUpWrapAtTheEnds)
{
    const std::string a = Touch("a.qrv"), b = Touch("b.qrv"), c = Touch("c.qrv");
    InstrumentFiles files;
    files.setCurFileIndexInPath(c);
    // step() moves the index as well as returning the path, so these calls build on each other:
    // from 2 forward to 0, back to 2, then to 1.
    EXPECT_EQ(files.step(+1), a) << "Next at the last loads the first";
    EXPECT_EQ(files.step(-1), c) << "Up at the first loads the last";
    EXPECT_EQ(files.step(-1), b);
    EXPECT_EQ(files.currentIndex(), 1);
}

TEST_F(FolderTest, ARescanBringsTheIndexBackIntoTheList)
{
    Touch("a.qrv");
    Touch("b.qrv");
    const std::string c = Touch("c.qrv");
    InstrumentFiles files;
    files.setCurFileIndexInPath(c);
    ASSERT_EQ(files.currentIndex(), 2);
    // Two of the three files go while the index is still 2, which lies past the end of the
    // one-entry list that the rescan finds.
    std::filesystem::remove(c);
    std::filesystem::remove(dir.root / "b.qrv");
    files.fill("", false);
    ASSERT_EQ(files.files().size(), 1u);
    EXPECT_EQ(files.currentIndex(), 0);
    // In a list of one, a step wraps round to the same file.
    EXPECT_EQ(files.step(+1), files.files()[0]);
}

// Counts what the instrument hands its editor.
struct CountingEditor : IShellEditor {
    void SetSynths(const std::list<corvane::Synth*>&) override {}
    void BuildZoneList() override { ++builds; }
    void ClearZoneList() override {}
    void SetCurFileIndexFromProgram(int) override { ++programSelections; }
    void refreshDisplay(int) override {}
    void setPad(long, const corvane::MidiMessage&, float) override {}
    void UpdateKeyboard(const corvane::MidiMessage&) override {}
    void PostGUIUpdate(int, const corvane::MidiMessage&) override {}
    void setParameter(int, float) override {}
    float GetParameter(int) override { return 0.0f; }
    // The two counters tell a finished load, which rebuilds the zone list, from a program change
    // passed back to the editor.
    int builds = 0;
    int programSelections = 0;
};

const std::vector<KitZone> kOneZone = {{"A.wav", 24, 24, 11}};

TEST(LoadInstrument, TheLoadedFileBecomesTheHostProgramWithoutASecondLoad)
{
    PluginKit kit(kOneZone);
    // A second instrument file, listed after Kit.qrv.
    const std::string other = (kit.world.content / "Other.qrv").string();
    // The copy is made after the instrument object has been created, so the program list needs the
    // rescan below to hold it. "Other" sorts after "Kit" and becomes program 1.
    std::filesystem::copy_file(kit.kitPath, other);
    kit.plugin->ScanAndAddFilesToList();
    ASSERT_EQ(kit.plugin->GetProgramList().size(), 2u);
    ASSERT_EQ(kit.plugin->getProgramNumber(), 0);
    CountingEditor editor;
    // Attached only after the rescan, so the counts cover the load alone.
    kit.plugin->SetShellEditor(&editor);
    ASSERT_TRUE(kiveditor::loadInstrument(kit.plugin->EditorHost(), other));
    // One build shows that making the file the host's program did not load it again.
    EXPECT_EQ(editor.builds, 1);
    EXPECT_EQ(editor.programSelections, 0);
    EXPECT_EQ(kit.plugin->getProgramNumber(), 1);
    EXPECT_EQ(std::string(kit.plugin->getFileName()), other);
    EXPECT_TRUE(kit.plugin->IsReady());
    // The editor is a local declared after the kit and is destroyed first, so the instrument must
    // drop its pointer before the test ends.
    kit.plugin->SetShellEditor(nullptr);
}

TEST(LoadInstrument, APathLongerThan1023BytesIsRefusedWithAnAlert)
{
    // Declared before the kit, so the scripted dialogs exist from before the instrument object is
    // made until after it is destroyed.
    ScriptedDialogs dialogs;
    PluginKit kit(kOneZone);
    const std::string before = kit.plugin->getFileName();
    // 1 + 1030 + 4 = 1035 bytes, over the limit by its length alone.
    const std::string longPath = "/" + std::string(1030, 'k') + ".qrv";
    EXPECT_FALSE(kiveditor::loadInstrument(kit.plugin->EditorHost(), longPath));
    ASSERT_EQ(dialogs.alerts.shown.size(), 1u);
    EXPECT_EQ(std::string(kit.plugin->getFileName()), before);
    EXPECT_TRUE(kit.plugin->IsReady());

    // Saving there is refused the same way; nothing is written.
    InstrumentFiles files;
    // A marker value: a refused save must leave the caller's remembered folder untouched.
    std::string lastSave = "kept";
    EXPECT_EQ(kiveditor::saveInstrumentTo(kit.plugin->EditorHost(), files, longPath, lastSave), SaveResult::kFailed);
    EXPECT_EQ(dialogs.alerts.shown.size(), 2u);
    EXPECT_EQ(lastSave, "kept");
    EXPECT_EQ(std::string(kit.plugin->getFileName()), before);
}

TEST(SaveInstrument, APathOfExactly1023BytesSavesAndOneMoreIsRefused)
{
    ScriptedDialogs dialogs;
    PluginKit kit(kOneZone);
    InstrumentFiles files;
    // Folders of 200-byte names, then a file name that ends the path at
    // the length asked for.
    std::string folder = kit.world.content.string();
    // The sum leaves room for a slash, a 200-byte folder name, another slash and a short file
    // name. A content path of 37 bytes grows in four rounds to 841. The length is spread over
    // folders because common Linux file systems limit a single name to 255 bytes; the file name
    // that remains stays below that.
    while (folder.size() + 1 + 200 + 1 + 8 < kiveditor::kMaxInstrumentPath) {
        folder += "/" + std::string(200, 'd');
        std::filesystem::create_directory(folder);
    }
    // Takes off the slash and the four bytes of ".qrv" to find how many letters are needed. With a
    // folder of 841 bytes and a length of 1023 that is 177, and 841 + 1 + 177 + 4 = 1023.
    auto pathOf = [&](std::size_t length) {
        return folder + "/" + std::string(length - folder.size() - 1 - 4, 'k') + ".qrv";
    };
    std::string lastSave;
    const std::string longest = pathOf(1023);
    ASSERT_EQ(longest.size(), 1023u);
    EXPECT_EQ(kiveditor::saveInstrumentTo(kit.plugin->EditorHost(), files, longest, lastSave), SaveResult::kSaved);
    EXPECT_TRUE(std::filesystem::is_regular_file(longest));
    // No alert so far, so the single one counted at the end belongs to the refused path.
    EXPECT_TRUE(dialogs.alerts.shown.empty());
    EXPECT_EQ(std::string(kit.plugin->getFileName()), longest);
    const std::string tooLong = pathOf(1024);
    EXPECT_EQ(kiveditor::saveInstrumentTo(kit.plugin->EditorHost(), files, tooLong, lastSave), SaveResult::kFailed);
    EXPECT_FALSE(std::filesystem::exists(tooLong));
    ASSERT_EQ(dialogs.alerts.shown.size(), 1u);
}

TEST(SaveInstrument, TheChosenPathGetsQrvAppendedUnlessItEndsWithIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Saved", "Saved.qrv"},
        {"Saved.qrv", "Saved.qrv"},
        {"My.qrv.bak", "My.qrv.bak.qrv"},  // holds ".qrv" but does not end with it
    };
    for (const auto& [chosen, written] : cases) {
        SCOPED_TRACE(chosen);
        ScriptedDialogs dialogs;
        PluginKit kit(kOneZone);
        InstrumentFiles files;
        // Makes Kit.qrv the current file, which the dialog is then expected to offer as its
        // starting name.
        files.setCurFileIndexInPath(kit.kitPath);
        const std::string folder = kit.world.content.string() + "/";
        // The answer must be scripted before saveInstrument() opens the chooser. It is the path as
        // typed, before any extension is added.
        dialogs.choose(1, folder + chosen);
        std::string lastSave;
        ASSERT_EQ(kiveditor::saveInstrument(kit.plugin->EditorHost(), files, lastSave), SaveResult::kSaved);
        const std::string target = folder + written;
        EXPECT_TRUE(std::filesystem::is_regular_file(target));
        EXPECT_TRUE(dialogs.hasArg(1, "--save"));
        EXPECT_TRUE(dialogs.hasArg(1, "--title=Save File"));
        EXPECT_TRUE(dialogs.hasArg(1, "--filename=" + folder + "Kit.qrv"));
        EXPECT_EQ(std::string(kit.plugin->getFileName()), target);
        // What is remembered is the folder with its trailing slash, not the file.
        EXPECT_EQ(lastSave, folder);
        // The program list and the menu were rebuilt and show the new file.
        bool listed = false;
        for (const QRVPROGRAMINFO& p : kit.plugin->GetProgramList())
            listed = listed || p.path == target;
        EXPECT_TRUE(listed);
        ASSERT_EQ(files.files().size(), 2u);
        // The editor's file list and the host's program list keep separate indices, and after a
        // save both must point at the new file.
        EXPECT_EQ(files.files()[std::size_t(files.currentIndex())], target);
        EXPECT_EQ(kit.plugin->GetProgramList()[std::size_t(kit.plugin->getProgramNumber())].path,
                  target);
        // What was written reads back as the instrument.
        EXPECT_TRUE(kiveditor::loadInstrument(kit.plugin->EditorHost(), target));
        EXPECT_TRUE(kit.plugin->IsReady());
        EXPECT_TRUE(dialogs.alerts.shown.empty());
    }
}

TEST(SaveInstrument, ACancelledDialogWritesNothing)
{
    ScriptedDialogs dialogs;
    PluginKit kit(kOneZone);
    InstrumentFiles files;
    std::string lastSave = "kept";
    // No answer was scripted for the chooser, which counts as cancelling. The chooser count below
    // shows that the dialog did open.
    EXPECT_EQ(kiveditor::saveInstrument(kit.plugin->EditorHost(), files, lastSave), SaveResult::kCancelled);
    EXPECT_EQ(dialogs.choosers(), 1);
    EXPECT_EQ(lastSave, "kept");
    EXPECT_EQ(kit.plugin->GetProgramList().size(), 1u);
}

TEST(SaveInstrument, AFailedWriteShowsAnAlertAndKeepsTheOldFileAndState)
{
    ScriptedDialogs dialogs;
    PluginKit kit(kOneZone);
    const std::string before = kit.plugin->getFileName();
    // A folder stands where the file would go: the write cannot replace it.
    const std::string blocked = (kit.world.content / "Blocked.qrv").string();
    // The inner folder gives the obstacle some content, so the check after the loop can tell that
    // the failed save did not clear it away.
    std::filesystem::create_directories(blocked + "/inside");
    // The second way to fail: the parent folders do not exist, and saving is not expected to
    // create them.
    const std::string nowhere = (kit.world.content / "no" / "such" / "Kit.qrv").string();
    for (const std::string& path : {blocked, nowhere}) {
        SCOPED_TRACE(path);
        InstrumentFiles files;
        files.setCurFileIndexInPath(kit.kitPath);
        std::string lastSave = "kept";
        // Alerts add up over the rounds, so without this the second path would find two.
        dialogs.alerts.shown.clear();
        EXPECT_EQ(kiveditor::saveInstrumentTo(kit.plugin->EditorHost(), files, path, lastSave), SaveResult::kFailed);
        ASSERT_EQ(dialogs.alerts.shown.size(), 1u);
        EXPECT_EQ(dialogs.alerts.shown[0].title, "Save Failed!");
        EXPECT_NE(dialogs.alerts.shown[0].message.find(path), std::string::npos);
        EXPECT_EQ(lastSave, "kept");
        EXPECT_EQ(std::string(kit.plugin->getFileName()), before);
        EXPECT_EQ(kit.plugin->GetProgramList().size(), 1u);
        // Still only Kit.qrv: the folder named Blocked.qrv is not taken for an instrument file.
        EXPECT_EQ(files.files().size(), 1u);
    }
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
    EXPECT_TRUE(kit.plugin->IsReady());
}

TEST(SaveInstrument, WithoutAnInstrumentNothingIsAsked)
{
    ScriptedDialogs dialogs;
    InstrumentWorld world;  // an empty content folder: no program
    // Made directly, because PluginKit writes an instrument file before it creates the object. The
    // world is declared first and so outlives the plug-in.
    std::unique_ptr<synthVST> plugin(static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    InstrumentFiles files;
    std::string lastSave;
    EXPECT_EQ(kiveditor::saveInstrument(plugin->EditorHost(), files, lastSave), SaveResult::kNoInstrument);
    // The missing instrument is noticed before a path is asked for, so no chooser opens.
    EXPECT_EQ(dialogs.choosers(), 0);
}

TEST(ConfirmFileLoad, AsksWithOkAndCancel)
{
    ScriptedDialogs dialogs;
    // Answers are used in order, the first for OK and the second for Cancel. Two alerts must be
    // shown, so the first answer is not remembered for the second call.
    dialogs.alerts.answers = {true, false};
    EXPECT_TRUE(kiveditor::ConfirmFileLoad());
    EXPECT_FALSE(kiveditor::ConfirmFileLoad());
    ASSERT_EQ(dialogs.alerts.shown.size(), 2u);
    EXPECT_EQ(dialogs.alerts.shown[0].title, "Modified File!");
    EXPECT_EQ(dialogs.alerts.shown[0].message,
              "The current file has been modified! Any unsaved changes will be lost!");
}

} // namespace
