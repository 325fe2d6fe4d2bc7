// The editor's texts: sample names on the pads, the instrument label, file
// paths, pad numbers, and which records a refresh reaches.
#include "gui/editor/EditorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kiveditor;

TEST(PadSampleName, CutsFolderAndExtension)
{
    struct Case
    {
        const char* file;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\Kits\\Snare 01.wav", "Snare 01"},
        {"/home/me/Samples/Kick.wav", "Kick"},
        {"Ride.aif", "Ride"},
        {"/kits/.wav", ""},     // exactly 4 characters: nothing left
        {"/kits/abc", "abc"},   // fewer than 4: whole
        {"/kits/", ""},
        {"", ""},
        {"mixed/dir\\Clap.wav", "Clap"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(padSampleName(c.file), c.name) << c.file;
}

TEST(NoteToName, AnAbsentNoteReadsEmptyAndEntriesAreOverwritten)
{
    NoteToNameMap map;
    EXPECT_EQ(map.nameOf(36), "");
    EXPECT_EQ(map.size(), 1u);
    map.set(36, "/k/Kick.wav");
    map.set(38, "/k/Snare.wav");
    map.set(36, "/k/Kick 2.wav");
    EXPECT_EQ(map.nameOf(36), "Kick 2");
    EXPECT_EQ(map.nameOf(38), "Snare");
    EXPECT_EQ(map.size(), 2u);
}

TEST(InstrumentLabel, ShowsTheNameUpToItsLastQrv)
{
    EXPECT_EQ(instrumentLabelText("Kit.qrv"), "Kit");
    EXPECT_EQ(instrumentLabelText("/a/b/Demo.qrv"), "/a/b/Demo");
    EXPECT_EQ(instrumentLabelText("odd.qrv.qrv"), "odd.qrv");
    EXPECT_FALSE(instrumentLabelText("Kit").has_value());
    EXPECT_FALSE(instrumentLabelText("").has_value());
}

TEST(Paths, FileNameAndFolderOfAPath)
{
    std::string path = "/a/b/Kit.qrv";
    EXPECT_TRUE(FilePath2FileName(path));
    EXPECT_EQ(path, "Kit.qrv");
    path = "Kit.qrv";
    EXPECT_FALSE(FilePath2FileName(path));
    EXPECT_EQ(path, "Kit.qrv");
    path = "";
    EXPECT_FALSE(FilePath2FileName(path));

    std::string folder = "unchanged";
    EXPECT_TRUE(File2FolderPath(folder, "/a/b/Kit.qrv", "/inst/"));
    EXPECT_EQ(folder, "/a/b/");
    EXPECT_FALSE(File2FolderPath(folder, "Kit.qrv", "/inst/"));
    EXPECT_EQ(folder, "/inst/");
    folder = "unchanged";
    EXPECT_FALSE(File2FolderPath(folder, "", "/inst/"));
    EXPECT_EQ(folder, "/inst/");

    EXPECT_EQ(instrumentFolderOf("/data/Instruments/Kit.qrv"), "/data/Instruments/");
    EXPECT_EQ(instrumentFolderOf("/data/Instruments/"), "/data/Instruments/");
    EXPECT_EQ(instrumentFolderOf("Kit.qrv"), "");
}

TEST(PadCounter, NumbersOneToSixtyFourThenStartsAgain)
{
    PadCounter counter;
    for (int opening = 0; opening < 3; ++opening)
        for (int pad = 1; pad <= 64; ++pad)
            ASSERT_EQ(counter.next(), pad) << "opening " << opening;
    // Each editor counts for itself.
    PadCounter other;
    EXPECT_EQ(other.next(), 1);
}

TEST(PadNumber, BoxSitsAboveThePadsLowerRight)
{
    EXPECT_EQ(padNumberRect(KIVGUI::CRect(4, 270, 79, 354)), KIVGUI::CRect(56, 314, 69, 324));
}

TEST(Refresh, RunsForAllOrOneGroupAndNeverReadsOutsideTheTable)
{
    ControlRecords records;
    ViewRecords views;
    initParameters(records, views);
    EXPECT_TRUE(refreshRuns(records, -1, true, true));
    EXPECT_FALSE(refreshRuns(records, -1, false, true));
    EXPECT_FALSE(refreshRuns(records, -1, true, false));
    // A record of the ignored scope names a group that is not refreshed;
    // ids outside the table name no record and are not read.
    records[3].scope = Scope::kIgnored;
    EXPECT_FALSE(refreshRuns(records, 3, true, true));
    for (long id : {-1L, -2L, 94L, 100000L})
        EXPECT_TRUE(refreshRuns(records, id, true, true)) << id;

    // With the table's groups (all -1), refresh(5) reaches nothing and
    // refresh(-1) every used record.
    int reached5 = 0, reachedAll = 0;
    for (int i = 0; i < kNumControls; ++i) {
        reached5 += refreshReaches(records, i, 5);
        reachedAll += refreshReaches(records, i, -1);
    }
    EXPECT_EQ(reached5, 0);
    EXPECT_EQ(reachedAll, 93);
    EXPECT_FALSE(refreshReaches(records, kUnusedRecord, -1));
}

} // namespace
