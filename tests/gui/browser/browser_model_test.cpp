// The browser model over an in-memory file system, with its tree view in a
// frame: which entries are listed and in what order, their ids and paths,
// opening and closing folders, the road back to the folder opened last, the
// preview report, names that are not ASCII, and the model's life around
// the frame's.
#include "gui/browser/browser_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>

namespace {

using namespace kivtest;
using Strings = std::vector<std::string>;

// Adds to the fixture a typical sample folder and a way to close and open the editor around one
// living model. Fill fs before build(), because the tree is read during the build and when a
// folder is opened; until build() the model has no view.
class BrowserModel : public BrowserTest
{
protected:
    // A sample folder as a user has it: two folders, WAV files spelled
    // several ways, a text file, a hidden file and a pipe named like a WAV.
    void sampleFolder()
    {
        // Entries are added out of order, so a sorted listing cannot come from the order of
        // insertion.
        fs.file("/s/snare.WAV");
        fs.folder("/s/B");
        fs.file("/s/kick.wav");
        // Mixed case like this is not listed: the tests expect .wav and .WAV, and hat.Wav is
        // missing from their rows.
        fs.file("/s/hat.Wav");
        fs.file("/s/notes.txt");
        fs.file("/s/.hidden.wav");
        // Its name would pass; it is left out for its kind.
        fs.add("/s/pipe.wav", BrowserEntry::kOther);
        fs.folder("/s/A");
        fs.file("/s/Zed.wav");
        fs.file("/s/A/a2.wav");
        fs.file("/s/A/a1.wav");
    }
    void reopenEditor()
    {
        // The model stays while the frame is replaced, so the target path survives. The old frame
        // goes first, and the new one must exist before build() passes it on.
        closeFrame();
        frame = new CFrame(CRect(0, 0, 872, 484), &parentWindow, nullptr);
        build();
    }
    std::string pathOf(long id)
    {
        // GetPathFromID answers 1 for an unknown id too, so the path has to tell the cases apart:
        // empty means unknown, while "unchanged" would mean that nothing was written.
        std::string path = "unchanged";
        EXPECT_EQ(model->GetPathFromID(id, path), 1);
        return path;
    }
};

TEST_F(BrowserModel, ListsFoldersAndWavFilesInByteOrderWithRisingIds)
{
    sampleFolder();
    build();
    // Folders come before files, and capitals before small letters: Z is 0x5A and k is 0x6B, so
    // Zed.wav precedes kick.wav.
    EXPECT_EQ(shown(), (Strings{"+Samples", "A", "B", "Zed.wav", "kick.wav", "snare.WAV"}));
    const Strings paths = {"/s", "/s/A", "/s/B", "/s/Zed.wav", "/s/kick.wav", "/s/snare.WAV"};
    const std::vector<CFBRowControl*> rows = sortedRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        // Ids follow the rows from the top: kick.wav, at index 4, has -2147483646 + 4 =
        // -2147483642.
        EXPECT_EQ(rows[i]->id, kFirstId + static_cast<long>(i));
        EXPECT_EQ(rows[i]->text->getTag(), rows[i]->id);
        EXPECT_EQ(rows[i]->icon->getTag(), rows[i]->id);
        EXPECT_EQ(rows[i]->parentId, kFirstId) << "a root is its own parent";
        EXPECT_EQ(pathOf(rows[i]->id), paths[i]);
    }
    EXPECT_EQ(model->getTargetPath(), "/s");
    EXPECT_EQ(pathOf(kFirstId + 100), "") << "an unknown id";
}

TEST_F(BrowserModel, AMissingOrEmptySampleFolderShowsTheRootAlone)
{
    for (const char* path : {"/nowhere", "/empty"}) {
        SCOPED_TRACE(path);
        fs.folder("/empty");
        // This builds on /s, which does not exist in this test; the CreateBrowser call below then
        // replaces that browser in the same frame.
        reopenEditor();
        model->CreateBrowser(frame, kBrowserTag, nullptr, folderIcon, fileIcon, true, path);
        EXPECT_EQ(shown(), (Strings{"+Samples"}));
    }
}

TEST_F(BrowserModel, RowsSitOneBelowAnotherIndentedUnderTheirFolder)
{
    sampleFolder();
    build();
    CFBRowControl* root = row("Samples");
    // The icon is 12 high although its bitmap is 24, since the bitmap holds two states one above
    // the other. The text starts 4 right of the icon and measures 200 x 16.
    EXPECT_EQ(root->icon->getViewSize(), CRect(3, 1, 15, 13));
    EXPECT_EQ(root->text->getViewSize(), CRect(19, 1, 219, 17));
    CFBRowControl* a = row("A");
    EXPECT_EQ(a->icon->getViewSize(), CRect(22, 18, 34, 30)) << "3 right of the root's text";
    EXPECT_EQ(a->text->getViewSize(), CRect(38, 18, 238, 34));
    // Rows are 16 high with a gap of 1, so row i starts at 1 + 17 * i: B, at index 2, at 35 and
    // snare.WAV, at index 5, at 86.
    EXPECT_EQ(top("B"), 35);
    EXPECT_EQ(top("snare.WAV"), 86);
    // From the left of the root's own text to the right of its widest child, 238, and down to the
    // end of the last row, 86 + 16 = 102. The container ends one pixel lower.
    EXPECT_EQ(view()->getBlockRect(root->id), CRect(19, 1, 238, 102)) << "over its children";
    EXPECT_EQ(view()->getScrollView()->getContainerSize(), CRect(0, 0, 238, 103));
    EXPECT_FALSE(row("kick.wav")->icon->getMouseEnabled()) << "a file icon never toggles";
    EXPECT_TRUE(a->icon->getMouseEnabled());
}

TEST_F(BrowserModel, OpeningAFolderInTheMiddleMovesTheRowsBelowDownARowEach)
{
    sampleFolder();
    build();
    toggle("A");
    EXPECT_EQ(shown(), (Strings{"+Samples", "+A", "a1.wav", "a2.wav", "B", "Zed.wav", "kick.wav",
                                "snare.WAV"}));
    const std::vector<CFBRowControl*> rows = sortedRows();
    // Checking every row finds a gap or an overlap above as well as below the opened folder.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->text->getViewSize().top, 1 + 17 * static_cast<long>(i)) << i;
    EXPECT_EQ(row("a1.wav")->text->getViewSize().left, 57) << "one level further in";
    // The block grows with the folder: a2.wav is row 3, so it starts at 52 and ends at 68, and its
    // text reaches to 57 + 200 = 257.
    EXPECT_EQ(view()->getBlockRect(row("A")->id), CRect(38, 18, 257, 68));
    EXPECT_EQ(view()->getBlockRect(row("Samples")->id).bottom, 136);
    EXPECT_EQ(model->getTargetPath(), "/s/A");
    // The first level took offsets 0 to 5, so the first child gets 6 although it is shown as the
    // third row.
    EXPECT_EQ(row("a1.wav")->id, kFirstId + 6) << "new ids after the first level";
    EXPECT_EQ(row("a1.wav")->parentId, row("A")->id);
    EXPECT_EQ(view()->getScrollView()->getContainerSize().bottom, 137);
}

TEST_F(BrowserModel, ClosingAFolderWithAnOpenFolderRemovesBothAndMovesTheRestUp)
{
    fs.file("/s/A/Sub/deep2.wav");
    fs.file("/s/A/Sub/deep1.wav");
    fs.file("/s/A/a1.wav");
    fs.file("/s/kick.wav");
    build();
    toggle("A");
    toggle("Sub");
    EXPECT_EQ(shown(), (Strings{"+Samples", "+A", "+Sub", "deep1.wav", "deep2.wav", "a1.wav",
                                "kick.wav"}));
    // Row 6, so 1 + 17 * 6 = 103. With the four rows under A gone it becomes row 2, at 35.
    EXPECT_EQ(top("kick.wav"), 103);
    // Ids are kept by value, because the rows and nodes they belong to are deleted when A closes.
    const long deepId = row("deep1.wav")->id;
    const long subId = row("Sub")->id;

    toggle("A");
    EXPECT_EQ(shown(), (Strings{"+Samples", "A", "kick.wav"}));
    EXPECT_EQ(top("kick.wav"), 35);
    // The height shrinks back to A's own row, 18 to 34, but the right edge stays at 257, where the
    // children had pushed it.
    EXPECT_EQ(view()->getBlockRect(row("A")->id), CRect(38, 18, 257, 34));
    EXPECT_EQ(view()->getBlockRect(row("Samples")->id).bottom, 51);
    EXPECT_EQ(model->findNode(deepId), nullptr);
    EXPECT_EQ(model->findNode(subId), nullptr);
    EXPECT_EQ(pathOf(deepId), "");
    EXPECT_EQ(model->getTargetPath(), "/s/A/Sub") << "closing keeps the target";

    toggle("A");
    // Ids are not used again within one build, so an id kept from before the closing cannot come
    // to mean another row.
    EXPECT_GT(row("Sub")->id, deepId) << "opened again, new and higher ids";
    // Sub comes back closed, although it was open when A was closed.
    EXPECT_EQ(shown(), (Strings{"+Samples", "+A", "Sub", "a1.wav", "kick.wav"}));
}

TEST_F(BrowserModel, TheEditorOpenedAgainComesUpAlongTheRoadToTheLastOpenedFolder)
{
    sampleFolder();
    // With a file in it, B would show a row if it were opened by mistake.
    fs.file("/s/B/b.wav");
    build();
    toggle("A");
    reopenEditor();
    EXPECT_EQ(shown(), (Strings{"+Samples", "+A", "a1.wav", "a2.wav", "B", "Zed.wav", "kick.wav",
                                "snare.WAV"}));
    EXPECT_EQ(row("Samples")->id, kFirstId) << "ids start afresh with each build";
    // The icon has to agree with the tree: a folder opened by the build, without a click, is
    // switched on as well.
    EXPECT_TRUE(row("A")->icon->getIsOn());
    EXPECT_FALSE(row("B")->icon->getIsOn());

    // The target folder is gone: the browser opens at the sample folder.
    fs.remove("/s/A");
    reopenEditor();
    EXPECT_EQ(shown(), (Strings{"+Samples", "B", "Zed.wav", "kick.wav", "snare.WAV"}));
    // The lost target is replaced by the sample folder, not kept for a later build.
    EXPECT_EQ(model->getTargetPath(), "/s");
}

TEST_F(BrowserModel, TheRoadIsAPrefixOfBytes)
{
    // Drums is the folder opened. /s/Drum is a prefix of /s/Drums byte for byte, so the next build
    // opens it too; /s/Dx differs at the second letter of its name and stays closed.
    fs.file("/s/Drums/d.wav");
    fs.file("/s/Drum/e.wav");
    fs.file("/s/Dx/f.wav");
    build();
    toggle("Drums");
    reopenEditor();
    EXPECT_EQ(shown(), (Strings{"+Samples", "+Drum", "e.wav", "+Drums", "d.wav", "Dx"}));
}

TEST_F(BrowserModel, AFolderGoneBeforeItIsOpenedAddsNothingButBecomesTheTarget)
{
    sampleFolder();
    build();
    // Removed after the build, so the row is still there to be clicked while the folder behind it
    // is gone.
    fs.remove("/s/A");
    toggle("A");
    // A is marked open with no children, and the rows below it stay where they are.
    EXPECT_EQ(shown(), (Strings{"+Samples", "+A", "B", "Zed.wav", "kick.wav", "snare.WAV"}));
    EXPECT_EQ(model->getTargetPath(), "/s/A");
}

TEST_F(BrowserModel, NamesThatAreNotAsciiAreListedAndOpenAsBytes)
{
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows: \x9Fe would be one escape.
    fs.file("/s/Gr\xC3\xB6\xC3\x9F" "e/Schlag.wav");
    // 0xFF and 0xFE occur in no valid UTF-8, so this name survives only if it is passed on without
    // conversion.
    fs.file("/s/raw\xFF\xFE/x\xE9.wav");
    build();
    EXPECT_EQ(shown(), (Strings{"+Samples", "Gr\xC3\xB6\xC3\x9F" "e", "raw\xFF\xFE"}));
    toggle("Gr\xC3\xB6\xC3\x9F" "e");
    toggle("raw\xFF\xFE");
    EXPECT_EQ(pathOf(row("Schlag.wav")->id), "/s/Gr\xC3\xB6\xC3\x9F" "e/Schlag.wav");
    EXPECT_EQ(pathOf(row("x\xE9.wav")->id), "/s/raw\xFF\xFE/x\xE9.wav");

    // A sample folder whose own name is not ASCII.
    fs.file("/\xC3\x9C" "ben/u.wav");
    model->CreateBrowser(frame, kBrowserTag, nullptr, folderIcon, fileIcon, true,
                         "/\xC3\x9C" "ben");
    // The target left by the clicks above lies under /s, outside this sample folder, and opens
    // nothing here.
    EXPECT_EQ(shown(), (Strings{"+Samples", "u.wav"}));
}

TEST_F(BrowserModel, ClickingAFileReportsItAndPreviewPlaysItsPathOnlyWhenOn)
{
    sampleFolder();
    build();
    std::string path = "unchanged";
    // The status is 1 as soon as there is a view, even with no row clicked; the emptied path is
    // what says there is none.
    EXPECT_EQ(model->GetPathFromLastID(path), 1);
    EXPECT_EQ(path, "") << "before any click";

    click(row("kick.wav")->text);
    // An assertion, as the next lines index the first report.
    ASSERT_EQ(owner.reports.size(), 1u);
    EXPECT_EQ(owner.reports[0].index, kBrowserTag);
    // The report carries no control, so the owner asks the model for the path of the last clicked
    // row.
    EXPECT_EQ(owner.reports[0].control, nullptr);
    EXPECT_TRUE(owner.reports[0].suppress);
    EXPECT_TRUE(owner.player.played.empty()) << "preview is off";

    owner.previewOn = true;
    click(row("kick.wav")->text);
    click(row("Zed.wav")->text);
    // The first click on kick.wav came with preview off and is missing from the list.
    EXPECT_EQ(owner.player.played, (Strings{"/s/kick.wav", "/s/Zed.wav"}));
    // Two stops for three clicks: one for each click made with preview on.
    EXPECT_EQ(owner.player.stops, 2);
    EXPECT_EQ(row("Zed.wav")->text->getValue(), 1.f) << "highlighted";
    EXPECT_EQ(row("kick.wav")->text->getValue(), 0.f);
    EXPECT_EQ(view()->getSelected(), std::vector<CControl*>{row("Zed.wav")->text});

    toggle("A");
    // Still the three reports of the file clicks, although the toggle does move the selection to
    // the folder's text.
    EXPECT_EQ(owner.reports.size(), 3u) << "a folder icon opens without a report";
    EXPECT_EQ(view()->getSelected(), std::vector<CControl*>{row("A")->text});
}

// Mended: a target folder gone since left the whole file system without a
// row at all, and so for good.
TEST_F(BrowserModel, WithoutASampleFolderTheWholeFileSystemIsTheRoot)
{
    fs.file("/s/A/a1.wav");
    fs.file("/t.wav");
    const auto rebuild = [&] {
        // With the flag false and no path, the tree starts at / instead of a sample folder.
        model->CreateBrowser(frame, kBrowserTag, nullptr, folderIcon, fileIcon, false, nullptr);
    };
    rebuild();
    // This root comes up closed, unlike Samples, which is open after a build.
    EXPECT_EQ(shown(), (Strings{"/"}));
    toggle("/");
    toggle("s");
    toggle("A");
    EXPECT_EQ(model->getTargetPath(), "/s/A");
    rebuild();
    // The road now runs from / itself: each folder on the way to /s/A is opened, and t.wav follows
    // as a file of the root.
    EXPECT_EQ(shown(), (Strings{"+/", "+s", "+A", "a1.wav", "t.wav"}));
    fs.remove("/s/A");
    rebuild();
    // With the target gone the tree falls back to the closed root row.
    EXPECT_EQ(shown(), (Strings{"/"}));
}

TEST_F(BrowserModel, WithoutAViewTheModelAnswersNoViewAndLeavesThePath)
{
    std::string path = "kept";
    // Status 2 means no view and leaves the string alone, unlike status 1 with no clicked row,
    // which empties it.
    EXPECT_EQ(model->GetPathFromLastID(path), 2);
    EXPECT_EQ(path, "kept");
    model->Notify(nullptr);
    EXPECT_EQ(model->GetData(nullptr), 1);
    EXPECT_TRUE(owner.reports.empty());
}

// Mended: closing rows through the model used the action of the last click,
// so collapsing a folder after an open re-read its open subfolder instead.
TEST_F(BrowserModel, CollapsingAFolderClosesItsOpenSubfoldersWhateverTheLastAction)
{
    fs.file("/s/A/Sub/deep.wav");
    fs.file("/s/kick.wav");
    build();
    toggle("A");
    toggle("Sub");
    // The precondition of the test: the last click opened a folder, so a collapse that relied on
    // this action would open instead of close.
    ASSERT_EQ(view()->getAction(), CViewInfo::kActionOpen);
    const int lists = fs.lists;
    model->CollapseViewRow(row("A")->id);
    // A keeps its open mark here, since CollapseViewRow takes away the rows below it without
    // switching its icon as a click does.
    EXPECT_EQ(shown(), (Strings{"+Samples", "+A", "kick.wav"}));
    EXPECT_EQ(top("kick.wav"), 35);
    // The counter rises with each folder listing, so an equal count shows that Sub was closed and
    // not scanned again.
    EXPECT_EQ(fs.lists, lists) << "nothing read again";
}

// Mended: the rows of a closed folder stayed in the selection and as the
// last clicked control; the next click set values on freed controls.
TEST_F(BrowserModel, ClosingAFolderForgetsItsRowsThatWereSelected)
{
    sampleFolder();
    build();
    toggle("A");
    owner.previewOn = true;
    click(row("a2.wav")->text);
    // Both the selection and the last control must point at the row about to be deleted, or the
    // checks below would prove nothing.
    ASSERT_EQ(view()->getLastControl(), row("a2.wav")->text);
    model->CollapseViewRow(row("A")->id);
    EXPECT_TRUE(view()->getSelected().empty());
    EXPECT_EQ(view()->getLastControl(), nullptr);
    std::string path = "unchanged";
    // Back to the answer given before any click.
    EXPECT_EQ(model->GetPathFromLastID(path), 1);
    EXPECT_EQ(path, "");
    click(row("kick.wav")->text);
    // The last entry is compared because a2.wav was played before it.
    EXPECT_EQ(owner.player.played.back(), "/s/kick.wav");
}

// Mended: the model's destructor deleted the views of a frame that had
// already destroyed them; and a browser built again on a living frame left
// the old rows in it, reporting to a deleted record.
TEST_F(BrowserModel, TheModelOutlivesTheFrameAndABrowserBuiltAgainReplacesTheOld)
{
    sampleFolder();
    build();
    toggle("A");
    click(row("a1.wav")->text);
    // Counted with A open. The second build opens A again along the road, so the same number of
    // views is due if the old browser was taken out.
    const long views = frame->getNbViews();
    build();
    EXPECT_EQ(frame->getNbViews(), views) << "one browser in the frame";
    closeFrame();
    std::string path = "unchanged";
    // Status 1 and not 2: the model's view record outlives the frame, while the rows and the
    // scroll view are gone.
    EXPECT_EQ(model->GetPathFromLastID(path), 1);
    EXPECT_EQ(path, "") << "no row survives the frame";
    EXPECT_EQ(view()->getScrollView(), nullptr);
    // The tree's nodes outlive the rows, so there is still an id to collapse; the call has to cope
    // with having no row for it.
    model->CollapseViewRow(model->getRoots().front()->id);
    model.reset(); // the sanitizer build finds any use of the frame's views
}

TEST(BrowserModelPaths, FormatPathTurnsEveryBackslashIntoASlash)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // In the source two backslashes stand for one. Each is replaced by itself, so the double one
    // that starts a server path becomes two slashes and is not merged.
    const Case cases[] = {
        {"C:\\Kits\\Snare 01.wav", "C:/Kits/Snare 01.wav"},
        {"\\\\server\\share\\", "//server/share/"},
        {"/s/A/kick.wav", "/s/A/kick.wav"},
        {"mixed/a\\b", "mixed/a/b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string path = c.in;
        QRVDataBrowserMgr::formatPath(path);
        EXPECT_EQ(path, c.out);
    }
}

TEST_F(BrowserModel, MultipleSelectionIsAskedOfViewZeroWhenAtLeastOneViewIsAsked)
{
    EXPECT_EQ(model->checkForMultiSelection(1), 0) << "no view";
    sampleFolder();
    build();
    // A stage of the selection in view 0 -> the answers for n.
    const auto extraCell = [&](long tag) {
        // Puts a cell straight into the view without a node in the model; it joins the selection
        // without a click.
        CRect none;
        view()->AppendRow(none, view()->getScrollView(), tag, "cell", 0, true, false);
    };
    struct Case
    {
        int n;
        int expected;
    };
    struct Stage
    {
        const char* what;
        std::function<void()> make;
        std::size_t selected;
        std::vector<Case> cases;
    };
    // The stages build on one another and must run in this order: one clicked row plus two added
    // cells gives the three selected.
    const Stage stages[] = {
        {"nothing selected", [] {}, 0, {{0, 0}, {1, 0}, {3, 0}}},
        {"one row", [&] { click(row("kick.wav")->text); }, 1, {{1, 0}, {2, 0}}},
        {"three cells", [&] { extraCell(kFirstId + 50); extraCell(kFirstId + 51); }, 3,
         {{-1, 0}, {0, 0}, {1, 1}, {7, 1}}},
    };
    // The number asked is no index: with three cells selected 1 and 7 both answer 1, while 0 and
    // -1 answer 0.
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.what);
        stage.make();
        ASSERT_EQ(view()->getSelected().size(), stage.selected);
        for (const Case& c : stage.cases)
            EXPECT_EQ(model->checkForMultiSelection(c.n), c.expected) << "n " << c.n;
    }
}

TEST_F(BrowserModel, RemovingAViewRowRecordsItsPathAndTakesTheRowAwayWithWhatIsOpenBelowIt)
{
    struct Case
    {
        const char* row;
        bool isRoot;
        const char* openFirst;  // a folder opened before, or null
        Strings shownAfter;
        long snareTop;  // where the rows below stay or move to
    };
    // A row removed as a child lets the rows below move up: snare.WAV goes from 86 to 69. Removed
    // as a root it leaves them at 86. With A open, snare.WAV starts at 120 and moves up three
    // rows, 51 pixels, to 69.
    const Case cases[] = {
        {"kick.wav", false, nullptr, {"+Samples", "A", "B", "Zed.wav", "snare.WAV"}, 69},
        {"kick.wav", true, nullptr, {"+Samples", "A", "B", "Zed.wav", "snare.WAV"}, 86},
        {"A", false, "A", {"+Samples", "B", "Zed.wav", "kick.wav", "snare.WAV"}, 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.isRoot ? " as a root" : ""));
        sampleFolder();
        // The files themselves are untouched by a removal, so building again brings back the row
        // the previous case took away.
        build();
        if (c.openFirst)
            toggle(c.openFirst);
        // Counted after the folder was opened, so that the opening's own listing is left out of
        // the comparison.
        const int lists = fs.lists;
        const long id = row(c.row)->id;
        std::string name = c.row;
        // Unlike any path in the tree, so finding it under the id below shows that it came from
        // this call.
        std::string path = "/elsewhere";
        EXPECT_EQ(model->removeViewRow(id, row("Samples")->id, c.isRoot, name.data(), path.data(),
                                       false, false, false, false, false),
                  1);
        EXPECT_EQ(shown(), c.shownAfter);
        EXPECT_EQ(top("snare.WAV"), c.snareTop);
        EXPECT_EQ(pathOf(id), "/elsewhere");
        EXPECT_NE(model->findNode(id), nullptr) << "the tree keeps its node";
        EXPECT_EQ(fs.lists, lists) << "an open folder is closed, not read again";
    }
}

TEST_F(BrowserModel, RemovingAChildOnlyRecordsItsPath)
{
    sampleFolder();
    // The model is still without a view here. Offset 4 is the id kick.wav gets from the build
    // further down.
    std::string name = "kick.wav";
    std::string path = "/elsewhere/kick.wav";
    EXPECT_EQ(model->removeChild(kFirstId + 4, kFirstId, name.data(), path.data(), false, false,
                                 false, false),
              2)
        << "no view: nothing recorded";
    EXPECT_EQ(pathOf(kFirstId + 4), "");
    build();
    const long id = row("kick.wav")->id;
    const Strings before = shown();
    EXPECT_EQ(model->removeChild(id, kFirstId, name.data(), path.data(), false, false, false,
                                 false),
              1);
    EXPECT_EQ(pathOf(id), "/elsewhere/kick.wav");
    // Unlike removeViewRow, the row stays in the view; just the path kept for its id changes.
    EXPECT_EQ(shown(), before);
    EXPECT_NE(model->findNode(id), nullptr);
}

TEST_F(BrowserModel, WithoutAViewRemovingARowRecordsNothing)
{
    std::string path = "/elsewhere";
    // The status is 2 without a view, and the null name does no harm on this way out.
    EXPECT_EQ(model->removeViewRow(kFirstId, kFirstId, true, nullptr, path.data(), false, false,
                                   false, false, false),
              2);
    EXPECT_EQ(pathOf(kFirstId), "");
}

// What the model keeps for a complete browser but the file tree does not
// use answers its fixed status and leaves the tree as it is.
TEST_F(BrowserModel, TheOperationsTheFileTreeDoesNotUseAnswerTheirStatusAndChangeNothing)
{
    sampleFolder();
    build();
    const Strings before = shown();
    const long kick = row("kick.wav")->id;
    IDataBrowserMgr* asInterface = model.get();
    std::list<corvane::Zone*> zones;
    struct Case
    {
        const char* what;
        // Wrapping the calls lets operations with different parameters share one table.
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        {"removeContainerFromParent", [&] { return model->removeContainerFromParent(kick); }, 1},
        {"UpdateContainerData", [&] { return model->UpdateContainerData(); }, 1},
        {"cleanUpBrowser", [&] { return model->cleanUpBrowser(0, kick); }, 1},
        {"UpdateData()", [&] { return model->UpdateData(); }, 1},
        {"UpdateData(synth)", [&] { return asInterface->UpdateData(nullptr); }, 0},
        {"UpdateData(zones)", [&] { return asInterface->UpdateData(&zones, true); }, 0},
        {"CreateNewContainer", [&] { return asInterface->CreateNewContainer(0, true, true); }, 0},
        {"OnDataEdit", [&] { return asInterface->OnDataEdit(kick, "new name"); }, 1},
    };
    // All cases run on the same browser, and each is compared with the state before the first, so
    // a change made by an earlier one would show too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(shown(), before);
        // OnDataEdit is given a new name and answers 1, yet the path stays as it was.
        EXPECT_EQ(pathOf(kick), "/s/kick.wav");
        EXPECT_NE(model->findNode(kick), nullptr);
    }
}

TEST_F(BrowserModel, ExpandAndCollapseRowOpenAndCloseTheFolderOfTheLastClickedRow)
{
    sampleFolder();
    build();
    // A click on the text makes A the last clicked row without opening it; ExpandRow and
    // CollapseRow take no argument and work on that row.
    click(row("A")->text);
    struct Step
    {
        const char* what;
        void (CFileViewInfo::*op)();
        Strings shownAfter;
    };
    // A shows no '+' even when expanded, because these calls leave the row's state alone, unlike a
    // click on its icon. The third step shows that the children come back once, not doubled.
    const Step steps[] = {
        {"expand", &CFileViewInfo::ExpandRow,
         {"+Samples", "A", "a1.wav", "a2.wav", "B", "Zed.wav", "kick.wav", "snare.WAV"}},
        {"collapse", &CFileViewInfo::CollapseRow,
         {"+Samples", "A", "B", "Zed.wav", "kick.wav", "snare.WAV"}},
        {"expand again", &CFileViewInfo::ExpandRow,
         {"+Samples", "A", "a1.wav", "a2.wav", "B", "Zed.wav", "kick.wav", "snare.WAV"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        (view()->*step.op)();
        EXPECT_EQ(shown(), step.shownAfter);
        // Expanding makes A the target, and collapsing does not take that back.
        EXPECT_EQ(model->getTargetPath(), "/s/A");
    }
}

} // namespace
