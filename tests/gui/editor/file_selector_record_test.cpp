// The plug-in's file selector on a VST file-selector record, against a
// stand-in zenity on PATH: each command with its dialog and title, the
// default name and folder of a save, several files, cancel, the filter on
// extensions case aside, and the return path made when the caller gives
// none (freed by the destructor: the leak checker sees it).
#include "gui/editor/CFileSelector.h"
#include "gui/toolkit/stand_in.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using KIVGUI::CFileSelector;
using kivtest::ScopedEnv;
using kivtest::StandInFolder;

// The stand-in writes its arguments (each ended by a NUL byte), prints the
// file "answer" and exits with the code in "code".
class FileSelectorRecord : public ::testing::Test
{
protected:
    FileSelectorRecord() : display("DISPLAY", ":99")
    {
        folder.writeScript("zenity", folder.recordArgs() + folder.printAnswer());
        std::memset(&record, 0, sizeof record);
    }
    void answer(const std::string& bytes, int code = 0) { folder.answer(bytes, code); }
    std::vector<std::string> args() const { return folder.args(); }
    bool hasArg(const std::string& a) const
    {
        const auto got = args();
        return std::find(got.begin(), got.end(), a) != got.end();
    }
    void types(std::initializer_list<const char*> extensions)
    {
        fileTypes.assign(extensions.size(), VstFileType{});
        std::size_t i = 0;
        for (const char* e : extensions)
            std::strncpy(fileTypes[i++].dosType, e, sizeof(VstFileType::dosType) - 1);
        record.fileTypes = fileTypes.data();
        record.nbFileTypes = static_cast<VstInt32>(fileTypes.size());
    }

    StandInFolder folder;
    ScopedEnv display;
    VstFileSelect record;
    std::vector<VstFileType> fileTypes;
};

TEST_F(FileSelectorRecord, EachCommandShowsItsDialogAndTitle)
{
    struct Case
    {
        VstInt32 command;
        const char* title;
        const char* expectedTitle;
        const char* kindArgument; // the argument that makes zenity's dialog
    };
    const Case cases[] = {
        {kVstFileLoad, "", "Select a File to Open", "--file-selection"},
        {kVstFileLoad, "Open a kit", "Open a kit", "--file-selection"},
        {kVstFileSave, "", "Select a Destination", "--save"},
        {kVstMultipleFilesLoad, "", "Select Files to Open", "--multiple"},
        {kVstDirectorySelect, "", "Select Directory", "--directory"},
        {kVstDirectorySelect, "Where", "Where", "--directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedTitle);
        answer("/home/u/Kits/Kick.wav\n");
        std::memset(&record, 0, sizeof record);
        record.command = c.command;
        std::strcpy(record.title, c.title);
        CFileSelector selector(nullptr);
        EXPECT_EQ(selector.run(&record), 1);
        EXPECT_TRUE(hasArg("--title=" + std::string(c.expectedTitle)));
        EXPECT_TRUE(hasArg(c.kindArgument));
        EXPECT_EQ(hasArg("--multiple"), c.command == kVstMultipleFilesLoad);
        EXPECT_EQ(hasArg("--directory"), c.command == kVstDirectorySelect);
        EXPECT_EQ(hasArg("--save"), c.command == kVstFileSave);
    }
    record.command = 7;
    CFileSelector selector(nullptr);
    EXPECT_EQ(selector.run(&record), 0) << "an unknown command shows nothing";
    EXPECT_EQ(selector.run(nullptr), 0);
}

TEST_F(FileSelectorRecord, ASaveOffersTheInitialNameInItsFolderAndReturnsTheChosenPath)
{
    answer("/home/u/Kits/Mine.qrv\n");
    char initial[] = "/home/u/Kits/Untitled.qrv";
    record.command = kVstFileSave;
    record.initialPath = initial;
    char buffer[256] = "old";
    record.returnPath = buffer;
    record.sizeReturnPath = sizeof buffer;
    CFileSelector selector(nullptr);
    ASSERT_EQ(selector.run(&record), 1);
    EXPECT_TRUE(hasArg("--filename=/home/u/Kits/Untitled.qrv"));
    EXPECT_TRUE(hasArg("--confirm-overwrite"));
    EXPECT_STREQ(buffer, "/home/u/Kits/Mine.qrv");
    EXPECT_EQ(record.returnPath, buffer) << "the caller's buffer is used";
    EXPECT_EQ(record.nbReturnPath, 1);
}

TEST_F(FileSelectorRecord, ThePathMadeWhenNoneIsGivenHolds1024BytesAndGoesWithTheSelector)
{
    answer("/home/u/Kits/Kick.wav\n");
    record.command = kVstFileLoad;
    {
        CFileSelector selector(nullptr);
        ASSERT_EQ(selector.run(&record), 1);
        ASSERT_NE(record.returnPath, nullptr);
        EXPECT_EQ(record.sizeReturnPath, 1024);
        EXPECT_STREQ(record.returnPath, "/home/u/Kits/Kick.wav");
        record.returnPath[1023] = 'x'; // all 1024 bytes are there (the address checker)
        // A second run on the same record writes into the same path.
        answer("/home/u/Kits/Snare.wav\n");
        char* first = record.returnPath;
        ASSERT_EQ(selector.run(&record), 1);
        EXPECT_EQ(record.returnPath, first);
        EXPECT_STREQ(record.returnPath, "/home/u/Kits/Snare.wav");
    }
    EXPECT_EQ(record.returnPath, nullptr) << "freed with the selector";

    // A path that does not fit the caller's buffer is no answer.
    answer("/home/u/Kits/Kick.wav\n");
    char small[8] = "";
    record.returnPath = small;
    record.sizeReturnPath = sizeof small;
    CFileSelector selector(nullptr);
    EXPECT_EQ(selector.run(&record), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(FileSelectorRecord, SeveralFilesComeBackInBuffersOfTheirOwn)
{
    answer("/a/One.wav\n/a/Two Words.WAV\n/a/notes.txt\n");
    types({"wav"});
    record.command = kVstMultipleFilesLoad;
    CFileSelector selector(nullptr);
    ASSERT_EQ(selector.run(&record), 2);
    ASSERT_EQ(record.nbReturnPath, 2);
    ASSERT_NE(record.returnMultiplePaths, nullptr);
    EXPECT_STREQ(record.returnMultiplePaths[0], "/a/One.wav");
    EXPECT_STREQ(record.returnMultiplePaths[1], "/a/Two Words.WAV");
    record.returnMultiplePaths[1][1023] = 0;
}

// A selector run again frees what it made before: for another record (which
// is left no pointer to it) or in a second load of several files on the
// same record; what it made last goes with it. The leak checker sees every
// buffer that is not freed.
TEST_F(FileSelectorRecord, ASelectorRunAgainFreesWhatItMadeBefore)
{
    VstFileSelect other;
    std::memset(&other, 0, sizeof other);
    {
        CFileSelector selector(nullptr);
        // One file for the record, then one for another record.
        answer("/home/u/Kits/Kick.wav\n");
        record.command = kVstFileLoad;
        ASSERT_EQ(selector.run(&record), 1);
        ASSERT_NE(record.returnPath, nullptr);
        answer("/home/u/Kits/Snare.wav\n");
        other.command = kVstFileLoad;
        ASSERT_EQ(selector.run(&other), 1);
        EXPECT_EQ(record.returnPath, nullptr) << "the path made for the first record is gone";
        EXPECT_EQ(record.sizeReturnPath, 0);
        EXPECT_STREQ(other.returnPath, "/home/u/Kits/Snare.wav");

        // Several files for the record, twice: the second list replaces the
        // first (and the other record's path goes).
        record.command = kVstMultipleFilesLoad;
        answer("/a/One.wav\n/a/Two.wav\n");
        ASSERT_EQ(selector.run(&record), 2);
        EXPECT_EQ(other.returnPath, nullptr);
        answer("/a/Three.wav\n");
        ASSERT_EQ(selector.run(&record), 1);
        ASSERT_EQ(record.nbReturnPath, 1);
        ASSERT_NE(record.returnMultiplePaths, nullptr);
        EXPECT_STREQ(record.returnMultiplePaths[0], "/a/Three.wav");

        // A list made for the record goes when the other record is run.
        answer("/home/u/Kits/Hat.wav\n");
        ASSERT_EQ(selector.run(&other), 1);
        EXPECT_EQ(record.returnMultiplePaths, nullptr);
        EXPECT_EQ(record.nbReturnPath, 0);
        EXPECT_STREQ(other.returnPath, "/home/u/Kits/Hat.wav");
    }
    EXPECT_EQ(other.returnPath, nullptr) << "freed with the selector";
    EXPECT_EQ(other.sizeReturnPath, 0);
}

TEST_F(FileSelectorRecord, TheFilterPassesFoldersAndExtensionsCaseAside)
{
    const std::filesystem::path sub = folder.dir / "Kits.wav.d";
    std::filesystem::create_directories(sub);
    types({"wav", "AIF"});
    record.command = kVstFileLoad;
    struct Case
    {
        std::string chosen;
        long paths;
    };
    const Case cases[] = {
        {"/a/KICK.WAV", 1}, {"/a/kick.wav", 1}, {"/a/Snare.aif", 1}, {"/a/notes.txt", 0},
        {"/a.wav/noext", 0}, {sub.string(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        answer(c.chosen + "\n");
        CFileSelector selector(nullptr);
        EXPECT_EQ(selector.run(&record), c.paths);
        if (c.paths) {
            EXPECT_EQ(std::string(record.returnPath), c.chosen);
        }
        if (c.chosen == "/a/KICK.WAV") {
            EXPECT_TRUE(hasArg("--file-filter=*.wav | *.wav *.WAV"));
        }
    }
    types({});
    answer("/a/notes.txt\n");
    CFileSelector selector(nullptr);
    EXPECT_EQ(selector.run(&record), 1) << "no types listed: every file passes";
}

TEST_F(FileSelectorRecord, CancelReturnsNoPath)
{
    for (VstInt32 command : {kVstFileLoad, kVstFileSave, kVstMultipleFilesLoad, kVstDirectorySelect}) {
        SCOPED_TRACE(command);
        answer("", 1);
        std::memset(&record, 0, sizeof record);
        record.command = command;
        CFileSelector selector(nullptr);
        EXPECT_EQ(selector.run(&record), 0);
        EXPECT_EQ(record.returnPath, nullptr);
        EXPECT_EQ(record.nbReturnPath, 0);
    }
}

} // namespace
